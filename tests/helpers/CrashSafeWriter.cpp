// The child of the crash-safety test (tests/wheelbase/CrashSafeFilesTest.cpp): writes the
// settings, a user profile and a curve preset into a folder, generation after generation, until it
// is killed.
//
//   xqz_crash_safe_writer <folder> <first generation>
//
// Prints "ready" once the writers are set up, then writes generation first, first + 1, ... for as
// long as it lives. It dies with its parent, so a test that fails half-way leaves no writer behind.

#include "wheelbase/CrashSafeFiles.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdint>
#include <cstdio>

#include <csignal>
#include <sys/prctl.h>

int main(int argc, char **argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const std::uint32_t first = args.size() == 3 ? args.at(2).toUInt(&ok) : 0;
    if (!ok) {
        std::fprintf(stderr, "usage: xqz_crash_safe_writer <folder> <first generation>\n");
        return 2;
    }
    SetAppFolder(args.at(1) + QLatin1Char('/'));
    TBrixConfig settings;
    settings.SetAutoReload(false);
    settings.SetPath(AppFolder() + CrashSafeFiles::SettingsFile);
    CrashSafeFiles::TWriter writer(settings);

    std::printf("ready\n");
    std::fflush(stdout);
    for (std::uint32_t g = first;; ++g) {
        if (!writer.Write(g)) {
            std::fprintf(stderr, "generation %u could not be written\n", g);
            return 1;
        }
    }
}
