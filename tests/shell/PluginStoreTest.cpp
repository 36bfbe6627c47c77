// The plugin store window with the program's download client, against a real HTTP server on the
// loopback interface that serves the index and the plugin files; the program folder is a temporary
// one.
#include "telemetry/FormPlugins.h"

#include "core/Consts.h"
#include "shell/StoreDownloadClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TempAppFolder.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Only guards against a hang: every wait ends as soon as what it waits for has happened.
constexpr int kGuardMs = 20000;

// Each test gets a fresh temporary program folder, a loopback server and a new store window. The
// window's second constructor argument returns Local as the locally known plugins, so a test sets
// Local before its first Refresh.
class PluginStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // OpenTempAppFolder fills FDir and FSettings. An ASSERT in SetUp ends the test before any
        // later step touches a folder that was not made.
        ASSERT_TRUE(OpenTempAppFolder(FDir, FSettings));
        ASSERT_TRUE(Server.Listen());
        // The plugins folder has to exist before a test writes files into it or puts a link in
        // place of one of its subfolders.
        ASSERT_TRUE(QDir().mkpath(AppFolder() + QStringLiteral("plugins")));
        // The window reads the PluginStoreURL global at load time. With the /store/ prefix, the
        // index is requested as /store/plugins.json and each plugin file as /store/ followed by
        // its path, as the request paths checked below show.
        PluginStoreURL = Server.Url(QStringLiteral("/store/"));
        // The lambda captures this and reads Local on every call, so a change to Local made after
        // construction shows up on the next listing.
        Store = std::make_unique<TFormPlugins>(std::make_unique<TStoreDownloadClient>(),
                                               [this] { return Local; });
    }

    // The window goes first, while the globals it reads are still set. The log files are closed
    // before the fixture's members, including the temporary folder, are destroyed.
    void TearDown() override
    {
        Store.reset();
        PluginStoreURL.clear();
        CloseLogFiles();
        Config = nullptr;
    }

    // Listings read the index from this path under the store URL; the body may be anything,
    // including empty or invalid JSON.
    void PublishIndex(const QByteArray &Json) { Server.SetBody("/store/plugins.json", Json); }

    // Relative is appended to AppFolder() with no separator, so it must not start with a slash. A
    // failed open returns from this helper only, and the test goes on.
    static void WriteFile(const QString &Relative, const QByteArray &Bytes)
    {
        QFile file(AppFolder() + Relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Bytes);
    }
    // Gives an empty array for a missing file, so a missing file and an empty one compare alike.
    static QByteArray ReadFile(const QString &Relative)
    {
        QFile file(AppFolder() + Relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The list as text, one row a line: "Seq.|Name|File Name|Version|State".
    QStringList Rows() const
    {
        // Every cell is expected to hold an item. An empty version still takes its place, so a row
        // reads like "1|Game C|plugins/c.xqp||Local".
        QStringList rows;
        for (int row = 0; row < Store->PluginList->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < Store->PluginList->columnCount(); ++column)
                cells << Store->PluginList->item(row, column)->text();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // Shows the window (or refreshes it) and waits until the index has been listed.
    bool Refresh()
    {
        // The count is taken before the click or show, so the wait below can tell this listing's
        // index request from earlier ones.
        const auto before = Server.Requests().size();
        // Showing the window starts its first listing; once it is visible, only the Refresh button
        // starts another.
        if (Store->isVisible())
            Store->btnRefresh->click();
        else
            Store->show();
        // Both conditions are needed. The new request proves the listing started, and Transferring
        // turning false shows its reply was handled. Waiting on Transferring alone could pass
        // before the fetch begins.
        return QTest::qWaitFor([&] { return Server.Requests().size() > before && !Store->Transferring(); },
                               kGuardMs);
    }

    // Chooses the row of Path and runs the context menu's action; returns its caption.
    QString Act(const QString &Path)
    {
        // Exact text in any column can match; the row of the first hit is used.
        const QList<QTableWidgetItem *> found = Store->PluginList->findItems(Path, Qt::MatchExactly);
        if (found.isEmpty())
            return QStringLiteral("(no row)");
        Store->PluginList->selectRow(found.front()->row());
        // PopupMenu1Popup sets mAction's caption and enabled state for the selected row, so it
        // must run after selectRow and before the caption is read.
        Store->PopupMenu1Popup();
        const QString caption = Store->mAction->text();
        Store->mAction->trigger();
        return caption;
    }

    bool WaitUntilIdle()
    {
        // Used where a row's state can change before the transfer ends, so files are read only
        // after both.
        return QTest::qWaitFor([&] { return !Store->Transferring(); }, kGuardMs);
    }

    // Request paths in arrival order, each repeated index fetch included.
    QStringList Paths() const
    {
        QStringList paths;
        for (const auto &request : Server.Requests())
            paths << QString::fromUtf8(request.Path);
        return paths;
    }

    QStringList AppLog()
    {
        // Log lines still buffered are flushed first, so lines written just before this call are
        // found. A missing log file gives an empty list, and empty lines are dropped.
        FlushLogs();
        QFile file(FDir.path() + QStringLiteral("/logs/application.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Holds the program folder and its logs folder, and is removed when the fixture is destroyed.
    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FSettings;
    VirtualClockHost Clock;
    // Timers is built on Clock, so Clock must stay declared above it for the members to initialise
    // in the right order.
    VirtualTimerSource Timers{Clock};
    LoopbackHttpServer Server;
    QList<TPluginInfo> Local;
    std::unique_ptr<TFormPlugins> Store;
};

// Game B's path has a subfolder. Installing it has to create plugins/sub, and the link test puts a
// link where that folder would be.
const QByteArray TwoPlugins = R"({"plugins": [
    {"name": "Game A", "path": "plugins/a.xqp", "version": "1.0"},
    {"name": "Game B", "path": "plugins/sub/b.xqp", "version": "2.0"}]})";

// Local entry a shares Game A's path, so it gets one row, with the index's name and version. That
// row reads Installed because a.xqp and a.xqe both exist. Entry c is not in the index and is
// appended as Local. Seq. numbering continues from 1 to 3 across both parts, and only the index is
// requested.
TEST_F(PluginStoreTest, IndexRowsComeFirstThenLocalPluginsTheIndexDoesNotList)
{
    WriteFile(QStringLiteral("plugins/a.xqp"), "meta");
    WriteFile(QStringLiteral("plugins/a.xqe"), "main");
    PublishIndex(TwoPlugins);
    TPluginInfo a;
    a.Path = QStringLiteral("plugins/a.xqp");
    a.Name = QStringLiteral("Game A (local)");
    TPluginInfo c;
    c.Path = QStringLiteral("plugins/c.xqp");
    c.Name = QStringLiteral("Game C");
    c.Version = QStringLiteral("0.5");
    Local = {a, c};

    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("1|Game A|plugins/a.xqp|1.0|Installed"),
                                   QStringLiteral("2|Game B|plugins/sub/b.xqp|2.0|Not Installed"),
                                   QStringLiteral("3|Game C|plugins/c.xqp|0.5|Local")}));
    EXPECT_EQ(Store->windowTitle(), QStringLiteral("Plugin Store"));
    EXPECT_TRUE(Store->lblStatus->text().isEmpty());
    EXPECT_EQ(Paths(), (QStringList{QStringLiteral("/store/plugins.json")}));

    // Row index 2 is the local-only Game C, for which the menu offers no action.
    Store->PluginList->selectRow(2);
    Store->PopupMenu1Popup();
    EXPECT_EQ(Store->mAction->text(), QStringLiteral("Not Available"));
}

// Entries whose files would land outside the plugins folder are left out and named in the log.
TEST_F(PluginStoreTest, EntriesThatLeaveThePluginsFolderAreSkippedAndLogged)
{
    const QString outside = FDir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // The link named away sits inside plugins but points to a folder outside the program folder.
    // So plugins/away/evil.xqp looks like a plugins path yet resolves outside it.
    ASSERT_TRUE(QFile::link(outside, AppFolder() + QStringLiteral("plugins/away")));
    // Only Fine survives. The other six are an upward step, an absolute path, a climb after
    // plugins/, a path through the link, and two files that are not .xqp meta scripts.
    PublishIndex(R"({"plugins": [
        {"name": "Up", "path": "../evil.xqp", "version": "1"},
        {"name": "Root", "path": "/etc/evil.xqp", "version": "1"},
        {"name": "Climb", "path": "plugins/../../evil.xqp", "version": "1"},
        {"name": "Link", "path": "plugins/away/evil.xqp", "version": "1"},
        {"name": "Script", "path": "plugins/evil.sh", "version": "1"},
        {"name": "Main", "path": "plugins/main.xqe", "version": "1"},
        {"name": "Fine", "path": "plugins/fine.xqp", "version": "1"}]})");
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("1|Fine|plugins/fine.xqp|1|Not Installed")}));
    const QStringList skipped = AppLog().filter(QStringLiteral("Plugin store: entry"));
    // Skipped entries are logged in index order, so skipped[0] is Up and skipped[3] is Link.
    ASSERT_EQ(skipped.size(), 6);
    EXPECT_TRUE(skipped[0].contains(QStringLiteral("\"../evil.xqp\" skipped")));
    EXPECT_TRUE(
        skipped[3].contains(QStringLiteral("\"plugins/away/evil.xqp\" skipped, its path leads out of the "
                                           "plugins folder")));
}

// A link that appears after the list was shown is caught when the file is written.
TEST_F(PluginStoreTest, InstallDoesNotWriteThroughALinkMadeAfterTheListing)
{
    PublishIndex(TwoPlugins);
    Server.SetBody("/store/plugins/sub/b.xqp", "meta");
    Server.SetBody("/store/plugins/sub/b.xqe", "main");
    ASSERT_TRUE(Refresh());
    const QString outside = FDir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // The link is made after the listing, so the listing saw a plain path under plugins; only a
    // check made when writing can catch it.
    ASSERT_TRUE(QFile::link(outside, AppFolder() + QStringLiteral("plugins/sub")));

    EXPECT_EQ(Act(QStringLiteral("plugins/sub/b.xqp")), QStringLiteral("Install"));
    // The status text is the sign that the install ended; Transferring alone could already be
    // false before the install starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Store->lblStatus->text().isEmpty(); }, kGuardMs));
    EXPECT_EQ(
        Store->lblStatus->text(),
        QStringLiteral("plugins/sub/b.xqp cannot be installed: its path leads out of the plugins folder."));
    // Nothing was written through the link, and the window is free again.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(Store->Transferring());
}

TEST_F(PluginStoreTest, InstallFetchesBothScriptsIntoSubFoldersWhileRefreshWaits)
{
    PublishIndex(TwoPlugins);
    // This route is held by the server, which counts it in HeldResponses until Release. The
    // install therefore stays in progress while the test works the window.
    LoopbackHttpServer::TRoute meta;
    meta.Body = "class PluginInfo: pass\n";
    meta.SendFirst = 4;
    Server.SetRoute("/store/plugins/sub/b.xqp", meta);
    Server.SetBody("/store/plugins/sub/b.xqe", "tick += 1\n");
    ASSERT_TRUE(Refresh());

    EXPECT_EQ(Act(QStringLiteral("plugins/sub/b.xqp")), QStringLiteral("Install"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Server.HeldResponses() == 1; }, kGuardMs));
    // A transfer runs: neither Refresh nor the action can start another.
    EXPECT_TRUE(Store->Transferring());
    EXPECT_FALSE(Store->btnRefresh->isEnabled());
    Store->PopupMenu1Popup();
    EXPECT_FALSE(Store->mAction->isEnabled());
    // Both calls come during the transfer. The index fetch that follows is the Reload, deferred
    // until the install ends. The action starts nothing, since only two more requests arrive: the
    // main script and that index fetch.
    Store->Reload();
    Store->mAction->trigger();
    const auto requests = Server.Requests().size();

    Server.Release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Server.Requests().size() == requests + 2 && !Store->Transferring(); }, kGuardMs));
    // The meta script is fetched before the main script, and the index only after both.
    EXPECT_EQ(
        Paths(),
        (QStringList{QStringLiteral("/store/plugins.json"), QStringLiteral("/store/plugins/sub/b.xqp"),
                     QStringLiteral("/store/plugins/sub/b.xqe"), QStringLiteral("/store/plugins.json")}));
    EXPECT_EQ(ReadFile(QStringLiteral("plugins/sub/b.xqp")), "class PluginInfo: pass\n");
    EXPECT_EQ(ReadFile(QStringLiteral("plugins/sub/b.xqe")), "tick += 1\n");
    EXPECT_EQ(Rows().value(1), QStringLiteral("2|Game B|plugins/sub/b.xqp|2.0|Installed"));
    EXPECT_TRUE(Store->btnRefresh->isEnabled());
}

TEST_F(PluginStoreTest, BrokenPluginIsReInstalledAndAnInstalledOneUninstalled)
{
    // Only the meta script exists locally, which the listing shows as Broken; the action offered
    // for a Broken row is Re-Install, which overwrites the old file.
    WriteFile(QStringLiteral("plugins/a.xqp"), "old meta");
    PublishIndex(TwoPlugins);
    Server.SetBody("/store/plugins/a.xqp", "new meta");
    Server.SetBody("/store/plugins/a.xqe", "new main");
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Rows().value(0), QStringLiteral("1|Game A|plugins/a.xqp|1.0|Broken"));

    EXPECT_EQ(Act(QStringLiteral("plugins/a.xqp")), QStringLiteral("Re-Install"));
    // The row's state and the end of the transfer are waited on separately before the files are
    // read.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Rows().value(0).endsWith(QStringLiteral("|Installed")); }, kGuardMs));
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(ReadFile(QStringLiteral("plugins/a.xqp")), "new meta");
    EXPECT_EQ(ReadFile(QStringLiteral("plugins/a.xqe")), "new main");

    // Installed rows offer Uninstall, which removes both the meta and the main script.
    EXPECT_EQ(Act(QStringLiteral("plugins/a.xqp")), QStringLiteral("Uninstall"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows().value(0).endsWith(QStringLiteral("|Not Installed")); },
                                kGuardMs));
    EXPECT_FALSE(QFile::exists(AppFolder() + QStringLiteral("plugins/a.xqp")));
    EXPECT_FALSE(QFile::exists(AppFolder() + QStringLiteral("plugins/a.xqe")));
}

// The main script is missing on the server: the install stops after the meta script, the window
// says why and is free again; a refresh shows the plugin as broken.
TEST_F(PluginStoreTest, MissingMainScriptStopsTheInstallAndSaysWhy)
{
    PublishIndex(TwoPlugins);
    Server.SetBody("/store/plugins/a.xqp", "meta");
    ASSERT_TRUE(Refresh());
    // The meta script arrives, then the main script gets a 404.
    Act(QStringLiteral("plugins/a.xqp"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Store->lblStatus->text().isEmpty(); }, kGuardMs));
    // The status shows only the HTTP code. The meta script already written stays on disk, and the
    // error is logged exactly once.
    EXPECT_EQ(Store->lblStatus->text(), QStringLiteral("StatusCode: 404"));
    EXPECT_FALSE(Store->Transferring());
    EXPECT_TRUE(Store->btnRefresh->isEnabled());
    EXPECT_EQ(ReadFile(QStringLiteral("plugins/a.xqp")), "meta");
    EXPECT_FALSE(QFile::exists(AppFolder() + QStringLiteral("plugins/a.xqe")));
    EXPECT_EQ(
        AppLog().filter(QStringLiteral("[upgrader] Download error with: HTTP/1.1 404 Not Found")).size(), 1);

    // A later refresh clears the status, and the half-installed plugin lists as Broken.
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Rows().value(0), QStringLiteral("1|Game A|plugins/a.xqp|1.0|Broken"));
    EXPECT_TRUE(Store->lblStatus->text().isEmpty());
}

TEST_F(PluginStoreTest, UnusableIndexListsTheLocalPluginsOnly)
{
    TPluginInfo c;
    c.Path = QStringLiteral("plugins/c.xqp");
    c.Name = QStringLiteral("Game C");
    Local = {c};
    // An empty body, a body that is not JSON and a plugins member that is not an array all count
    // as an index with no entries. None of them sets a status, and c shows an empty version.
    for (const QByteArray &index : {QByteArray(), QByteArray("not json"), QByteArray(R"({"plugins": 5})")}) {
        SCOPED_TRACE(index.toStdString());
        PublishIndex(index);
        ASSERT_TRUE(Refresh());
        EXPECT_EQ(Rows(), (QStringList{QStringLiteral("1|Game C|plugins/c.xqp||Local")}));
        EXPECT_TRUE(Store->lblStatus->text().isEmpty());
    }

    // No index at all: nothing is listed and the window says why.
    Server.RemoveRoute("/store/plugins.json");
    ASSERT_TRUE(Refresh());
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(Store->lblStatus->text(), QStringLiteral("StatusCode: 404"));

    // No store address: the local plugins, and why there is nothing else.
    PluginStoreURL.clear();
    // With no address, Reload lists at once and sends no request, so the rows are read without
    // waiting.
    Store->Reload();
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("1|Game C|plugins/c.xqp||Local")}));
    EXPECT_EQ(Store->lblStatus->text(), QStringLiteral("No plugin store address is set (Plugins/Store)."));
}

} // namespace
