// The user profile list against a kill at any moment: a child process deletes, renumbers or
// renames user profiles through the program's profile code in a loop and is killed (SIGKILL) at a
// random moment, 30 times for each kind of change. After every kill the program's next start
// (which finishes or undoes a change the kill cut short) must find the list whole: every name
// there, the count stored with them, no name twice, and each profile's folder holding that
// profile's files.
#include "ProfileListFiles.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"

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

    // The kill comes after a random number of whole changes, then a random moment into the next
    // one: counted in changes rather than in time, so that a busy machine moves nothing.
    std::mt19937 random(20260117 + static_cast<int>(mode));
    std::uniform_int_distribution<int> changesBeforeKill(0, 40);
    std::uniform_int_distribution<int> killAfterUs(0, 500);
    int changed = 0;
    int cutShort = 0;
    for (int k = 0; k < Kills; ++k) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(XQZ_PROFILE_LIST_WRITER),
                    {folder, ModeName(mode), QString::number((k + 1) * 100000)});
        ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
        ASSERT_TRUE(child.waitForReadyRead(10000));
        ASSERT_EQ(child.readLine().trimmed(), QByteArray("ready"));
        QByteArray out = child.readAll();
        const int wanted = changesBeforeKill(random);
        while (out.count('.') < wanted) {
            ASSERT_TRUE(child.waitForReadyRead(10000)) << "the writer stopped changing the list";
            out += child.readAll();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs(random)));
        ASSERT_EQ(child.state(), QProcess::Running) << "the writer stopped by itself";
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        out += child.readAll();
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
