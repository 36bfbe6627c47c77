// The self-updater against a real HTTP server on the loopback interface: the update check from its
// three callers, the downloads of an upgrade, the update wizard, and the hand-over to the external
// updater (recorded instead of started). The program's folder is a temporary one.
#include "update/auAutoUpgrader.h"

#include "device/DeviceManager.h"
#include "support/FakeDialogs.h"
#include "support/FakeUrlOpener.h"
#include "support/LoopbackHttpServer.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/TempAppFolder.h"
#include "support/TestCertificates.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"
#include "update/UpgraderMessages.h"
#include "updater/SwapJournal.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Only guards against a hang: every wait ends as soon as what it waits for has happened.
constexpr int kGuardMs = 20000;

// Each test gets a temporary program folder, a plain and a TLS loopback server, a virtual clock,
// and recorders. Dialogs, the browser, the log window, toasts, started processes and close
// requests are all recorded. Members are built in declaration order, so Clock must come before
// Timers, which is built from it.
class AutoUpgraderTest : public ::testing::Test
{
protected:
    // The executable path is App/xqz-config. The queue file is moved into the temporary tmp
    // folder, and the %desktop% token is mapped to Desktop. DeviceManager is pointed at Registry,
    // so its Notified signal lands in Toasts as "<text> <timeout> <flag>". The bool prints as 0 or
    // 1, as in "Update available 20000 1".
    void SetUp() override
    {
        ASSERT_TRUE(OpenTempAppFolder(FDir, FSettings));
        ASSERT_TRUE(Server.Listen());
        App = FDir.path() + QStringLiteral("/app/");
        ASSERT_TRUE(QDir().mkpath(App));
        Desktop = FDir.path() + QStringLiteral("/Desktop/");
        Paths = TUpgradePaths::ForExecutable(App + QStringLiteral("xqz-config"));
        Paths.QueueFile = FDir.path() + QStringLiteral("/tmp/UpgraderQueue.txt");
        // The folder of the queue file is created here; setting the path does not create it.
        ASSERT_TRUE(QDir().mkpath(FDir.path() + QStringLiteral("/tmp")));
        Paths.Folders.insert(QStringLiteral("%desktop%"), Desktop);
        Registry = std::make_unique<TDeviceManager>();
        DeviceManager = Registry.get();
        QObject::connect(Registry.get(), &TDeviceManager::Notified, Registry.get(),
                         [this](const QString &Msg, int TimeoutMs, bool Update) {
                             Toasts.push_back(Msg + QStringLiteral(" %1 %2").arg(TimeoutMs).arg(Update));
                         });
    }

    // Torn down in reverse of SetUp: the updater goes first, then the DeviceManager pointer and
    // the Registry it points to, then the log files and Config.
    void TearDown() override
    {
        Updater.reset();
        DeviceManager = nullptr;
        Registry.reset();
        CloseLogFiles();
        Config = nullptr;
    }

    TauAutoUpgrader &Create(const TUpgradePaths &With)
    {
        Updater = std::make_unique<TauAutoUpgrader>(nullptr, With);
        Updater->VersionNumber = QStringLiteral("3.2.0.3");
        Updater->SetInfoFileURL(Server.Url(QStringLiteral("/version.txt")));
        Updater->UpgraderSource = QStringLiteral(XQZ_UPDATER_PROGRAM);
        Updater->StartProcess = [this](const QString &Program, const QStringList &Arguments) {
            Started.push_back(QStringList{Program} + Arguments);
            return StartSucceeds;
        };
        Updater->OnDoOwnCloseAppMethod = [this] { ++CloseRequests; };
        if (TestCertificates().Ok)
            Updater->AddCaCertificates({TestCertificates().Authority});
        return *Updater;
    }

    // The TLS server, whose certificate the updater trusts; the information file moves to it.
    void ListenSecure()
    {
        ASSERT_TRUE(TestCertificates().Ok) << TestCertificates().Error.toStdString();
        ASSERT_TRUE(Secure.ListenTls(TestCertificates().Server, TestCertificates().ServerKey));
    }
    void PublishSecurely(const QString &Text) { Secure.SetBody("/version.txt", Text.toUtf8()); }
    // Only the information file's address moves to the TLS server; each file it names is fetched
    // from the address its own entry gives.
    TauAutoUpgrader &CreateSecure()
    {
        TauAutoUpgrader &updater = Create();
        updater.SetInfoFileURL(Secure.Url(QStringLiteral("/version.txt")));
        return updater;
    }

    // Waits until the wizard shows a text in place of the time left that starts with Start.
    bool WaitForWizardText(const QString &Start)
    {
        // Polls the field where the wizard shows the time left, which also carries its failure and
        // check messages. Updater must already exist.
        return QTest::qWaitFor(
            [&] {
                const TauAutoUpgraderWizardForm *shown = Updater->WizardForm();
                return shown != nullptr && shown->LEstimatedTime->text().startsWith(Start);
            },
            kGuardMs);
    }
    // The new build is served by Route: the download fails with the wizard saying Says, nothing is
    // written beside the program and nothing is handed over. The wizard is closed again.
    void ExpectProgramRefused(const LoopbackHttpServer::TRoute &Route, const QString &Says)
    {
        // CheckUpdate(false, false) is the installing check. OK is queued before the wizard is
        // closed because closing asks for confirmation, and the answer cancels the upgrade and
        // with it its downloads.
        Secure.SetRoute("/files/xqz-config", Route);
        PublishSecurely(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n")
                            .arg(Secure.Url(QStringLiteral("/files/xqz-config"))));
        TauAutoUpgrader &updater = CreateSecure();
        updater.CheckUpdate(false, false);
        ASSERT_TRUE(WaitForWizardText(QStringLiteral("Download failed")));
        TauAutoUpgraderWizardForm *wizard = updater.WizardForm();
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(wizard->LEstimatedTime->text(), Says);
        EXPECT_FALSE(wizard->Finished());
        EXPECT_FALSE(QFile::exists(App + QStringLiteral("xqz-config.uTMP")));
        EXPECT_TRUE(Started.empty());
        Dialogs.QueueConfirmation(IDialogs::mrOk);
        wizard->close();
    }
    TauAutoUpgrader &Create() { return Create(Paths); }

    void Publish(const QString &Text) { Server.SetBody("/version.txt", Text.toUtf8()); }

    // Gives every status message since the clock host was built, as "<level> <text>" joined by
    // '|'. An empty result means nothing was said.
    QString StatusTexts() const
    {
        QStringList texts;
        for (const auto &[level, text] : Clock.StatusMessages())
            texts << QString::number(level) + QLatin1Char(' ') + text;
        return texts.join(QLatin1Char('|'));
    }
    // The status line's last message, as "<level> <text>".
    QString LastStatus() const
    {
        // back() needs at least one message, so callers check the count first.
        const auto &[level, text] = Clock.StatusMessages().back();
        return QString::number(level) + QLatin1Char(' ') + text;
    }

    // The first activation's check, on its thread, to its end; false when it does not end.
    static bool BackgroundCheckEnds(TauAutoUpgrader &Updater)
    {
        // The spy exists before the check starts, so a CheckFinished emitted at once is still
        // counted. The join runs only once that signal has arrived.
        QSignalSpy finished(&Updater, &TauAutoUpgrader::CheckFinished);
        Updater.CheckInBackground();
        if (!QTest::qWaitFor([&] { return finished.size() == 1; }, kGuardMs))
            return false;
        Updater.JoinBackgroundCheck();
        return true;
    }
    // The check of the toast's link, which installs an update it finds, until the information file
    // has been handled; false when it is not.
    static bool InstallingCheckEnds(TauAutoUpgrader &Updater)
    {
        // Unlike the background check, nothing is joined here; the check runs on the test's thread
        // and its event loop.
        QSignalSpy finished(&Updater, &TauAutoUpgrader::CheckFinished);
        Updater.CheckUpdate(false, false);
        return QTest::qWaitFor([&] { return finished.size() == 1; }, kGuardMs);
    }
    // What was posted to the log window.
    QStringList PostedTexts() const
    {
        QStringList texts;
        for (const auto &line : Posted.Lines)
            texts << line.Text;
        return texts;
    }

    // A file that cannot be opened reads as an empty array, so a missing file and an empty file
    // compare alike.
    static QByteArray Read(const QString &Path)
    {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A new build of the program that answers --version with Version ("hang": never answers, "fail":
    // ends with code 3): the stand-in program with its version slot written.
    static QByteArray NewBuild(const QString &Version)
    {
        QByteArray bytes = Read(QStringLiteral(XQZ_FAKE_BUILD));
        const QByteArray marker = "@@XQZ-FAKE-BUILD-VERSION@@";
        const qsizetype at = bytes.indexOf(marker);
        EXPECT_GE(at, 0);
        EXPECT_EQ(bytes.lastIndexOf(marker), at); // the slot, and nothing else
        if (at >= 0)
            bytes.replace(at + marker.size(), Version.size() + 1, Version.toLatin1() + '\0');
        return bytes;
    }

    // Logs are flushed first, so that lines written so far are on disk. Empty lines are dropped.
    QStringList AppLog()
    {
        FlushLogs();
        return QString::fromUtf8(Read(FDir.path() + QStringLiteral("/logs/application.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Finished holds only once every download and every check of the new build has passed.
    // Failures leave it false, so those tests wait for the wizard's text instead.
    bool WaitForWizardEnd()
    {
        return QTest::qWaitFor(
            [this] {
                const TauAutoUpgraderWizardForm *wizard = Updater->WizardForm();
                return wizard != nullptr && wizard->Finished();
            },
            kGuardMs);
    }

    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FSettings;
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    // Server is plain HTTP; Secure serves TLS with a certificate that Create trusts.
    LoopbackHttpServer Server;
    LoopbackHttpServer Secure;
    FakeDialogs Dialogs;
    FakeUrlOpener Browser;
    PostedLogRecorder Posted;
    QString App;
    QString Desktop;
    TUpgradePaths Paths;
    std::unique_ptr<TDeviceManager> Registry;
    std::unique_ptr<TauAutoUpgrader> Updater;
    std::vector<QString> Toasts;
    // Each entry is the program followed by its arguments, in the order StartProcess was called.
    std::vector<QStringList> Started;
    // What the recorded start reports back; set to false to make the hand-over fail.
    bool StartSucceeds = true;
    int CloseRequests = 0;
};

// ---- the check -------------------------------------------------------------------------------------

TEST_F(AutoUpgraderTest, CheckOnlyAnnouncesANewerVersionWithTheToast)
{
    Publish(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n").arg(Server.Url(QStringLiteral("/xqz-config"))));
    TauAutoUpgrader &updater = Create();
    EXPECT_TRUE(updater.CheckUpdate(true, true));
    EXPECT_EQ(Toasts, (std::vector<QString>{QStringLiteral("Update available 20000 1")}));
    // The menu's check only announces: CanUpgrade is set, but no wizard opens and nothing is
    // fetched or shown on the status line.
    EXPECT_TRUE(updater.CanUpgrade());
    EXPECT_EQ(updater.WizardForm(), nullptr);
    EXPECT_EQ(Server.Requests().size(), 1); // nothing but the information file
    EXPECT_TRUE(StatusTexts().isEmpty());
    const QStringList log = AppLog();
    // The information file's address goes to the debug log once per check.
    EXPECT_EQ(log.filter(QStringLiteral("[DEBUG] ") + Server.Url(QStringLiteral("/version.txt"))).size(), 1);
}

// No newer version, and an information file that cannot be fetched, from the menu and from the
// first activation's thread (which logs that it found nothing). The menu's check logs that there is
// nothing newer at error level, in the log window too, and says on the status line why the file
// could not be fetched.
TEST_F(AutoUpgraderTest, NoUpdateIsReportedByTheMenuAndTheBackgroundCheck)
{
    const QString latest = QStringLiteral("You are using the latest version already.");
    struct TCase
    {
        const char *Name;
        QString File;       // empty: the file is missing (404)
        QString MenuStatus; // empty: the status line is left alone
    };
    // Three cases. The first has the same version under a key in capitals, so nothing is newer.
    // The second has a newer version but no #url, so there is nothing to download and it also
    // counts as nothing newer. The third has no route, so the server answers 404.
    const std::vector<TCase> cases{
        {"same version, key in capitals", QStringLiteral("#VERSION=3.2.0.3\r\n#url=https://h/xqz-config\r\n"),
         QString()},
        {"newer but nothing to download", QStringLiteral("#version=9\r\n"), QString()},
        {"missing file", QString(), QStringLiteral("4 Unable to check for updates: HTTP/1.1 404 Not Found")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.File.isEmpty())
            Server.RemoveRoute("/version.txt");
        else
            Publish(c.File);
        TauAutoUpgrader &updater = Create();
        // The status line, the log and the fixture persist across cases, so every expectation
        // counts from here.
        const auto before = Clock.StatusMessages().size();
        const auto logged = AppLog().filter(QStringLiteral("[ERROR] [main]") + latest).size();
        Posted.Lines.clear();
        EXPECT_FALSE(updater.CheckUpdate(true, true));
        const bool nothingNewer = c.MenuStatus.isEmpty();
        // Only the failed fetch adds a status message; the nothing-newer cases leave the status
        // line alone.
        ASSERT_EQ(Clock.StatusMessages().size(), before + (nothingNewer ? 0 : 1));
        if (!nothingNewer) {
            EXPECT_EQ(LastStatus(), c.MenuStatus);
        }
        // The nothing-newer cases add one error-level line tagged [main] to the log and one post
        // to the log window.
        EXPECT_EQ(AppLog().filter(QStringLiteral("[ERROR] [main]") + latest).size(),
                  logged + (nothingNewer ? 1 : 0));
        EXPECT_EQ(PostedTexts().filter(latest).size(), nothingNewer ? 1 : 0);

        Posted.Lines.clear();
        const auto afterMenu = Clock.StatusMessages().size();
        // The background check posts the same two lines whether nothing was newer or the file
        // could not be fetched, and the latest-version message never appears.
        ASSERT_TRUE(BackgroundCheckEnds(updater));
        EXPECT_EQ(PostedTexts().filter(QStringLiteral("updates")),
                  (QStringList{QStringLiteral("Checking for updates"), QStringLiteral("No updates found.")}));
        EXPECT_TRUE(PostedTexts().filter(latest).isEmpty());
        EXPECT_EQ(Clock.StatusMessages().size(), afterMenu); // the background check shows nothing
        EXPECT_TRUE(Toasts.empty());
    }
}

TEST_F(AutoUpgraderTest, BackgroundCheckThatFindsAnUpdateShowsTheToastAndLogsNothingMore)
{
    Publish(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n").arg(Server.Url(QStringLiteral("/xqz-config"))));
    TauAutoUpgrader &updater = Create();
    // A background check that finds an update posts only its start message; the toast is its only
    // report.
    ASSERT_TRUE(BackgroundCheckEnds(updater));
    EXPECT_EQ(Toasts, (std::vector<QString>{QStringLiteral("Update available 20000 1")}));
    EXPECT_EQ(PostedTexts().filter(QStringLiteral("updates")),
              (QStringList{QStringLiteral("Checking for updates")}));
}

// The state of the last check counts, not that of an earlier one.
TEST_F(AutoUpgraderTest, EachCheckStartsFromNoUpdate)
{
    // The check returns true for a newer version, then false once the version matches, which also
    // clears CanUpgrade. It returns true again after the route is re-published, then false after a
    // 404, and a failed fetch does not keep the earlier true.
    Publish(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n").arg(Server.Url(QStringLiteral("/xqz-config"))));
    TauAutoUpgrader &updater = Create();
    EXPECT_TRUE(updater.CheckUpdate(true, false));
    Publish(QStringLiteral("#version=3.2.0.3\r\n#url=%1\r\n").arg(Server.Url(QStringLiteral("/xqz-config"))));
    EXPECT_FALSE(updater.CheckUpdate(true, false));
    EXPECT_FALSE(updater.CanUpgrade());
    Server.RemoveRoute("/version.txt");
    Publish(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n").arg(Server.Url(QStringLiteral("/xqz-config"))));
    EXPECT_TRUE(updater.CheckUpdate(true, false));
    Server.RemoveRoute("/version.txt");
    EXPECT_FALSE(updater.CheckUpdate(true, false));
    EXPECT_FALSE(updater.CanUpgrade());
}

// A build without an address: the menu's check goes to the download client, which refuses the
// address, and fails as a failed download does; the first activation checks nothing.
TEST_F(AutoUpgraderTest, WithoutAnAddressTheMenusCheckFailsAndTheBackgroundCheckDoesNothing)
{
    TauAutoUpgrader &updater = Create();
    // With an empty address, the download client's error ends in "Unsupported address: " followed
    // by nothing.
    updater.SetInfoFileURL(QString());
    EXPECT_FALSE(updater.CheckUpdate(true, true));
    EXPECT_EQ(StatusTexts(), QStringLiteral("4 Unable to check for updates: Unsupported address: "));
    EXPECT_FALSE(
        AppLog().filter(QStringLiteral("[upgrader] Download error with: Unsupported address: ")).isEmpty());
    // Without ShowError the failure is only in the log.
    EXPECT_FALSE(updater.CheckUpdate(true, false));
    // Only the ShowError call reached the status line, so the count stays at one.
    EXPECT_EQ(Clock.StatusMessages().size(), 1u);

    Posted.Lines.clear();
    updater.CheckInBackground();
    // With no address, the background check sends no request, posts nothing and shows no toast.
    updater.JoinBackgroundCheck();
    EXPECT_TRUE(Server.Requests().isEmpty());
    EXPECT_TRUE(Posted.Lines.empty());
    EXPECT_TRUE(Toasts.empty());
}

TEST_F(AutoUpgraderTest, RedirectMethodOpensTheFirstAddressInTheBrowser)
{
    Publish(QStringLiteral(
        "#version=4.0\r\n#url=example.org/setup.run\r\n#url1=example.org/other\r\n#method=2\r\n"));
    TauAutoUpgrader &updater = Create();
    ASSERT_TRUE(InstallingCheckEnds(updater));
    ASSERT_EQ(Browser.Opened.size(), 1u);
    EXPECT_EQ(Browser.Opened.front(), QUrl(QStringLiteral("http://example.org/setup.run")));
    EXPECT_EQ(updater.WizardForm(), nullptr);
    EXPECT_EQ(Server.Requests().size(), 1);
}

// ---- the upgrade -----------------------------------------------------------------------------------

TEST_F(AutoUpgraderTest, UpgradeDownloadsEveryFileBesideItsDestinationAndHandsOver)
{
    // The published entries cover every way a destination is given. #url has none and replaces the
    // program. %current% is the program's folder. lib\b.so is a relative path with a backslash,
    // which lands in App/lib/b.so. #url3 has no destination and lands beside the program under its
    // own name. A query address goes to the %desktop% token.
    Server.SetBody("/files/xqz-config", NewBuild(QStringLiteral("3.2.0.4")));
    Server.SetBody("/files/a.xqp", "meta");
    Server.SetBody("/files/b.so", "library");
    Server.SetBody("/files/c.bin", "data");
    Server.SetBody("/get?name", "notes");
    Publish(QStringLiteral("#version=3.2.0.4\r\n"
                           "#url=%1\r\n"
                           "#url1=%2=%current%plugins/a.xqp\r\n"
                           "#url2=%3=lib\\b.so\r\n"
                           "#url3=%4\r\n"
                           "#url4=%5=%desktop%notes.txt\r\n")
                .arg(Server.Url(QStringLiteral("/files/xqz-config")),
                     Server.Url(QStringLiteral("/files/a.xqp")), Server.Url(QStringLiteral("/files/b.so")),
                     Server.Url(QStringLiteral("/files/c.bin")), Server.Url(QStringLiteral("/get?name"))));
    TauAutoUpgrader &updater = Create();
    // CheckUpdate(false, false) installs: it opens the wizard and downloads every file.
    updater.CheckUpdate(false, false);
    ASSERT_TRUE(WaitForWizardEnd());

    // Each download sits beside its destination under a temporary name.
    EXPECT_EQ(Read(App + QStringLiteral("xqz-config.uTMP")), NewBuild(QStringLiteral("3.2.0.4")));
    EXPECT_EQ(Read(App + QStringLiteral("plugins/a.xqp.uTMP")), "meta");
    EXPECT_EQ(Read(App + QStringLiteral("lib/b.so.uTMP")), "library");
    EXPECT_EQ(Read(App + QStringLiteral("c.bin.uTMP")), "data");
    EXPECT_EQ(Read(Desktop + QStringLiteral("notes.txt.uTMP")), "notes");
    EXPECT_FALSE(QFile::exists(App + QStringLiteral("plugins/a.xqp")));
    // Until OK, nothing is swapped: every download is still a .uTMP file and no destination is
    // written.
    EXPECT_TRUE(Started.empty()); // nothing happens before OK

    TauAutoUpgraderWizardForm *wizard = updater.WizardForm();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->WizardTitle->text(), QStringLiteral("Upgrade completed!"));
    EXPECT_FALSE(wizard->CancelBtn->isEnabled());
    EXPECT_EQ(wizard->FinishBtn->text(), QStringLiteral("&OK"));
    wizard->FinishBtn->click();

    ASSERT_EQ(Started.size(), 1u);
    const QString upgrader = App + QStringLiteral("xqz-updater");
    // The updater gets the program, its downloaded replacement, the queue file and this process's
    // id, in that order.
    EXPECT_EQ(Started.front(), (QStringList{upgrader, App + QStringLiteral("xqz-config"),
                                            App + QStringLiteral("xqz-config.uTMP"), Paths.QueueFile,
                                            QString::number(QCoreApplication::applicationPid())}));
    // The updater is copied from UpgraderSource into the program's folder and made executable
    // before it is started.
    EXPECT_EQ(Read(upgrader), Read(QStringLiteral(XQZ_UPDATER_PROGRAM)));
    EXPECT_TRUE(QFileInfo(upgrader).isExecutable());
    // The files with a destination, in queue order: two bytes per character, low byte first.
    QByteArray expected;
    // Only entries with a destination are queued. Neither the program nor c.bin is among them.
    for (const QString &path : {App + QStringLiteral("plugins/a.xqp"), App + QStringLiteral("lib/b.so"),
                                Desktop + QStringLiteral("notes.txt")}) {
        // Each Latin-1 byte is followed by a zero byte, so "a\r\n" becomes 61 00 0D 00 0A 00.
        for (const char c : (path + QStringLiteral("\r\n")).toLatin1()) {
            expected.append(c);
            expected.append('\0');
        }
    }
    EXPECT_EQ(Read(Paths.QueueFile), expected);
    // The record of the swap beside the program, not begun yet: should the updater never get to it,
    // the next start rolls it back.
    SwapJournal::TJournal journal;
    // The journal lies beside the program as xqz-update.journal and must parse fully.
    ASSERT_EQ(SwapJournal::Read(QFile::encodeName(App + QStringLiteral("xqz-update.journal")).toStdString(),
                                journal),
              SwapJournal::TRead::Read);
    EXPECT_EQ(journal.State, SwapJournal::TState::Prepared);
    EXPECT_EQ(journal.QueueFile, QFile::encodeName(Paths.QueueFile).toStdString());
    std::vector<std::string> moves;
    // Each move is formatted as "source -> destination mode". Only the program gets a mode; the
    // other entries carry 0. c.bin has no destination, so it has no move.
    for (const SwapJournal::TMove &move : journal.Moves)
        moves.push_back(move.Source + " -> " + move.Destination + " " + std::to_string(move.DefaultMode));
    const std::string app = QFile::encodeName(App).toStdString();
    const std::string desktop = QFile::encodeName(Desktop).toStdString();
    EXPECT_EQ(moves, (std::vector<std::string>{
                         app + "xqz-config.uTMP -> " + app + "xqz-config 493", // 0755
                         app + "plugins/a.xqp.uTMP -> " + app + "plugins/a.xqp 0",
                         app + "lib/b.so.uTMP -> " + app + "lib/b.so 0",
                         desktop + "notes.txt.uTMP -> " + desktop + "notes.txt 0",
                     }));
    // A successful hand-over asks the program to close once and marks it as restarting with its
    // updates ready.
    EXPECT_EQ(CloseRequests, 1);
    EXPECT_TRUE(updater.Restarting());
    EXPECT_TRUE(updater.UpdatesReady());
    // The log quotes the updater, the program and its replacement on one line, exactly once.
    EXPECT_EQ(AppLog()
                  .filter(QStringLiteral(
                              "[upgrader] Executing upgrader: \"%1\" \"%2xqz-config\" \"%2xqz-config.uTMP\"")
                              .arg(upgrader, App))
                  .size(),
              1);
}

TEST_F(AutoUpgraderTest, HandOverWithoutDestinationsRemovesAStaleQueueFile)
{
    // A queue file from an earlier run holds "/x\r\n" with two bytes per character.
    QFile stale(Paths.QueueFile);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The length 8 is needed because the literal contains NUL bytes, where a length taken from the
    // C string would stop.
    stale.write(QByteArray("/\0x\0\r\0\n\0", 8));
    stale.close();
    Server.SetBody("/files/xqz-config", NewBuild(QStringLiteral("3.2.0.4")));
    Publish(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n")
                .arg(Server.Url(QStringLiteral("/files/xqz-config"))));
    TauAutoUpgrader &updater = Create();
    updater.CheckUpdate(false, false);
    ASSERT_TRUE(WaitForWizardEnd());
    TauAutoUpgraderWizardForm *wizard = updater.WizardForm();
    ASSERT_NE(wizard, nullptr);
    wizard->FinishBtn->click();
    // When no file has a destination, the hand-over writes no queue and removes the stale one.
    EXPECT_EQ(Started.size(), 1u);
    EXPECT_FALSE(QFile::exists(Paths.QueueFile));
}

// An installation that cannot be updated is reported before anything is fetched.
TEST_F(AutoUpgraderTest, InstallationThatCannotBeUpdatedIsReportedBeforeAnyDownload)
{
    struct TCase
    {
        const char *Name;
        QString Program;
        QString Extra;
        QString Says;
    };
    // Two cases stop an update before any download. A folder under /proc cannot be written. A
    // %windows% destination names a token that has no folder on this system.
    const std::vector<TCase> cases{
        {"a folder nobody can write", QStringLiteral("/proc/xqz-nowhere/xqz-config"), QString(),
         QStringLiteral("Cannot update this installation: the program's folder /proc/xqz-nowhere cannot be "
                        "written. It is updated by its package manager or by installing version 3.2.0.4 over "
                        "it.")},
        {"a Windows folder", App + QStringLiteral("xqz-config"),
         QStringLiteral("#url1=%1=%windows%x.dll\r\n"),
         QStringLiteral("The update is refused: %windows% names a folder this system does not have.")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Server.SetBody("/files/xqz-config", "new build");
        Publish(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n")
                    .arg(Server.Url(QStringLiteral("/files/xqz-config"))) +
                (c.Extra.isEmpty() ? QString() : c.Extra.arg(Server.Url(QStringLiteral("/files/x.dll")))));
        // Only the queue file is shared with the fixture; the rest of the paths follow from the
        // case's program.
        TUpgradePaths paths = TUpgradePaths::ForExecutable(c.Program);
        paths.QueueFile = Paths.QueueFile;
        TauAutoUpgrader &updater = Create(paths);
        const auto requests = Server.Requests().size();
        ASSERT_TRUE(InstallingCheckEnds(updater));
        ASSERT_FALSE(Dialogs.Calls().empty());
        EXPECT_EQ(Dialogs.Calls().back().Kind, FakeDialogs::TKind::Information);
        EXPECT_EQ(Dialogs.Calls().back().Text, c.Says);
        EXPECT_EQ(updater.WizardForm(), nullptr);
        // The short wait gives any download that was started wrongly time to reach the server
        // before the requests are counted.
        QTest::qWait(20);
        EXPECT_EQ(Server.Requests().size(), requests + 1); // the information file only
        EXPECT_TRUE(Started.empty());
    }
}

// The program closes only once the updater runs; otherwise the user is told and the downloads
// beside the executable go. Downloads written to other folders (a sub-folder, the desktop) stay.
TEST_F(AutoUpgraderTest, FailedHandOverKeepsTheProgramAndRemovesOnlyTheDownloadsBesideTheExecutable)
{
    struct TCase
    {
        const char *Name;
        bool StartWorks;
        QString Source;
        QString Says;
    };
    // The hand-over fails in two ways: the recorded start returns false, or UpgraderSource cannot
    // be read, so the updater cannot be copied.
    const std::vector<TCase> cases{
        {"the updater does not start", false, QStringLiteral(XQZ_UPDATER_PROGRAM),
         QStringLiteral("The update cannot be installed. The updater %1 cannot be started.")},
        {"the updater cannot be written", true, QStringLiteral("/nonexistent/xqz-updater"),
         QStringLiteral("The update cannot be installed. The updater cannot be written: "
                        "/nonexistent/xqz-updater cannot be read.")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The updater copy, and downloads outside the program's folder that an earlier case left
        // behind, are removed. This way each case finds only its own files.
        QFile::remove(App + QStringLiteral("xqz-updater"));
        for (const QString &left :
             {App + QStringLiteral("plugins/a.xqp.uTMP"), Desktop + QStringLiteral("notes.txt.uTMP")})
            QFile::remove(left);
        Server.SetBody("/files/xqz-config", NewBuild(QStringLiteral("3.2.0.4")));
        Server.SetBody("/files/a.xqp", "meta");
        Server.SetBody("/files/c.bin", "data");
        Server.SetBody("/files/notes.txt", "notes");
        Publish(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n#url1=%2=plugins/a.xqp\r\n#url2=%3\r\n"
                               "#url3=%4=%desktop%notes.txt\r\n")
                    .arg(Server.Url(QStringLiteral("/files/xqz-config")),
                         Server.Url(QStringLiteral("/files/a.xqp")),
                         Server.Url(QStringLiteral("/files/c.bin")),
                         Server.Url(QStringLiteral("/files/notes.txt"))));
        TauAutoUpgrader &updater = Create();
        // Set after Create, which installs the start recorder that reads StartSucceeds when it is
        // called.
        StartSucceeds = c.StartWorks;
        updater.UpgraderSource = c.Source;
        Started.clear();
        updater.CheckUpdate(false, false);
        ASSERT_TRUE(WaitForWizardEnd());
        ASSERT_TRUE(QFile::exists(App + QStringLiteral("plugins/a.xqp.uTMP")));
        TauAutoUpgraderWizardForm *wizard = updater.WizardForm();
        ASSERT_NE(wizard, nullptr);
        wizard->FinishBtn->click();

        // The program is not closed and not marked as restarting, and the user gets a box with the
        // reason.
        EXPECT_EQ(CloseRequests, 0);
        EXPECT_FALSE(updater.Restarting());
        ASSERT_FALSE(Dialogs.Calls().empty());
        EXPECT_EQ(Dialogs.Calls().back().Text, c.Says.contains(QStringLiteral("%1"))
                                                   ? c.Says.arg(App + QStringLiteral("xqz-updater"))
                                                   : c.Says);
        // Downloads directly beside the executable are removed: the program's replacement and
        // c.bin, which had no destination.
        EXPECT_FALSE(QFile::exists(App + QStringLiteral("xqz-config.uTMP")));
        EXPECT_FALSE(QFile::exists(App + QStringLiteral("c.bin.uTMP")));
        // The sub-folder's download and the desktop's download stay, while the queue file and the
        // journal are removed.
        EXPECT_EQ(Read(App + QStringLiteral("plugins/a.xqp.uTMP")), "meta");
        EXPECT_EQ(Read(Desktop + QStringLiteral("notes.txt.uTMP")), "notes");
        EXPECT_FALSE(QFile::exists(Paths.QueueFile));
        EXPECT_FALSE(QFile::exists(App + QStringLiteral("xqz-update.journal")));
    }
}

// Installed where its user cannot write, the program is updated by its package manager or by
// installing again: the check says so instead of announcing an update it cannot install.
TEST_F(AutoUpgraderTest, CheckOfAnInstallationItsUserCannotWriteSaysHowItIsUpdated)
{
    Publish(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n")
                .arg(Server.Url(QStringLiteral("/files/xqz-config"))));
    // A folder under /proc cannot be written, so the check reports this instead of an update.
    TUpgradePaths paths = TUpgradePaths::ForExecutable(QStringLiteral("/proc/xqz-nowhere/xqz-config"));
    paths.QueueFile = Paths.QueueFile;
    TauAutoUpgrader &updater = Create(paths);
    const QString says =
        QStringLiteral("Cannot update this installation: the program's folder /proc/xqz-nowhere cannot "
                       "be written. It is updated by its package manager or by installing version "
                       "3.2.0.4 over it.");
    // The menu's check returns false and puts the reason on the status line with no toast.
    EXPECT_FALSE(updater.CheckUpdate(true, true));
    ASSERT_FALSE(Clock.StatusMessages().empty());
    EXPECT_EQ(Clock.StatusMessages().back().second, says);
    EXPECT_TRUE(Toasts.empty());

    // The background check posts the same reason after its start message, again with no toast.
    ASSERT_TRUE(BackgroundCheckEnds(updater));
    EXPECT_EQ(PostedTexts(), (QStringList{QStringLiteral("Checking for updates"), says}));
    EXPECT_TRUE(Toasts.empty());
}

TEST_F(AutoUpgraderTest, CancelAsksFirstAndAConfirmedCancelAbortsAndCleansUp)
{
    Server.SetBody("/files/a.bin", "first");
    // The server sends 1500 of 3000 bytes and then holds the rest until Release, which pins the
    // second file at 50 %.
    LoopbackHttpServer::TRoute held;
    held.Body = QByteArray(3000, 'x');
    held.SendFirst = 1500;
    Server.SetRoute("/files/b.bin", held);
    Publish(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n#url1=%2=sub/b.bin\r\n")
                .arg(Server.Url(QStringLiteral("/files/a.bin")), Server.Url(QStringLiteral("/files/b.bin"))));
    TauAutoUpgrader &updater = Create();
    updater.CheckUpdate(false, false);
    // The wait on the held response makes sure the first file has been fully downloaded before the
    // percentages are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Server.HeldResponses() == 1; }, kGuardMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const TauAutoUpgraderWizardForm *shown = updater.WizardForm();
            return shown != nullptr && shown->ProgressCurrentFile->value() == 50;
        },
        kGuardMs));
    TauAutoUpgraderWizardForm *wizard = updater.WizardForm();
    ASSERT_NE(wizard, nullptr);
    // The second of two files half done: 50 div 2 + round(1 * 100 / 2).
    EXPECT_EQ(wizard->ProgressAllFiles->value(), 75);
    EXPECT_EQ(wizard->AllDownloading->text(), QStringLiteral("Downloading 2 of 2"));
    EXPECT_EQ(Read(App + QStringLiteral("a.bin.uTMP")), "first");

    // Declined: the download goes on.
    Dialogs.QueueConfirmation(IDialogs::mrCancel);
    // Declining keeps the same wizard and the transfer going: Busy stays true.
    wizard->CancelBtn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dialogs.Calls().size() == 1; }, kGuardMs));
    EXPECT_EQ(Dialogs.Calls().back().Kind, FakeDialogs::TKind::Confirmation);
    EXPECT_EQ(Dialogs.Calls().back().Text,
              QStringLiteral("The update is not completed.\nWould you like to abort upgrading?"));
    EXPECT_TRUE(Dialogs.Calls().back().AlignLeft);
    EXPECT_EQ(updater.WizardForm(), wizard);
    EXPECT_TRUE(updater.Busy());

    // Confirmed (Esc comes the same way): the wizard goes, the transfer stops, the downloads go.
    Dialogs.QueueConfirmation(IDialogs::mrOk);
    QTest::keyClick(wizard, Qt::Key_Escape);
    // The question is asked and answered inside keyClick, so the second call is already recorded.
    EXPECT_EQ(Dialogs.Calls().size(), 2u);
    EXPECT_EQ(updater.WizardForm(), nullptr);
    EXPECT_TRUE(updater.Aborted());
    EXPECT_FALSE(updater.Busy());
    // The finished download is removed at once. The held one is removed only after the server lets
    // it go and the transfer ends, hence the release and the wait.
    EXPECT_FALSE(QFile::exists(App + QStringLiteral("a.bin.uTMP")));
    Server.Release();
    QTest::qWait(50);
    EXPECT_FALSE(QFile::exists(App + QStringLiteral("sub/b.bin.uTMP")));
    EXPECT_TRUE(Started.empty());
    EXPECT_EQ(CloseRequests, 0);
}

TEST_F(AutoUpgraderTest, FailedDownloadStopsTheUpgradeAndTheWizardSaysSo)
{
    Server.SetBody("/files/a.bin", "first");
    // The second entry has no route and is answered 404. The third never gets fetched.
    Publish(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n#url1=%2\r\n#url2=%3\r\n")
                .arg(Server.Url(QStringLiteral("/files/a.bin")),
                     Server.Url(QStringLiteral("/files/gone.bin")),
                     Server.Url(QStringLiteral("/files/a.bin"))));
    TauAutoUpgrader &updater = Create();
    updater.CheckUpdate(false, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const TauAutoUpgraderWizardForm *shown = updater.WizardForm();
            return shown != nullptr &&
                   shown->LEstimatedTime->text().startsWith(QStringLiteral("Download failed"));
        },
        kGuardMs));
    TauAutoUpgraderWizardForm *wizard = updater.WizardForm();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->LEstimatedTime->text(), QStringLiteral("Download failed: HTTP/1.1 404 Not Found"));
    EXPECT_FALSE(wizard->Finished());
    EXPECT_EQ(Server.Requests().size(), 3); // the third file is not fetched
    EXPECT_TRUE(Started.empty());
}

// A body that ends before the server said it would is no file: the wizard says why, nothing is
// written beside the program and nothing is handed over.
TEST_F(AutoUpgraderTest, ProgramCutShortIsNeitherWrittenNorHandedOver)
{
    ListenSecure();
    struct TCase
    {
        const char *Name;
        bool Chunked;
        QString Says;
    };
    // No length, only bytes until a TLS close without close_notify. Or chunks that stop before the
    // last one. Either way 1500 of 3000 bytes arrive.
    const std::vector<TCase> cases{
        {"no length, connection dropped half way", false,
         QStringLiteral("Download failed: The server sent no length and the connection ended without a "
                        "TLS close_notify: the file may be cut short (1500 bytes came).")},
        {"chunks cut before the last one", true,
         QStringLiteral("Download failed: The connection closed before the last chunk (1500 bytes came).")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        LoopbackHttpServer::TRoute cut;
        cut.Body = QByteArray(3000, 'x');
        cut.UntilClose = !c.Chunked;
        cut.Chunked = c.Chunked;
        cut.CloseAfter = 1500;
        cut.CloseNotify = false;
        ExpectProgramRefused(cut, c.Says);
    }
}

// A good build that comes as a part of the file or in a content coding is not the file: the wizard
// names what the server sent, nothing is written beside the program and nothing is handed over.
TEST_F(AutoUpgraderTest, ProgramSentInPartOrCodedIsNeitherWrittenNorHandedOver)
{
    ListenSecure();
    const QByteArray good = NewBuild(QStringLiteral("3.2.0.4"));
    struct TCase
    {
        const char *Name;
        int Status;
        QByteArray Reason;
        QByteArray Coding; // empty: none
        QString Says;
    };
    // A 206 carries a part of the file, and a Content-Encoding carries a coded body. Either is
    // refused even though the bytes are a good build.
    const std::vector<TCase> cases{
        {"206 Partial Content", 206, "Partial Content", {},
         QStringLiteral("Download failed: The server answered with HTTP/1.1 206 Partial Content instead of "
                        "the whole file.")},
        {"gzip", 200, "OK", "gzip",
         QStringLiteral("Download failed: The server sent the body in the content coding \"gzip\", not as "
                        "the file itself.")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        LoopbackHttpServer::TRoute route;
        route.Status = c.Status;
        route.Reason = c.Reason;
        route.Body = good;
        if (!c.Coding.isEmpty())
            route.Headers = {{"Content-Encoding", c.Coding}};
        ExpectProgramRefused(route, c.Says);
    }
}

// Before the hand-over the new build must be a program of this machine of a plausible size, must
// match the size and SHA-256 the information file gives, and must start and answer --version with
// the announced version. A file that fails is not handed over, and the wizard says why.
TEST_F(AutoUpgraderTest, NewBuildThatFailsItsChecksIsNotHandedOver)
{
    // One valid build serves as the base for most cases. A variant of it declares another machine,
    // and another keeps only its first 256 KiB.
    ListenSecure();
    const QByteArray good = NewBuild(QStringLiteral("3.2.0.4"));
    QByteArray otherMachine = good;
    otherMachine[18] = static_cast<char>(otherMachine[18] ^ 0x40); // e_machine
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(good, QCryptographicHash::Sha256).toHex());
    const QString otherSha =
        QString::fromLatin1(QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex());
    // This slice keeps the program's header, so it fails on its size, not on its format.
    const QByteArray small = good.left(256 * 1024); // the program's header, but far too few bytes
    struct TCase
    {
        const char *Name;
        QByteArray Body;
        QString Keys; // beside "#url"
        QString Says; // empty: it goes through to the end state
        bool Written; // the file reached the disk (to be run) before it failed
    };
    // Some cases fail before the file is written: its format, its size, and a size or SHA-256 that
    // differs from the one announced. A size one byte less fails during the download, because the
    // announced size also caps the response. The version cases fail after the file is written,
    // since the build is run to ask its version.
    const std::vector<TCase> cases{
        {"an HTML error page served with 200",
         "<html><body><h1>Service unavailable</h1></body></html>\n",
         {},
         QStringLiteral("The new xqz-config is not a program for this machine: it is no ELF file."),
         false},
        {"a program of another machine",
         otherMachine,
         {},
         QStringLiteral(
             "The new xqz-config is not a program for this machine: it is built for another kind of "
             "machine."),
         false},
        {"a program too small to be ours",
         small,
         {},
         QStringLiteral("The new xqz-config has only %1 bytes: too few for the program.").arg(small.size()),
         false},
        {"a size one byte more than the file", good, QStringLiteral("#size=%1\r\n").arg(good.size() + 1),
         QStringLiteral("xqz-config has %1 bytes, not the %2 that the update information gives.")
             .arg(good.size())
             .arg(good.size() + 1),
         false},
        {"a size one byte less than the file", good, QStringLiteral("#size=%1\r\n").arg(good.size() - 1),
         QStringLiteral("Download failed: The response is larger than %1 bytes.").arg(good.size() - 1),
         false},
        {"another SHA-256", good, QStringLiteral("#sha256=%1\r\n").arg(otherSha),
         QStringLiteral("The SHA-256 of xqz-config is not the one that the update information gives."),
         false},
        {"another version",
         NewBuild(QStringLiteral("3.2.0.5")),
         {},
         QStringLiteral(
             "The new xqz-config cannot be installed: it says it is version 3.2.0.5, not 3.2.0.4."),
         true},
        {"a build that fails",
         NewBuild(QStringLiteral("fail")),
         {},
         QStringLiteral("The new xqz-config cannot be installed: it ended with code 3."),
         true},
        {"a build that never answers",
         NewBuild(QStringLiteral("hang")),
         {},
         QStringLiteral("The new xqz-config cannot be installed: it did not say its version within 5 s."),
         true},
        {"size, SHA-256 and version as announced",
         good,
         QStringLiteral("#size=%1\r\n#sha256=%2\r\n").arg(good.size()).arg(sha),
         {},
         true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Removed at the start of each case, so Written reflects only this case.
        QFile::remove(App + QStringLiteral("xqz-config.uTMP"));
        Secure.SetBody("/files/xqz-config", c.Body);
        PublishSecurely(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n%2")
                            .arg(Secure.Url(QStringLiteral("/files/xqz-config")), c.Keys));
        TauAutoUpgrader &updater = CreateSecure();
        updater.CheckUpdate(false, false);
        // The build that never answers is run under the virtual clock. Once the wizard shows the
        // version check, advancing it by 5000 ms reaches the 5 s limit.
        if (c.Says.contains(QStringLiteral("within 5 s"))) {
            ASSERT_TRUE(WaitForWizardText(QStringLiteral("Checking the new version")));
            Clock.Advance(5000);
        }
        // The good build must reach the end state with its bytes unchanged. It is then cancelled
        // like the others, so the next case starts clean.
        if (c.Says.isEmpty()) {
            ASSERT_TRUE(WaitForWizardEnd());
            EXPECT_EQ(Read(App + QStringLiteral("xqz-config.uTMP")), good);
            Dialogs.QueueConfirmation(IDialogs::mrOk);
            updater.WizardForm()->close();
            continue;
        }
        // The first 12 characters are enough to wait on: for example "Download fai" or "The new
        // xqz-".
        ASSERT_TRUE(WaitForWizardText(c.Says.left(12)));
        TauAutoUpgraderWizardForm *wizard = updater.WizardForm();
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(wizard->LEstimatedTime->text(), c.Says);
        EXPECT_FALSE(wizard->Finished());
        EXPECT_EQ(QFile::exists(App + QStringLiteral("xqz-config.uTMP")), c.Written);
        EXPECT_TRUE(Started.empty());
        // Cancelled, the upgrade takes its download with it.
        Dialogs.QueueConfirmation(IDialogs::mrOk);
        wizard->close();
        // Even in the cases that ran the build, cancelling removes the written download.
        EXPECT_FALSE(QFile::exists(App + QStringLiteral("xqz-config.uTMP")));
    }
}

// A program or library of this machine beside the executable is replaced only by one.
TEST_F(AutoUpgraderTest, LibraryIsNotReplacedByAFileThatCannotRun)
{
    ListenSecure();
    ASSERT_TRUE(QDir().mkpath(App + QStringLiteral("lib")));
    // The library in place is a real ELF file of this machine. Its download is an HTML page, which
    // may not replace it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(XQZ_FAKE_BUILD), App + QStringLiteral("lib/b.so")));
    Secure.SetBody("/files/b.so", "<html>moved</html>");
    PublishSecurely(QStringLiteral("#version=3.2.0.4\r\n#url=%1=lib/b.so\r\n")
                        .arg(Secure.Url(QStringLiteral("/files/b.so"))));
    TauAutoUpgrader &updater = CreateSecure();
    updater.CheckUpdate(false, false);
    // The refused library's download is not left behind.
    ASSERT_TRUE(WaitForWizardText(QStringLiteral("The new b.so")));
    EXPECT_EQ(updater.WizardForm()->LEstimatedTime->text(),
              QStringLiteral("The new b.so cannot replace the one there: it is no ELF file."));
    EXPECT_FALSE(QFile::exists(App + QStringLiteral("lib/b.so.uTMP")));
}

// Information that came over HTTPS names HTTPS files only; a destination stays in the folder of its
// token. Either fault refuses the whole update before anything is fetched, and says which entry.
TEST_F(AutoUpgraderTest, UpdateThatNamesAPlainAddressOrLeavesItsFoldersIsRefusedBeforeAnyDownload)
{
    ListenSecure();
    const QString desktop = QDir::cleanPath(Desktop);
    struct TCase
    {
        QString Entry; // #url1, after a good #url
        QString Says;
    };
    // An entry that starts with "=" gets the TLS file address in front of it. The first entry is a
    // plain-HTTP address. The others are destinations that leave their folder or give an absolute
    // path.
    const std::vector<TCase> cases{
        {Server.Url(QStringLiteral("/files/a.xqp")) + QStringLiteral("=%current%plugins/a.xqp"),
         QStringLiteral(
             "The update is refused: %1 is not an HTTPS address, and the update information came over "
             "HTTPS.")
             .arg(Server.Url(QStringLiteral("/files/a.xqp")))},
        {QStringLiteral("=../x"),
         QStringLiteral("The update is refused: the destination ../x leaves the program's "
                        "folder %1.")
             .arg(QDir::cleanPath(App))},
        {QStringLiteral("=%1/x").arg(FDir.path()),
         QStringLiteral("The update is refused: the destination %1/x is an absolute path.").arg(FDir.path())},
        {QStringLiteral("=%current%../x"),
         QStringLiteral("The update is refused: the destination %current%../x leaves %current% (%1).")
             .arg(QDir::cleanPath(App))},
        {QStringLiteral("=%desktop%/../x"),
         QStringLiteral("The update is refused: the destination %desktop%/../x leaves %desktop% (%1).")
             .arg(desktop)},
        {QStringLiteral("=%appdata%/../../x"),
         QStringLiteral("The update is refused: the destination %appdata%/../../x leaves %appdata% (")},
    };
    Secure.SetBody("/files/xqz-config", NewBuild(QStringLiteral("3.2.0.4")));
    Secure.SetBody("/files/x", "x");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Entry.toStdString());
        const QString entry =
            c.Entry.startsWith(QLatin1Char('=')) ? Secure.Url(QStringLiteral("/files/x")) + c.Entry : c.Entry;
        PublishSecurely(QStringLiteral("#version=3.2.0.4\r\n#url=%1\r\n#url1=%2\r\n")
                            .arg(Secure.Url(QStringLiteral("/files/xqz-config")), entry));
        TauAutoUpgrader &updater = CreateSecure();
        // Both servers are counted, so a plain-HTTP fetch made by mistake would show up as well.
        const auto requests = Secure.Requests().size() + Server.Requests().size();

        // The menu's check says so where it says the rest, and shows no toast.
        EXPECT_FALSE(updater.CheckUpdate(true, true));
        EXPECT_TRUE(Toasts.empty());
        ASSERT_FALSE(Clock.StatusMessages().empty());
        EXPECT_TRUE(Clock.StatusMessages().back().second.startsWith(c.Says))
            << Clock.StatusMessages().back().second.toStdString();

        // Asked to install (the toast's link), it says so in a box and fetches nothing.
        ASSERT_TRUE(InstallingCheckEnds(updater));
        ASSERT_FALSE(Dialogs.Calls().empty());
        EXPECT_TRUE(Dialogs.Calls().back().Text.startsWith(c.Says))
            << Dialogs.Calls().back().Text.toStdString();
        EXPECT_EQ(updater.WizardForm(), nullptr);
        QTest::qWait(20);
        // The menu's check and the installing check each fetch only the information file, so the
        // count rises by exactly two.
        EXPECT_EQ(Secure.Requests().size() + Server.Requests().size(),
                  requests + 2); // the information file twice
        EXPECT_FALSE(QFile::exists(FDir.path() + QStringLiteral("/x.uTMP")));
        EXPECT_FALSE(QFile::exists(App + QStringLiteral("xqz-config.uTMP")));
    }
}

// An update may name 256 files. One of more is refused with the reason, not announced; the
// background check says so in the log, not that it found nothing.
TEST_F(AutoUpgraderTest, UpdateOfMoreFilesThanTheCapIsRefused)
{
    ListenSecure();
    // 257 is one over the limit and 256 is exactly on it.
    for (const int files : {257, 256}) {
        SCOPED_TRACE(files);
        QString text = QStringLiteral("#version=3.2.0.4\r\n");
        // Entry 0 is "#url" and the rest are "#url1" to "#url<n-1>". All point to the same
        // address, each with its own destination data/f<n>.dat.
        for (int n = 0; n < files; ++n)
            text += QStringLiteral("#url%1=%2=%current%data/f%3.dat\r\n")
                        .arg(n == 0 ? QString() : QString::number(n), Secure.Url(QStringLiteral("/files/f")))
                        .arg(n);
        PublishSecurely(text);
        TauAutoUpgrader &updater = CreateSecure();
        Toasts.clear();
        Posted.Lines.clear();
        ASSERT_TRUE(BackgroundCheckEnds(updater));
        const QStringList posted = PostedTexts();
        // Over the limit, the background check logs the refusal instead of "No updates found.",
        // and the menu's check puts it on the status line.
        if (files > TUpdateInfo::MaxFiles) {
            EXPECT_TRUE(Toasts.empty());
            EXPECT_EQ(posted,
                      (QStringList{QStringLiteral("Checking for updates"),
                                   QStringLiteral("The update to version 3.2.0.4 is refused: it names more "
                                                  "than 256 files.")}));
            EXPECT_FALSE(updater.CheckUpdate(true, true));
            ASSERT_FALSE(Clock.StatusMessages().empty());
            EXPECT_EQ(
                Clock.StatusMessages().back().second,
                QStringLiteral("The update to version 3.2.0.4 is refused: it names more than 256 files."));
        } else {
            EXPECT_EQ(Toasts, (std::vector<QString>{QStringLiteral("Update available 20000 1")}));
            EXPECT_EQ(posted, (QStringList{QStringLiteral("Checking for updates")}));
        }
    }
}

// The information file is small: a longer answer is refused while it streams, and the log gets
// only the beginning of what came.
TEST_F(AutoUpgraderTest, InformationFileIsCappedAndOnlyItsBeginningIsLogged)
{
    ListenSecure();
    const QString tooLarge =
        QStringLiteral("4 Unable to check for updates: The response is larger than 1048576 bytes.");
    struct TCase
    {
        const char *Name;
        int Size;
        bool Chunked;
        QString MenuSays; // on the status line; empty: nothing
    };
    const std::vector<TCase> cases{
        {"a megabyte and one byte, its length announced", 1024 * 1024 + 1, false, tooLarge},
        {"two megabytes in chunks", 2 * 1024 * 1024, true, tooLarge},
        {"just under the cap", 1024 * 1024 - 100, false, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The body is built to exactly Size bytes: the header, '#' filler, and the 12-byte
        // "END-OF-FILE\n" last. For 1048577 the filler is 1048577 minus the header's length minus
        // 12.
        QByteArray body = "#version=3.2.0.3\r\n#url=https://h/xqz-config\r\n";
        body += QByteArray(c.Size - body.size() - 12, '#');
        body += "END-OF-FILE\n";
        ASSERT_EQ(body.size(), c.Size);
        LoopbackHttpServer::TRoute route;
        route.Body = body;
        // The cap must hold both when the length is announced up front and when the length is
        // unknown while the chunks stream.
        route.Chunked = c.Chunked;
        Secure.SetRoute("/version.txt", route);
        TauAutoUpgrader &updater = CreateSecure();
        const auto before = Clock.StatusMessages().size();
        Posted.Lines.clear();
        EXPECT_FALSE(updater.CheckUpdate(true, true));
        // A file that came whole is read: nothing newer, which the log window hears of.
        if (c.MenuSays.isEmpty()) {
            EXPECT_EQ(Clock.StatusMessages().size(), before);
            EXPECT_EQ(
                PostedTexts().filter(QStringLiteral("You are using the latest version already.")).size(), 1);
        } else {
            ASSERT_EQ(Clock.StatusMessages().size(), before + 1);
            EXPECT_EQ(LastStatus(), c.MenuSays);
        }
        const QStringList log = AppLog();
        // The log never contains the end of the body, and no log line reaches 1000 characters,
        // even for the file that was read whole.
        EXPECT_TRUE(log.filter(QStringLiteral("END-OF-FILE")).isEmpty());
        for (const QString &line : log)
            EXPECT_LT(line.size(), 1000);
    }
    // The beginning of the body does reach the log.
    EXPECT_FALSE(AppLog().filter(QStringLiteral("#version=3.2.0.3")).isEmpty());
}

// However steadily a server trickles, each file has a deadline scaled to its announced size.
TEST_F(AutoUpgraderTest, FileThatTricklesStopsAtItsDeadline)
{
    ListenSecure();
    LoopbackHttpServer::TRoute trickle;
    trickle.Body = QByteArray(100, 'x');
    // Nothing is sent up front; each Release(1) lets one byte out, while the virtual clock decides
    // the deadlines.
    trickle.SendFirst = 0;
    Secure.SetRoute("/files/notes.txt", trickle);
    PublishSecurely(QStringLiteral("#version=3.2.0.4\r\n#url=%1=%current%notes.txt\r\n#size=100\r\n")
                        .arg(Secure.Url(QStringLiteral("/files/notes.txt"))));
    TauAutoUpgrader &updater = CreateSecure();
    updater.CheckUpdate(false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Secure.HeldResponses() == 1; }, kGuardMs));
    // A byte every 5 s keeps the read timeout of 12 s at bay: a minute and the time of 100 bytes.
    for (int byte = 1; byte <= 12; ++byte) {
        Clock.Advance(5000);
        Secure.Release(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return updater.HTTPBytesTransferred == byte; }, kGuardMs)) << byte;
    }
    // After 12 bytes and 60 s of virtual time, the download is still running.
    EXPECT_TRUE(updater.Busy());
    // Five more seconds make 65 s, past the 61 s deadline, which fails the download and leaves no
    // .uTMP file.
    Clock.Advance(5000);
    ASSERT_TRUE(WaitForWizardText(QStringLiteral("Download failed")));
    EXPECT_EQ(updater.WizardForm()->LEstimatedTime->text(),
              QStringLiteral("Download failed: The download took longer than 61 s."));
    EXPECT_FALSE(QFile::exists(App + QStringLiteral("notes.txt.uTMP")));
}

// A swap that an earlier update left cut short is taken up when the updater is created at start:
// finished when it had begun, rolled back when it had not, left alone when its record cannot be
// read; the status line says which, and a toast when something was done.
TEST_F(AutoUpgraderTest, SwapCutShortIsTakenUpAtStartAndSaidSo)
{
    const std::string app = QFile::encodeName(App).toStdString();
    struct TCase
    {
        const char *Name;
        QByteArray Journal; // "@" stands for the program's folder
        QByteArray ProgramAfter, DataAfter;
        QString Says;
        std::vector<QString> Toasts;
    };
    // Two moves, each from a .uTMP download onto its destination; only the program has a mode.
    const QByteArray moves =
        "from @xqz-config.uTMP\nto @xqz-config\nmode 755\nfrom @data.bin.uTMP\nto @data.bin\n";
    // A prepared journal is rolled back. A committed one is finished. One cut off after a "from"
    // line cannot be read, so it changes nothing, removes nothing and raises no toast.
    const std::vector<TCase> cases{
        {"not begun",
         "xqz-update-journal 1\nstate prepared\n" + moves,
         "old program",
         "old data",
         QStringLiteral("3 An update that was cut short has been rolled back: the files stay as they were, 2 "
                        "downloads were removed."),
         {QStringLiteral("Update rolled back 10000 0")}},
        {"begun",
         "xqz-update-journal 1\nstate committed\n" + moves,
         "new program",
         "new data",
         QStringLiteral(
             "3 An update that was cut short has been finished: 2 files moved into place. Restart the "
             "program to run the new version."),
         {QStringLiteral("Update finished 10000 0")}},
        {"unreadable",
         "xqz-update-journal 1\nstate committed\nfrom @xqz-config.uTMP\n",
         "old program",
         "old data",
         QStringLiteral(
             "4 The record of an update that was cut short, %1xqz-update.journal, cannot be read; no "
             "file was changed.")
             .arg(App),
         {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // All four files are truncated and rewritten for each case, so each case starts from the
        // old contents plus two downloads.
        for (const auto &[name, text] :
             std::vector<std::pair<const char *, QByteArray>>{{"xqz-config", "old program"},
                                                              {"xqz-config.uTMP", "new program"},
                                                              {"data.bin", "old data"},
                                                              {"data.bin.uTMP", "new data"}}) {
            QFile file(App + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        }
        QFile journal(App + QStringLiteral("xqz-update.journal"));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // '@' is replaced by the program's folder, so the moves name real paths.
        journal.write(QByteArray(c.Journal).replace('@', QByteArray::fromStdString(app)));
        journal.close();
        Toasts.clear();

        const auto said = Clock.StatusMessages().size();
        // The journal is taken up while the updater is constructed: the status message is already
        // there when Create returns.
        TauAutoUpgrader &updater = Create();
        ASSERT_EQ(Clock.StatusMessages().size(), said + 1);
        EXPECT_EQ(LastStatus(), c.Says);
        EXPECT_EQ(updater.RecoveryText(), Clock.StatusMessages().back().second);
        EXPECT_EQ(Toasts, c.Toasts);
        EXPECT_EQ(Read(App + QStringLiteral("xqz-config")), c.ProgramAfter);
        EXPECT_EQ(Read(App + QStringLiteral("data.bin")), c.DataAfter);
        // Only a finished or rolled-back swap removes the journal and the program's .uTMP file.
        const bool takenUp = !c.Toasts.empty();
        EXPECT_EQ(QFile::exists(App + QStringLiteral("xqz-config.uTMP")), !takenUp);
        EXPECT_EQ(QFile::exists(App + QStringLiteral("xqz-update.journal")), !takenUp);
        // Removed so that a journal left unread does not carry into the next case.
        QFile::remove(App + QStringLiteral("xqz-update.journal"));
    }
}

// ---- the wizard's figures --------------------------------------------------------------------------

TEST(UpdateWizard, ProgressTextsAndTotals)
{
    EXPECT_EQ(TauAutoUpgraderWizardForm::TotalPercent(50, 1, 3), 49); // 16 + 33
    // The last of three files at 100 % gives exactly 100.
    EXPECT_EQ(TauAutoUpgraderWizardForm::TotalPercent(100, 2, 3), 100);
    EXPECT_EQ(TauAutoUpgraderWizardForm::TotalPercent(0, 0, 1), 0);

    // A fresh wizard waits in its preparing state, its Next button disabled and its address field
    // hidden.
    TauAutoUpgraderWizardForm wizard{TauAutoUpgraderWizard{}};
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Update Wizard"));
    EXPECT_EQ(wizard.LEstimatedTime->text(), QStringLiteral("Preparing. . ."));
    EXPECT_EQ(wizard.FinishBtn->text(), QStringLiteral("&Next >"));
    EXPECT_FALSE(wizard.FinishBtn->isEnabled());
    EXPECT_EQ(wizard.LCurrentFile->title(), QStringLiteral(" Current file "));
    EXPECT_TRUE(wizard.FileURL->isHidden());
    // 3725 s is 1 h 2 min 5 s, shown as 1:02:05. The rate 12.34 is shown with one decimal. With a
    // single file, the total equals the current file's 40.
    wizard.ShowProgress(40, 3725, 12.34f, 0, 1);
    EXPECT_EQ(wizard.LEstimatedTime->text(), QStringLiteral("Estimated time left: 1:02:05"));
    EXPECT_EQ(wizard.LTransferRate->text(), QStringLiteral("Transfer rate: 12.3 Kb/s"));
    EXPECT_EQ(wizard.ProgressCurrentFile->value(), 40);
    EXPECT_EQ(wizard.ProgressAllFiles->value(), 40);

    wizard.ShowFile(QStringLiteral("https://h/x"), 1, 1);
    // The address field cannot be edited: typed keys leave its text as it is.
    QTest::keyClicks(wizard.FileURL, QStringLiteral("typed"));
    EXPECT_EQ(wizard.FileURL->text(), QStringLiteral("https://h/x"));
}

// The close question is not hidden under the wizard, which otherwise stays above other windows.
TEST(UpdateWizard, CloseQuestionIsAskedWithTheWizardNoLongerAboveItAndDeclinedItIsAgain)
{
    // Records, at the moment the question is asked, whether the wizard still had the stay-on-top
    // flag, and answers with Answer.
    struct TWatchingDialogs final : public IDialogs
    {
        TauAutoUpgraderWizardForm *Wizard = nullptr;
        std::vector<bool> OnTopWhileAsked;
        int Answer = mrCancel;
        void ShowInformation(const QString &, int, int, bool) override {}
        int ShowConfirmation(const QString &, int, int, bool) override
        {
            OnTopWhileAsked.push_back(Wizard->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_TRUE(Wizard->isVisible());
            return Answer;
        }
        bool ShowInputBox(const QString &, const QString &, QString &) override { return false; }
    } dialogs;
    // SetDialogs returns the dialogs it replaces, which are restored at the end.
    IDialogs *previous = SetDialogs(&dialogs);
    auto *wizard = new TauAutoUpgraderWizardForm(TauAutoUpgraderWizard{});
    dialogs.Wizard = wizard;
    QSignalSpy closed(wizard, &TauAutoUpgraderWizardForm::Closed);
    wizard->show();
    ASSERT_TRUE(wizard->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Declined, the wizard stays open, gets its stay-on-top flag back and emits no Closed.
    wizard->close();
    EXPECT_EQ(dialogs.OnTopWhileAsked, std::vector<bool>{false});
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_TRUE(wizard->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(closed.size(), 0);

    // Accepted, the question is asked again without the flag, the wizard hides, and Closed is
    // emitted once with true.
    dialogs.Answer = IDialogs::mrOk;
    wizard->close();
    EXPECT_EQ(dialogs.OnTopWhileAsked, (std::vector<bool>{false, false}));
    EXPECT_FALSE(wizard->isVisible());
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.front().front().toBool(), true);
    SetDialogs(previous);
    // The wizard has no parent, so the test deletes it.
    delete wizard;
}

} // namespace
