#include "shell/MainForm.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/ExceptionLogger.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "core/Unpack.h"
#include "core/Version.h"
#include "device/Device.h"
#include "device/Delayer.h"
#include "device/DeviceManager.h"
#include "device/HidBackend.h"
#include "device/HidDevice.h"
#include "device/HidDeviceController.h"
#include "device/RateLimiter.h"
#include "device/Send.h"
#include "device/Sampler.h"
#include "device/USBCtl.h"
#include "device/UsbDeviceSource.h"
#include "shell/DeviceSidePanel.h"
#include "shell/LogWindow.h"
#include "shell/PowerEvents.h"
#include "shell/SessionEvents.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutputRelay.h"
#include "telemetry/TelemetryPanel.h"
#include "telemetry/UdpRouter.h"
#include "ui/BrixBalloonHint.h"
#include "ui/BrixGroupBox.h"
#include "ui/ThemeCursor.h"
#include "ui/Themes.h"
#include "ui/TimerSource.h"
#include "ui/UrlOpener.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/FormSettings.h"
#include "wheelbase/FrameDebug.h"
#include "wheelbase/HardwarePage.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseLists.h"
#include "wheelbase/WheelBasePageView.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseSave.h"
#include "wheelbase/WheelPicture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

const QString DefaultPluginStoreURL = QStringLiteral("https://xqzconfig.example.org/plugins/");

struct TPageInfo
{
    TPageNumber Number;
    const char *Name;
    const char *Caption;
};

// The pages in tab order with the number each carries.
constexpr std::array<TPageInfo, 7> PageInfos{{
    {pgBase, "TabBase", "Base"},
    {pgHardware, "TabHardware", "Hardware"},
    {pgShifter, "TabShifter", "Shifter"},
    {pgDebug, "TabDebug", "Debug"},
    {pgHandbrake, "TabHandbrake", "Handbrake"},
    {pgPedal, "TabPedal", "Pedal"},
    {pgAdapter, "TabAdapter", "Adapter"},
}};

// Status-bar panels as the window first shows them: name, text and width.
struct TPanelInfo
{
    const char *Text;
    int Width;
};
constexpr std::array<TPanelInfo, TMainForm::StatusPanelCount> PanelInfos{{
    {"", 475},
    {"Sel", 50},
    {"", 100},
    {"DevCnt", 50},
    {"0", 20},
    {"Disconnected", 20},
    {"Wheel", 50},
    {"Disconnected", 20},
    {"Shifter", 50},
    {"Disconnected", 20},
    {"Pedal", 50},
    {"Disconnected", 20},
    {"Handbrake", 70},
    {"0.0.0.0", 50},
}};

const QString ConnectedText = QStringLiteral("Connected");
const QString DisconnectedText = QStringLiteral("Disconnected");

QComboBox *NewSelector(QWidget *Page, const QString &Name, const QString &Placeholder)
{
    auto *selector = new QComboBox(Page);
    selector->setObjectName(Name);
    selector->addItem(Placeholder);
    selector->setMinimumWidth(260);
    return selector;
}

} // namespace

// The Preferences dialog's view of the main window.
class TSettingsHost final : public IFormSettingsHost
{
public:
    explicit TSettingsHost(TMainForm &Form) : FForm(Form) {}
    IWheelBaseView &WheelBaseView() override { return *FForm.WheelBaseView(); }
    bool WheelBaseOpen() const override { return WheelBaseDev.HidDev != nullptr; }
    bool HandbrakeOpen() const override { return HandbrakeDev.HidDev != nullptr; }
    bool PedalOpen() const override { return PedalDev.HidDev != nullptr; }
    void SetSteeringMaximum(int Value) override { FForm.BasePage()->SetSteeringMaximum(Value); }
    void SetGeneralConfigPending(bool Value) override { FForm.WheelBaseDispatcher()->SetGeneralConfigPending(Value); }

private:
    TMainForm &FForm;
};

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
    CreatePages();
    CreateStatusBar();
    CreateActions();
    CreateMenu();
    SetAppHost(this);

    FormCreate();

    if (FOptions.WatchPower) {
        FPower = new TPowerEvents(FOptions.SystemBus ? *FOptions.SystemBus : QDBusConnection::systemBus(), this);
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
    // joined before the objects it uses go.
    // The telemetry engine writes to the devices and runs the plugins' scripts: it stops, and the
    // Python engine ends, before any device goes. The panel's switch drives the engine, so the
    // panel goes first.
    if (FTelemetryEngine != nullptr)
        FTelemetryEngine->Stop();
    delete FTelemetryPanel;
    FTelemetryPanel = nullptr;
    delete FPluginManager;
    FPluginManager = nullptr;
    delete FTelemetryEngine;
    FTelemetryEngine = nullptr;
    delete FPythonOutput;
    FPythonOutput = nullptr;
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
    // The dispatcher takes its profile-load write-back with it; the rest of the wheel-base code
    // holds the settings store.
    delete FFormSettings;
    FFormSettings = nullptr;
    FSettingsHost.reset();
    FWbDispatcher.reset();
    FWbSave.reset();
    FWbProfiles.reset();
    FWbView.reset();
    delete Config;
    Config = nullptr;
    delete FThemeCursor;
    FThemeCursor = nullptr;
}

// ---- creation --------------------------------------------------------------------------------

void TMainForm::CreatePages()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    FPageControl = new QTabWidget(central);
    FPageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(FPageControl);
    setCentralWidget(central);

    for (const TPageInfo &info : PageInfos) {
        QWidget *page = nullptr;
        if (info.Number == pgBase)
            page = FBasePage = new TBasePage(FPageControl);
        else if (info.Number == pgHardware)
            page = FHardwarePage = new THardwarePage(FPageControl);
        else
            page = new QWidget(FPageControl);
        page->setObjectName(QString::fromLatin1(info.Name));
        FPages[info.Number] = page;
        FPageControl->addTab(page, QString::fromLatin1(info.Caption));
    }
    FTabScripting = new QWidget(FPageControl);
    FTabScripting->setObjectName(QStringLiteral("TabScripting"));
    FTabScripting->setProperty("Tag", 0);
    FPageControl->addTab(FTabScripting, QStringLiteral("Scripting"));

    // The wheel base's pages.
    FProfiles = FBasePage->Profiles();
    FReconnectButton = FHardwarePage->ReconnectButton();
    FHardwarePage->OnReconnect = [this] { btnReconnectWheelBaseClick(); };
    FBasePage->ShowGroupBalloon = [this](TBrixGroupBox *box, const QString &text, int across, int down,
                                         const QPoint &at) { ShowGroupBalloon(box, text, across, down, at); };
    FBasePage->SetDetailText = [this](const QString &text) { FPanels[2]->setText(text); };
    FBasePage->PrevWheelPos = [this] { return FWbDispatcher ? FWbDispatcher->PrevWheelPos() : 0; };
    // The device selectors of the accessory pages; item 0 is the placeholder.
    const auto addSelector = [](QWidget *page, QComboBox *selector) {
        auto *grid = new QGridLayout(page);
        grid->addWidget(selector, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    };
    FHandbrakeSelector = NewSelector(FPages[pgHandbrake], QStringLiteral("cHandbrakeSelector"),
                                     QStringLiteral("Select Handbrake"));
    addSelector(FPages[pgHandbrake], FHandbrakeSelector);
    FPedalSelector = NewSelector(FPages[pgPedal], QStringLiteral("cPedalSelector"), QStringLiteral("Select Pedal"));
    addSelector(FPages[pgPedal], FPedalSelector);
}

void TMainForm::CreateStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < StatusPanelCount; ++i) {
        auto *panel = new TStatusPanel(QString::fromLatin1(PanelInfos[i].Text), bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        if (i == 0) {
            panel->setMinimumWidth(PanelInfos[i].Width);
            bar->addWidget(panel, 1);
        } else {
            panel->setMinimumWidth(PanelInfos[i].Width);
            bar->addPermanentWidget(panel);
        }
        connect(panel, &TStatusPanel::DoubleClicked, this, [this, i] { StatusBarDblClick(i); });
        FPanels[i] = panel;
    }
}

void TMainForm::CreateActions()
{
    FExitAction = new QAction(QStringLiteral("E&xit"), this);
    FExitAction->setObjectName(QStringLiteral("ExitAction"));
    FExitAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    connect(FExitAction, &QAction::triggered, this, &TMainForm::ProgramExit);
    addAction(FExitAction);

    // Reached only by its shortcut: the menu entry is hidden.
    FEnterBootloader = new QAction(QStringLiteral("EnterBootloader"), this);
    FEnterBootloader->setObjectName(QStringLiteral("EnterBootloader"));
    FEnterBootloader->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    connect(FEnterBootloader, &QAction::triggered, this, &TMainForm::EnterBootloaderExecute);
    addAction(FEnterBootloader);
}

void TMainForm::InitStatusPanelIndexes()
{
    const int n = StatusPanelCount;
    VersionPanel = n - 1;
    HandbrakeStatePanel = n - 3;
    PedalStatePanel = n - 5;
    ShifterStatePanel = n - 7;
    WheelStatePanel = n - 9;
    DevCountPanel = n - 10;
    StatusTextPanel = 0;
    // The count and the four state panels are drawn by the window: a lamp and a number.
    for (int panel : {DevCountPanel, WheelStatePanel, ShifterStatePanel, PedalStatePanel, HandbrakeStatePanel}) {
        FPanels[panel]->setFixedWidth(PanelInfos[panel].Width + 2);
        FPanels[panel]->SetOnDrawPanel(
            [this, panel](QPainter &painter, const QRect &rect) { StatusBarDrawPanel(panel, painter, rect); });
    }
}

void TMainForm::FormCreate()
{
    // 1. Tick source.
    InitGetTickCount64();
    // 2. Every raised exception is logged from now on.
    RegisterExceptionNotifier();
    // 3. Settings store, reloaded when the file changes outside the program.
    Config = new TBrixConfig(this);
    Config->SetPath(QStringLiteral("xqz-config.ini"));
    Config->SetAutoReload(true);
    connect(Config, &TBrixConfig::OnReload, this, &TMainForm::ConfigReloaded);
    // The wheel base's profiles, saves and replies work on the settings store.
    CreateWheelBaseObjects();
    // 4. Theme cursors: a cursor that cannot be read leaves its theme with the arrow.
    FThemeCursor = new TThemeCursor(this);
    if (!FThemeCursor->LoadCursors())
        LogMessage(etWarning, QStringLiteral("Theme cursors could not be loaded; the arrow stands in"));
    // 5. Help (our own pages in AppFolder/help, opened at the keyword's page).
    FHelpKeyword = QStringLiteral("intro");
    // 6. Device registry and the side panel built from it.
    DeviceManager = new TDeviceManager(this);
    FSidePanel = new TDeviceSidePanel(this);
    FSidePanel->OnClick = [this](QWidget *sender) { DevPanelClick(sender); };
    // The telemetry engine (stopped) with its panel.
    CreateTelemetry();
    // 8. Border icons: system menu and minimise, sizeable border.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1080, 630);
    setMinimumSize(1080, 630);
    setMaximumHeight(630);
    // 9. Caption and application title.
    setWindowTitle(QStringLiteral("XQZ Configuration v") + GetOwnFileVersion());
    QApplication::setApplicationDisplayName(QStringLiteral("XQZ Configuration"));
    // 10. Pending profile loads, start-up state.
    PendingLoads.Clear();
    FStartup = true;
    // 11. Application folder.
    if (!FOptions.AppFolder.isEmpty())
        SetAppFolder(FOptions.AppFolder);
    else
        InitAppFolder();
    // 13. Status-bar panel indexes.
    InitStatusPanelIndexes();
    // 14. Start-up settings.
    LoadConfigs();
    // 15. UDP listener and its ten slots.
    FUdpRouter = StartUdpRouting(UDPPort, nullptr);
    // 16. The Base page comes first.
    ShowPage(pgBase);
    // 17. Runtime files that are missing.
    ExtractHelpFile();
    ExtractSSLLibraries();
    ExtractPythonRuntime();
    // 20. Page numbers.
    for (const TPageInfo &info : PageInfos)
        FPages[info.Number]->setProperty("Tag", static_cast<int>(info.Number));
    // 21. Saved window states.
    SavedWindowStates.DebugWindow = Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("DebugWindow"), false);
    SavedWindowStates.LogWindow = Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("LogWindow"), true);
    SavedWindowStates.ScriptingWindow = false;
    // 22. The Base page's information text.
    if (auto *info = FPages[pgBase]->findChild<QLabel *>(QStringLiteral("BaseInfoText")))
        info->setText(QStringLiteral("<h1>XQZ Configuration</h1><h3>XQZ</h3><p>Copyright &copy; XQZ</p>"));
    // 23./24. Log files in AppFolder/logs.
    QDir().mkpath(AppFolder() + QStringLiteral("logs"));
    OpenLogFiles();
    // 25. Device records.
    const auto window = static_cast<std::uint16_t>(GraphSamplingRate);
    InitDevice(WheelBaseDev, typWheelBase, nullptr, window);
    InitDevice(HandbrakeDev, typHandbrake, FHandbrakeSelector, window);
    InitDevice(PedalDev, typPedal, FPedalSelector, window);
    // 26. Live-value bars (their bars come with the pedal and handbrake pages).
    for (TBarContainer *bar : {&PedalRXBar, &PedalRYBar, &PedalRZBar, &PedalZBar, &HandbrakeBar})
        InitSampler(bar->Sampler, window);
    // 27. Shifter, diagnostics, script editor and adapter frames.
    CreateFrames();
    // 28. Rate limiter.
    RateLimiter = new TRateLimiter(this);
    RateLimiter->Start();
    // The device link takes the controller's events from now on.
    FLink = new TDeviceLink(*FHIDCtl, *DeviceManager, *this, this);
    // 29. Log window.
    if (QAction *log = Action(QStringLiteral("ShowLogAction")))
        log->setChecked(ShowLogWindow(this, FStartup));
    // The UI-state timer runs from now to the end of the process.
    FAppCtl = TimerSource().CreateTimer();
    FAppCtl->SetInterval(1000);
    FAppCtl->SetOnTimer([this] { AppCtlTimer(); });
    FAppCtl->SetEnabled(true);
    // Every page runs its show handler when it becomes the shown one.
    connect(FPageControl, &QTabWidget::currentChanged, this, &TMainForm::PageChanged);
    // 30. The telemetry panel waits hidden for its menu entry, at the top right of the window
    // beside the floating "T" button.
    FTelemetryPanel->hide();
    FTelemetryPanel->move(width() - FTelemetryPanel->width() - 40, 30);
}

void TMainForm::CreateFrames()
{
    // The diagnostics frame on the Debug page.
    FFrameDebug = new TFrameDebug(FPages[pgDebug]);
    FFrameDebug->setObjectName(QStringLiteral("FrameDebug"));
    (new QVBoxLayout(FPages[pgDebug]))->addWidget(FFrameDebug);
    FFrameDebug->ShowLogToFile(FWbDispatcher->DebugLogToFile());
    FFrameDebug->OnDebugToFileChanged = [this](bool value) { FWbDispatcher->SetDebugLogToFile(value); };
    // The Preferences dialog, shown from its action.
    FSettingsHost = std::make_unique<TSettingsHost>(*this);
    FFormSettings = new TFormSettings(*FSettingsHost, this);
    FFormSettings->setObjectName(QStringLiteral("FormSettings"));
    // The shifter and adapter pages bind their own device records.
    FShifterSelector = NewSelector(FPages[pgShifter], QStringLiteral("cShifterSelector"), QStringLiteral("Select Shifter"));
    {
        auto *grid = new QGridLayout(FPages[pgShifter]);
        grid->addWidget(FShifterSelector, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    InitDevice(ShifterDev, typShifter, FShifterSelector, static_cast<std::uint16_t>(GraphSamplingRate));
    FAdapterSelector = NewSelector(FPages[pgAdapter], QStringLiteral("cAdapterSelector"), QStringLiteral("Select Adapter"));
    {
        auto *grid = new QGridLayout(FPages[pgAdapter]);
        grid->addWidget(FAdapterSelector, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    InitDevice(AdapterDev, typAdapter, FAdapterSelector, static_cast<std::uint16_t>(GraphSamplingRate));
}

void TMainForm::CreateWheelBaseObjects()
{
    FWbView = std::make_unique<TWheelBasePageView>(*FBasePage, *FHardwarePage);
    FWbProfiles = std::make_unique<TWheelBaseProfiles>(*FWbView, *Config);
    FWbSave = std::make_unique<TWheelBaseSave>(*FWbView, *this);
    FWbView->OnStartSaveDelay = [this] { FWbSave->StartSaveDelay(); };
    FWbDispatcher = std::make_unique<TWheelBaseDispatcher>(*FWbView, *this, *FWbProfiles, *FWbSave);
    FBasePage->Bind(FWbView.get(), FWbProfiles.get());
    FHardwarePage->Bind(FWbView.get(), FWbSave.get());
    // The main window's balloon: group explanations and slider values.
    FBalloonHint = new TBrixBalloonHint(this);
    FBalloonHint->setObjectName(QStringLiteral("BalloonHint"));
    FBalloonHint->SetDelay(20);
}

void TMainForm::LoadConfigs()
{
    TBrixConfig &config = *Config;
    PythonVersion =
        config.ReadString(QStringLiteral("Python"), QStringLiteral("Version"), QStringLiteral("3.8")).toStdString();
    PythonDllFileName =
        config.ReadString(QStringLiteral("Python"), QStringLiteral("DLLFileName"), QStringLiteral("python38.dll"))
            .toStdString();
    // The page's controls hold these from now on (their handlers store the user's changes).
    FBasePage->AnimateCheck()->setChecked(
        config.ReadBool(QStringLiteral("General"), QStringLiteral("AnimatedWheel"), false));
    FWbDispatcher->SetDebugLogToFile(config.ReadBool(QStringLiteral("Debug"), QStringLiteral("LogToFile"), false));
    const int wheelMaxAngle = config.ReadInteger(QStringLiteral("Base"), QStringLiteral("WheelMaxAngle"),
                                                 TBasePage::DefaultSteeringMaximum);
    // Held within the slider's limits: below its minimum the slider would drag the minimum down.
    if (const int maximum = FBasePage->SetSteeringMaximum(wheelMaxAngle); maximum != wheelMaxAngle)
        LogMessage(etWarning, QStringLiteral("Base/WheelMaxAngle %1 is outside %2..%3; the steering range ends at %4")
                                  .arg(wheelMaxAngle)
                                  .arg(TBasePage::MinSteeringAngle)
                                  .arg(TBasePage::MaxSteeringAngle)
                                  .arg(maximum));
    ShifterVersion = config.ReadInteger(QStringLiteral("Shifter"), QStringLiteral("Version"), 2);
    CaptureRecvPkts = config.ReadBool(QStringLiteral("Packets"), QStringLiteral("CaptureRecvPkts"), false);
    QueueDelayMs = ClampInt(config.ReadInteger(QStringLiteral("Packets"), QStringLiteral("QueueDelayMs"), 500), 200, 2000);
    GraphSamplingRate =
        ClampInt(config.ReadInteger(QStringLiteral("Packets"), QStringLiteral("GraphSamplingRate"), 30), 1, 1000);
    PluginStoreURL = config.ReadString(QStringLiteral("Plugins"), QStringLiteral("Store"), DefaultPluginStoreURL);
    Theme = StoredTheme(config);
    // The profile list: the device profiles' names, then the user profiles (read again, the user
    // profiles are listed afresh).
    while (FWbView->ProfileCount() > DeviceProfileCount)
        FWbView->DeleteProfileItem(FWbView->ProfileCount() - 1);
    FWbProfiles->LoadProfileNames();
    UDPPort = config.ReadInteger(QStringLiteral("Plugins"), QStringLiteral("UDPPort"), 0);
}

void TMainForm::ConfigReloaded(TBrixConfig * /*Sender*/)
{
    // The pages that depend on settings shown outside the settings store follow the new file.
    update();
}

// ---- show, activation, close -----------------------------------------------------------------

bool TMainForm::event(QEvent *Event)
{
    if (Event->type() == QEvent::WindowActivate)
        FormActivate();
    else if (Event->type() == QEvent::Resize)
        PlaceTelemetryButton();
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
    // 2. Debug and Scripting pages as last stored.
    const bool debugShown = Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("DebugWindow"), false);
    const bool scriptingShown =
        Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("ScriptingWindow"), false);
    SetPageShown(FPages[pgDebug], debugShown);
    SetPageShown(FTabScripting, scriptingShown);
    Action(QStringLiteral("ShowDebugAction"))->setChecked(debugShown);
    Action(QStringLiteral("OpenScriptEditorAction"))->setChecked(scriptingShown);
    // 4. The theme.
    ThemeSelect(Theme);
    // 5. The device side panel.
    UpdateDevices();
    // 6. Start-up banner.
    LogMessage(etInfo,
               QStringLiteral("Starting up XQZ UI\r\nVersion:") + GetOwnFileVersion() + QLatin1Char('@') + BuildId() +
                   QStringLiteral("\r\nBuild date: ") + GetExeBuildDateText(),
               true);
    // 7. Screen density.
    const QScreen *screen = this->screen();
    SetAppStatus(etInfo, QStringLiteral("Screen PPI: ") +
                             QString::number(screen != nullptr ? qRound(screen->logicalDotsPerInch()) : 96));
    // 8. Test shared-memory block.
    if (Config->ReadBool(QStringLiteral("Experimental"), QStringLiteral("EnableTestSharedMem"), false))
        CreateTestSharedMemory();
    // 9.-11. The plugin manager and the plugins, the last game, the Telemetry switch.
    StartPlugins();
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
    if (FTelemetryEngine != nullptr)
        FTelemetryEngine->Stop();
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

void TMainForm::ReadingDataCleared()
{
    if (FExitPending)
        FinishExit();
}

// ---- application host ------------------------------------------------------------------------

void TMainForm::SetAppStatus(TEventType Level, const QString &Msg)
{
    if (Closing)
        return;
    if (QLabel *panel = FPanels[StatusTextPanel])
        panel->setText(StatusLineText(QTime::currentTime(), Msg));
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
    const QWidget *page = FPageControl != nullptr ? FPageControl->currentWidget() : nullptr;
    return page != nullptr ? page->property("Tag").toInt() : pgNone;
}

QString TMainForm::StatusPanelText(int Index) const
{
    return Index >= 0 && Index < StatusPanelCount ? FPanels[Index]->text() : QString();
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
    FOptions.Terminate();
}

// ---- device link -----------------------------------------------------------------------------

void TMainForm::btnReconnectWheelBaseClick()
{
    FLink->Reconnect();
}

void TMainForm::EnterBootloaderExecute()
{
    FLink->EnterBootloader(ShownPage());
}

void TMainForm::SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode)
{
    FLink->SendQueue(Record, ReplyID, DeviceCode);
}

void TMainForm::HandleWheelBaseReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                      std::uint16_t Size, bool IsReply)
{
    FWbDispatcher->HandleWheelBaseReport(Device, ReportID, Data, Size, IsReply);
}

void TMainForm::HandleShifterReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t)
{
    // The shifter page takes reports from here.
}

void TMainForm::HandleHandbrakeReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t)
{
    // The handbrake page takes reports from here.
}

void TMainForm::HandlePedalReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t)
{
    // The pedal page takes reports from here.
}

void TMainForm::HandleAdapterReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t)
{
    // The adapter page takes reports from here.
}

void TMainForm::SelectShifter(bool) {}
void TMainForm::SelectPedal(bool) {}
void TMainForm::SelectHandbrake(bool) {}
void TMainForm::SelectAdapter(bool) {}
void TMainForm::SelectActiveProfile()
{
    // Selected from code: the profile is not loaded (the version reply loads it).
    FWbView->SetProfileIndex(FWbProfiles->GetActiveProfileIndex());
}

void TMainForm::SaveActiveProfile()
{
    if (FWbProfiles)
        FWbProfiles->SaveActiveProfile();
}

void TMainForm::RequestWheelFirmwareVersion()
{
    FWbDispatcher->RequestWheelFirmwareVersion();
}

bool TMainForm::GeneralConfigPending() const
{
    return FWbDispatcher != nullptr && FWbDispatcher->GeneralConfigPending();
}

int TMainForm::AckCountValue() const
{
    return FWbDispatcher != nullptr ? FWbDispatcher->AckCount() : 0;
}

bool TMainForm::SaveDelayElapsed() const
{
    return FWbSave == nullptr || FWbSave->SaveDelayElapsed();
}

void TMainForm::ApplyHardwareConfig()
{
    FHardwarePage->ApplyHardwareConfig();
}

bool TMainForm::ShowGroupBalloon(TBrixGroupBox *Box, const QString &Text, int Across, int Down, const QPoint &At)
{
    if (Box == nullptr || FBalloonHint == nullptr)
        return false;
    const QRect glyph = Box->CaptionGlyphRect();
    if (glyph.isEmpty())
        return false;
    const int left = glyph.left();
    const int top = glyph.top();
    if (At.x() < left || At.x() > left + TBrixGroupBox::GlyphSize || At.y() < top ||
        At.y() > top + TBrixGroupBox::GlyphSize)
        return false;
    FBalloonHint->SetTitle(Text);
    FBalloonHint->SetHideAfter(3500);
    FBalloonHint->ShowHint(Box->mapToGlobal(At + QPoint(ScaleDPI(Across), ScaleDPI(Down))));
    return true;
}

// ---- the wheel base's reply host -------------------------------------------------------------

void TMainForm::SetWheelBaseConnecting(bool Value)
{
    if (FLink != nullptr)
        FLink->SetWheelBaseConnecting(Value);
}

bool TMainForm::AnimateChecked() const
{
    return FBasePage->AnimateCheck()->isChecked();
}

void TMainForm::RotateWheelPicture(int Angle)
{
    FBasePage->WheelPicture()->SetAngle(Angle);
}

bool TMainForm::AxisEnabled(TWbAxis Axis) const
{
    return FHardwarePage->AxisSwitch(Axis)->isChecked();
}

void TMainForm::SetAxisEnabled(TWbAxis Axis, bool Value)
{
    QCheckBox *axis = FHardwarePage->AxisSwitch(Axis);
    const QSignalBlocker block(axis);
    axis->setChecked(Value);
}

void TMainForm::SetHardwareSaveEnabled(bool Enabled)
{
    FHardwarePage->SaveButton()->setEnabled(Enabled);
}

void TMainForm::ShowGeneralConfig(const TGeneralConfig &Config)
{
    if (FFormSettings != nullptr)
        FFormSettings->ShowGeneralConfig(Config);
}

bool TMainForm::DiagnosticsExist() const
{
    return FFrameDebug != nullptr;
}

void TMainForm::SetDiagnosticText(TWbDiagLabel Label, const QString &Text)
{
    if (FFrameDebug != nullptr)
        FFrameDebug->SetDiagnosticText(Label, Text);
}

void TMainForm::SetBiquadText(int Filter, TWbBiquadColumn Column, const QString &Text)
{
    if (FFrameDebug != nullptr)
        FFrameDebug->SetBiquadText(Filter, Column, Text);
}

void TMainForm::PreferencesActionExecute()
{
    if (FFormSettings != nullptr)
        FFormSettings->exec();
}

QPushButton *TMainForm::CalibrateButton(TDeviceType Kind) const
{
    switch (Kind) {
    case typShifter:
        return findChild<QPushButton *>(QStringLiteral("btnShifterCalibrate"));
    case typHandbrake:
        return findChild<QPushButton *>(QStringLiteral("bCalibHandbrake"));
    case typPedal:
        return findChild<QPushButton *>(QStringLiteral("bCalibPedal"));
    default:
        return nullptr;
    }
}

bool TMainForm::CalibrationRunning(TDeviceType Kind)
{
    const QPushButton *button = CalibrateButton(Kind);
    return button != nullptr && button->text() == QStringLiteral("Finish");
}

void TMainForm::FinishCalibration(TDeviceType Kind)
{
    // The button's own handler finishes the calibration, also when the button is disabled.
    if (QPushButton *button = CalibrateButton(Kind))
        emit button->clicked(false);
}

void TMainForm::ShowDeviceState(TDeviceType Kind, bool Connected)
{
    int panel = -1;
    switch (Kind) {
    case typWheelBase:
        panel = WheelStatePanel;
        break;
    case typShifter:
        panel = ShifterStatePanel;
        break;
    case typPedal:
        panel = PedalStatePanel;
        break;
    case typHandbrake:
        panel = HandbrakeStatePanel;
        break;
    default:
        return;
    }
    FPanels[panel]->setText(Connected ? ConnectedText : DisconnectedText);
    RepaintDeviceCounts();
}

void TMainForm::RepaintDeviceCounts()
{
    // The counts are read when a panel is drawn; a panel whose text stays the same is not
    // repainted by itself when a device of its kind comes or goes. The device monitor asks
    // several times a second, so only a panel that would now look different is repainted.
    for (int panel : {DevCountPanel, WheelStatePanel, ShifterStatePanel, PedalStatePanel, HandbrakeStatePanel}) {
        if (!FDrawnPanels[panel] || *FDrawnPanels[panel] != StatusPanelDrawing(panel))
            FPanels[panel]->update();
    }
}

void TMainForm::EnableNamed(const QStringList &Names, bool Enabled)
{
    for (const QString &name : Names) {
        if (auto *control = findChild<QWidget *>(name))
            control->setEnabled(Enabled);
    }
}

void TMainForm::EnableShifterControls(bool Connected, bool Calibrating)
{
    EnableNamed({QStringLiteral("btnShifterCalibrate"), QStringLiteral("btnShifterSave"), QStringLiteral("comboDebugStat"),
                 QStringLiteral("comboInversionMode")},
                Connected);
    EnableNamed({QStringLiteral("btnFactoryReset"), QStringLiteral("btnShifterDiag")}, Connected && !Calibrating);
}

void TMainForm::EnableHandbrakeControls(bool Connected)
{
    EnableNamed({QStringLiteral("bCalibHandbrake"), QStringLiteral("bSaveHandbrakePreset")}, Connected);
}

void TMainForm::EnablePedalControls(bool Connected)
{
    EnableNamed({QStringLiteral("bCalibPedal"), QStringLiteral("cPedalAxis"), QStringLiteral("bConfigAxes"),
                 QStringLiteral("bSaveDeadZone"), QStringLiteral("bReloadDz"), QStringLiteral("bSetPedalMinMax"),
                 QStringLiteral("bSaveAxes"), QStringLiteral("bSavePedalPreset")},
                Connected);
}

void TMainForm::UpdateFilterLimits()
{
    // The filters' cut-off can go up to half the rate the wheel base computes its forces at.
    FBasePage->SetFilterMaximum(IndexToFFBFrequency(FWbView->ListIndex(TWbList::FFBFrequency)) / 2);
}

// ---- status bar and device side panel --------------------------------------------------------

TStatusPanelDrawing TMainForm::StatusPanelDrawing(int Panel) const
{
    TStatusPanelDrawing drawing;
    if (Panel < 0 || Panel >= StatusPanelCount || Panel == StatusTextPanel)
        return drawing;
    TDeviceType kind = typUnknown;
    if (Panel == WheelStatePanel)
        kind = typWheelBase;
    else if (Panel == ShifterStatePanel)
        kind = typShifter;
    else if (Panel == PedalStatePanel)
        kind = typPedal;
    else if (Panel == HandbrakeStatePanel)
        kind = typHandbrake;
    if (kind != typUnknown) {
        if (FPanels[Panel]->text() == ConnectedText) {
            drawing.Image = TStatusPanelDrawing::Online;
            drawing.Number =
                QString::number(DeviceManager != nullptr ? DeviceManager->CountByDevType(kind) : 0);
        } else {
            drawing.Image = TStatusPanelDrawing::Offline;
        }
    } else if (Panel == DevCountPanel) {
        drawing.Image = TStatusPanelDrawing::Online;
        drawing.Number = QString::number(DeviceManager != nullptr ? DeviceManager->DevCnt() : 0);
        drawing.CentreVertically = true;
    }
    return drawing;
}

void TMainForm::StatusBarDrawPanel(int Panel, QPainter &Painter, const QRect &Rect)
{
    if (Closing || Suspended)
        return;
    TStatusPanelDrawing drawing = StatusPanelDrawing(Panel);
    DrawStatusPanel(Painter, Rect, drawing);
    if (Panel >= 0 && Panel < StatusPanelCount)
        FDrawnPanels[Panel] = std::move(drawing);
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
            Config == nullptr || Config->ReadBool(QStringLiteral("General"), QStringLiteral("AutoHideDevPanel"), true);
        FSidePanel->Rebuild(*DeviceManager, autoClose);
        DeviceManager->SetShowing(false);
        RepaintDeviceCounts();
    } catch (const std::exception &e) {
        LogMessage(etException, QStringLiteral("UpdateDevices: ") + QString::fromUtf8(e.what()));
    }
}

void TMainForm::DevPanelClick(QWidget *Sender)
{
    // Only the device's name acts; the box and the picture do nothing.
    auto *label = qobject_cast<QLabel *>(Sender);
    if (label == nullptr || !label->objectName().endsWith(QStringLiteral("dev")) || DeviceManager == nullptr)
        return;
    const QString name = label->text();
    TDeviceType kind = typWheelBase;
    const bool registered = DeviceManager->GetDeviceType(name, kind);
    switch (kind) {
    case typWheelBase: {
        // The empty entry's "No device connected." names no device: the wheel base stays bound
        // (binding "no device" would cut off an open wheel base until it is plugged in again).
        THidDevice *device = nullptr;
        if (registered && DeviceManager->Get(name, device))
            WheelBaseDev.HidDev = device;
        ShowPage(pgBase);
        break;
    }
    case typShifter:
        ShowPage(pgShifter);
        if (ShifterDev.Selector)
            ShifterDev.Selector->setCurrentIndex(ShifterDev.Selector->findText(name));
        SelectShifter(false);
        break;
    case typPedal:
        ShowPage(pgPedal);
        if (PedalDev.Selector)
            PedalDev.Selector->setCurrentIndex(PedalDev.Selector->findText(name));
        SelectPedal(false);
        break;
    case typHandbrake:
        ShowPage(pgHandbrake);
        if (HandbrakeDev.Selector)
            HandbrakeDev.Selector->setCurrentIndex(HandbrakeDev.Selector->findText(name));
        SelectHandbrake(false);
        break;
    default:
        break;
    }
}

// ---- UI-state timer --------------------------------------------------------------------------

namespace {

int IndexOf(const QWidget *Owner, const QString &Name, int Default)
{
    const auto *combo = Owner->findChild<const QComboBox *>(Name);
    return combo != nullptr ? combo->currentIndex() : Default;
}

const TvDevice *PageDevice(int PageNumber)
{
    switch (PageNumber) {
    case pgBase:
    case pgHardware:
    case pgDebug:
        return &WheelBaseDev;
    case pgShifter:
        return &ShifterDev;
    case pgHandbrake:
        return &HandbrakeDev;
    case pgPedal:
        return &PedalDev;
    case pgAdapter:
        return &AdapterDev;
    default:
        return nullptr;
    }
}

} // namespace

TUiState TMainForm::CollectUiState() const
{
    TUiState state;
    state.EnableTelemetry =
        Config->ReadBool(QStringLiteral("Experimental"), QStringLiteral("EnableTelemetry"), false);
    state.ProfileIndex = FProfiles->currentIndex();
    state.SaveDelayElapsed = SaveDelayElapsed();
    state.ShownPage = FPageControl->currentWidget() == FTabScripting ? pgNone : ShownPage();
    if (const TvDevice *device = PageDevice(state.ShownPage))
        state.PageDeviceVersion = device->VersionString;
    state.HandbrakePresetIndex = IndexOf(this, QStringLiteral("cHandbrakePresets"), -1);
    state.PedalAxisIndex = IndexOf(this, QStringLiteral("cPedalAxis"), 0);
    state.PedalPresetIndex = IndexOf(this, QStringLiteral("cPedalPresets"), -1);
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

void TMainForm::ApplyUiState(const TUiState & /*State*/, const TUiStateResult &Result)
{
    const auto enable = [this](const QString &name, bool value) {
        if (auto *control = findChild<QWidget *>(name))
            control->setEnabled(value);
    };
    enable(QStringLiteral("chkEnableTelemetry"), Result.TelemetryCheckEnabled);
    for (const QString &name : {QStringLiteral("chkReverseEncoder"), QStringLiteral("chkUseZ"),
                                QStringLiteral("chkAbsEncoder")}) {
        if (auto *check = findChild<QWidget *>(name))
            check->setFixedWidth(300);
    }
    enable(QStringLiteral("btnRenameProfile"), Result.RenameProfileEnabled);
    enable(QStringLiteral("btnLoadProfile"), Result.LoadProfileEnabled);
    enable(QStringLiteral("btnSaveProfile"), Result.SaveProfileEnabled);
    enable(QStringLiteral("btnDeleteProfile"), Result.DeleteProfileEnabled);
    if (Result.VersionPanelText)
        ShowFirmwareVersion(*Result.VersionPanelText);
    enable(QStringLiteral("bDeleteHBPreset"), Result.HandbrakePresetEditEnabled);
    enable(QStringLiteral("bRenameHBPreset"), Result.HandbrakePresetEditEnabled);
    enable(QStringLiteral("cPedalPresets"), Result.PedalPresetComboEnabled);
    enable(QStringLiteral("bDeletePPreset"), Result.PedalPresetEditEnabled);
    enable(QStringLiteral("bRenamePPreset"), Result.PedalPresetEditEnabled);
    // The angle edit never goes beyond what the steering slider can show. Set only when it
    // differs: a spin box asks for a new layout on every range it is given, and the page control
    // answers that by repainting the whole shown page, once a second.
    auto *slider = findChild<QSlider *>(QStringLiteral("sMaxAngle"));
    auto *angle = findChild<QSpinBox *>(QStringLiteral("AngleInput"));
    if (slider != nullptr && angle != nullptr && angle->maximum() != slider->maximum())
        angle->setMaximum(slider->maximum());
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
        const TUiState state = CollectUiState();
        ApplyUiState(state, ComputeUiState(state));
    } catch (const std::exception &e) {
        LogMessage(etException, QStringLiteral("AppCtlTimer:") + QString::fromUtf8(e.what()));
    }
}

void TMainForm::ShowFirmwareVersion(const QString &Text)
{
    FPanels[VersionPanel]->setText(FirmwareVersionText(Text));
}

// ---- page show handlers ----------------------------------------------------------------------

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
    QWidget *page = FPageControl->widget(Index);
    if (page == nullptr)
        return;
    if (page == FTabScripting) {
        TabScriptingShow();
        return;
    }
    switch (page->property("Tag").toInt()) {
    case pgBase:
        TabBaseShow();
        break;
    case pgHardware:
        TabHardwareShow();
        break;
    case pgShifter:
        TabShifterShow();
        break;
    case pgDebug:
        TabDebugShow();
        break;
    case pgHandbrake:
        TabHandbrakeShow();
        break;
    case pgPedal:
        TabPedalShow();
        break;
    case pgAdapter:
        TabAdapterShow();
        break;
    default:
        break;
    }
}

void TMainForm::TabBaseShow()
{
    // A profile load reads its slot itself.
    if (PendingLoads.Value(QStringLiteral("Loading")) == QStringLiteral("1"))
        return;
    // Without a selected profile there is no slot to read (reading one would show a profile the
    // user did not choose).
    const int index = FProfiles->currentIndex();
    if (index < 0)
        return;
    RequestProfileSlotConfig(SelectedProfileSlot(index));
}

void TMainForm::TabHardwareShow()
{
    RequestJoystickConfig();
    RequestMotorConfig();
}

void TMainForm::TabShifterShow()
{
    // The shifter page's own stopwatch comes with the page.
    SelectShifter(true);
}

void TMainForm::TabDebugShow()
{
    if (FFrameDebug == nullptr)
        return;
    // Its log-to-file switch mirrors the dispatcher's.
    FFrameDebug->ShowLogToFile(FWbDispatcher->DebugLogToFile());
}

void TMainForm::TabHandbrakeShow()
{
    SelectHandbrake(true);
}

void TMainForm::TabPedalShow()
{
    SelectPedal(true);
}

void TMainForm::TabAdapterShow()
{
    // The adapter frame is placed on its page when it is created.
}

void TMainForm::TabScriptingShow()
{
    // The script editor is placed on its page when it is created.
}

// ---- menu and actions ------------------------------------------------------------------------

const QString TMainForm::HomePageURL = QStringLiteral("https://example.org/xqz/");
const QString TMainForm::DonatePageURL = QStringLiteral("https://example.org/xqz/donate");

QAction *TMainForm::Action(const QString &Name) const
{
    return findChild<QAction *>(Name, Qt::FindDirectChildrenOnly);
}

QAction *TMainForm::AddAction(const QString &Name, const QString &Caption, const QKeySequence &Shortcut,
                              void (TMainForm::*Handler)())
{
    auto *action = new QAction(Caption, this);
    action->setObjectName(Name);
    action->setShortcut(Shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    if (Handler != nullptr)
        connect(action, &QAction::triggered, this, Handler);
    // Shortcuts work while the menu is closed.
    addAction(action);
    return action;
}

void TMainForm::CreateMenu()
{
    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("MainMenu"));

    QMenu *file = FMenu->addMenu(QStringLiteral("&File"));
    file->addAction(FExitAction);

    QMenu *themes = FMenu->addMenu(QStringLiteral("Themes"));
    QAction *dark = AddAction(QStringLiteral("mnuThemeDark"), QStringLiteral("Dark"), {}, nullptr);
    QAction *light = AddAction(QStringLiteral("mnuThemeLight"), QStringLiteral("Light"), {}, nullptr);
    for (QAction *theme : {dark, light}) {
        theme->setCheckable(true);
        themes->addAction(theme);
    }
    connect(dark, &QAction::triggered, this, [this] { ThemeSelect(TThemeTyp::ttDark); });
    connect(light, &QAction::triggered, this, [this] { ThemeSelect(TThemeTyp::ttLight); });

    QMenu *window = FMenu->addMenu(QStringLiteral("Window"));
    const auto checkable = [](QAction *action) {
        action->setCheckable(true);
        return action;
    };
    window->addAction(checkable(AddAction(QStringLiteral("ShowLogAction"), QStringLiteral("Log"),
                                          QKeySequence(Qt::CTRL | Qt::Key_F9), &TMainForm::ShowLogActionExecute)));
    // The check marks flip when triggered; what they stand for follows the mark.
    QAction *debug = checkable(AddAction(QStringLiteral("ShowDebugAction"), QStringLiteral("Debug"),
                                         QKeySequence(Qt::CTRL | Qt::Key_F12), nullptr));
    connect(debug, &QAction::toggled, this,
            [this](bool shown) { SetPageShown(FPages[pgDebug], shown); });
    window->addAction(debug);
    QAction *scripting = checkable(
        AddAction(QStringLiteral("OpenScriptEditorAction"), QStringLiteral("Script Editor"), QKeySequence(Qt::Key_F9), nullptr));
    connect(scripting, &QAction::toggled, this,
            [this](bool shown) { SetPageShown(FTabScripting, shown); });
    window->addAction(scripting);
    window->addSeparator();
    // The telemetry action carries Ctrl+T as well; the menu entry shows it without binding it twice.
    QAction *telemetry = checkable(AddAction(QStringLiteral("mnuTelemetry"), QStringLiteral("Telemetry"), {}, nullptr));
    telemetry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    telemetry->setShortcutContext(Qt::WidgetShortcut);
    connect(telemetry, &QAction::toggled, this, [this](bool shown) {
        if (auto *panel = findChild<QWidget *>(QStringLiteral("TelemetryPanel"))) {
            panel->setVisible(shown);
            if (shown)
                panel->raise();
        }
    });
    window->addAction(telemetry);
    window->addSeparator();
    // The windows below come with their own parts of the program, which connect to these entries.
    window->addAction(AddAction(QStringLiteral("mnuStats"), QStringLiteral("Device Stats"), {}, nullptr));
    window->addAction(AddAction(QStringLiteral("ShowDevicesAction"), QStringLiteral("Show/Hide Devices"),
                                QKeySequence(Qt::Key_F6), &TMainForm::ShowDevicesActionExecute));
    window->addSeparator();
    window->addAction(AddAction(QStringLiteral("mnuSerialPortDlg"), QStringLiteral("Serial Port"), {}, nullptr));

    FMenu->addSeparator();
    QMenu *plugins = FMenu->addMenu(QStringLiteral("Plugins"));
    plugins->addAction(AddAction(QStringLiteral("ReloadPluginsAction"), QStringLiteral("Reload"),
                                 QKeySequence(Qt::CTRL | Qt::Key_F5),
                                 &TMainForm::ReloadPluginsActionExecute));
    plugins->addSeparator();
    plugins->addAction(AddAction(QStringLiteral("mnuPluginStore"), QStringLiteral("Plugin Store"), {}, nullptr));
    FMenu->addSeparator();
    FMenu->addAction(AddAction(QStringLiteral("PreferencesAction"), QStringLiteral("&Preferences"),
                               QKeySequence(Qt::Key_F2), &TMainForm::PreferencesActionExecute));
    FMenu->addSeparator();
    // The bootloader entry stays hidden; its action answers its shortcut.
    QAction *bootloader = FMenu->addAction(FEnterBootloader->text());
    bootloader->setVisible(false);
    connect(bootloader, &QAction::triggered, FEnterBootloader, &QAction::trigger);

    QMenu *help = FMenu->addMenu(QStringLiteral("&Help"));
    help->addAction(AddAction(QStringLiteral("ShowHelpAction"), QStringLiteral("Help"), QKeySequence(Qt::Key_F1),
                              &TMainForm::ShowHelpActionExecute));
    help->addAction(
        AddAction(QStringLiteral("mnuHomePage"), QStringLiteral("Home Page"), {}, &TMainForm::mnuHomePageClick));
    help->addAction(AddAction(QStringLiteral("CheckUpdateAction"), QStringLiteral("Check for Updates"),
                              QKeySequence(Qt::Key_F12), nullptr));
    help->addAction(AddAction(QStringLiteral("mMenuAbout"), QStringLiteral("About"), {}, nullptr));

    // The menu tab at the left end of the page tabs.
    FTabMenu = new QToolButton(FPageControl);
    FTabMenu->setObjectName(QStringLiteral("TabMenu"));
    FTabMenu->setText(QStringLiteral("Menu"));
    FTabMenu->setAutoRaise(true);
    FTabMenu->setPopupMode(QToolButton::InstantPopup);
    FTabMenu->setMenu(FMenu);
    FPageControl->setCornerWidget(FTabMenu, Qt::TopLeftCorner);
}

void TMainForm::UpdateThemeMenu()
{
    const TThemeInfo &info = ThemeInfo(::Theme);
    Action(QStringLiteral("mnuThemeDark"))->setChecked(info.DarkMenuChecked);
    Action(QStringLiteral("mnuThemeLight"))->setChecked(info.LightMenuChecked);
}

void TMainForm::ThemeSelect(TThemeTyp NewTheme)
{
    // Stored as Themes/Active: the next start comes up in the same theme.
    ApplyTheme(NewTheme, Config, FThemeCursor);
    UpdateThemeMenu();
    FBasePage->WheelPicture()->SetDarkTheme(NewTheme != TThemeTyp::ttLight);
}

void TMainForm::ShowLogActionExecute()
{
    QAction *item = Action(QStringLiteral("ShowLogAction"));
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
    Action(QStringLiteral("ShowDebugAction"))->toggle();
}

void TMainForm::OpenScriptEditorActionExecute()
{
    Action(QStringLiteral("OpenScriptEditorAction"))->toggle();
}

void TMainForm::mnuTelemetryClick()
{
    Action(QStringLiteral("mnuTelemetry"))->toggle();
}

void TMainForm::ShowHelpActionExecute()
{
    OpenUrl(QUrl::fromLocalFile(AppFolder() + QStringLiteral("help/") + FHelpKeyword + QStringLiteral(".html")));
}

void TMainForm::mnuHomePageClick()
{
    OpenUrl(QUrl(HomePageURL));
}

void TMainForm::donateMeClick()
{
    OpenUrl(QUrl(DonatePageURL));
}

// ---- telemetry -------------------------------------------------------------------------------

void TMainForm::CreateTelemetry()
{
    FTelemetryEngine = new TTelemetryEngine(*this, *Config, std::move(FOptions.TelemetryClock), this);
    // What the embedded Python engine prints; the plugin manager hands it to every engine it
    // creates, so it lives as long as the window.
    FPythonOutput = new TPythonOutputRelay(this);

    FTelemetryPanel = new TTelemetryPanel(*FTelemetryEngine, *this, *Config, this, FOptions.PanelAnimator);
    FTelemetryPanel->cGameSelector()->setMinimumWidth(220);
    FTelemetryPanel->adjustSize();
    // The shortcut (Ctrl+T) works while the panel is hidden only when the window holds it.
    addAction(FTelemetryPanel->TelemetryAction());
    FTelemetryPanel->SetMenuItem(Action(QStringLiteral("mnuTelemetry")));
    // The telemetry test window is not part of this program yet: its button stays disabled.
    FTelemetryPanel->sButton1()->setEnabled(false);
    FTelemetryPanel->sButton1()->setToolTip(QStringLiteral("The telemetry test window is not available"));

    FTmSettings = new QToolButton(this);
    FTmSettings->setObjectName(QStringLiteral("TmSettings"));
    FTmSettings->setText(QStringLiteral("T"));
    FTmSettings->setFixedSize(24, 24);
    FTmSettings->setAutoRaise(true);
    connect(FTmSettings, &QToolButton::clicked, FTelemetryPanel->TelemetryAction(), &QAction::trigger);
    PlaceTelemetryButton();
}

void TMainForm::PlaceTelemetryButton()
{
    if (FTmSettings == nullptr)
        return;
    FTmSettings->move(width() - FTmSettings->width() - 8, 30);
    FTmSettings->raise();
}

void TMainForm::StartPlugins()
{
    const bool enabled = Config->ReadBool(QStringLiteral("Plugins"), QStringLiteral("Enabled"), true);
    FPluginManager = new TPluginManager(this, *Config, *this, enabled, &FPythonOutput->Output());
    QComboBox &selector = *FTelemetryPanel->cGameSelector();
    if (enabled && !FPluginManager->Initialized()) {
        // The plugin manager has logged why; the rest of the program works without plugins. The
        // user sees it in the status line and on the empty game selector.
        const TPythonEngine *engine = FPluginManager->Engine();
        const QString reason = engine != nullptr ? QString::fromStdString(engine->LastError()) : QString();
        selector.setToolTip(QStringLiteral("Unable to initialize Plugin Engine") +
                            (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        SetAppStatus(etError, selector.toolTip());
    }
    FPluginManager->LoadPlugins(selector);
    FPluginManager->RestoreLastGame(selector);
    // Set by code, the switch runs its handler: a stored True starts the engine now.
    FTelemetryPanel->chkEnableTelemetry()->setChecked(
        Config->ReadBool(QStringLiteral("Telemetry"), QStringLiteral("Enabled"), false));
}

void TMainForm::ReloadPluginsActionExecute()
{
    // Before the first show there are no plugins to reload.
    if (FPluginManager == nullptr)
        return;
    FPluginManager->ReloadPlugins(*FTelemetryPanel->cGameSelector());
}

TvDevice &TMainForm::WheelBaseRecord()
{
    return WheelBaseDev;
}

TvDevice &TMainForm::AdapterRecord()
{
    return AdapterDev;
}

void TMainForm::ShowTelemetryTestWindow()
{
    LogMessage(etWarning, QStringLiteral("The telemetry test window is not available"), true);
}

void TMainForm::StartTelemetry()
{
    FTelemetryEngine->Start();
}

void TMainForm::StopTelemetry()
{
    FTelemetryEngine->Stop();
}

void TMainForm::SetTelemetryGameID(int GameID)
{
    FTelemetryEngine->SetGameID(GameID);
}

bool TMainForm::TelemetrySwitchOn() const
{
    return FTelemetryPanel->chkEnableTelemetry()->isChecked();
}

void TMainForm::ClearTelemetrySwitch()
{
    // Runs the switch's handler when it was on: the engine stops and Telemetry/Enabled := False.
    FTelemetryPanel->chkEnableTelemetry()->setChecked(false);
}

void TMainForm::ShowMemTracker()
{
    // No memory usage window exists in this program; the script's call is answered in the log.
    LogMessage(etWarning, QStringLiteral("The memory usage window is not available"), true);
}
