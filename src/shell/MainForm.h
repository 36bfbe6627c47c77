#pragma once
// The program's main window: the place where the parts are created and connected, and the one
// place the program's life runs through: creation (FormCreate's steps in order), first show, first
// activation, power and session events, and the orderly exit (ProgramExit).
//
// It holds no device's logic: each device kind is a module (device/DeviceModule.h) that brings
// its page(s), registered here by kind (one line each); the device link routes reports to the
// registered modules, and the window asks the module of the shown page or of a kind for the rest.
// The telemetry side is TTelemetry, the status bar TStatusBar, the menus and actions TMainMenu.
//
// It is also the application host (status line in the status bar's first panel, the
// message-pumping wait, the tick source), the device link's host (shown page, side panel, status
// lamps) and the modules' host.

#include "core/AppHost.h"
#include "core/Consts.h"
#include "device/DeviceLink.h"
#include "device/DeviceModule.h"
#include "device/DeviceModules.h"
#include "device/Pages.h"
#include "shell/MainMenu.h"
#include "shell/StatusBar.h"
#include "shell/UiStateRules.h"
#include "telemetry/TelemetryClock.h"

#include <QDBusConnection>
#include <QMainWindow>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IHidBackend;
class IUsbDeviceSource;
class ITimer;
class QAction;
class QTabWidget;
class TAccessoryModule;
class TBrixBalloonHint;
class TBrixConfig;
class TDeviceSidePanel;
class THidDeviceController;
class TPowerEvents;
class TSecondaryWindows;
class TSessionEvents;
class TTelemetry;
class TUpdateModule;
class TThemeCursor;
class TUSBCtl;
class TUdpRouter;
class TWheelBaseModule;
class TWindowAnimator;
struct TvDevice;

// What the program takes from its surroundings; tests replace each part.
struct TMainFormOptions
{
    // The HID layer; null: the one the environment names (XQZ_HID_BACKEND).
    std::unique_ptr<IHidBackend> HidBackend;
    // Start the HID controller once the event loop runs (the devices present then arrive).
    bool StartDevices = true;
    // The application folder; empty: the executable's folder if writable, else the data folder.
    QString AppFolder;
    // The wait and the tick count are taken from this host (a virtual clock in tests); null: the
    // default host. The status line is always the main window's.
    IAppHost *ClockHost = nullptr;
    // The bus logind's sleep signal comes from; unset: the system bus.
    std::optional<QDBusConnection> SystemBus;
    // Listen for logind's sleep signal at all.
    bool WatchPower = true;
    // Catch SIGTERM/SIGHUP as the end of the session.
    bool WatchSession = true;
    // The USB device list for the firmware-update-mode check; null: udev.
    IUsbDeviceSource *UsbSource = nullptr;
    // How the orderly exit ends the process: at once (nothing freed), or through the normal
    // termination of the application (Special/Debug on; also the end of a session).
    std::function<void(int ExitCode)> ExitNow;
    std::function<void()> Terminate;

    // Telemetry: the engine's millisecond clock (null: the real clock thread) and the animator of
    // the telemetry panel's slides (null: the program's default animator).
    std::unique_ptr<ITelemetryClock> TelemetryClock;
    TWindowAnimator *PanelAnimator = nullptr;
};

class TMainForm : public QMainWindow, public IAppHost, public IDeviceLinkHost, public IDeviceModuleHost
{
    Q_OBJECT

    // What plugin scripts see of the main window as plugins.MainForm, besides the widget's own
    // properties: its caption and the state that the device link and the wheel-base pages share.
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(bool ReadingData READ ReadingData)
    Q_PROPERTY(bool WheelBaseConnecting READ WheelBaseConnecting)
    Q_PROPERTY(bool FormActivated READ FormActivated)
    Q_PROPERTY(int AckCount READ AckCountValue)

public:
    explicit TMainForm(TMainFormOptions Options = {}, QWidget *Parent = nullptr);
    ~TMainForm() override;

    // ---- application host
    // "[hh:nn:ss] Msg" in the status line, and Msg logged (posted). Silent while closing.
    void SetAppStatus(TEventType Level, const QString &Msg) override;
    // Waits Ms milliseconds processing messages; returns at once while closing.
    void Delay(qint64 Ms) override;
    qint64 TickCount64() override;

    // ---- life cycle
    void FormShow();
    void FormActivate();
    // Reads the start-up settings into the globals, the modules and the controls.
    void LoadConfigs();
    // The one orderly exit (window close, File Exit, the updater's close request). Entered while a
    // report is being handled (from a message processed inside a handler's wait), it finishes as
    // soon as that handler has returned.
    void ProgramExit();
    void ConfigReloaded(TBrixConfig *Sender);
    void USBArrival();
    void CheckDFUDevices();

    // ---- power and session
    void WMPOWERBROADCAST(int Code);
    void OnSuspend();
    void OnResume();
    // Always 1: the program never holds up the end of a session.
    int WMQUERYENDSESSION();
    void WMENDSESSION();

    // ---- device link commands
    void EnterBootloaderExecute();
    // The queue step of the accessories' reply handlers (TDeviceLink::SendQueue).
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode);

    // ---- state shared with other parts of the program
    bool ReadingData() const { return FLink != nullptr && FLink->ReadingData() > 0; }
    bool WheelBaseConnecting() const { return FLink != nullptr && FLink->WheelBaseConnecting(); }
    bool FormActivated() const override { return FFormActivated; }
    bool Startup() const { return FStartup; }
    // Start-up settings (LoadConfigs).
    int ShifterVersion = 2;
    int GraphSamplingRate = 30;
    int UDPPort = 0;
    // Last stored visibility: log window, Debug page, Scripting page.
    struct TSavedWindowStates
    {
        bool LogWindow = true;
        bool DebugWindow = false;
        bool ScriptingWindow = false;
    } SavedWindowStates;
    // Stores the active profile (Profiles/ActiveProfile) on the orderly exit.
    virtual void SaveActiveProfile();

    // ---- the parts
    TDeviceModules &Modules() { return FModules; }
    TWheelBaseModule *WheelBase() const { return FWheelBase; }
    // The module of an accessory kind (shifter, handbrake, pedals, adapter); null for others.
    TAccessoryModule *Accessory(TDeviceType Kind) const;
    TTelemetry *Telemetry() const { return FTelemetry; }
    TStatusBar *StatusBar() const { return FStatusBar.get(); }
    TMainMenu *Menu() const { return FMenu; }
    TSecondaryWindows *Windows() const { return FWindows; }
    // The self-updater and the plugin store.
    TUpdateModule *Updates() const { return FUpdates; }
    TDeviceSidePanel *DeviceSidePanel() const { return FSidePanel; }
    THidDeviceController *HIDCtl() const { return FHIDCtl; }
    TDeviceLink *DeviceLink() const { return FLink; }
    TThemeCursor *ThemeCursor() const { return FThemeCursor; }
    TUSBCtl *USBCtl() const { return FUSBCtl; }
    TPowerEvents *PowerEvents() const { return FPower; }
    // The main window's balloon: group explanations and slider values.
    TBrixBalloonHint *BalloonHint() const { return FBalloonHint; }
    QString StatusPanelText(int Index) const { return FStatusBar->PanelText(Index); }

    // ---- status bar and device side panel
    // A double click on a status-bar panel: the device count slides the side panel in or out.
    void StatusBarDblClick(int Panel);
    // The action "Show/Hide Devices" (and its menu entry): at most once per 3000 ms.
    void ShowDevicesActionExecute();
    void mnuShowDevsClick() { ShowDevicesActionExecute(); }
    // Runs every entry's slider, 500 ms apart. False when the panel was rebuilt meanwhile or the
    // program is closing.
    bool RunDeviceSliders();
    // A click on a side-panel entry's group box, picture or name: only the name acts, through the
    // module of the device's kind.
    void DevPanelClick(QWidget *Sender);

    // ---- UI-state timer
    // One tick of the once-a-second timer; nothing while suspended.
    void AppCtlTimer();

    // ---- menu and actions
    // The action of a menu entry or shortcut by its object name ("ShowLogAction"...).
    QAction *Action(const QString &Name) const { return FMenu->Action(Name); }
    void ThemeSelect(TThemeTyp Theme);
    void ShowLogActionExecute();
    void ShowDebugActionExecute();
    void OpenScriptEditorActionExecute();
    void mnuTelemetryClick();
    // The Preferences dialog, modally.
    void PreferencesActionExecute();

    // ---- pages
    QTabWidget *PageControl() const { return FPageControl; }
    QWidget *Page(TPageNumber Number) const;
    QWidget *TabScripting() const { return FTabScripting; }
    void ShowPage(TPageNumber Number) override;
    // Shows or hides a page's tab (the Debug and Scripting pages come and go).
    void SetPageShown(QWidget *Page, bool Shown);

    // ---- the device link's and the modules' host
    int ShownPage() const override;
    void UpdateDevices() override;
    void ShowDeviceState(TDeviceType Kind, bool Connected) override;
    void ReadingDataCleared() override;
    void SetDetailText(const QString &Text) override;
    TDeviceLink &Link() override { return *FLink; }

protected:
    bool event(QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void FormCreate();
    // The device modules, each registered by kind, and their pages in page-number order.
    void CreateModules();
    // Keeps Module and registers it for its kind.
    template <class TModule> TModule *Register(std::unique_ptr<TModule> Module);
    // What the menu entries run.
    void ConnectMenu();
    void PageChanged(int Index);
    // The rest of ProgramExit once no report is being handled.
    void FinishExit();
    // The UI-state snapshot of the window's own parts, and its result applied.
    TUiState CollectUiState() const;
    void ApplyUiState(const TUiStateResult &Result);
    int AckCountValue() const;

    TMainFormOptions FOptions;
    THidDeviceController *FHIDCtl = nullptr;
    TDeviceLink *FLink = nullptr;
    TThemeCursor *FThemeCursor = nullptr;
    TUSBCtl *FUSBCtl = nullptr;
    std::unique_ptr<IUsbDeviceSource> FOwnUsbSource;
    TPowerEvents *FPower = nullptr;
    TSessionEvents *FSession = nullptr;
    TUdpRouter *FUdpRouter = nullptr;

    QTabWidget *FPageControl = nullptr;
    std::array<QWidget *, pgAdapter + 1> FPages{};
    QWidget *FTabScripting = nullptr;
    std::unique_ptr<TStatusBar> FStatusBar;
    TMainMenu *FMenu = nullptr;
    TDeviceSidePanel *FSidePanel = nullptr;
    std::unique_ptr<ITimer> FAppCtl;
    TBrixBalloonHint *FBalloonHint = nullptr;

    TDeviceModules FModules;
    // The modules the window made, in the order they were made.
    std::vector<std::unique_ptr<IDeviceModule>> FOwnModules;
    TWheelBaseModule *FWheelBase = nullptr;
    TTelemetry *FTelemetry = nullptr;
    TSecondaryWindows *FWindows = nullptr;
    TUpdateModule *FUpdates = nullptr;

    bool FStartup = false;
    bool FFormActivated = false;
    bool FShown = false;
    bool FExiting = false;
    bool FExitPending = false;
};
