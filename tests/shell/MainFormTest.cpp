// The main window's life: creation, start-up settings, status line, first show and activation,
// the orderly exit, power and session events, and the normal shutdown.
#include "MainFormTestKit.h"
#include "PrivateBus.h"

#include "core/ExceptionLogger.h"
#include "core/Functions.h"
#include "core/IniFile.h"
#include "core/Version.h"
#include "device/DeviceManager.h"
#include "device/HidDevice.h"
#include "device/HidDeviceController.h"
#include "device/RateLimiter.h"
#include "shell/LogWindow.h"
#include "shell/PowerEvents.h"
#include "support/QtPrinters.h"
#include "support/RecordingModule.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace {
constexpr std::uint16_t kWheel = 0xA3D5;
constexpr std::uint16_t kPedals = 0xA3DF;
constexpr int kGuardMs = 20000;

class MainFormTest : public ::testing::Test, public MainFormTestKit
{
};
} // namespace

TEST_F(MainFormTest, CreationNumbersThePagesAndSetsUpPanelsRecordsAndGlobalObjects)
{
    TMainForm &form = Create();

    const std::vector<std::pair<QString, int>> pages{{"Base", 1},     {"Hardware", 2}, {"Shifter", 3},
                                                     {"Debug", 4},    {"Handbrake", 5}, {"Pedal", 6},
                                                     {"Adapter", 7},  {"Scripting", 0}};
    ASSERT_EQ(form.PageControl()->count(), static_cast<int>(pages.size()));
    for (int i = 0; i < form.PageControl()->count(); ++i) {
        EXPECT_EQ(form.PageControl()->tabText(i), pages[i].first);
        EXPECT_EQ(form.PageControl()->widget(i)->property("Tag").toInt(), pages[i].second) << i;
    }
    EXPECT_EQ(form.ShownPage(), pgBase);
    // The caption alone: the platform appends the application's display name to every caption
    // when one is set, so the program sets none (the display name is then the plain application
    // name).
    EXPECT_EQ(form.windowTitle(), QStringLiteral("XQZ Configuration v") + GetOwnFileVersion());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());

    EXPECT_EQ(VersionPanel, 13);
    EXPECT_EQ(HandbrakeStatePanel, 11);
    EXPECT_EQ(PedalStatePanel, 9);
    EXPECT_EQ(ShifterStatePanel, 7);
    EXPECT_EQ(WheelStatePanel, 5);
    EXPECT_EQ(DevCountPanel, 4);
    EXPECT_EQ(form.StatusPanelText(WheelStatePanel), QStringLiteral("Disconnected"));
    EXPECT_EQ(form.StatusPanelText(DevCountPanel - 1), QStringLiteral("DevCnt"));
    EXPECT_EQ(form.StatusPanelText(VersionPanel), QStringLiteral("0.0.0.0"));

    EXPECT_EQ(PedalDev.Selector, form.Accessory(typPedal)->Selector());
    EXPECT_EQ(PedalDev.DeviceType, typPedal);
    EXPECT_EQ(form.Accessory(typPedal)->Selector()->itemText(0), QStringLiteral("Select Pedal"));
    EXPECT_EQ(HandbrakeDev.Selector, form.Accessory(typHandbrake)->Selector());
    EXPECT_EQ(ShifterDev.Selector, form.Accessory(typShifter)->Selector());
    EXPECT_EQ(AdapterDev.Selector, form.Accessory(typAdapter)->Selector());
    EXPECT_EQ(WheelBaseDev.Selector, nullptr);
    EXPECT_EQ(WheelBaseDev.DeviceType, typWheelBase);

    EXPECT_EQ(AppFolder(), Dir.path() + QLatin1Char('/'));
    ASSERT_NE(Config, nullptr);
    EXPECT_TRUE(Config->AutoReload());
    // Named after the program, here the test program.
    EXPECT_EQ(Config->FullFileName(), Dir.path() + QStringLiteral("/xqz_tests_shell.ini"));
    EXPECT_TRUE(QFile::exists(Dir.path() + QStringLiteral("/logs/application.log")));
    EXPECT_TRUE(ExceptionNotifierRegistered());
    ASSERT_NE(DeviceManager, nullptr);
    ASSERT_NE(RateLimiter, nullptr);
    EXPECT_TRUE(RateLimiter->Started());
    EXPECT_FALSE(FormLog.isNull());
    EXPECT_FALSE(form.Startup()); // the log window has been set up once
    EXPECT_EQ(&AppHost(), static_cast<IAppHost *>(&form));
}

namespace {
struct SettingsCase
{
    const char *Name;
    const char *Ini;
    int QueueDelay;
    int SamplingRate;
    TThemeTyp Theme;
};

void PrintTo(const SettingsCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class StartupSettings : public ::testing::TestWithParam<SettingsCase>, public MainFormTestKit
{
};
} // namespace

TEST_P(StartupSettings, AreReadHeldInTheirRangesAtCreation)
{
    const SettingsCase &c = GetParam();
    ASSERT_TRUE(WriteSettings(c.Ini));
    Create();
    EXPECT_EQ(QueueDelayMs.load(), c.QueueDelay);
    EXPECT_EQ(Form->GraphSamplingRate, c.SamplingRate);
    EXPECT_EQ(PedalDev.Sampler.Samples.size(), static_cast<std::size_t>(c.SamplingRate));
    EXPECT_EQ(Theme, c.Theme);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupSettings,
    ::testing::Values(SettingsCase{"defaults", "", 500, 30, TThemeTyp::ttDark},
                      SettingsCase{"below_range", "[Packets]\nQueueDelayMs=50\nGraphSamplingRate=0\n[Themes]\nActive=1\n",
                                   200, 1, TThemeTyp::ttLight},
                      SettingsCase{"above_range",
                                   "[Packets]\nQueueDelayMs=5000\nGraphSamplingRate=5000\n[Themes]\nActive=2\n", 2000,
                                   1000, TThemeTyp::ttDark}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(MainFormTest, StatusLineIsTimeStampedLoggedWithoutTheStampAndSilentWhileClosing)
{
    TMainForm &form = Create();
    SetAppStatus(etInfo, QStringLiteral("Settings saved."));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] Settings saved\\.$"))
                    .match(form.StatusPanelText(StatusTextPanel))
                    .hasMatch())
        << form.StatusPanelText(StatusTextPanel).toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("Settings saved.")));

    Closing = true;
    const std::size_t lines = Log.Lines.size();
    SetAppStatus(etInfo, QStringLiteral("Too late"));
    EXPECT_FALSE(form.StatusPanelText(StatusTextPanel).contains(QStringLiteral("Too late")));
    EXPECT_EQ(Log.Lines.size(), lines);
}

TEST_F(MainFormTest, FirstShowLogsTheBannerAndChecksForDevicesInFirmwareUpdateMode)
{
    TUsbDeviceInfo dfu;
    dfu.Path = QStringLiteral("usb:1");
    dfu.VendorID = 0x0483;
    dfu.ProductID = 0xDF11;
    Usb.Devices.push_back(dfu);
    TMainForm &form = Create();
    form.show();

    EXPECT_TRUE(Logged(QStringLiteral("Starting up XQZ UI\r\nVersion:") + GetOwnFileVersion() + QLatin1Char('@') +
                       BuildId() + QStringLiteral("\r\nBuild date: ") + GetExeBuildDateText()));
    EXPECT_TRUE(form.StatusPanelText(StatusTextPanel).contains(QRegularExpression(QStringLiteral("\\] Screen PPI: \\d+$"))));
    EXPECT_TRUE(Logged(QStringLiteral("Detected device(s) in DFU mode.")));
    EXPECT_NE(form.USBCtl(), nullptr);
    // Debug and Scripting pages stay hidden unless stored otherwise.
    EXPECT_FALSE(form.PageControl()->isTabVisible(form.PageControl()->indexOf(form.Page(pgDebug))));
    EXPECT_FALSE(form.PageControl()->isTabVisible(form.PageControl()->indexOf(form.TabScripting())));
    EXPECT_EQ(CursorIndex.load(), 1); // the dark theme's cursor
}

TEST_F(MainFormTest, CtrlTabStepsOverHiddenPages)
{
    TMainForm &form = Create();
    form.show();
    QTabWidget *pages = form.PageControl();
    const auto stepFrom = [&](TPageNumber From, Qt::KeyboardModifiers Modifiers) {
        form.ShowPage(From);
        QTest::keyClick(pages, Qt::Key_Tab, Modifiers);
        return pages->currentWidget();
    };
    // The Debug page lies between the Shifter and Handbrake pages and is hidden at start.
    ASSERT_EQ(pages->indexOf(form.Page(pgDebug)), pages->indexOf(form.Page(pgShifter)) + 1);
    EXPECT_EQ(stepFrom(pgShifter, Qt::ControlModifier), form.Page(pgHandbrake));
    EXPECT_EQ(stepFrom(pgHandbrake, Qt::ControlModifier | Qt::ShiftModifier), form.Page(pgShifter));
    form.Action(QStringLiteral("ShowDebugAction"))->trigger();
    EXPECT_EQ(stepFrom(pgShifter, Qt::ControlModifier), form.Page(pgDebug));
    form.Action(QStringLiteral("ShowDebugAction"))->trigger();
    EXPECT_EQ(stepFrom(pgShifter, Qt::ControlModifier), form.Page(pgHandbrake));
}

TEST_F(MainFormTest, OnlyTheFirstActivationStartsTheDeviceMonitor)
{
    TMainForm &form = Create();
    EXPECT_FALSE(form.DeviceLink()->DeviceMonitorRunning());
    form.FormActivate();
    EXPECT_TRUE(form.FormActivated());
    EXPECT_TRUE(form.DeviceLink()->DeviceMonitorRunning());
    form.DeviceLink()->StopDeviceMonitor();
    form.FormActivate();
    EXPECT_FALSE(form.DeviceLink()->DeviceMonitorRunning());
}

TEST_F(MainFormTest, ProgramExitEndsAtOnceOrThroughNormalTerminationWithTheDebugSetting)
{
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "Special/Debug on" : "Special/Debug off");
        Closing = false;
        ExitCodes.clear();
        Terminations = 0;
        ASSERT_TRUE(WriteSettings(debug ? "[Special]\nDebug=1\n" : ""));
        TMainForm &form = Create();
        form.ProgramExit();
        EXPECT_TRUE(Closing);
        EXPECT_FALSE(ExceptionNotifierRegistered());
        EXPECT_EQ(ExitCodes, debug ? std::vector<int>{} : std::vector<int>{0});
        EXPECT_EQ(Terminations, debug ? 1 : 0);
        // Every later way out (the window's close) runs into the same finished exit.
        form.close();
        EXPECT_EQ(ExitCodes.size() + Terminations, 1u);
        Form.reset();
    }
}

TEST_F(MainFormTest, ExitEnteredInsideAReportHandlersWaitFinishesWhenTheHandlerReturns)
{
    THookedMainForm &form = Create();
    THidDeviceInfo info;
    info.VendorID = Vendor;
    info.ProductID = kPedals;
    info.HasReadWriteAccess = true;
    THidDevice pedal(info);
    // Bound after the page's show handler, which binds what its selector names (nothing here).
    form.ShowPage(pgPedal);
    PedalDev.HidDev = &pedal;
    int delaysBefore = 0;
    form.OnPedalReport = [&](THidDevice *) {
        EXPECT_TRUE(form.ReadingData());
        // A close clicked while the handler waits.
        form.ProgramExit();
        EXPECT_TRUE(ExitCodes.empty()); // the handler below us has not returned yet
        delaysBefore = Clock.DelayCalls();
        form.Delay(60000); // returns at once: the program is closing
        EXPECT_EQ(Clock.DelayCalls(), delaysBefore);
    };
    const std::uint8_t data[2] = {0x05, 0xE1};
    form.DeviceLink()->HIDCtlDeviceData(&pedal, 0x41, data, 2);

    EXPECT_FALSE(form.ReadingData());
    EXPECT_EQ(ExitCodes, std::vector<int>{0});
    PedalDev.HidDev = nullptr;
}

TEST_F(MainFormTest, PowerBroadcastLogsItsCodeAndActsOnlyOnKnownOnes)
{
    TMainForm &form = Create();
    Plug(kWheel, QStringLiteral("Sim Wheel"));
    form.HIDCtl()->Start();
    THidDevice *wheel = WheelBaseDev.HidDev;
    ASSERT_NE(wheel, nullptr);

    std::size_t lines = Log.Lines.size();
    form.WMPOWERBROADCAST(9);
    ASSERT_EQ(Log.Lines.size(), lines + 1);
    EXPECT_EQ(Log.Lines.back().Text, QStringLiteral("Received WMPOWERBROADCAST Id: 9"));
    EXPECT_EQ(WheelBaseDev.HidDev, wheel);

    form.WMPOWERBROADCAST(5);
    EXPECT_TRUE(Logged(QStringLiteral("Windows is going to standby")));
    EXPECT_TRUE(Suspended);
    EXPECT_EQ(WheelBaseDev.HidDev, nullptr);

    lines = Log.Lines.size();
    form.WMPOWERBROADCAST(18);
    EXPECT_EQ(Log.Lines[lines].Text, QStringLiteral("Received WMPOWERBROADCAST Id: 18"));
    EXPECT_EQ(Log.Lines[lines + 1].Text, QStringLiteral("Windows has resumed to handle an automatic event"));
    EXPECT_FALSE(Suspended);
    EXPECT_EQ(WheelBaseDev.HidDev, wheel);
}

TEST_F(MainFormTest, SleepAndWakeFromTheLoginManagerForgetAndReopenTheWheelBase)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address.isEmpty()) << "dbus-daemon did not start";
    MockLoginManager login(bus.Connect(QStringLiteral("login")));
    ASSERT_TRUE(login.Registered);
    TMainFormOptions options = Options();
    options.WatchPower = true;
    options.SystemBus = bus.Connect(QStringLiteral("program"));
    TMainForm &form = Create(std::move(options));
    Plug(kWheel, QStringLiteral("Sim Wheel"));
    Plug(kPedals, QStringLiteral("Sim Pedals"));
    form.HIDCtl()->Start();
    form.FormActivate();
    THidDevice *wheel = WheelBaseDev.HidDev;
    ASSERT_NE(wheel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.PowerEvents()->Inhibiting(); }, kGuardMs));

    login.EmitPrepareForSleep(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Suspended.load(); }, kGuardMs));
    EXPECT_TRUE(Logged(QStringLiteral("Received WMPOWERBROADCAST Id: 4")));
    EXPECT_TRUE(Logged(QStringLiteral("Windows is going to hibernate")));
    EXPECT_TRUE(Logged(QStringLiteral("Disconnecting devices.")));
    EXPECT_EQ(WheelBaseDev.HidDev, nullptr);
    EXPECT_FALSE(wheel->IsCheckedOut());
    EXPECT_EQ(DeviceManager->Names(), QStringList{QStringLiteral("Sim Pedals [A3DF]")});
    EXPECT_FALSE(form.DeviceLink()->DeviceMonitorRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return login.HeldInhibitors() == 0; }, kGuardMs));

    login.EmitPrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Suspended.load(); }, kGuardMs));
    EXPECT_TRUE(Logged(QStringLiteral("Windows has resumed from hibernate mode")));
    EXPECT_TRUE(Logged(QStringLiteral("Wheelbased re-connected.")));
    EXPECT_EQ(WheelBaseDev.HidDev, wheel);
    EXPECT_TRUE(wheel->IsCheckedOut());
    EXPECT_TRUE(form.DeviceLink()->DeviceMonitorRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return login.HeldInhibitors() == 1; }, kGuardMs));
}

TEST_F(MainFormTest, EndOfSessionTerminatesNormallyWithoutTheOrderlyExit)
{
    TMainFormOptions options = Options();
    options.WatchSession = true;
    TMainForm &form = Create(std::move(options));
    EXPECT_EQ(form.WMQUERYENDSESSION(), 1);

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Terminations == 1; }, kGuardMs));
    EXPECT_TRUE(Logged(QStringLiteral("Windows is requesting shutdown mode")));
    EXPECT_TRUE(Logged(QStringLiteral("Windows shutdown mode executed")));
    EXPECT_FALSE(Closing);
    EXPECT_TRUE(ExitCodes.empty());
}

// Devices that arrive together wait 2 s for each other's toasts, pumping messages. The end of the
// session comes in during those waits: the program must not sit out the remaining toasts (about
// two seconds each) before its event loop can return.
TEST_F(MainFormTest, EndOfSessionWhileDevicesArriveCutsTheirToastWaitsShort)
{
    TMainForm &form = Create();
    QStringList toasts;
    QObject::connect(DeviceManager, &TDeviceManager::Notified,
                     [&](const QString &msg, int, bool) { toasts << msg; });
    auto wheel = Plug(kWheel, QStringLiteral("Sim Wheel"));
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    auto handbrake = Plug(0xA3DE, QStringLiteral("Sim Handbrake"));
    auto shifter = Plug(0xA3D7, QStringLiteral("Sim Shifter"));
    const qint64 start = Clock.Now();
    qint64 ended = 0;
    Clock.AddTimer(500, [&] {
        ended = Clock.Now();
        form.WMENDSESSION();
    });
    form.HIDCtl()->Start();

    ASSERT_GT(ended, 0) << "the session did not end during the arrivals";
    EXPECT_EQ(Terminations, 1);
    // Back in the event loop within a few wait steps of the session's end, with no more toasts.
    EXPECT_LT(Clock.Now() - ended, 100) << "arrivals took " << Clock.Now() - start << " ms";
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Wheelbase connected")});
    // The devices are still opened into their records; only the toasts are left out.
    EXPECT_NE(PedalDev.HidDev, nullptr);
    EXPECT_NE(ShifterDev.HidDev, nullptr);
}

// The settings are read, and warn, before the log files open. A settings file that cannot be read
// means defaults, and that nothing the user changes in this session is kept: the reason and every
// warning of the start must reach the log, and the user must see on screen that settings will not
// be saved and why.
TEST_F(MainFormTest, ASettingsFileThatCannotBeReadIsToldOnScreenAndTheStartsWarningsReachTheLog)
{
    const QString file = SettingsFile();
    struct TCase
    {
        const char *Name;
        std::function<void()> Prepare;
        QString Logged; // a line of the application log, written before the log opened
        QString Shown;  // the status line's message; empty: none about the settings
    };
    const TCase cases[] = {
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(file)); },
         QStringLiteral("[WARN] [main]Settings file %1 is a folder").arg(file),
         QStringLiteral("Settings will not be saved: %1 is a folder").arg(file)},
        {"larger than a settings file can be",
         [&] { ASSERT_TRUE(WriteSettings(QByteArray(TIniFile::MaxFileSize + 1, ';'))); },
         QStringLiteral("[WARN] [main]Settings file %1 is larger than 4194304 bytes; not read").arg(file),
         QStringLiteral("Settings will not be saved: %1 is larger than 4194304 bytes").arg(file)},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); },
         QStringLiteral("[WARN] [main]Settings file %1 is not a regular file").arg(file),
         QStringLiteral("Settings will not be saved: %1 is not a regular file").arg(file)},
        {"a value out of its range", [&] { ASSERT_TRUE(WriteSettings("[Base]\nWheelMaxAngle=5\n")); },
         QStringLiteral(
             "[WARN] [main]Base/WheelMaxAngle 5 is outside 180..7200; the steering range ends at 180"),
         QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Form.reset();
        CloseLogFiles();
        QDir(file).removeRecursively();
        QFile::remove(file);
        QFile::remove(Dir.filePath(QStringLiteral("logs/application.log")));
        c.Prepare();
        // As at the start of the process: lines wait for the log to open.
        HoldEarlyLogLines();
        TMainForm &form = Create();
        QStringList toasts;
        QObject::connect(DeviceManager, &TDeviceManager::Notified,
                         [&](const QString &msg, int, bool) { toasts << msg; });
        form.show();
        QCoreApplication::processEvents();

        FlushLogs();
        QFile log(Dir.filePath(QStringLiteral("logs/application.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(c.Logged));
        const QString status = form.StatusPanelText(StatusTextPanel);
        if (c.Shown.isEmpty()) {
            EXPECT_FALSE(status.contains(QStringLiteral("Settings"))) << status.toStdString();
            EXPECT_TRUE(toasts.isEmpty()) << toasts.join('|').toStdString();
        } else {
            EXPECT_TRUE(status.endsWith(QStringLiteral("] ") + c.Shown)) << status.toStdString();
            // The toast stays a while: it gives the reason too, with the file's name alone.
            EXPECT_EQ(toasts, QStringList{QString(c.Shown).replace(file, QStringLiteral("xqz_tests_shell.ini"))});
            EXPECT_TRUE(Logged(c.Shown));
        }
    }
}

// A settings file that cannot be written is told where the user looks: once for each cause,
// however many changes it stops, and again when it comes back after the file was written.
TEST_F(MainFormTest, ASettingsFileThatCannotBeWrittenIsToldOnScreenOncePerCause)
{
    // The settings file is a link into a folder that is not there (yet): it reads as empty, and
    // every write fails.
    const QString target = Dir.filePath(QStringLiteral("gone/xqz_tests_shell.ini"));
    ASSERT_TRUE(QFile::link(target, SettingsFile()));
    TMainForm &form = Create();
    QStringList toasts;
    QObject::connect(DeviceManager, &TDeviceManager::Notified,
                     [&](const QString &msg, int, bool) { toasts << msg; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(toasts.isEmpty());

    Config->WriteInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 1);
    Config->WriteInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(toasts, QStringList{QStringLiteral(
                          "Settings could not be saved to xqz_tests_shell.ini: No such file or directory")});
    const QString shown =
        QStringLiteral("Settings could not be saved to %1: No such file or directory").arg(SettingsFile());
    EXPECT_TRUE(form.StatusPanelText(StatusTextPanel).endsWith(shown))
        << form.StatusPanelText(StatusTextPanel).toStdString();

    ASSERT_TRUE(QDir().mkdir(Dir.filePath(QStringLiteral("gone"))));
    Config->WriteInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 3);
    EXPECT_TRUE(QFileInfo::exists(target));
    ASSERT_TRUE(QDir(Dir.filePath(QStringLiteral("gone"))).removeRecursively());
    Config->WriteInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(toasts.size(), 2);
}

TEST_F(MainFormTest, SimulatedDevicesAreAnnouncedAndTheDeviceMonitorShowsThem)
{
    TMainForm &form = Create();
    QStringList toasts;
    QObject::connect(DeviceManager, &TDeviceManager::Notified,
                     [&](const QString &msg, int, bool) { toasts << msg; });
    auto wheel = Plug(kWheel, QStringLiteral("Sim Wheel"));
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    form.HIDCtl()->Start();
    form.FormActivate();
    Clock.Advance(200);

    EXPECT_EQ(toasts, (QStringList{QStringLiteral("Wheelbase connected"), QStringLiteral("Pedal connected")}));
    // The wheel base is asked for its firmware version twice: addressed with 255, then with 0,
    // each written at the full 64-byte output length.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wheel->OutputCount() >= 2; }, kGuardMs));
    const auto written = wheel->Outputs();
    ASSERT_EQ(written.size(), 2u);
    std::vector<std::uint8_t> first(64, 0);
    const std::uint8_t request[12] = {0x14, 0x0C, 0x0B, 0x00, 0x00, 0xE0, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(request), std::end(request), first.begin());
    std::vector<std::uint8_t> second = first;
    second[6] = 0x00;
    EXPECT_EQ(written[0], first);
    EXPECT_EQ(written[1], second);
    EXPECT_EQ(WheelBaseDev.RequestQ.Value(QStringLiteral("224")), QStringLiteral("1"));
    EXPECT_EQ(form.StatusPanelText(WheelStatePanel), QStringLiteral("Connected"));
    EXPECT_EQ(form.StatusPanelText(PedalStatePanel), QStringLiteral("Connected"));
    EXPECT_EQ(form.StatusPanelText(HandbrakeStatePanel), QStringLiteral("Disconnected"));
    EXPECT_EQ(form.Accessory(typPedal)->Selector()->count(), 3); // placeholder, the wheel base, the pedals

    Sim->RemoveDevice(QStringLiteral("sim:2"));
    form.HIDCtl()->Rescan();
    Clock.Advance(200);
    EXPECT_EQ(form.StatusPanelText(PedalStatePanel), QStringLiteral("Disconnected"));
    EXPECT_EQ(toasts.last(), QStringLiteral("Sim Pedals disconnected."));
}

TEST_F(MainFormTest, NormalShutdownStopsEveryThreadBeforeFreeingWhatItUses)
{
    THookedMainForm &form = Create(Options(TSimDelivery::Threaded));
    std::atomic<int> wheelReports{0};
    std::atomic<int> pedalReports{0};
    form.OnWheelBaseReport = [&](THidDevice *) { ++wheelReports; };
    form.OnPedalReport = [&](THidDevice *) { ++pedalReports; };
    auto wheel = Plug(kWheel, QStringLiteral("Sim Wheel"));
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    form.HIDCtl()->Start();
    form.ShowPage(pgPedal);
    wheel->StreamReports(1000000, 0x41);
    pedals->StreamReports(1000000, 0x41);
    // Reports are flowing through the read threads from both devices.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wheelReports > 20 && pedalReports > 20; }, kGuardMs));

    // Freed while the devices still stream: under the address sanitizer any thread still touching
    // a freed object fails the test here.
    Form.reset();

    EXPECT_EQ(WheelBaseDev.HidDev, nullptr);
    EXPECT_EQ(PedalDev.HidDev, nullptr);
    EXPECT_EQ(DeviceManager, nullptr);
    EXPECT_EQ(RateLimiter, nullptr);
    EXPECT_EQ(Config, nullptr);
    EXPECT_EQ(&AppHost(), static_cast<IAppHost *>(&Clock));
    const int seen = pedalReports;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(pedalReports, seen);
}

TEST_F(MainFormTest, TheWindowAsksTheModuleRegisteredForAKindForEverythingOfThatKind)
{
    TMainForm &form = Create();
    form.show();
    // Stands in for the adapter board's module, with its page.
    RecordingModule adapter(typAdapter, {{pgAdapter, form.Page(pgAdapter), QStringLiteral("Adapter")}});
    IDeviceModule *own = form.Modules().Register(adapter);
    ASSERT_EQ(own, form.Accessory(typAdapter));
    Plug(0xA3DB, QStringLiteral("Sim Adapter"));
    form.HIDCtl()->Start();
    form.UpdateDevices();
    auto *name = form.findChild<QLabel *>(QStringLiteral("genDev0dev"));
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(name->text(), QStringLiteral("Sim Adapter [A3DB]"));

    form.ShowPage(pgAdapter);             // its page's show handler
    form.AppCtlTimer();                   // its share of the UI state
    Config->Reload();                     // the settings file changed outside
    form.ThemeSelect(TThemeTyp::ttLight); // the theme
    form.DevPanelClick(name);             // its device's name in the side panel
    EXPECT_EQ(adapter.Calls,
              (QStringList{QStringLiteral("shown:7"), QStringLiteral("ui-state"), QStringLiteral("reloaded"),
                           QStringLiteral("theme:1"), QStringLiteral("show:Sim Adapter [A3DB]")}));
    // Its version is the one the status bar shows while its page is shown.
    AdapterDev.VersionString = QStringLiteral("2.0.0.1");
    form.AppCtlTimer();
    EXPECT_EQ(form.StatusPanelText(VersionPanel), QStringLiteral("2.0.0.1"));
    form.Modules().Register(*own);
    AdapterDev.VersionString = NoVersionText;
    Theme = TThemeTyp::ttDark;
}

// The UI-state timer catches what a module's share throws: the tick ends, and the exception is
// written to the application log at the exception level (no window line; the exception logger has
// said where it came from).
TEST_F(MainFormTest, AnExceptionInTheUiStateTimerReachesTheApplicationLog)
{
    TMainForm &form = Create();
    RecordingModule adapter(typAdapter);
    IDeviceModule *own = form.Modules().Register(adapter);
    adapter.OnUiState = [] { throw std::runtime_error("the page went away"); };
    form.AppCtlTimer();
    form.Modules().Register(*own);
    EXPECT_EQ(adapter.Calls, QStringList{QStringLiteral("ui-state")});

    FlushLogs();
    QFile log(Dir.filePath(QStringLiteral("logs/application.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("AppCtlTimer:"));
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[EXCEPT] AppCtlTimer:the page went away [ThreadId: ")))
        << lines[0].toStdString();
    for (const auto &line : Log.Lines)
        EXPECT_FALSE(line.Text.contains(QStringLiteral("AppCtlTimer:"))) << line.Text.toStdString();
}

// A kill during a save leaves its temporary file beside the file it was for. The start removes
// those of our writers once nothing has touched them for a while, wherever the program writes:
// the settings, the user profiles, the curve presets, the plugins, the help pages. Nothing else
// goes: not a file the user named alike, not one a writer is still writing.
TEST_F(MainFormTest, TheStartRemovesStaleTemporaryFilesOfOurWritersOnly)
{
    struct TLeftover
    {
        const char *Path;
        bool Old;     // unchanged for an hour (else just written)
        bool Removed; // by the start
    };
    const TLeftover leftovers[] = {
        {".xqz-config.ini.xqz-Ab12Cd", true, true},
        {"profiles/0/usereffects.json.QwErTy", true, true}, // an earlier version's save
        {"profiles/0/.wheelbase.json.xqz-000000", true, true},
        {"presets/handbrake/0/handbrake.json.AbCdEf", true, true},
        {"presets/pedal-rx/1/.pedal-rx.json.xqz-zzzzzz", true, true},
        {"plugins/.racer.xqp.xqz-a1a1a1", true, true},
        {"help/.intro.html.xqz-q1w2e3", true, true},
        {"xqz-config.ini.backup", true, false},                    // the user's copy
        {"profiles/0/.usereffects.json.xqz-fresh1", false, false}, // may still be written
        {"presets/handbrake/0/pedal-rx.json.AbCdEf", true, false}, // not a file written there
        {"profiles/0/notes.txt", true, false},
    };
    const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
    for (const TLeftover &leftover : leftovers) {
        const QString path = Dir.filePath(QString::fromLatin1(leftover.Path));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"Damp");
        ASSERT_TRUE(file.flush());
        if (leftover.Old) {
            ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
        }
    }
    // Another instance of the program writing the same profile right now holds its file locked.
    QFile writer(Dir.filePath(QStringLiteral("profiles/1/.usereffects.json.xqz-locked")));
    ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("profiles/1"))));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(writer.setFileTime(past, QFileDevice::FileModificationTime));
    ASSERT_TRUE(LockWriteTemp(writer.handle()));

    Create();
    for (const TLeftover &leftover : leftovers)
        EXPECT_EQ(QFileInfo::exists(Dir.filePath(QString::fromLatin1(leftover.Path))), !leftover.Removed)
            << leftover.Path;
    EXPECT_TRUE(QFileInfo::exists(writer.fileName()));
    EXPECT_TRUE(Logged(QStringLiteral("Removed %1, left by a write that was cut short")
                           .arg(Dir.filePath(QStringLiteral("profiles/0/usereffects.json.QwErTy")))));
}
