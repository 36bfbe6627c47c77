// The plugin store's install against a kill at any moment: a child process installs and uninstalls
// a plugin through the store window, from a loopback server of its own, and is killed (SIGKILL) at
// a random moment, 60 times. After every kill the program's next start (which undoes what a kill
// cut short, before the plugins are scanned) must find the plugin whole, both scripts of one
// generation and complete, or absent: no meta script without its main script, no temporary file.
#include "PluginInstallKillFiles.h"

#include "core/Consts.h"
#include "core/Functions.h"
#include "support/KillAfterChanges.h"
#include "telemetry/PluginInstall.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>

namespace {

using namespace PluginInstallKillFiles;

constexpr int Kills = 60;
// Generations of child k start at (k + 1) * Span.
constexpr std::uint32_t Span = 1'000'000;

QByteArray ReadFile(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files under the plugins folder whose names start with a dot: the journal and temporaries.
QStringList Hidden(const QString &Folder)
{
    QStringList found;
    QDirIterator it(Folder + QStringLiteral("/plugins"), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
            found << QDir(Folder).relativeFilePath(path);
    }
    return found;
}

TEST(PluginInstallKillTest, ThePluginIsWholeOrAbsentAfterEveryKill)
{
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir dir((QDir(shm).exists() ? shm : QDir::tempPath()) + QStringLiteral("/xqz-install-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QString savedAppFolder = AppFolder();

    TKillAfterChanges kill(20260214, 6, 15000);
    int changed = 0;
    int cutShort = 0;
    int whole = 0;
    for (int k = 0; k < Kills; ++k) {
        QByteArray out;
        ASSERT_NO_FATAL_FAILURE(kill.Run(QStringLiteral(XQZ_PLUGIN_STORE_INSTALLER),
                                         {folder, QString::number((k + 1) * Span)}, out));
        if (out.contains('.'))
            ++changed;
        if (!Hidden(folder).isEmpty())
            ++cutShort;

        // The next start.
        SetAppFolder(folder + QLatin1Char('/'));
        FinishInterruptedInstall(AppFolder());
        SetAppFolder(savedAppFolder);

        SCOPED_TRACE("after kill " + std::to_string(k));
        // A journal write cut short leaves the settings writer's locked temporary file; it is
        // nothing the scan lists, and the start removes it once it is stale (FileRoutinesTest).
        QStringList left = Hidden(folder);
        left.removeIf([](const QString &Path) { return IsWriteTempName(QFileInfo(Path).fileName()); });
        EXPECT_EQ(left, QStringList());
        const QString metaFile = folder + QLatin1Char('/') + MetaPath;
        const QString mainFile = folder + QLatin1Char('/') + MainPath;
        if (!QFile::exists(metaFile)) {
            EXPECT_FALSE(QFile::exists(mainFile)) << "a main script without its meta script";
            continue;
        }
        const QByteArray meta = ReadFile(metaFile);
        const QByteArray main = ReadFile(mainFile);
        const std::optional<std::uint32_t> g = Generation(meta);
        ASSERT_TRUE(g.has_value()) << "a meta script of no generation";
        EXPECT_EQ(meta, Script(*g, "meta")) << "the meta script is cut off";
        EXPECT_EQ(main, Script(*g, "main")) << "the main script is missing, cut off or of another generation";
        ++whole;
    }
    // Most kills must come after the child changed something, or the test shows nothing.
    EXPECT_GT(changed, Kills / 2);
    std::printf("%d kills, %d after the plugin changed, %d in the middle of a change, %d left it installed\n",
                Kills, changed, cutShort, whole);
}

} // namespace
