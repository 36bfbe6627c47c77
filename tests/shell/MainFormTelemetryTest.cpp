// The telemetry engine, its panel and the plugin manager inside the main window: the panel's
// shortcut, the report reaching the simulated wheel base by the shown page, the switch and the game
// across a restart, a Python runtime that cannot start, and the reload of the plugins. The engine's
// clock is driven by hand; plugins are written into the window's plugins folder and run by the
// system's CPython.
#include "MainFormTestKit.h"

#include "device/DeviceManager.h"
#include "device/HidDevice.h"
#include "device/HidDeviceController.h"
#include "device/sim/SimWheelBase.h"
#include "support/ManualTelemetryClock.h"
#include "telemetry/PluginManager.h"
#include "telemetry/TelemetryPanel.h"
#include "telemetry/TelemetryReport.h"
#include "ui/WindowAnimator.h"
#include "wheelbase/WheelBaseDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kGuardMs = 10000;

// Waits for the device's writer thread without running the GUI thread's events; the guard only
// ends a hang.
template <class Pred> bool SpinUntil(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// RPM of a telemetry payload: a 32-bit float at byte 24 of the 52-byte report.
float PayloadRPM(const std::vector<std::uint8_t> &Payload)
{
    float rpm = -1;
    if (Payload.size() >= 28)
        std::memcpy(&rpm, Payload.data() + 24, sizeof rpm);
    return rpm;
}

// A meta script describing a telemetry plugin named Name.
QByteArray Meta(const QByteArray &Name)
{
    return "class PluginInfo:\n"
           "    Name = '" +
           Name +
           "'\n"
           "    PluginType = 'telemetry'\n"
           "    Author = 'Tester'\n"
           "    Description = 'A plugin of the tests'\n"
           "    Version = '1.0'\n"
           "tick = 0\n";
}

// A tick script that counts its runs into RPM.
const QByteArray CountingTick = "tick += 1\n"
                                "Report.Value = {'RPM': tick, 'Gear': 3}\n";

class MainFormTelemetryTest : public ::testing::Test, public MainFormTestKit
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("plugins")));
        TmReport = {};
    }
    void TearDown() override
    {
        Form.reset();
        TmReport = {};
    }

    void WritePlugin(const QString &Name, const QByteArray &MetaText, const QByteArray &Main)
    {
        for (const auto &[ext, text] :
             {std::pair{QStringLiteral(".xqp"), MetaText}, std::pair{QStringLiteral(".xqe"), Main}}) {
            QFile file(Dir.path() + QStringLiteral("/plugins/") + Name + ext);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        }
    }

    // A shown main window on the hand-driven clock and the manual animator.
    THookedMainForm &Open()
    {
        TMainFormOptions options = Options();
        auto clock = std::make_unique<TManualClock>();
        TickClock = clock.get();
        options.TelemetryClock = std::move(clock);
        options.PanelAnimator = &Animator;
        THookedMainForm &form = Create(std::move(options));
        form.show();
        return form;
    }

    // One deadline of the engine's clock and the tick it posts to the GUI thread.
    void Tick()
    {
        TickClock->Deadline();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The user picks item Index in the game selector.
    void ChooseGame(int Index)
    {
        QComboBox *selector = Form->Telemetry()->Panel()->cGameSelector();
        selector->setCurrentIndex(Index);
        emit selector->activated(Index);
    }

    QStringList Games() const
    {
        QStringList items;
        const QComboBox *selector = Form->Telemetry()->Panel()->cGameSelector();
        for (int i = 0; i < selector->count(); ++i)
            items << selector->itemText(i);
        return items;
    }

    QStringList AppLog()
    {
        FlushLogs();
        QFile file(Dir.path() + QStringLiteral("/logs/application.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    qint64 Now = 0;
    TWindowAnimator Animator{[this] { return Now; }, true};
    TManualClock *TickClock = nullptr;
};

TEST_F(MainFormTelemetryTest, CtrlTShowsAndHidesThePanelAndTicksTheMenuEntry)
{
    THookedMainForm &form = Open();
    QApplication::setActiveWindow(&form);
    auto *panel = form.findChild<TTelemetryPanel *>(QStringLiteral("TelemetryPanel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel, form.Telemetry()->Panel());
    QAction *menuEntry = form.Action(QStringLiteral("mnuTelemetry"));
    ASSERT_NE(menuEntry, nullptr);
    EXPECT_FALSE(panel->isVisible()) << "hidden after the creation";
    EXPECT_FALSE(menuEntry->isChecked());

    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(menuEntry->isChecked());
    Now += TTelemetryPanel::SlideMs;
    Animator.Step();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GE(panel->y(), 0) << "slid in";

    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(menuEntry->isChecked());
    Now += TTelemetryPanel::SlideMs;
    Animator.Step();
    EXPECT_FALSE(panel->isVisible());

    // The menu entry and the floating "T" button do the same.
    form.mnuTelemetryClick();
    EXPECT_TRUE(panel->isVisible());
    auto *floating = form.findChild<QToolButton *>(QStringLiteral("TmSettings"));
    ASSERT_NE(floating, nullptr);
    floating->click();
    EXPECT_FALSE(menuEntry->isChecked());
    Now += TTelemetryPanel::SlideMs;
    Animator.Step();
    EXPECT_FALSE(panel->isVisible());
}

// The Telemetry switch is usable exactly while the experimental setting is on, within a tick of a
// change in the settings file. A disabled switch is only disabled: no tooltip, nothing on the status
// line or in the log window, whether or not the panel is on screen.
TEST_F(MainFormTelemetryTest, ATelemetrySwitchFollowsTheExperimentalSettingAndSaysNothingWhileDisabled)
{
    THookedMainForm &form = Open();
    QCheckBox *telemetrySwitch = form.Telemetry()->Panel()->chkEnableTelemetry();
    const QString status = form.StatusPanelText(StatusTextPanel);
    const auto posted = Log.Lines.size();
    const auto saysNothing = [&] {
        EXPECT_TRUE(telemetrySwitch->toolTip().isEmpty()) << telemetrySwitch->toolTip().toStdString();
        EXPECT_EQ(form.StatusPanelText(StatusTextPanel), status);
        for (auto line = Log.Lines.begin() + static_cast<std::ptrdiff_t>(posted); line != Log.Lines.end();
             ++line)
            ADD_FAILURE() << "posted: " << line->Text.toStdString();
    };

    form.AppCtlTimer();
    EXPECT_FALSE(telemetrySwitch->isEnabled()) << "the experimental setting is off by default";
    saysNothing();
    // The panel comes on screen, stays while the timer ticks, goes and comes back.
    form.mnuTelemetryClick();
    ASSERT_TRUE(form.Telemetry()->Panel()->Shown());
    form.AppCtlTimer();
    form.AppCtlTimer();
    form.mnuTelemetryClick();
    form.mnuTelemetryClick();
    form.AppCtlTimer();
    EXPECT_FALSE(telemetrySwitch->isEnabled());
    saysNothing();

    // Switched on in the settings file: usable within a tick; off again: disabled within a tick.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        Config->WriteBool(QStringLiteral("Experimental"), QStringLiteral("EnableTelemetry"), on);
        form.AppCtlTimer();
        EXPECT_EQ(telemetrySwitch->isEnabled(), on);
        saysNothing();
    }
}

TEST_F(MainFormTelemetryTest, ReportsReachTheWheelBaseOnlyWhileTheBasePageIsShown)
{
    WritePlugin(QStringLiteral("counter"), Meta("Counter"), CountingTick);
    auto wheel = std::make_shared<TSimWheelBase>();
    THookedMainForm &form = Open();
    Sim->AddDevice(wheel);
    form.HIDCtl()->Start();
    THidDevice *device = WheelBaseDev.HidDev;
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(Games(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Counter")}));

    ChooseGame(1);
    form.Telemetry()->Panel()->chkEnableTelemetry()->setChecked(true);
    ASSERT_TRUE(form.Telemetry()->Engine()->Running());
    ASSERT_EQ(form.ShownPage(), pgBase);

    // Base page: the script's reports go out (the newest may replace one the writer has not taken),
    // each at the deadline after its tick.
    for (int i = 0; i < 3; ++i)
        Tick();
    TickClock->Deadline();
    ASSERT_TRUE(SpinUntil([&] { return PayloadRPM(wheel->LastTelemetry()) == 3.0f; }));
    const std::uint64_t sent = wheel->TelemetryCount();
    EXPECT_GE(sent, 1u);

    // Another page: the script runs on every tick, nothing is sent.
    form.ShowPage(pgHardware);
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(TmReport.RPM, 6.0f) << "the script ran on the Hardware page too";
    // Whatever these ticks handed to the writer is taken before the next report can replace it.
    ASSERT_TRUE(SpinUntil([&] { return device->PendingWrites() == 0; }));

    form.ShowPage(pgBase);
    Tick();
    TickClock->Deadline();
    ASSERT_TRUE(SpinUntil([&] { return PayloadRPM(wheel->LastTelemetry()) == 7.0f; }));
    EXPECT_EQ(wheel->TelemetryCount(), sent + 1) << "only the Base page's tick was sent";

    // Switched off: no more ticks.
    form.Telemetry()->Panel()->chkEnableTelemetry()->setChecked(false);
    EXPECT_FALSE(form.Telemetry()->Engine()->Running());
    Tick();
    EXPECT_EQ(TmReport.RPM, 7.0f);
}

TEST_F(MainFormTelemetryTest, SwitchAndGameSurviveARestartOfTheMainWindow)
{
    WritePlugin(QStringLiteral("a"), Meta("Game A"), "Report.Value = {'Gear': 1}\n");
    WritePlugin(QStringLiteral("b"), Meta("Game B"), CountingTick);
    {
        THookedMainForm &form = Open();
        EXPECT_FALSE(form.Telemetry()->Panel()->chkEnableTelemetry()->isChecked());
        EXPECT_FALSE(form.Telemetry()->Engine()->Running());
        ChooseGame(2);
        form.Telemetry()->Panel()->chkEnableTelemetry()->setChecked(true);
        Form.reset();
    }

    THookedMainForm &form = Open();
    TPluginManager *manager = form.Telemetry()->Plugins();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(form.Telemetry()->Panel()->cGameSelector()->currentIndex(), 2);
    EXPECT_EQ(manager->CurrentGameID(), 2);
    EXPECT_EQ(QByteArray::fromStdString(manager->TickScript()), CountingTick);
    EXPECT_TRUE(form.Telemetry()->Panel()->chkEnableTelemetry()->isChecked());
    EXPECT_TRUE(form.Telemetry()->Engine()->Running()) << "a stored True starts the engine at the first show";
    EXPECT_EQ(form.Telemetry()->Engine()->GameID(), static_cast<GAME_ID>(2));
    // The game's meta script ran again: its module state is there for the tick.
    Tick();
    Tick();
    EXPECT_EQ(TmReport.RPM, 2.0f);

    // Switched off, the next start leaves the engine stopped.
    form.Telemetry()->Panel()->chkEnableTelemetry()->setChecked(false);
    Form.reset();
    THookedMainForm &third = Open();
    EXPECT_FALSE(third.Telemetry()->Panel()->chkEnableTelemetry()->isChecked());
    EXPECT_FALSE(third.Telemetry()->Engine()->Running());
    EXPECT_EQ(third.Telemetry()->Panel()->cGameSelector()->currentIndex(), 2);
}

// The engine's start logs its error line, and that is all; the Telemetry switch is usable as the
// experimental setting says, engine or not, and runs the telemetry engine without scripts.
TEST_F(MainFormTelemetryTest, PythonRuntimeThatCannotStartIsLoggedAndTheSwitchWorksWithoutIt)
{
    WritePlugin(QStringLiteral("counter"), Meta("Counter"), CountingTick);
    ASSERT_TRUE(WriteSettings("[Python]\nDLLFileName=" + Dir.path().toUtf8() +
                              "/python/libpython-missing.so.1.0\n[Telemetry]\nEnabled=1\nLastPlayedGameID=1\n"
                              "[Experimental]\nEnableTelemetry=1\n"));
    THookedMainForm &form = Open();

    ASSERT_NE(form.Telemetry()->Plugins(), nullptr);
    EXPECT_FALSE(form.Telemetry()->Plugins()->Initialized());
    EXPECT_EQ(Games(), QStringList{QStringLiteral("Select Plugin")}) << "no plugin without the engine";
    const QStringList log = AppLog();
    EXPECT_EQ(log.filter(QStringLiteral("[ERROR] [main]Unable to initialize Plugin Engine")).size(), 1);
    EXPECT_FALSE(log.filter(QStringLiteral("libpython-missing.so.1.0")).isEmpty());
    // No status line, no line in the log window, no tooltip on the game selector.
    EXPECT_FALSE(form.StatusPanelText(0).contains(QStringLiteral("Plugin Engine")));
    for (const auto &line : Log.Lines)
        EXPECT_FALSE(line.Text.contains(QStringLiteral("Plugin Engine"))) << line.Text.toStdString();
    EXPECT_EQ(form.Telemetry()->Panel()->cGameSelector()->toolTip(), QString());

    // The switch can be used; its stored True started the engine, whose ticks run no script.
    QCheckBox *telemetrySwitch = form.Telemetry()->Panel()->chkEnableTelemetry();
    form.AppCtlTimer();
    EXPECT_TRUE(telemetrySwitch->isEnabled());
    EXPECT_EQ(telemetrySwitch->toolTip(), QString());
    EXPECT_TRUE(telemetrySwitch->isChecked());
    EXPECT_TRUE(form.Telemetry()->Engine()->Running());
    Tick();
    EXPECT_EQ(TmReport.RPM, 0.0f);
    telemetrySwitch->click();
    EXPECT_FALSE(form.Telemetry()->Engine()->Running());
    telemetrySwitch->click();
    EXPECT_TRUE(form.Telemetry()->Engine()->Running());
    EXPECT_TRUE(Config->ReadBool(QStringLiteral("Telemetry"), QStringLiteral("Enabled"), false));
    Tick();
    EXPECT_EQ(TmReport.RPM, 0.0f);
    // The reload finds nothing and ends well.
    form.Action(QStringLiteral("ReloadPluginsAction"))->trigger();
    EXPECT_EQ(Games(), QStringList{QStringLiteral("Select Plugin")});
    form.Telemetry()->Panel()->chkEnableTelemetry()->setChecked(false);
    EXPECT_FALSE(form.Telemetry()->Engine()->Running());
    // The rest of the window goes on.
    form.ShowPage(pgPedal);
    EXPECT_EQ(form.ShownPage(), pgPedal);
    EXPECT_TRUE(ExitCodes.empty());
}

// A store install that a kill cut short between its two moves left the new main script in place
// and the meta script under its temporary name: the start undoes it before the scan, so nothing of
// it is listed or run, and nothing of it stays.
TEST_F(MainFormTelemetryTest, AnInstallCutShortIsUndoneBeforeThePluginsAreScanned)
{
    WritePlugin(QStringLiteral("whole"), Meta("Whole"), CountingTick);
    const QString plugins = Dir.path() + QStringLiteral("/plugins/");
    for (const auto &[name, text] :
         {std::pair{QStringLiteral(".store-install"), QByteArray("plugins/cut.xqp\n")},
          std::pair{QStringLiteral("cut.xqe"), CountingTick},
          std::pair{QStringLiteral(".cut.xqp.store-part"), Meta("Cut")}}) {
        QFile file(plugins + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    Open();
    EXPECT_EQ(Games(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Whole")}));
    EXPECT_EQ(QDir(plugins).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("whole.xqe"), QStringLiteral("whole.xqp")}));
    EXPECT_EQ(
        AppLog()
            .filter(QStringLiteral("Plugin store: the install or removal of plugins/cut.xqp was cut short; "
                                   "removed .cut.xqp.store-part, plugins/cut.xqe"))
            .size(),
        1);
}

TEST_F(MainFormTelemetryTest, ReloadListsThePluginsSortedAndForgetsTheGame)
{
    WritePlugin(QStringLiteral("b"), Meta("Game B"), CountingTick);
    WritePlugin(QStringLiteral("d"), Meta("Game D"), CountingTick);
    THookedMainForm &form = Open();
    ASSERT_EQ(Games(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Game B"),
                                    QStringLiteral("Game D")}));
    ChooseGame(2);
    TPluginManager *manager = form.Telemetry()->Plugins();
    ASSERT_EQ(manager->CurrentGameID(), 2);
    ASSERT_TRUE(form.Telemetry()->Engine()->Running());

    // New plugins between and before the old ones; the shortcut reaches the action.
    WritePlugin(QStringLiteral("C"), Meta("Game C"), CountingTick);
    WritePlugin(QStringLiteral("a"), Meta("Game A"), CountingTick);
    QApplication::setActiveWindow(&form);
    QTest::keyClick(&form, Qt::Key_F5, Qt::ControlModifier);

    EXPECT_EQ(Games(),
              (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Game A"),
                           QStringLiteral("Game B"), QStringLiteral("Game C"), QStringLiteral("Game D")}));
    EXPECT_EQ(form.Telemetry()->Panel()->cGameSelector()->currentIndex(), 0);
    EXPECT_EQ(manager->CurrentGameID(), 0);
    EXPECT_TRUE(manager->TickScript().empty());
    EXPECT_TRUE(form.Telemetry()->Engine()->Running()) << "runs on the empty tick script";
    // The stored game stays what the user chose last.
    EXPECT_EQ(Config->ReadInteger(QStringLiteral("Telemetry"), QStringLiteral("LastPlayedGameID"), 0), 2);
}

TEST_F(MainFormTelemetryTest, ScriptsSeeTheMainWindowAndStopTheEngineWhenTheyFail)
{
    WritePlugin(QStringLiteral("broken"), Meta("Broken"), "raise RuntimeError('no game running')\n");
    THookedMainForm &form = Open();
    TPluginManager *manager = form.Telemetry()->Plugins();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->Initialized());

    const std::string caption = form.windowTitle().toStdString();
    // No wheel base: the dispatcher has counted no replies.
    ASSERT_EQ(form.WheelBase()->WheelBaseDispatcher()->AckCount(), 0);
    const TPyResult run = manager->RunScript(QStringLiteral("import plugins\n"
                                                            "caption = plugins.MainForm.Caption\n"
                                                            "acks = plugins.MainForm.AckCount\n"
                                                            "plugins.MainForm.Caption = 'Renamed'\n"));
    ASSERT_TRUE(run.Ok) << run.Error;
    TPyObject main = manager->Engine()->MainModule();
    EXPECT_EQ(main.Attr("caption").ToText().value_or(""), caption);
    EXPECT_EQ(main.Attr("acks").ToText().value_or(""), "0");
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Renamed"));
    EXPECT_FALSE(manager->RunScript(QStringLiteral("import plugins\nplugins.MainForm.AckCount = 5\n")).Ok)
        << "read-only for scripts";
    EXPECT_EQ(form.WheelBase()->WheelBaseDispatcher()->AckCount(), 0);

    // A failing tick script clears the switch, which stops the engine and stores False.
    form.Telemetry()->Panel()->chkEnableTelemetry()->setChecked(true);
    ChooseGame(1);
    ASSERT_TRUE(form.Telemetry()->Engine()->Running());
    Tick();
    EXPECT_FALSE(form.Telemetry()->Engine()->Running());
    EXPECT_FALSE(form.Telemetry()->Panel()->chkEnableTelemetry()->isChecked());
    EXPECT_FALSE(Config->ReadBool(QStringLiteral("Telemetry"), QStringLiteral("Enabled"), true));
    EXPECT_EQ(AppLog().filter(QStringLiteral("[ERROR] [main]Stopping telemetry engine.")).size(), 1);
}

// A failing tick script: two error lines, the engine stopped and, when the switch was on, the switch
// cleared with its stored state. Nothing else: no status line, no toast, no text on the panel.
TEST_F(MainFormTelemetryTest, AFailingTickScriptLogsTwoErrorLinesStopsTheEngineAndClearsTheSwitchOnly)
{
    WritePlugin(QStringLiteral("broken"), Meta("Broken"), "raise RuntimeError('no game running')\n");
    THookedMainForm &form = Open();
    QStringList toasts;
    QObject::connect(DeviceManager, &TDeviceManager::Notified,
                     [&](const QString &Msg, int, bool) { toasts << Msg; });
    QCheckBox *telemetry = form.Telemetry()->Panel()->chkEnableTelemetry();
    const QString status = form.StatusPanelText(0);
    const auto errorLines = [this] {
        const QStringList errors = AppLog().filter(QStringLiteral("[ERROR]"));
        return std::make_pair(
            errors.filter(QStringLiteral("[ERROR] [main]RuntimeError: no game running")).size(),
            errors.filter(QStringLiteral("[ERROR] [main]Stopping telemetry engine.")).size());
    };
    const auto panelTexts = [&form] {
        QStringList texts;
        for (const QLabel *label : form.Telemetry()->Panel()->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    };

    // Started by the switch, then by choosing the game with the switch off: the same two lines and
    // the engine stopped each time; the switch ends off, as the second start found it.
    qsizetype runs = 0;
    for (const bool bySwitch : {true, false}) {
        SCOPED_TRACE(bySwitch ? "started by the switch" : "started by the choice");
        if (bySwitch)
            telemetry->setChecked(true);
        ChooseGame(1);
        ASSERT_TRUE(form.Telemetry()->Engine()->Running());
        Tick();
        ++runs;
        EXPECT_EQ(errorLines(), std::make_pair(runs, runs));
        EXPECT_FALSE(form.Telemetry()->Engine()->Running());
        EXPECT_FALSE(telemetry->isChecked());
        EXPECT_FALSE(Config->ReadBool(QStringLiteral("Telemetry"), QStringLiteral("Enabled"), true));
    }

    EXPECT_EQ(form.StatusPanelText(0), status);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(panelTexts(), QStringList{QStringLiteral("Telemetry Settings")});
}

TEST_F(MainFormTelemetryTest, AMetaScriptThatNeverEndsHoldsTheFirstShowOnlyForItsLimit)
{
    WritePlugin(QStringLiteral("endless"), Meta("Endless") + "while True:\n    pass\n", CountingTick);
    WritePlugin(QStringLiteral("good"), Meta("Good"), CountingTick);
    TMainFormOptions options = Options();
    options.TelemetryClock = std::make_unique<TManualClock>();
    THookedMainForm &form = Create(std::move(options));
    QStringList toasts;
    QObject::connect(DeviceManager, &TDeviceManager::Notified,
                     [&](const QString &Msg, int, bool) { toasts << Msg; });
    // The first show scans the plugins: it comes back.
    form.show();
    EXPECT_EQ(Games(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Good")}));
    // "Loading plugin", then "not loaded"; no status line, tooltip or toast.
    const QString endless = Dir.path() + QStringLiteral("/plugins/endless.xqp");
    const QStringList lines = AppLog().filter(endless);
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[INFO] [main]Loading plugin: ") + endless));
    EXPECT_TRUE(
        lines[1].contains(QStringLiteral("[WARN] [main]Plugin: ") + endless + QStringLiteral(" not loaded")));
    EXPECT_FALSE(form.StatusPanelText(0).contains(QStringLiteral("endless")));
    EXPECT_EQ(form.Telemetry()->Panel()->cGameSelector()->toolTip(), QString());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(MainFormTelemetryTest, ProgramExitStopsTheEngineBeforeTheDevicesGo)
{
    WritePlugin(QStringLiteral("counter"), Meta("Counter"), CountingTick);
    ASSERT_TRUE(WriteSettings("[Telemetry]\nEnabled=1\nLastPlayedGameID=1\n[Special]\nDebug=1\n"));
    THookedMainForm &form = Open();
    ASSERT_TRUE(form.Telemetry()->Engine()->Running());
    Tick();
    ASSERT_EQ(TmReport.RPM, 1.0f);

    form.ProgramExit();
    EXPECT_EQ(Terminations, 1);
    EXPECT_FALSE(form.Telemetry()->Engine()->Running());
    Tick();
    EXPECT_EQ(TmReport.RPM, 1.0f) << "no tick after the exit began";
    // The switch keeps its stored state for the next start.
    EXPECT_TRUE(Config->ReadBool(QStringLiteral("Telemetry"), QStringLiteral("Enabled"), false));
}

} // namespace
