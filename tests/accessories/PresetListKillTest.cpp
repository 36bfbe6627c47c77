// The curve preset list against a kill in the middle of a delete: a child process deletes presets
// near the front of a list of 300 (so that nearly 300 folders move down) and adds new ones at the
// end, through the program's preset code, and is killed (SIGKILL) at a random moment, 20 times.
// After every kill the program's next start (listing the presets finishes or undoes a delete the
// kill cut short) must show every preset with its own curve: every name there, the count stored
// with them, no name twice, and no "Preset not found".
#include "PresetListFiles.h"

#include "core/Consts.h"
#include "support/KillAfterChanges.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>

namespace {

using namespace PresetListFiles;

constexpr int Kills = 20;

// A delete the kill cut short: its folder still set aside.
bool DeleteCutShort(const QString &Folder)
{
    return !QDir(Folder + QStringLiteral("/presets/") + Kind().Folder)
                .entryList({QStringLiteral(".deleted-*")},
                           QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty();
}

TEST(PresetListKillTest, EveryPresetShowsItsOwnCurveAfterAKillInTheMiddleOfADelete)
{
    const QString savedAppFolder = AppFolder();
    // tmpfs when there is one: the writes sync, which costs nothing there, so kills land all over
    // the changes rather than in the waits for the disk.
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir dir((QDir(shm).exists() ? shm : QDir::tempPath()) + QStringLiteral("/xqz-presets-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    // How long one change takes here (as the child makes it, with its log lines going nowhere):
    // the kills are spread over that much time after a change, where the delete's moves are.
    std::chrono::microseconds changeTime{};
    {
        TPresetList list(folder);
        for (std::uint32_t id = 1; id <= ListSize; ++id)
            list.Add(id);
        ASSERT_EQ(list.Problem(), QString());
        std::uint32_t next = ListSize + 1;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 3; ++i)
            list.Change(next);
        changeTime = std::chrono::microseconds(timer.nsecsElapsed() / 3000);
        ASSERT_EQ(list.Problem(), QString());
    }

    // The child's widgets want a runtime folder of their own.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    TKillAfterChanges kill(20260226, 3, static_cast<int>(changeTime.count()));
    int changed = 0;
    int cutShort = 0;
    for (int k = 0; k < Kills; ++k) {
        QByteArray out;
        ASSERT_NO_FATAL_FAILURE(kill.Run(QStringLiteral(XQZ_PRESET_LIST_WRITER),
                                         {folder, QString::number((k + 1) * 100000)}, out, environment));
        if (out.contains('.'))
            ++changed;
        if (DeleteCutShort(folder))
            ++cutShort;

        TPresetList list(folder);
        ASSERT_EQ(list.Problem(), QString()) << "after kill " << k;
    }
    SetAppFolder(savedAppFolder);
    // Kills must land inside the deletes, or the test shows nothing.
    EXPECT_GE(cutShort, Kills / 4);
    std::printf("%d kills, %d after the list changed, %d in the middle of a delete (a change takes "
                "about %lld us)\n",
                Kills, changed, cutShort, static_cast<long long>(changeTime.count()));
}

} // namespace
