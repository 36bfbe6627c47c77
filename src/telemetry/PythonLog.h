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

// A script's attempt to end the program was refused: logged as a warning and shown on the status
// line (once per text; from any thread).
void PyBridgeRefusal(std::string_view Text);
