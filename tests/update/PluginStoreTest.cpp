// The plugin store window with the program's download client, against a real HTTP server on the
// loopback interface that serves the index and the plugin files; the program folder is a temporary
// one.
#include "telemetry/FormPlugins.h"

#include "core/Consts.h"
#include "support/LoopbackHttpServer.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/TempAppFolder.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"
#include "update/StoreDownloadClient.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Only guards against a hang: every wait ends as soon as what it waits for has happened.
constexpr int kGuardMs = 20000;

const QByteArray TwoPlugins = R"({"plugins": [
    {"name": "Game A", "path": "plugins/a.xqp", "version": "1.0"},
    {"name": "Game B", "path": "plugins/sub/b.xqp", "version": "2.0"}]})";

class PluginStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTempAppFolder(FDir, FSettings));
        ASSERT_TRUE(Server.Listen());
        ASSERT_TRUE(QDir().mkpath(AppFolder() + QStringLiteral("plugins")));
        PluginStoreURL = Server.Url(QStringLiteral("/store/"));
        Store = std::make_unique<TFormPlugins>(std::make_unique<TStoreDownloadClient>(),
                                               [this] { return Local; });
    }

    void TearDown() override
    {
        Store.reset();
        PluginStoreURL.clear();
        CloseLogFiles();
        Config = nullptr;
    }

    void PublishIndex(const QByteArray &Json) { Server.SetBody("/store/plugins.json", Json); }
    // The two plugins listed, and Game B's scripts in the store: its meta script holds back all but
    // its first bytes until the test releases them, so that its install is seen under way.
    // Game B's two scripts were fetched from the store, and then the list from List.
    void ExpectGameBInstalledThenTheListFrom(const QString &List)
    {
        EXPECT_EQ(Paths(), (QStringList{QStringLiteral("/store/plugins.json"), QStringLiteral("/store/plugins/sub/b.xqp"),
                                        QStringLiteral("/store/plugins/sub/b.xqe"), List}));
        EXPECT_EQ(ReadFile(QStringLiteral("plugins/sub/b.xqp")), "class PluginInfo: pass\n");
        EXPECT_EQ(ReadFile(QStringLiteral("plugins/sub/b.xqe")), "tick += 1\n");
    }

    void PublishGameBWithItsMetaHeld()
    {
        PublishIndex(TwoPlugins);
        LoopbackHttpServer::TRoute meta;
        meta.Body = "class PluginInfo: pass\n";
        meta.SendFirst = 4;
        Server.SetRoute("/store/plugins/sub/b.xqp", meta);
        Server.SetBody("/store/plugins/sub/b.xqe", "tick += 1\n");
    }

    static void WriteFile(const QString &Relative, const QByteArray &Bytes)
    {
        QFile file(AppFolder() + Relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Bytes);
    }
    static QByteArray ReadFile(const QString &Relative)
    {
        QFile file(AppFolder() + Relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The list as text, one row a line: "Seq.|Name|File Name|Version|State".
    QStringList Rows() const
    {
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
        const auto before = Server.Requests().size();
        if (Store->isVisible())
            Store->btnRefresh->click();
        else
            Store->show();
        return QTest::qWaitFor([&] { return Server.Requests().size() > before && !Store->Transferring(); },
                               kGuardMs);
    }

    // Chooses the row of Path and runs the context menu's action; returns its caption.
    QString Act(const QString &Path)
    {
        const QList<QTableWidgetItem *> found = Store->PluginList->findItems(Path, Qt::MatchExactly);
        if (found.isEmpty())
            return QStringLiteral("(no row)");
        Store->PluginList->selectRow(found.front()->row());
        Store->PopupMenu1Popup();
        const QString caption = Store->mAction->text();
        Store->mAction->trigger();
        return caption;
    }

    // Every file and folder under the plugins folder, hidden ones too, sorted.
    static QStringList PluginFiles()
    {
        QStringList found;
        QDirIterator it(AppFolder() + QStringLiteral("plugins"),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(AppFolder()).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    bool WaitUntilIdle()
    {
        return QTest::qWaitFor([&] { return !Store->Transferring(); }, kGuardMs);
    }

    QStringList Paths() const
    {
        QStringList paths;
        for (const auto &request : Server.Requests())
            paths << QString::fromUtf8(request.Path);
        return paths;
    }

    QStringList AppLog()
    {
        FlushLogs();
        QFile file(FDir.path() + QStringLiteral("/logs/application.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The texts of the file's warnings about skipped entries, as the front routine was given them.
    QStringList SkippedInFile()
    {
        QStringList texts;
        for (const QString &line : AppLog().filter(QStringLiteral("[WARN] [main]Plugin store: entry"))) {
            const auto from = line.indexOf(QStringLiteral("[main]")) + 6;
            texts << line.mid(from, line.lastIndexOf(QStringLiteral(" [ThreadId: ")) - from);
        }
        return texts;
    }
    QStringList SkippedInWindow() const
    {
        QStringList texts;
        for (const PostedLogRecorder::TLine &line : Posted.Lines)
            if (line.Text.startsWith(QStringLiteral("Plugin store: entry")))
                texts << line.Text;
        return texts;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FSettings;
    PostedLogRecorder Posted;
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    LoopbackHttpServer Server;
    QList<TPluginInfo> Local;
    std::unique_ptr<TFormPlugins> Store;
};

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

    Store->PluginList->selectRow(2);
    Store->PopupMenu1Popup();
    EXPECT_EQ(Store->mAction->text(), QStringLiteral("Not Available"));
}

// Entries whose files would land outside the plugins folder are left out and named in the log.
TEST_F(PluginStoreTest, EntriesThatLeaveThePluginsFolderAreSkippedAndLogged)
{
    const QString outside = FDir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, AppFolder() + QStringLiteral("plugins/away")));
    PublishIndex(R"({"plugins": [
        {"name": "Up", "path": "../evil.xqp", "version": "1"},
        {"name": "Root", "path": "/etc/evil.xqp", "version": "1"},
        {"name": "Climb", "path": "plugins/../../evil.xqp", "version": "1"},
        {"name": "Link", "path": "plugins/away/evil.xqp", "version": "1"},
        {"name": "Script", "path": "plugins/evil.sh", "version": "1"},
        {"name": "Main", "path": "plugins/main.xqe", "version": "1"},
        {"name": "Turned", "path": "plugins/\u202Egpj.xqp", "version": "1"},
        {"name": "\u2067Fine\u2069", "path": "plugins/other.xqp", "version": "1"},
        {"name": "Fine", "path": "plugins/fine.xqp", "version": "1"}]})");
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("1|Fine|plugins/fine.xqp|1|Not Installed")}));
    EXPECT_EQ(Store->lblStatus->text(),
              QStringLiteral("8 entries of the plugin list were skipped, as unsafe or "
                             "unreadable (the log says why)."));
    const QStringList skipped = AppLog().filter(QStringLiteral("Plugin store: entry"));
    ASSERT_EQ(skipped.size(), 8);
    // "plugins/\u202Egpj.xqp" would show as "plugins/pqx.jpg": its control is written out, so that
    // it turns neither the file's line nor the log window's around.
    EXPECT_TRUE(skipped[6].contains(QStringLiteral("entry \"plugins/\\u202Egpj.xqp\" skipped, its path has a "
                                                   "Unicode control of the writing direction")))
        << skipped[6].toStdString();
    EXPECT_TRUE(skipped[7].contains(QStringLiteral("\"plugins/other.xqp\" skipped, its name or version has a "
                                                   "Unicode control of the writing direction")));
    EXPECT_TRUE(skipped[0].contains(QStringLiteral("\"../evil.xqp\" skipped")));
    EXPECT_TRUE(
        skipped[3].contains(QStringLiteral("\"plugins/away/evil.xqp\" skipped, its path leads out of the "
                                           "plugins folder")));
    // The window sends the user to the log: the log window has each reason as well.
    EXPECT_EQ(SkippedInWindow(), SkippedInFile());
}

// A path's line breaks and other controls are written out too: no line of its own in the log.
TEST_F(PluginStoreTest, ASkippedPathIsShownWithItsControlsWrittenOut)
{
    PublishIndex(R"({"plugins": [
        {"name": "Two lines", "path": "plugins/a\nFAKE.xqp", "version": "1"},
        {"name": "Marked", "path": "plugins/\u200Fb\u0007.xqp", "version": "1"}]})");
    ASSERT_TRUE(Refresh());
    EXPECT_TRUE(Rows().isEmpty());
    const QStringList expected{
        QStringLiteral("Plugin store: entry \"plugins/a\\u000AFAKE.xqp\" skipped, its path has a control "
                       "character"),
        QStringLiteral("Plugin store: entry \"plugins/\\u200Fb\\u0007.xqp\" skipped, its path has a control "
                       "character")};
    EXPECT_EQ(SkippedInWindow(), expected);
    EXPECT_EQ(SkippedInFile(), expected);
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
    ASSERT_TRUE(QFile::link(outside, AppFolder() + QStringLiteral("plugins/sub")));

    const auto requests = Server.Requests().size();
    EXPECT_EQ(Act(QStringLiteral("plugins/sub/b.xqp")), QStringLiteral("Install"));
    const QString text =
        QStringLiteral("Game B was not installed: plugins/sub/b.xqp leads out of the plugins folder.");
    EXPECT_EQ(Store->lblStatus->text(), text);
    EXPECT_EQ(AppLog().filter(QStringLiteral("Plugin store: ") + text).size(), 1);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(Store->Transferring());
    EXPECT_EQ(Server.Requests().size(), requests) << "nothing is downloaded for a file that has no place";
}

TEST_F(PluginStoreTest, InstallFetchesBothScriptsIntoSubFoldersWhileRefreshWaits)
{
    PublishGameBWithItsMetaHeld();
    ASSERT_TRUE(Refresh());

    EXPECT_EQ(Act(QStringLiteral("plugins/sub/b.xqp")), QStringLiteral("Install"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Server.HeldResponses() == 1; }, kGuardMs));
    // A transfer runs: neither Refresh nor the action can start another.
    EXPECT_TRUE(Store->Transferring());
    EXPECT_FALSE(Store->btnRefresh->isEnabled());
    Store->PopupMenu1Popup();
    EXPECT_FALSE(Store->mAction->isEnabled());
    Store->Reload();
    Store->mAction->trigger();
    const auto requests = Server.Requests().size();

    Server.Release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Server.Requests().size() == requests + 2 && !Store->Transferring(); }, kGuardMs));
    ExpectGameBInstalledThenTheListFrom(QStringLiteral("/store/plugins.json"));
    EXPECT_EQ(Rows().value(1), QStringLiteral("2|Game B|plugins/sub/b.xqp|2.0|Installed"));
    EXPECT_TRUE(Store->btnRefresh->isEnabled());
}

// The settings file may be reloaded with another store address while an install runs: the install
// takes both scripts from the store its list came from; the next list comes from the new address.
TEST_F(PluginStoreTest, AnInstallTakesBothScriptsFromTheStoreItsListCameFrom)
{
    PublishGameBWithItsMetaHeld();
    Server.SetBody("/other/plugins/sub/b.xqe", "from another store\n");
    Server.SetBody("/other/plugins.json", R"({"plugins": []})");
    ASSERT_TRUE(Refresh());

    EXPECT_EQ(Act(QStringLiteral("plugins/sub/b.xqp")), QStringLiteral("Install"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Server.HeldResponses() == 1; }, kGuardMs));
    PluginStoreURL = Server.Url(QStringLiteral("/other/"));
    Server.Release();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Server.Requests().size() == 4 && !Store->Transferring(); }, kGuardMs));
    ExpectGameBInstalledThenTheListFrom(QStringLiteral("/other/plugins.json"));
}

TEST_F(PluginStoreTest, BrokenPluginIsReInstalledAndAnInstalledOneUninstalled)
{
    WriteFile(QStringLiteral("plugins/a.xqp"), "old meta");
    PublishIndex(TwoPlugins);
    Server.SetBody("/store/plugins/a.xqp", "new meta");
    Server.SetBody("/store/plugins/a.xqe", "new main");
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Rows().value(0), QStringLiteral("1|Game A|plugins/a.xqp|1.0|Broken"));

    EXPECT_EQ(Act(QStringLiteral("plugins/a.xqp")), QStringLiteral("Re-Install"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Rows().value(0).endsWith(QStringLiteral("|Installed")); }, kGuardMs));
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(ReadFile(QStringLiteral("plugins/a.xqp")), "new meta");
    EXPECT_EQ(ReadFile(QStringLiteral("plugins/a.xqe")), "new main");

    EXPECT_EQ(Act(QStringLiteral("plugins/a.xqp")), QStringLiteral("Uninstall"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows().value(0).endsWith(QStringLiteral("|Not Installed")); },
                                kGuardMs));
    EXPECT_FALSE(QFile::exists(AppFolder() + QStringLiteral("plugins/a.xqp")));
    EXPECT_FALSE(QFile::exists(AppFolder() + QStringLiteral("plugins/a.xqe")));
}

// Scripts come as text or as bytes, whatever type the server gives them; only a web page is refused.
TEST_F(PluginStoreTest, AScriptIsInstalledWhateverTypeItComesWithShortOfAWebPage)
{
    PublishIndex(TwoPlugins);
    const QByteArray meta = "class PluginInfo: pass\n";
    const QByteArray main = "page = '<html>'\nReport.Value = {'RPM': 1}\n";
    for (const QByteArray &type : {QByteArray(), QByteArray("text/plain; charset=utf-8"),
                                  QByteArray("text/x-python"), QByteArray("application/octet-stream"),
                                  QByteArray("text/htmlx")}) {
        SCOPED_TRACE(type.toStdString());
        for (const char *file : {"a.xqp", "a.xqe"}) {
            LoopbackHttpServer::TRoute route;
            route.Body = QByteArray(file).endsWith("xqp") ? meta : main;
            if (!type.isEmpty())
                route.Headers = {{"Content-Type", type}};
            Server.SetRoute(QByteArray("/store/plugins/") + file, route);
        }
        ASSERT_TRUE(Refresh());
        ASSERT_EQ(Act(QStringLiteral("plugins/a.xqp")), QStringLiteral("Install"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Rows().value(0).endsWith(QStringLiteral("|Installed")); },
                                    kGuardMs));
        ASSERT_TRUE(WaitUntilIdle());
        EXPECT_EQ(ReadFile(QStringLiteral("plugins/a.xqp")), meta);
        EXPECT_EQ(ReadFile(QStringLiteral("plugins/a.xqe")), main);
        EXPECT_EQ(Act(QStringLiteral("plugins/a.xqp")), QStringLiteral("Uninstall"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Rows().value(0).endsWith(QStringLiteral("|Not Installed")); }, kGuardMs));
    }
}

// An install that fails at any step leaves the plugin as it was (absent, or broken as before a
// "Re-Install") with nothing of the attempt on disk, and says what failed for which plugin and where:
// in the log, and in the window unless the server answered with an HTTP error, whose status code
// the window shows.
struct TInstallFailure
{
    const char *Name;
    QByteArray File; // the script whose download fails: "a.xqp" or "a.xqe"
    LoopbackHttpServer::TRoute Route;
    bool Stall;        // the transfer stalls until the client's read timeout
    const char *Why;   // what the client says, after the address
    int ErrorCode = 0; // an HTTP error answer's status, which the window shows instead
};

void PrintTo(const TInstallFailure &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

LoopbackHttpServer::TRoute Answer(int Status, const QByteArray &Reason)
{
    LoopbackHttpServer::TRoute route;
    route.Status = Status;
    route.Reason = Reason;
    return route;
}

// A 200 answer whose body comes in a content coding.
LoopbackHttpServer::TRoute Coded(const QByteArray &Body, const QByteArray &Coding)
{
    LoopbackHttpServer::TRoute route;
    route.Body = Body;
    route.Headers = {{"Content-Encoding", Coding}};
    return route;
}

LoopbackHttpServer::TRoute Cut(const QByteArray &Body, qint64 CloseAfter, bool Chunked = false,
                               bool UntilClose = false, qint64 Announced = -1)
{
    LoopbackHttpServer::TRoute route;
    route.Body = Body;
    route.CloseAfter = CloseAfter;
    route.Chunked = Chunked;
    route.UntilClose = UntilClose;
    route.AnnouncedLength = Announced;
    return route;
}

LoopbackHttpServer::TRoute Stalled(const QByteArray &Body, qint64 First)
{
    LoopbackHttpServer::TRoute route;
    route.Body = Body;
    route.SendFirst = First;
    return route;
}

// A 200 answer with a web page as its body, said to be of Type.
LoopbackHttpServer::TRoute WebPage(const QByteArray &Html, const QByteArray &Type = "text/html")
{
    LoopbackHttpServer::TRoute route;
    route.Body = Html;
    route.Headers = {{"Content-Type", Type}};
    return route;
}

const QByteArray NewMain = "tick += 1\nReport.Value = {'RPM': tick}\n";

class PluginInstallFailure : public PluginStoreTest, public ::testing::WithParamInterface<TInstallFailure>
{
};

TEST_P(PluginInstallFailure, LeavesThePluginAsItWasAndSaysWhy)
{
    const TInstallFailure &c = GetParam();
    PublishIndex(TwoPlugins);
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken before" : "not installed before");
        if (broken)
            WriteFile(QStringLiteral("plugins/a.xqp"), "old meta");
        Server.SetBody("/store/plugins/a.xqp", "class PluginInfo: pass\n");
        Server.SetBody("/store/plugins/a.xqe", NewMain);
        Server.SetRoute("/store/plugins/" + c.File, c.Route);
        ASSERT_TRUE(Refresh());
        const QStringList before = PluginFiles();
        ASSERT_EQ(Rows().value(0), broken ? QStringLiteral("1|Game A|plugins/a.xqp|1.0|Broken")
                                          : QStringLiteral("1|Game A|plugins/a.xqp|1.0|Not Installed"));

        const int held = Server.HeldResponses();
        const auto logged = AppLog().size();
        Act(QStringLiteral("plugins/a.xqp"));
        if (c.Stall) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Server.HeldResponses() > held; }, kGuardMs));
            Clock.Advance(TauCustomHTTP::DefaultReadTimeoutMs);
        }
        ASSERT_TRUE(WaitUntilIdle());
        const QString text = QStringLiteral("Game A was not installed: plugins/") +
                             QString::fromLatin1(c.File) + QStringLiteral(" could not be downloaded from ") +
                             Server.Url(QStringLiteral("/store/plugins/") + QString::fromLatin1(c.File)) +
                             QStringLiteral(": ") + QString::fromLatin1(c.Why);
        EXPECT_EQ(Store->lblStatus->text(),
                  c.ErrorCode > 0 ? QStringLiteral("StatusCode: %1").arg(c.ErrorCode) : text);
        EXPECT_EQ(AppLog().mid(logged).filter(QStringLiteral("[ERROR] [main]Plugin store: ") + text).size(),
                  1);
        EXPECT_TRUE(Store->btnRefresh->isEnabled());
        EXPECT_EQ(PluginFiles(), before) << "nothing of the attempt stays";
        EXPECT_EQ(ReadFile(QStringLiteral("plugins/a.xqp")), broken ? "old meta" : "");
        EXPECT_FALSE(QFile::exists(AppFolder() + QStringLiteral("plugins/a.xqe")));
        EXPECT_EQ(Rows().value(0), broken ? QStringLiteral("1|Game A|plugins/a.xqp|1.0|Broken")
                                          : QStringLiteral("1|Game A|plugins/a.xqp|1.0|Not Installed"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, PluginInstallFailure,
    ::testing::Values(
        TInstallFailure{"MainScriptMissing", "a.xqe", Answer(404, "Not Found"), false,
                        "HTTP/1.1 404 Not Found.", 404},
        TInstallFailure{"MetaScriptMissing", "a.xqp", Answer(404, "Not Found"), false,
                        "HTTP/1.1 404 Not Found.", 404},
        TInstallFailure{"MainScriptForbidden", "a.xqe", Answer(403, "Forbidden"), false,
                        "HTTP/1.1 403 Forbidden.", 403},
        // A redirect is not followed: an HTTP error too.
        TInstallFailure{"MetaScriptMoved", "a.xqp", Answer(302, "Found"), false, "HTTP/1.1 302 Found.", 302},
        TInstallFailure{"MainScriptPartial", "a.xqe", Answer(206, "Partial Content"), false,
                        "The server answered with HTTP/1.1 206 Partial Content instead of the whole file."},
        TInstallFailure{"MetaScriptEmpty", "a.xqp", Answer(204, "No Content"), false,
                        "The server answered with HTTP/1.1 204 No Content instead of the whole file."},
        TInstallFailure{"MainScriptGzipped", "a.xqe", Coded(NewMain, "gzip"), false,
                        "The server sent the body in the content coding \"gzip\", not as the file itself."},
        TInstallFailure{"MainScriptLongerThanItCame", "a.xqe", Cut(NewMain, 10), false,
                        "The connection closed after 10 of 39 bytes."},
        TInstallFailure{"MainScriptLengthThatLies", "a.xqe", Cut(NewMain, 39, false, false, 100), false,
                        "The connection closed after 39 of 100 bytes."},
        TInstallFailure{
            "MainScriptWithoutLength", "a.xqe", Cut(NewMain, 10, false, true), false,
            "The server sent no length, and over plain HTTP a connection that ends cannot be told "
            "from one cut short (10 bytes came)."},
        TInstallFailure{"MainScriptWithoutLastChunk", "a.xqe", Cut(NewMain, 10, true), false,
                        "The connection closed before the last chunk (10 bytes came)."},
        TInstallFailure{"MainScriptStalls", "a.xqe", Stalled(NewMain, 5), true, "Read timed out."},
        // A captive portal's or a server's error page, answered with 200.
        TInstallFailure{"MetaScriptIsAWebPage", "a.xqp", WebPage("<!DOCTYPE html>\n<html>Sign in</html>\n"),
                        false, "The server sent a web page, not the script."},
        TInstallFailure{"MainScriptIsAWebPage", "a.xqe",
                        WebPage("\xEF\xBB\xBF \r\n<html><body>404</body></html>"), false,
                        "The server sent a web page, not the script."},
        // An error page that begins with text is still a page: the answer says so.
        TInstallFailure{"MainScriptIsAnErrorPageThatBeginsWithText", "a.xqe",
                        WebPage("Service Unavailable\n<html><body>Try again later</body></html>\n"), false,
                        "The server sent a web page, not the script."},
        TInstallFailure{"MetaScriptIsAnXhtmlPage", "a.xqp",
                        WebPage("Sign in to the network\n", "Application/XHTML+XML; charset=utf-8"), false,
                        "The server sent a web page, not the script."}),
    [](const ::testing::TestParamInfo<TInstallFailure> &Info) { return std::string(Info.param.Name); });

// What the index cannot give is said, with the address and why, and stays said through a refresh
// that has nothing new to say; the local plugins are still listed.
TEST_F(PluginStoreTest, AnUnusableIndexIsSaidUntilSomethingNewIsToBeSaidAndTheLocalPluginsStayListed)
{
    TPluginInfo c;
    c.Path = QStringLiteral("plugins/c.xqp");
    c.Name = QStringLiteral("Game C");
    Local = {c};
    const QString address = Server.Url(QStringLiteral("/store/plugins.json"));
    const QString unreadable =
        QStringLiteral("The plugin list from ") + address + QStringLiteral(" could not be read: ");
    struct TCase
    {
        QByteArray Index;
        QString Text; // empty: no message
    };
    const std::vector<TCase> cases{
        // An empty index is an empty store.
        {QByteArray(), QString()},
        {R"({"plugins": []})", QString()},
        {"not json", unreadable + QStringLiteral("invalid JSON text: ")},
        {R"({"plugins": [{"name": "Game A", "path": "plug)",
         unreadable + QStringLiteral("invalid JSON text: ")},
        {QByteArray(100000, '[') + QByteArray(100000, ']'),
         unreadable + QStringLiteral("invalid JSON text: ")},
        {"[]", unreadable + QStringLiteral("it is not a JSON object.")},
        {R"({"plugins": 5})", unreadable + QStringLiteral("it has no \"plugins\" list.")},
        {R"({"plugin": []})", unreadable + QStringLiteral("it has no \"plugins\" list.")},
    };
    for (const TCase &k : cases) {
        SCOPED_TRACE(k.Index.left(60).toStdString());
        PublishIndex(k.Index);
        ASSERT_TRUE(Refresh());
        EXPECT_EQ(Rows(), (QStringList{QStringLiteral("1|Game C|plugins/c.xqp||Local")}));
        if (k.Text.isEmpty()) {
            EXPECT_TRUE(Store->lblStatus->text().isEmpty()) << Store->lblStatus->text().toStdString();
        } else {
            EXPECT_TRUE(Store->lblStatus->text().startsWith(k.Text))
                << Store->lblStatus->text().toStdString();
            EXPECT_FALSE(AppLog().filter(QStringLiteral("[ERROR] [main]Plugin store: ") + k.Text).isEmpty());
        }
    }

    // Entries of the wrong kind are left out and counted; the others are listed.
    PublishIndex(R"({"plugins": [7, {"name": "Game A", "path": "plugins/a.xqp", "version": "1.0"},
                                 {"name": ["list"], "path": "plugins/b.xqp"}, "text"]})");
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("1|Game A|plugins/a.xqp|1.0|Not Installed"),
                                   QStringLiteral("2|Game C|plugins/c.xqp||Local")}));
    EXPECT_EQ(Store->lblStatus->text(),
              QStringLiteral("3 entries of the plugin list were skipped, as unsafe or "
                             "unreadable (the log says why)."));
    const QStringList skipped =
        AppLog().filter(QStringLiteral("of the plugin list from ") + address + QStringLiteral(" skipped, "));
    ASSERT_EQ(skipped.size(), 3);
    EXPECT_TRUE(
        skipped[0].contains(QStringLiteral("[WARN] [main]Plugin store: entry 1 of the plugin list from ") +
                            address + QStringLiteral(" skipped, it is not an object")));
    EXPECT_TRUE(skipped[1].contains(QStringLiteral("entry 3 of the plugin list from ") + address +
                                    QStringLiteral(" skipped, wrong kind of value for name ")))
        << skipped[1].toStdString();
    EXPECT_TRUE(skipped[2].contains(QStringLiteral("entry 4 of the plugin list")));
    EXPECT_EQ(SkippedInWindow(), SkippedInFile());

    // No index at all: nothing is listed; the window shows the answer's status code, the log says
    // what failed and where.
    Server.RemoveRoute("/store/plugins.json");
    ASSERT_TRUE(Refresh());
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(Store->lblStatus->text(), QStringLiteral("StatusCode: 404"));
    EXPECT_EQ(
        AppLog()
            .filter(QStringLiteral("[ERROR] [main]Plugin store: The plugin list could not be downloaded "
                                   "from ") +
                    address + QStringLiteral(": HTTP/1.1 404 Not Found."))
            .size(),
        1);
    // A refresh that lists the store again leaves the text as it was: nothing new is to be said.
    PublishIndex(TwoPlugins);
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Rows().size(), 3);
    EXPECT_EQ(Store->lblStatus->text(), QStringLiteral("StatusCode: 404"));

    // No store address: the download client refuses the bare "plugins.json" as any failed download
    // is said; the local plugins are still listed, and only they. Nothing goes out.
    PluginStoreURL.clear();
    const auto requests = Server.Requests().size();
    Store->Reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Store->Transferring(); }, kGuardMs));
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("1|Game C|plugins/c.xqp||Local")}));
    const QString refused = QStringLiteral(
        "The plugin list could not be downloaded from plugins.json: Unsupported address: plugins.json.");
    EXPECT_EQ(Store->lblStatus->text(), refused);
    EXPECT_EQ(AppLog().filter(QStringLiteral("[ERROR] [main]Plugin store: ") + refused).size(), 1);
    EXPECT_EQ(Server.Requests().size(), requests);
    // A local plugin is listed, not offered: its action is "Not Available" and does nothing.
    EXPECT_EQ(Act(QStringLiteral("plugins/c.xqp")), QStringLiteral("Not Available"));
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("1|Game C|plugins/c.xqp||Local")}));
}

} // namespace
