#pragma once
// The provider of the debug log. Its header also names the build the lines came from.

#include "core/LogFileProvider.h"

class TBrixFileLoggerProvider final : public TLogFileProvider
{
public:
    TBrixFileLoggerProvider();

protected:
    void WriteHeader(TLogTime Now) override;

private:
    std::string FBuildLine;
};

// The provider of the debug log.
TBrixFileLoggerProvider &DebugLogProvider();
