// The child of the preset-list kill test (tests/accessories/PresetListKillTest.cpp): deletes a curve
// preset near the front of a list of 300 (every later folder moves down) and adds one at the end,
// change after change, until it is killed.
//
//   xqz_preset_list_writer <folder> <first id>
//
// Starts as the program does (a delete a kill interrupted is finished first), prints "ready" and
// then changes the list for as long as it lives, printing "." after each change. It dies with its
// parent.

#include "accessories/PresetListFiles.h"

#include "core/Log.h"

#include <QApplication>
#include <QStringList>

#include <cstdint>
#include <cstdio>

#include <csignal>
#include <sys/prctl.h>

int main(int argc, char **argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The preset list is a combo box: widgets without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Nobody reads its logs: lines go nowhere instead of piling up.
    DropEarlyLogLines();
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const std::uint32_t first = args.size() == 3 ? args.at(2).toUInt(&ok) : 0;
    if (!ok) {
        std::fprintf(stderr, "usage: xqz_preset_list_writer <folder> <first id>\n");
        return 2;
    }
    PresetListFiles::TPresetList list(args.at(1));
    std::uint32_t next = first;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        list.Change(next);
        std::fputc('.', stdout);
        std::fflush(stdout);
    }
}
