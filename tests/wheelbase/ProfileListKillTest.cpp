// The user profile list against a kill at any moment: a child process deletes, renumbers or
// renames user profiles through the program's profile code in a loop and is killed (SIGKILL) at a
// random moment, 30 times for each kind of change. After every kill the program's next start
// (which finishes or undoes a change the kill cut short) must find the list whole: every name
// there, the count stored with them, no name twice, and each profile's folder holding that
// profile's files.
#include "ProfileListFiles.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "support/KillAfterChanges.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>

namespace {

using namespace ProfileListFiles;

constexpr int Kills = 30;

class ProfileListKillTest : public ::testing::TestWithParam<TMode>
{
protected:
    void TearDown() override { SetAppFolder(FSavedAppFolder); }

    const QString FSavedAppFolder = AppFolder();
};

// Whether a kill cut a change short: a folder set aside, or folders and list of different lengths
// (a delete without its add, an add whose name is not listed yet).
bool CutShort(const QString &Folder)
{
    const QStringList folders = QDir(Folder + QStringLiteral("/profiles"))
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    TBrixConfig settings;
    settings.SetAutoReload(false);
    settings.SetPath(Folder + QLatin1Char('/') + SettingsFile);
    const int total = settings.ReadInteger(QStringLiteral("UserProfiles"), QStringLiteral("Total"), -1);
    return folders.size() != total || total != ListSize ||
           !folders.filter(QStringLiteral(".deleted-")).isEmpty();
}

TEST_P(ProfileListKillTest, TheListIsWholeAfterEveryKill)
{
    const TMode mode = GetParam();
    // tmpfs when there is one: the writes sync, which costs nothing there, so kills land all over
    // the changes rather than in the waits for the disk.
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir dir((QDir(shm).exists() ? shm : QDir::tempPath()) + QStringLiteral("/xqz-list-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    {
        TProfileList list(folder);
        for (std::uint32_t id = 1; id <= ListSize; ++id)
            list.Add(id);
        ASSERT_EQ(list.Problem(), QString());
    }

    TKillAfterChanges kill(20260117 + static_cast<int>(mode), 40, 500);
    int changed = 0;
    int cutShort = 0;
    for (int k = 0; k < Kills; ++k) {
        QByteArray out;
        ASSERT_NO_FATAL_FAILURE(kill.Run(QStringLiteral(XQZ_PROFILE_LIST_WRITER),
                                         {folder, ModeName(mode), QString::number((k + 1) * 100000)}, out));
        if (out.contains('.'))
            ++changed;
        if (CutShort(folder))
            ++cutShort;

        TProfileList list(folder);
        ASSERT_EQ(list.Problem(), QString()) << "after kill " << k;
    }
    // Most kills must come after the child changed the list, or the test shows nothing.
    EXPECT_GT(changed, Kills / 2);
    std::printf("%s: %d kills, %d after the list changed, %d in the middle of a change\n",
                qPrintable(ModeName(mode)), Kills, changed, cutShort);
}

INSTANTIATE_TEST_SUITE_P(Changes, ProfileListKillTest,
                         ::testing::Values(TMode::Delete, TMode::Renumber, TMode::Rename),
                         [](const ::testing::TestParamInfo<TMode> &Info) {
                             return ModeName(Info.param).toStdString();
                         });

} // namespace
