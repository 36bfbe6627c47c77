#include "shell/MainForm.h"

#include "accessories/AdapterModule.h"
#include "accessories/HandbrakeModule.h"
#include "accessories/PedalModule.h"
#include "accessories/ShifterModule.h"
#include "core/BrixConfig.h"
#include "core/ExceptionLogger.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "core/Version.h"
#include "device/Delayer.h"
#include "device/Device.h"
#include "device/DeviceManager.h"
#include "device/HidBackend.h"
#include "device/HidDeviceController.h"
#include "device/RateLimiter.h"
#include "device/Send.h"
#include "device/USBCtl.h"
#include "device/UsbDeviceSource.h"
#include "shell/ClickLog.h"
#include "shell/DeviceSidePanel.h"
#include "shell/LogWindow.h"
#include "shell/PowerEvents.h"
#include "shell/ProgramStart.h"
#include "shell/SecondaryWindows.h"
#include "shell/SessionEvents.h"
#include "shell/ValueBalloons.h"
#include "telemetry/PluginManager.h"
#include "telemetry/Telemetry.h"
#include "telemetry/UdpRouter.h"
#include "ui/BrixBalloonHint.h"
#include "ui/NotificationStack.h"
#include "ui/ThemeCursor.h"
#include "ui/Themes.h"
#include "ui/TimerSource.h"
#include "update/UpdateModule.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/FormSettings.h"
#include "wheelbase/WheelBaseModule.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <unistd.h>

TMainForm::TMainForm(TMainFormOptions Options, QWidget *Parent)
    : QMainWindow(Parent), FOptions(std::move(Options))
{
    if (!FOptions.ExitNow) {
        FOptions.ExitNow = [](int code) {
            // Nothing is freed and no finaliser runs: what the log queue holds is written first.
            FlushLogs();
            ::_exit(code);
        };
    }
    if (!FOptions.Terminate)
        FOptions.Terminate = [] { QCoreApplication::exit(0); };

    setObjectName(QStringLiteral("MainForm"));
    // The controller comes with the window itself, before the creation steps.
    std::unique_ptr<IHidBackend> backend =
        FOptions.HidBackend ? std::move(FOptions.HidBackend) : CreateHidBackendFromEnvironment();
    FHIDCtl = new THidDeviceController(std::move(backend), this);
    ConnectWriteErrors(*FHIDCtl);
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    FPageControl = new QTabWidget(central);
    FPageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(FPageControl);
    setCentralWidget(central);
    FStatusBar = std::make_unique<TStatusBar>(*statusBar());
    FStatusBar->OnDoubleClick = [this](int panel) { StatusBarDblClick(panel); };
    FMenu = new TMainMenu(*this, *FPageControl);
    SetAppHost(this);

    FormCreate();
    // The widths laid out for the screen's density, once the form stands.
    FStatusBar->ApplyScreenDensity(TStatusBar::ScreenPpi(screen()));

    if (FOptions.WatchPower) {
        FPower =
            new TPowerEvents(FOptions.SystemBus ? *FOptions.SystemBus : QDBusConnection::systemBus(), this);
        connect(FPower, &TPowerEvents::PowerBroadcast, this, &TMainForm::WMPOWERBROADCAST);
        FPower->Start();
    }
    if (FOptions.WatchSession) {
        FSession = new TSessionEvents(this);
        // A plugin's script may hold the GUI thread: stopping it does not need the GUI thread.
        FSession->OnGuiStuck = [] { StopPythonScripts(); };
        connect(FSession, &TSessionEvents::QueryEndSession, this, [this] { WMQUERYENDSESSION(); });
        connect(FSession, &TSessionEvents::EndSession, this, [this](int) {
            WMQUERYENDSESSION();
            WMENDSESSION();
        });
        FSession->Start();
    }
    // The devices present now arrive once messages are processed after the creation.
    if (FOptions.StartDevices)
        QMetaObject::invokeMethod(
            this, [this] { FHIDCtl->Start(); }, Qt::QueuedConnection);
}

TMainForm::~TMainForm()
{
    // The normal termination (Special/Debug, end of session, tests): every thread stops and is
    // joined before the objects it uses go. The telemetry engine writes to the devices and runs
    // the plugins' scripts: it goes before any device.
    delete FTelemetry;
    FTelemetry = nullptr;
    if (FLink != nullptr)
        FLink->StopDeviceMonitor();
    delete FPower;
    FPower = nullptr;
    delete FSession;
    FSession = nullptr;
    delete FUSBCtl;
    FUSBCtl = nullptr;
    delete FLink;
    FLink = nullptr;
    // Joins the devices' read and write threads and the backend's own threads.
    delete FHIDCtl;
    FHIDCtl = nullptr;
    for (TvDevice *record : {&WheelBaseDev, &ShifterDev, &HandbrakeDev, &PedalDev, &AdapterDev, &DataDevice})
        record->HidDev = nullptr;
    delete DeviceManager;
    DeviceManager = nullptr;
    delete RateLimiter;
    RateLimiter = nullptr;
    delete FormLog;
    delete FUdpRouter;
    FUdpRouter = nullptr;
    if (ExceptionNotifierRegistered())
        UnregisterExceptionNotifier();
    SetAppHost(FOptions.ClockHost);
    // The modules' code holds the settings store; their pages belong to the page control. The
    // wheel base's module, made first, goes last.
    while (!FOwnModules.empty())
        FOwnModules.pop_back();
    FWheelBase = nullptr;
    delete Config;
    Config = nullptr;
    delete FThemeCursor;
    FThemeCursor = nullptr;
}

// ---- creation --------------------------------------------------------------------------------

template <class TModule> TModule *TMainForm::Register(std::unique_ptr<TModule> Module)
{
    TModule *module = Module.get();
    FOwnModules.push_back(std::move(Module));
    FModules.Register(*module);
    return module;
}

void TMainForm::CreateModules()
{
    // The main window's balloon: group explanations, the shifter's LED option and slider values.
    FBalloonHint = new TBrixBalloonHint(this);
    FBalloonHint->setObjectName(QStringLiteral("BalloonHint"));
    FBalloonHint->SetDelay(20);

    FWheelBase = Register(std::make_unique<TWheelBaseModule>(*this, *FBalloonHint, *this, FPageControl));
    Register(std::make_unique<TShifterModule>(*this, *FBalloonHint, FPageControl));
    Register(std::make_unique<THandbrakeModule>(*this, FPageControl));
    Register(std::make_unique<TPedalModule>(*this, FPageControl));
    Register(std::make_unique<TAdapterModule>(*this, FPageControl));

    // The pages in tab order, which is the order of their numbers.
    std::vector<TDevicePage> pages;
    for (IDeviceModule *module : FModules.All())
        for (const TDevicePage &page : module->Pages())
            pages.push_back(page);
    std::sort(pages.begin(), pages.end(), [](const auto &a, const auto &b) { return a.Number < b.Number; });
    for (const TDevicePage &page : pages) {
        FPages[page.Number] = page.Widget;
        FPageControl->addTab(page.Widget, page.Caption);
    }
    FTabScripting = new QWidget(FPageControl);
    FTabScripting->setObjectName(QStringLiteral("TabScripting"));
    FTabScripting->setProperty("Tag", 0);
    FPageControl->addTab(FTabScripting, QStringLiteral("Scripting"));

    // The accessories' tabs of the Preferences dialog.
    for (IDeviceModule *module : FModules.All())
        FWheelBase->FormSettings()->AddDeviceTab(*module);
}

void TMainForm::ConnectMenu()
{
    TMainMenu &menu = *FMenu;
    menu.SetHandler(TMenuEntry::Exit, [this] { ProgramExit(); });
    menu.SetHandler(TMenuEntry::ThemeDark, [this] { ThemeSelect(TThemeTyp::ttDark); });
    menu.SetHandler(TMenuEntry::ThemeLight, [this] { ThemeSelect(TThemeTyp::ttLight); });
    menu.SetHandler(TMenuEntry::Log, [this] { ShowLogActionExecute(); });
    connect(menu.Action(TMenuEntry::Debug), &QAction::toggled, this,
            [this](bool shown) { SetPageShown(FPages[pgDebug], shown); });
    connect(menu.Action(TMenuEntry::ScriptEditor), &QAction::toggled, this,
            [this](bool shown) { SetPageShown(FTabScripting, shown); });
    menu.SetHandler(TMenuEntry::ShowDevices, [this] { ShowDevicesActionExecute(); });
    menu.SetHandler(TMenuEntry::ReloadPlugins, [this] { FTelemetry->ReloadPlugins(); });
    menu.SetHandler(TMenuEntry::Preferences, [this] { PreferencesActionExecute(); });
    menu.SetHandler(TMenuEntry::EnterBootloader, [this] { EnterBootloaderExecute(); });
    FWheelBase->BasePage()->SetWheelTestAction(menu.Action(TMenuEntry::WheelAnimationTest));
    // The donation picture shows only while the build has a donation page.
    const auto showDonation = [this] {
        FWheelBase->BasePage()->SetDonateHandler(
            FMenu->DonatePageURL().isEmpty() ? std::function<void()>() : [this] { FMenu->donateMeClick(); });
    };
    connect(FMenu, &TMainMenu::WebPagesChanged, this, showDonation);
    showDonation();
}

void TMainForm::FormCreate()
{
    // 1. Tick source.
    InitGetTickCount64();
    // 2. Every raised exception is logged from now on.
    RegisterExceptionNotifier();
    // 3. Settings store, reloaded when the file changes outside the program.
    Config = new TBrixConfig(this);
    Config->SetPath(SettingsFileName());
    Config->SetAutoReload(true);
    connect(Config, &TBrixConfig::OnReload, this, &TMainForm::ConfigReloaded);
    // The device modules and their pages work on the settings store.
    CreateModules();
    // 4. Theme cursors: a cursor that cannot be read leaves its theme with the arrow.
    FThemeCursor = new TThemeCursor(this);
    if (!FThemeCursor->LoadCursors())
        LogMessage(etWarning, QStringLiteral("Theme cursors could not be loaded; the arrow stands in"));
    // 5. Help: the menu opens our own pages in AppFolder/help at its keyword.
    // 6. Device registry and the side panel built from it, then the telemetry engine (stopped)
    // with its panel.
    DeviceManager = new TDeviceManager(this);
    FSidePanel = new TDeviceSidePanel(this);
    FSidePanel->OnClick = [this](QWidget *sender) { DevPanelClick(sender); };
    FTelemetry = new TTelemetry(
        *this, *Config, [this] { return ShownPage(); }, this, FMenu->Action(TMenuEntry::Telemetry),
        std::move(FOptions.TelemetryClock), FOptions.PanelAnimator);
    // 8. Border icons: system menu and minimise. The pages are laid out for this one size: a
    // window that cannot fill the screen offers no Maximise (without the customise hint the
    // platform would add the button anyway).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(1080, 630);
    // 9. Caption. The application's title (ApplicationTitle) is not made its display name: the
    // platform would append that to the caption and to every other window's.
    setWindowTitle(QStringLiteral("XQZ Configuration v") + GetOwnFileVersion());
    // 10. Pending profile loads, start-up state.
    PendingLoads.Clear();
    FStartup = true;
    // 11. Application folder, and the start's housekeeping in it.
    SettleAppFolder(FOptions.AppFolder, *Config, this);
    // 13. Status-bar panel indexes.
    FStatusBar->InitPanelIndexes();
    // 14. Start-up settings.
    LoadConfigs();
    // 15. UDP listener and its ten slots.
    FUdpRouter = StartUdpRouting(UDPPort, nullptr);
    // 16. The Base page comes first.
    ShowPage(pgBase);
    // 17. Runtime files that are missing.
    ExtractRuntimeFiles();
    // 19. Every slider and range selector of the window shows its value in the balloon whenever it
    // changes; every click is logged with the page it was on.
    auto *balloons = new TValueBalloons(this);
    balloons->ShowIn(FBalloonHint);
    balloons->AttachTrackBars(this);
    (new TClickLog(this))->InstallFor(FPageControl);
    // 20. Page numbers.
    for (IDeviceModule *module : FModules.All())
        for (const TDevicePage &page : module->Pages())
            page.Widget->setProperty("Tag", static_cast<int>(page.Number));
    // 21. Saved window states.
    SavedWindowStates.DebugWindow =
        Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("DebugWindow"), false);
    SavedWindowStates.LogWindow =
        Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("LogWindow"), true);
    SavedWindowStates.ScriptingWindow = false;
    // 23./24. Log files in AppFolder/logs (the folder is made when missing).
    OpenLogFiles();
    // 25.-27. Device records and their live-value bars; the modules' frames came with them.
    for (IDeviceModule *module : FModules.All())
        module->InitRecord(static_cast<std::uint16_t>(GraphSamplingRate));
    FTelemetry->CreateScriptEditor(*FTabScripting);
    // 28. Rate limiter.
    RateLimiter = new TRateLimiter(this);
    RateLimiter->Start();
    // The device link takes the controller's events from now on.
    FLink = new TDeviceLink(*FHIDCtl, *DeviceManager, FModules, *this, this);
    // 29. Log window; its close button takes the Log entry's check mark with it.
    FMenu->Action(TMenuEntry::Log)->setChecked(ShowLogWindow(this, FStartup));
    if (TFormLog *log = FormLog.data())
        connect(log, &TFormLog::Closed, this, [this] { FMenu->Action(TMenuEntry::Log)->setChecked(false); });
    // The UI-state timer runs from now to the end of the process.
    FAppCtl = TimerSource().CreateTimer();
    FAppCtl->SetInterval(1000);
    FAppCtl->SetOnTimer([this] { AppCtlTimer(); });
    FAppCtl->SetEnabled(true);
    // Every page runs its show handler when it becomes the shown one.
    connect(FPageControl, &QTabWidget::currentChanged, this, &TMainForm::PageChanged);
    ConnectMenu();
    FWindows = new TSecondaryWindows(*this, *FMenu, *FWheelBase, *FTelemetry);
    FUpdates = new TUpdateModule(
        *this, [this] { ProgramExit(); }, *FTelemetry);
    FMenu->SetHandler(TMenuEntry::CheckForUpdates,
                      [updates = FUpdates] { updates->CheckForUpdatesExecute(); });
    FMenu->SetHandler(TMenuEntry::PluginStore, [updates = FUpdates] { updates->PluginStoreExecute(); });
    // 30. The telemetry panel waits hidden for its menu entry.
    FTelemetry->HidePanel();
}

void TMainForm::LoadConfigs()
{
    TBrixConfig &config = *Config;
    PythonVersion =
        config.ReadString(QStringLiteral("Python"), QStringLiteral("Version"), QStringLiteral("3.8"))
            .toStdString();
    PythonDllFileName = config
                            .ReadString(QStringLiteral("Python"), QStringLiteral("DLLFileName"),
                                        QStringLiteral("python38.dll"))
                            .toStdString();
    ShifterVersion = config.ReadInteger(QStringLiteral("Shifter"), QStringLiteral("Version"), 2);
    CaptureRecvPkts = config.ReadBool(QStringLiteral("Packets"), QStringLiteral("CaptureRecvPkts"), false);
    QueueDelayMs = ClampInt(
        config.ReadInteger(QStringLiteral("Packets"), QStringLiteral("QueueDelayMs"), 500), 200, 2000);
    GraphSamplingRate = ClampInt(
        config.ReadInteger(QStringLiteral("Packets"), QStringLiteral("GraphSamplingRate"), 30), 1, 1000);
    TUpdateModule::ReadStoreAddress(config);
    Theme = StoredTheme(config);
    // The modules' own settings: the Base page's animation and steering range, the debug log's
    // switch, the profile list...
    for (IDeviceModule *module : FModules.All())
        module->LoadSettings(config);
    UDPPort = config.ReadInteger(QStringLiteral("Plugins"), QStringLiteral("UDPPort"), 0);
}

void TMainForm::ConfigReloaded(TBrixConfig * /*Sender*/)
{
    // The pages that depend on settings shown outside the settings store follow the new file.
    for (IDeviceModule *module : FModules.All())
        module->SettingsReloaded();
    if (FUpdates != nullptr)
        FUpdates->SettingsReloaded(*Config);
    update();
}

TAccessoryModule *TMainForm::Accessory(TDeviceType Kind) const
{
    for (const auto &module : FOwnModules)
        if (module->Kind() == Kind)
            return dynamic_cast<TAccessoryModule *>(module.get());
    return nullptr;
}

// ---- show, activation, close -----------------------------------------------------------------

bool TMainForm::event(QEvent *Event)
{
    if (Event->type() == QEvent::WindowActivate)
        FormActivate();
    else if (Event->type() == QEvent::Resize && FTelemetry != nullptr)
        FTelemetry->PlaceButton();
    return QMainWindow::event(Event);
}

void TMainForm::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    // 1. The theme cursor goes on every window of the program from now on: the arrow until the
    // theme is applied below.
    FThemeCursor->Install();
    // 2. Debug and Scripting pages as last stored.
    const bool debugShown =
        Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("DebugWindow"), false);
    const bool scriptingShown =
        Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("ScriptingWindow"), false);
    SetPageShown(FPages[pgDebug], debugShown);
    SetPageShown(FTabScripting, scriptingShown);
    FMenu->Action(TMenuEntry::Debug)->setChecked(debugShown);
    FMenu->Action(TMenuEntry::ScriptEditor)->setChecked(scriptingShown);
    // 4. The theme.
    ThemeSelect(Theme);
    // 5. The device side panel.
    UpdateDevices();
    // 6./7. Start-up banner, screen density.
    AnnounceStart(*this);
    // 8. Test shared-memory block.
    if (Config->ReadBool(QStringLiteral("Experimental"), QStringLiteral("EnableTestSharedMem"), false))
        CreateTestSharedMemory();
    // 9.-11. The plugin manager and the plugins, the last game, the Telemetry switch.
    FTelemetry->StartPlugins();
    // 12./13. USB notifications and the firmware-update-mode check.
    // The simulated devices come with their own USB list (a device restarted into its bootloader
    // shows up there).
    if (FOptions.UsbSource == nullptr)
        FOptions.UsbSource = FHIDCtl->Backend().UsbDeviceSource();
    IUsbDeviceSource *source = FOptions.UsbSource;
    if (source == nullptr) {
        FOwnUsbSource = std::make_unique<TUdevUsbDeviceSource>();
        source = FOwnUsbSource.get();
    }
    FUSBCtl = new TUSBCtl(nullptr, source, FOptions.UsbSource == nullptr);
    connect(FUSBCtl, &TUSBCtl::OnUSBArrival, this, &TMainForm::USBArrival);
    CheckDFUDevices();
}

void TMainForm::FormActivate()
{
    if (FFormActivated)
        return;
    FFormActivated = true;
    FLink->StartDeviceMonitor();
    FUpdates->FirstActivation(*Config);
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
    ProgramExit();
    Event->accept();
}

void TMainForm::USBArrival()
{
    CheckDFUDevices();
}

void TMainForm::CheckDFUDevices()
{
    IUsbDeviceSource *source = FOptions.UsbSource != nullptr ? FOptions.UsbSource : FOwnUsbSource.get();
    if (source != nullptr)
        ::CheckDFUDevices(*source);
}

void TMainForm::ProgramExit()
{
    if (FExiting)
        return;
    FExiting = true;
    // Logging, the status line, reports, removals and waits stop here.
    Closing = true;
    // No telemetry report goes to a device that is about to be closed.
    if (FTelemetry != nullptr)
        FTelemetry->Stop();
    SetLogFilesEnabled(false);
    // Entered from a message handled inside a report handler's wait: that handler cannot go on
    // before we return, so waiting for it here would never end. It returns at once now (its
    // waits end while closing), and the exit finishes then.
    if (ReadingData()) {
        FExitPending = true;
        return;
    }
    FinishExit();
}

void TMainForm::FinishExit()
{
    FExitPending = false;
    UnregisterExceptionNotifier();
    SaveActiveProfile();
    const bool normalTermination =
        Config != nullptr && Config->ReadBool(QStringLiteral("Special"), QStringLiteral("Debug"), false);
    if (normalTermination)
        FOptions.Terminate();
    else
        FOptions.ExitNow(0);
}

void TMainForm::SaveActiveProfile()
{
    if (FWheelBase != nullptr)
        FWheelBase->SaveActiveProfile();
}

void TMainForm::ReadingDataCleared()
{
    if (FExitPending)
        FinishExit();
}

int TMainForm::AckCountValue() const
{
    return FWheelBase != nullptr ? FWheelBase->AckCount() : 0;
}

// ---- application host ------------------------------------------------------------------------

void TMainForm::SetAppStatus(TEventType Level, const QString &Msg)
{
    if (Closing)
        return;
    FStatusBar->SetPanelText(StatusTextPanel, StatusLineText(QTime::currentTime(), Msg));
    LogMessage(Level, Msg, true);
}

void TMainForm::Delay(qint64 Ms)
{
    if (FOptions.ClockHost != nullptr)
        FOptions.ClockHost->Delay(Ms);
    else
        DefaultAppHost().Delay(Ms);
}

qint64 TMainForm::TickCount64()
{
    return FOptions.ClockHost != nullptr ? FOptions.ClockHost->TickCount64() : DefaultAppHost().TickCount64();
}

void TMainForm::SetDetailText(const QString &Text)
{
    FStatusBar->SetPanelText(TStatusBar::DetailPanel, Text);
}

// ---- pages -----------------------------------------------------------------------------------

QWidget *TMainForm::Page(TPageNumber Number) const
{
    return Number > pgNone && Number <= pgAdapter ? FPages[Number] : nullptr;
}

void TMainForm::ShowPage(TPageNumber Number)
{
    if (QWidget *page = Page(Number))
        FPageControl->setCurrentWidget(page);
}

int TMainForm::ShownPage() const
{
    // Asked for every report a device sends: the pages are few, a property lookup by name is not
    // cheap. The numbers are the pages' tags.
    const QWidget *page = FPageControl != nullptr ? FPageControl->currentWidget() : nullptr;
    const auto found = page != nullptr ? std::find(FPages.begin(), FPages.end(), page) : FPages.end();
    return found != FPages.end() ? static_cast<int>(found - FPages.begin()) : pgNone;
}

void TMainForm::SetPageShown(QWidget *Page, bool Shown)
{
    const int index = FPageControl->indexOf(Page);
    FPageControl->setTabVisible(index, Shown);
    // Ctrl+Tab steps over disabled tabs only; without this it would bring a hidden page on screen
    // with no tab of its own.
    FPageControl->setTabEnabled(index, Shown);
}

void TMainForm::PageChanged(int Index)
{
    // Before the page's own handler, which may take a while: the telemetry stream and the devices'
    // input follow the page.
    if (FTelemetry != nullptr)
        FTelemetry->PageChanged();
    if (FLink != nullptr)
        FLink->ShownPageChanged();
    // The Scripting page has no number and no module: the script editor sits on it from its
    // creation.
    const QWidget *page = FPageControl->widget(Index);
    if (page == nullptr || page == FTabScripting)
        return;
    const auto number = static_cast<TPageNumber>(page->property("Tag").toInt());
    if (IDeviceModule *module = FModules.ForPage(number))
        module->PageShown(number);
}

// ---- power and session -----------------------------------------------------------------------

void TMainForm::WMPOWERBROADCAST(int Code)
{
    LogMessage(etInfo, QStringLiteral("Received WMPOWERBROADCAST Id: ") + QString::number(Code), true);
    const std::lock_guard lock(PowerLock);
    const std::optional<TPowerBroadcastEntry> entry = PowerBroadcastEntry(Code);
    if (!entry)
        return;
    LogMessage(etInfo, entry->Text, true);
    if (entry->Action == TPowerAction::Suspend)
        OnSuspend();
    else if (entry->Action == TPowerAction::Resume)
        OnResume();
}

void TMainForm::OnSuspend()
{
    FLink->Suspend();
}

void TMainForm::OnResume()
{
    FLink->Resume();
}

int TMainForm::WMQUERYENDSESSION()
{
    LogMessage(etInfo, QStringLiteral("Windows is requesting shutdown mode"), true);
    return 1;
}

void TMainForm::WMENDSESSION()
{
    // The session ends: a normal termination, without ProgramExit (Closing stays false and the
    // active profile is not stored).
    LogMessage(etInfo, QStringLiteral("Windows shutdown mode executed"), true);
    Terminating = true;
    FOptions.Terminate();
}

// ---- device link -----------------------------------------------------------------------------

void TMainForm::EnterBootloaderExecute()
{
    FLink->EnterBootloader(ShownPage());
}

void TMainForm::SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode)
{
    FLink->SendQueue(Record, ReplyID, DeviceCode);
}

// ---- status bar and device side panel --------------------------------------------------------

void TMainForm::ShowDeviceState(TDeviceType Kind, bool Connected)
{
    FStatusBar->ShowDeviceState(Kind, Connected);
}

void TMainForm::StatusBarDblClick(int Panel)
{
    // The double click slides the panel whenever asked: no cool-down here.
    if (Panel == DevCountPanel)
        RunDeviceSliders();
}

void TMainForm::ShowDevicesActionExecute()
{
    TDelayer *limiter = DeviceManager != nullptr ? DeviceManager->Limiter() : nullptr;
    if (limiter == nullptr || limiter->Running())
        return;
    limiter->Start();
    RunDeviceSliders();
}

bool TMainForm::RunDeviceSliders()
{
    return FSidePanel != nullptr && FSidePanel->RunSliders();
}

void TMainForm::UpdateDevices()
{
    if (FSidePanel == nullptr || DeviceManager == nullptr)
        return;
    try {
        const bool autoClose =
            Config == nullptr ||
            Config->ReadBool(QStringLiteral("General"), QStringLiteral("AutoHideDevPanel"), true);
        FSidePanel->Rebuild(*DeviceManager, autoClose);
        DeviceManager->SetShowing(false);
        FStatusBar->RepaintDeviceCounts();
    } catch (const std::exception &e) {
        AppLogger().Except(QStringLiteral("UpdateDevices: ") + QString::fromUtf8(e.what()));
    }
}

void TMainForm::DevPanelClick(QWidget *Sender)
{
    // Only the device's name acts; the box and the picture do nothing.
    auto *label = qobject_cast<QLabel *>(Sender);
    if (label == nullptr || !label->objectName().endsWith(QStringLiteral("dev")) || DeviceManager == nullptr)
        return;
    // A name that is not registered (the empty entry's) counts as the wheel base's.
    const QString name = label->text();
    TDeviceType kind = typWheelBase;
    DeviceManager->GetDeviceType(name, kind);
    if (IDeviceModule *module = FModules.Find(kind))
        module->ShowDevice(name);
}

// ---- UI-state timer --------------------------------------------------------------------------

TUiState TMainForm::CollectUiState() const
{
    TUiState state;
    state.EnableTelemetry =
        Config->ReadBool(QStringLiteral("Experimental"), QStringLiteral("EnableTelemetry"), false);
    state.ShownPage = FPageControl->currentWidget() == FTabScripting ? pgNone : ShownPage();
    if (const IDeviceModule *module = FModules.ForPage(state.ShownPage))
        state.PageDeviceVersion = DeviceRecordOf(module->Kind())->VersionString;
    state.RestoreLastWindowStates =
        Config->ReadBool(QStringLiteral("Window"), QStringLiteral("RestoreLastWindowStates"), true);
    state.DebugPageVisible = FPageControl->isTabVisible(FPageControl->indexOf(FPages[pgDebug]));
    state.ScriptingPageVisible = FPageControl->isTabVisible(FPageControl->indexOf(FTabScripting));
    if (const QWidget *log = FormLog.data(); log != nullptr)
        state.LogWindowShown = log->isVisible();
    state.SavedLogWindow = SavedWindowStates.LogWindow;
    state.SavedDebugWindow = SavedWindowStates.DebugWindow;
    state.SavedScriptingWindow = SavedWindowStates.ScriptingWindow;
    return state;
}

void TMainForm::ApplyUiState(const TUiStateResult &Result)
{
    FTelemetry->SetSwitchAvailability(Result.TelemetryCheckEnabled);
    if (Result.VersionPanelText)
        FStatusBar->ShowFirmwareVersion(*Result.VersionPanelText);
    for (const TWindowStateWrite &write : Result.WindowStateWrites) {
        LogMessage(etDebug, write.LogText);
        Config->WriteBool(QStringLiteral("WindowState"), write.Key, write.Value);
        if (write.Key == QStringLiteral("DebugWindow"))
            SavedWindowStates.DebugWindow = write.Value;
        else if (write.Key == QStringLiteral("ScriptingWindow"))
            SavedWindowStates.ScriptingWindow = write.Value;
        else
            SavedWindowStates.LogWindow = write.Value;
    }
}

void TMainForm::AppCtlTimer()
{
    if (Suspended || Closing || Config == nullptr)
        return;
    try {
        ApplyUiState(ComputeUiState(CollectUiState()));
        for (IDeviceModule *module : FModules.All())
            module->UpdateUiState();
    } catch (const std::exception &e) {
        AppLogger().Except(QStringLiteral("AppCtlTimer:") + QString::fromUtf8(e.what()));
    }
}

// ---- menu and actions ------------------------------------------------------------------------

void TMainForm::ThemeSelect(TThemeTyp NewTheme)
{
    // Stored as Themes/Active: the next start comes up in the same theme.
    ApplyTheme(NewTheme, Config, FThemeCursor);
    FMenu->ShowTheme(::Theme);
    for (IDeviceModule *module : FModules.All())
        module->ThemeChanged(NewTheme);
    FTelemetry->ThemeChanged(NewTheme);
}

void TMainForm::ShowLogActionExecute()
{
    QAction *item = FMenu->Action(TMenuEntry::Log);
    if (QWidget *log = FormLog.data(); log != nullptr && log->isVisible()) {
        item->setChecked(false);
        log->hide();
        return;
    }
    ShowLogWindow(this, FStartup);
    item->setChecked(true);
}

void TMainForm::ShowDebugActionExecute()
{
    FMenu->Action(TMenuEntry::Debug)->toggle();
}

void TMainForm::OpenScriptEditorActionExecute()
{
    FMenu->Action(TMenuEntry::ScriptEditor)->toggle();
}

void TMainForm::mnuTelemetryClick()
{
    FMenu->Action(TMenuEntry::Telemetry)->toggle();
}

void TMainForm::PreferencesActionExecute()
{
    FWheelBase->FormSettings()->exec();
}
