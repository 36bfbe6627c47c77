#include "shell/MainForm.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/ExceptionLogger.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "core/Unpack.h"
#include "core/Version.h"
#include "device/Device.h"
#include "device/DeviceManager.h"
#include "device/HidBackend.h"
#include "device/HidDevice.h"
#include "device/HidDeviceController.h"
#include "device/RateLimiter.h"
#include "device/Send.h"
#include "device/Sampler.h"
#include "device/USBCtl.h"
#include "device/UsbDeviceSource.h"
#include "shell/LogWindow.h"
#include "shell/PowerEvents.h"
#include "shell/SessionEvents.h"
#include "telemetry/PluginManager.h"
#include "telemetry/UdpRouter.h"
#include "ui/ThemeCursor.h"
#include "wheelbase/WheelBaseCommands.h"
#include "ui/Themes.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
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
    SetAppHost(this);

    FormCreate();

    if (FOptions.WatchPower) {
        FPower = new TPowerEvents(FOptions.SystemBus ? *FOptions.SystemBus : QDBusConnection::systemBus(), this);
        connect(FPower, &TPowerEvents::PowerBroadcast, this, &TMainForm::WMPOWERBROADCAST);
        FPower->Start();
    }
    if (FOptions.WatchSession) {
        FSession = new TSessionEvents(this);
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
        auto *page = new QWidget(FPageControl);
        page->setObjectName(QString::fromLatin1(info.Name));
        FPages[info.Number] = page;
        FPageControl->addTab(page, QString::fromLatin1(info.Caption));
    }
    FTabScripting = new QWidget(FPageControl);
    FTabScripting->setObjectName(QStringLiteral("TabScripting"));
    FTabScripting->setProperty("Tag", 0);
    FPageControl->addTab(FTabScripting, QStringLiteral("Scripting"));

    // The Base page: the profile list and the program's information text.
    {
        auto *grid = new QGridLayout(FPages[pgBase]);
        FProfiles = new QComboBox(FPages[pgBase]);
        FProfiles->setObjectName(QStringLiteral("cProfiles"));
        auto *info = new QLabel(FPages[pgBase]);
        info->setObjectName(QStringLiteral("BaseInfoText"));
        info->setAlignment(Qt::AlignCenter);
        grid->addWidget(FProfiles, 0, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(info, 1, 0);
        grid->setRowStretch(1, 1);
    }
    // The Hardware page: the Reconnect button.
    {
        auto *grid = new QGridLayout(FPages[pgHardware]);
        FReconnectButton = new QPushButton(QStringLiteral("Reconnect"), FPages[pgHardware]);
        FReconnectButton->setObjectName(QStringLiteral("btnReconnectWheelBase"));
        connect(FReconnectButton, &QPushButton::clicked, this, &TMainForm::btnReconnectWheelBaseClick);
        grid->addWidget(FReconnectButton, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    }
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
        auto *panel = new QLabel(QString::fromLatin1(PanelInfos[i].Text), bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        if (i == 0) {
            panel->setMinimumWidth(PanelInfos[i].Width);
            bar->addWidget(panel, 1);
        } else {
            panel->setMinimumWidth(PanelInfos[i].Width);
            bar->addPermanentWidget(panel);
        }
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
    // 4. Theme cursors: a cursor that cannot be read leaves its theme with the arrow.
    FThemeCursor = new TThemeCursor(this);
    if (!FThemeCursor->LoadCursors())
        LogMessage(etWarning, QStringLiteral("Theme cursors could not be loaded; the arrow stands in"));
    // 5. Help.
    FHelpFile = QStringLiteral("help/XQZConfig.chm");
    FHelpKeyword = QStringLiteral("intro");
    // 6. Device registry.
    DeviceManager = new TDeviceManager(this);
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
    AckCount = 0;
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
    ShowLogWindow(this, FStartup);
}

void TMainForm::CreateFrames()
{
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

void TMainForm::LoadConfigs()
{
    TBrixConfig &config = *Config;
    PythonVersion =
        config.ReadString(QStringLiteral("Python"), QStringLiteral("Version"), QStringLiteral("3.8")).toStdString();
    PythonDllFileName =
        config.ReadString(QStringLiteral("Python"), QStringLiteral("DLLFileName"), QStringLiteral("python38.dll"))
            .toStdString();
    AnimatedWheel = config.ReadBool(QStringLiteral("General"), QStringLiteral("AnimatedWheel"), false);
    DebugLogToFile = config.ReadBool(QStringLiteral("Debug"), QStringLiteral("LogToFile"), false);
    WheelMaxAngle = config.ReadInteger(QStringLiteral("Base"), QStringLiteral("WheelMaxAngle"), 1080);
    ShifterVersion = config.ReadInteger(QStringLiteral("Shifter"), QStringLiteral("Version"), 2);
    CaptureRecvPkts = config.ReadBool(QStringLiteral("Packets"), QStringLiteral("CaptureRecvPkts"), false);
    QueueDelayMs = ClampInt(config.ReadInteger(QStringLiteral("Packets"), QStringLiteral("QueueDelayMs"), 500), 200, 2000);
    GraphSamplingRate =
        ClampInt(config.ReadInteger(QStringLiteral("Packets"), QStringLiteral("GraphSamplingRate"), 30), 1, 1000);
    PluginStoreURL = config.ReadString(QStringLiteral("Plugins"), QStringLiteral("Store"), DefaultPluginStoreURL);
    Theme = StoredTheme(config);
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
    FPageControl->setTabVisible(FPageControl->indexOf(FPages[pgDebug]),
                                Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("DebugWindow"), false));
    FPageControl->setTabVisible(FPageControl->indexOf(FTabScripting),
                                Config->ReadBool(QStringLiteral("WindowState"), QStringLiteral("ScriptingWindow"), false));
    // 4. The theme.
    ApplyTheme(Theme, Config, FThemeCursor);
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

void TMainForm::HandleWheelBaseReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t, bool)
{
    // The wheel-base dispatcher and its pages take reports from here.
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
void TMainForm::SelectActiveProfile() {}
void TMainForm::SaveActiveProfile() {}
void TMainForm::RequestWheelFirmwareVersion()
{
    ::RequestWheelFirmwareVersion();
}
void TMainForm::UpdateDevices() {}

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
    // The filter sliders and the force-feedback frequency come with the Base page's controls.
}
