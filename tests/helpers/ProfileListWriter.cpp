// The child of the profile-list kill test (tests/wheelbase/ProfileListKillTest.cpp): changes the
// user profile list in a folder, change after change, until it is killed.
//
//   xqz_profile_list_writer <folder> <delete|renumber|rename> <first id>
//
// Starts as the program does (a change a kill interrupted is finished first), prints "ready" and
// then changes the list for as long as it lives, printing "." after each change. It dies with its
// parent.

#include "wheelbase/ProfileListFiles.h"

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
    // Nobody reads its logs: lines go nowhere instead of piling up.
    DropEarlyLogLines();
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const std::uint32_t first = args.size() == 4 ? args.at(3).toUInt(&ok) : 0;
    const auto mode = args.size() == 4 ? ProfileListFiles::ModeFromName(args.at(2)) : std::nullopt;
    if (!ok || !mode) {
        std::fprintf(stderr, "usage: xqz_profile_list_writer <folder> <delete|renumber|rename> <first id>\n");
        return 2;
    }
    ProfileListFiles::TProfileList list(args.at(1));
    std::uint32_t next = first;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        list.Change(*mode, next);
        std::fputc('.', stdout);
        std::fflush(stdout);
    }
}
