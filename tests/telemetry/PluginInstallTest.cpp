// A plugin of the store installed and removed through its journal: the files on disk at every
// step, and what the next start makes of each state a kill can leave. The kill itself is
// update/PluginInstallKillTest.cpp.
#include "telemetry/PluginInstall.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "support/QtPrinters.h"
#include "support/QuietPluginHost.h"
#include "telemetry/PluginManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <ostream>
#include <string>

namespace {

using TFiles = std::map<QString, QByteArray>; // path under the program folder -> bytes

class PluginInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        App = Dir.path() + QStringLiteral("/app/");
        ASSERT_TRUE(QDir().mkpath(App + QStringLiteral("plugins")));
        SetAppFolder(App);
        ASSERT_TRUE(OpenLogFiles());
    }
    void TearDown() override { CloseLogFiles(); }

    void Write(const TFiles &Files)
    {
        for (const auto &[path, bytes] : Files) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(App + path).absolutePath()));
            QFile file(App + path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
    }
    // Every file under the program folder but the logs, hidden ones too.
    TFiles Files() const
    {
        TFiles found;
        QDirIterator it(App, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(App).relativeFilePath(it.next());
            if (path.startsWith(QLatin1String("logs/")))
                continue;
            QFile file(App + path);
            found[path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        }
        return found;
    }
    QStringList AppLog() const
    {
        FlushLogs();
        QFile file(App + QStringLiteral("logs/application.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir Dir;
    QString App;
};

TEST_F(PluginInstallTest, BothScriptsWaitUnderTemporaryNamesAndTheMetaScriptComesLast)
{
    Write({{"plugins/a.xqp", "old meta"}});
    TPluginInstall install(App, QStringLiteral("plugins/a.xqp"));
    QString why;
    ASSERT_TRUE(install.Begin(why)) << why.toStdString();
    EXPECT_EQ(Files(),
              (TFiles{{"plugins/a.xqp", "old meta"}, {"plugins/.store-install", "plugins/a.xqp\n"}}));

    // Not both there: nothing moves, and what was staged goes.
    ASSERT_TRUE(install.Stage(QStringLiteral("plugins/a.xqp"), "new meta", why));
    EXPECT_EQ(Files(), (TFiles{{"plugins/a.xqp", "old meta"},
                               {"plugins/.a.xqp.store-part", "new meta"},
                               {"plugins/.store-install", "plugins/a.xqp\n"}}));
    EXPECT_FALSE(install.Commit(why));
    EXPECT_EQ(why, QStringLiteral("the download of plugins/a.xqe is not complete"));
    EXPECT_EQ(Files(), (TFiles{{"plugins/a.xqp", "old meta"}}));

    ASSERT_TRUE(install.Begin(why));
    ASSERT_TRUE(install.Stage(QStringLiteral("plugins/a.xqp"), "new meta", why));
    ASSERT_TRUE(install.Stage(QStringLiteral("plugins/a.xqe"), "new main", why));
    EXPECT_FALSE(install.Stage(QStringLiteral("plugins/b.xqe"), "other", why));
    EXPECT_EQ(why, QStringLiteral("plugins/b.xqe is no file of this install"));
    ASSERT_TRUE(install.Commit(why)) << why.toStdString();
    EXPECT_EQ(Files(), (TFiles{{"plugins/a.xqp", "new meta"}, {"plugins/a.xqe", "new main"}}));

    // A script larger than a plugin may have is refused before it is written.
    TPluginInstall big(App, QStringLiteral("plugins/sub/big.xqp"));
    ASSERT_TRUE(big.Begin(why));
    EXPECT_FALSE(big.Stage(QStringLiteral("plugins/sub/big.xqe"), QByteArray(8 * 1024 * 1024 + 1, '#'), why));
    EXPECT_EQ(why, QStringLiteral(
                       "plugins/sub/big.xqe has 8388609 bytes, more than a plugin script may have (8 MiB)"));
    big.Abandon();
    EXPECT_EQ(Files(), (TFiles{{"plugins/a.xqp", "new meta"}, {"plugins/a.xqe", "new main"}}));

    // An uninstall takes both, meta script first, and leaves no journal.
    ASSERT_TRUE(TPluginInstall::Uninstall(App, QStringLiteral("plugins/a.xqp"), why));
    EXPECT_TRUE(Files().empty());
}

// What a kill at each step leaves, and what the next start keeps of it: the plugin as it was before
// the change, or absent; never a main script without its meta script, never a temporary file.
struct TKillState
{
    const char *Name;
    TFiles Before;
    TFiles After;
};

void PrintTo(const TKillState &State, std::ostream *Out)
{
    *Out << State.Name;
}

class InterruptedInstall : public PluginInstallTest, public ::testing::WithParamInterface<TKillState>
{
};

TEST_P(InterruptedInstall, IsUndoneAtTheNextStart)
{
    const TKillState &state = GetParam();
    Write(state.Before);
    // Before the start's cleanup the scan already takes no temporary file for a plugin.
    TBrixConfig settings;
    settings.SetPath(Dir.path() + QStringLiteral("/test.ini"));
    QuietPluginHost host;
    {
        TPluginManager manager(nullptr, settings, host, true, nullptr);
        QStringList found;
        manager.FindPluginFiles(App + QStringLiteral("plugins"), &found);
        for (const QString &file : found)
            EXPECT_TRUE(file.endsWith(QLatin1String(".xqp")) &&
                        !QFileInfo(file).fileName().startsWith(QLatin1Char('.')))
                << file.toStdString();
    }

    FinishInterruptedInstall(App);
    EXPECT_EQ(Files(), state.After);
    const bool journal = state.Before.count(QStringLiteral("plugins/.store-install")) > 0;
    EXPECT_EQ(AppLog().filter(QStringLiteral("Plugin store: the install or removal of")).size(),
              journal ? 1 : 0);
    // A second start has nothing left to do.
    FinishInterruptedInstall(App);
    EXPECT_EQ(Files(), state.After);
}

const QByteArray Journal = "plugins/a.xqp\n";

INSTANTIATE_TEST_SUITE_P(
    Kills, InterruptedInstall,
    ::testing::Values(TKillState{"WhileTheMetaScriptCame",
                                 {{"plugins/.store-install", Journal}, {"plugins/.a.xqp.store-part", "half"}},
                                 {}},
                      TKillState{"WhileTheMainScriptCameForABrokenPlugin",
                                 {{"plugins/.store-install", Journal},
                                  {"plugins/a.xqp", "old meta"},
                                  {"plugins/.a.xqp.store-part", "new meta"},
                                  {"plugins/.a.xqe.store-part", "half"}},
                                 {{"plugins/a.xqp", "old meta"}}},
                      TKillState{"AfterTheOldMetaScriptWent",
                                 {{"plugins/.store-install", Journal},
                                  {"plugins/a.xqe", "old main"},
                                  {"plugins/.a.xqp.store-part", "new meta"},
                                  {"plugins/.a.xqe.store-part", "new main"}},
                                 {}},
                      TKillState{"BetweenTheTwoMoves",
                                 {{"plugins/.store-install", Journal},
                                  {"plugins/a.xqe", "new main"},
                                  {"plugins/.a.xqp.store-part", "new meta"}},
                                 {}},
                      TKillState{"BeforeTheJournalWent",
                                 {{"plugins/.store-install", Journal},
                                  {"plugins/a.xqp", "new meta"},
                                  {"plugins/a.xqe", "new main"}},
                                 {{"plugins/a.xqp", "new meta"}, {"plugins/a.xqe", "new main"}}},
                      TKillState{"BetweenTheTwoRemovalsOfAnUninstall",
                                 {{"plugins/.store-install", Journal}, {"plugins/a.xqe", "old main"}},
                                 {}},
                      TKillState{"InASubFolder",
                                 {{"plugins/.store-install", "plugins/x/b.xqp\n"},
                                  {"plugins/x/b.xqe", "new main"},
                                  {"plugins/x/.b.xqp.store-part", "new meta"},
                                  {"plugins/a.xqp", "other meta"},
                                  {"plugins/a.xqe", "other main"}},
                                 {{"plugins/a.xqp", "other meta"}, {"plugins/a.xqe", "other main"}}},
                      // Without a journal nothing is the store's to remove.
                      TKillState{"NoJournal",
                                 {{"plugins/a.xqe", "a main script of the user's"}},
                                 {{"plugins/a.xqe", "a main script of the user's"}}},
                      // A journal that names a path outside the plugins folder removes nothing but itself.
                      TKillState{
                          "JournalLeadingOut",
                          {{"plugins/.store-install", "plugins/../x.xqp\n"}, {"x.xqe", "not the store's"}},
                          {{"x.xqe", "not the store's"}}}),
    [](const ::testing::TestParamInfo<TKillState> &Info) { return std::string(Info.param.Name); });

} // namespace
