/*
 * Adds a build line, made once at construction from the version and build id, to the log header:
 * it goes fourth among the base header lines, or last when there are fewer.
 */
#include "core/BrixFileLoggerProvider.h"

#include "core/Version.h"

#include <algorithm>

TBrixFileLoggerProvider::TBrixFileLoggerProvider()
    : FBuildLine("Build       : " + GetOwnFileVersion().toStdString() + "@" + BuildId().toStdString())
{
}

void TBrixFileLoggerProvider::WriteHeader(TLogTime Now)
{
    std::vector<std::string> lines = HeaderLines(Now);
    // Right after the "PID" line: frame, Application, PID.
    lines.insert(lines.begin() + std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(lines.size())),
                 FBuildLine);
    for (const std::string &line : lines)
        WriteBare(line);
}
