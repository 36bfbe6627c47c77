#pragma once
// The bridge's way into the program's log. The bridge's translation units may not include Qt
// headers (they include Python's), so they log through this plain declaration.

#include <string_view>

enum class TPyLogLevel
{
    Info,
    Warning,
    Error,
};

void PyBridgeLog(TPyLogLevel Level, std::string_view Text);
