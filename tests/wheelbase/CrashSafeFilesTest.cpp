// Crash safety of the files we own: a child process writes the settings, a user profile and a curve
// preset in a loop, each time with a new generation inside, and is killed (SIGKILL) at random
// moments. After every kill each file must read back whole, holding the generation it held before
// the kill or a newer one written by the killed child: never empty, cut off or mixed. Temporary
// files a kill leaves behind must never be taken for the files themselves, and the start's
// clean-up must know them for what they are.
#include "CrashSafeFiles.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Functions.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace CrashSafeFiles;

constexpr int Kills = 200;
// Generations of child k start at (k + 1) * Span: a file's generation tells which child wrote it.
constexpr std::uint32_t Span = 1'000'000;

struct TFileUnderTest
{
    const char *Name;
    std::optional<std::uint32_t> (*Generation)(const QString &Folder);
};

const TFileUnderTest Files[] = {
    {"settings", SettingsGeneration},
    {"profile base", ProfileBaseGeneration},
    {"profile user effects", ProfileEffectsGeneration},
    {"curve preset", PresetGeneration},
};

// Every file in the folder that is not one of the four.
QStringList Leftovers(const QString &Folder)
{
    const QSet<QString> known{SettingsFile, ProfileBaseFile, ProfileEffectsFile, PresetFile};
    QStringList found;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(Folder).relativeFilePath(it.next());
        if (!known.contains(path))
            found << path;
    }
    return found;
}

TEST(CrashSafeFilesTest, EveryFileIsOldOrNewAfterAKillAtAnyMoment)
{
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir dir((QDir(shm).exists() ? shm : QDir::tempPath()) + QStringLiteral("/xqz-crash-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();

    // Generation 0, written here by the same writers: every file exists before the first kill.
    const QString savedAppFolder = AppFolder();
    SetAppFolder(folder + QLatin1Char('/'));
    {
        TBrixConfig settings;
        settings.SetAutoReload(false);
        settings.SetPath(folder + QLatin1Char('/') + SettingsFile);
        TWriter writer(settings);
        ASSERT_TRUE(writer.Write(0));
    }
    SetAppFolder(savedAppFolder);
    std::map<const TFileUnderTest *, std::uint32_t> last;
    for (const TFileUnderTest &file : Files) {
        const auto g = file.Generation(folder);
        ASSERT_EQ(g, std::optional<std::uint32_t>(0)) << file.Name;
        last[&file] = 0;
    }

    std::mt19937 random(20261212);
    // Kill moments after the child is ready: 0 .. 6 ms, so kills land all over the write loop.
    std::uniform_int_distribution<int> killAfterUs(0, 6000);
    int killsThatChangedSomething = 0;
    int kills = 0;
    for (int k = 0; k < Kills; ++k) {
        const std::uint32_t first = static_cast<std::uint32_t>(k + 1) * Span;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(XQZ_CRASH_SAFE_WRITER), {folder, QString::number(first)});
        ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
        // The child says "ready" once it is about to write.
        ASSERT_TRUE(child.waitForReadyRead(10000));
        ASSERT_EQ(child.readLine().trimmed(), QByteArray("ready"));
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs(random)));
        ASSERT_EQ(child.state(), QProcess::Running) << "the writer stopped by itself";
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
        ++kills;

        bool changed = false;
        for (const TFileUnderTest &file : Files) {
            const auto g = file.Generation(folder);
            ASSERT_TRUE(g.has_value()) << file.Name << " is not one whole generation after kill " << k;
            // The old generation, or one the killed child wrote.
            const bool old = *g == last[&file];
            const bool fresh = *g >= first && *g < first + Span;
            ASSERT_TRUE(old || fresh) << file.Name << " holds generation " << *g << " after kill " << k
                                      << " (before: " << last[&file] << ")";
            changed = changed || !old;
            last[&file] = *g;
        }
        if (changed)
            ++killsThatChangedSomething;
    }
    EXPECT_EQ(kills, Kills);
    // Most kills must land while the child writes, or the test shows nothing.
    EXPECT_GT(killsThatChangedSomething, Kills / 2);

    // A kill during a write can leave the writer's temporary file beside the file. The checks
    // above read the files by name, as the program does, so those are never taken for the files;
    // anything else left there would be a fault.
    const QStringList leftovers = Leftovers(folder);
    const QStringList names{SettingsFile, ProfileBaseFile, ProfileEffectsFile, PresetFile};
    for (const QString &leftover : leftovers) {
        const QFileInfo info(leftover);
        QString writtenFor;
        const bool temporary = IsWriteTempName(info.fileName(), &writtenFor) &&
                               names.contains(QDir::cleanPath(info.path() + QLatin1Char('/') + writtenFor));
        EXPECT_TRUE(temporary) << leftover.toStdString();
    }
    // Once nothing has written them for a while, the start's clean-up takes them all, and only them.
    const auto past = QDateTime::currentDateTime().addSecs(-3600);
    QSet<QString> folders;
    for (const QString &leftover : leftovers) {
        QFile file(folder + QLatin1Char('/') + leftover);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
        folders.insert(QFileInfo(file).absolutePath());
    }
    int removed = 0;
    for (const QString &leftFolder : folders)
        removed += RemoveStaleWriteTemps(leftFolder);
    EXPECT_EQ(removed, leftovers.size());
    EXPECT_EQ(Leftovers(folder), QStringList());
    for (const TFileUnderTest &file : Files)
        EXPECT_EQ(file.Generation(folder), last[&file]) << file.Name;
    RecordProperty("kills_that_changed_files", killsThatChangedSomething);
    RecordProperty("leftover_files", static_cast<int>(leftovers.size()));
    std::printf("kills: %d, of which changed files: %d, leftover files: %lld\n", kills,
                killsThatChangedSomething, static_cast<long long>(leftovers.size()));
}

} // namespace
