#pragma once
// The program's main window: the host of every page, the owner of the program's global objects,
// and the one place its life runs through: creation (FormCreate's steps in order), first show,
// first activation, power and session events, and the orderly exit (ProgramExit).
//
// It is also the application host (status line in the status bar's first panel, the
// message-pumping wait, the tick source) and the device link's host: the link hands it arriving
// devices' announcements, reports and monitor states, which it passes on to the pages.

#include "core/AppHost.h"
#include "device/DeviceLink.h"
#include "device/Pages.h"
#include "shell/StatusPanel.h"
#include "shell/UiStateRules.h"
#include "telemetry/PluginHost.h"
#include "telemetry/TelemetryClock.h"
#include "telemetry/TelemetryEngine.h"
#include "wheelbase/WheelBaseReplyHost.h"

#include "core/Consts.h"

#include <QDBusConnection>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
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
class QMenu;
class QPainter;
class QToolButton;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TBasePage;
class TBrixBalloonHint;
class TBrixConfig;
class TBrixGroupBox;
class TFormSettings;
class TFrameDebug;
class THardwarePage;
class TWheelBaseDispatcher;
class TWheelBasePageView;
class TWheelBaseProfiles;
class TWheelBaseSave;
class TDeviceSidePanel;
class TPowerEvents;
class TSessionEvents;
class THidDeviceController;
class TThemeCursor;
class TUSBCtl;
class TUdpRouter;
struct TvDevice;
class TPluginManager;
class TPythonOutputRelay;
class TTelemetryPanel;
class TWindowAnimator;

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

class TMainForm : public QMainWindow,
                  public IAppHost,
                  public IDeviceLinkHost,
                  public ITelemetryHost,
                  public IPluginHost,
                  public IWheelBaseReplyHost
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
    static constexpr int StatusPanelCount = 14;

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
    // Reads the start-up settings into the globals and controls.
    void LoadConfigs();
    // The one orderly exit (window close, File Exit, the updater's close request). Entered while a
    // report is being handled (from a message processed inside a handler's wait), it finishes as
    // soon as that handler has returned.
    void ProgramExit();
    void ConfigReloaded(TBrixConfig *Sender);
    void USBArrival();
    void CheckDFUDevices();
    void InitStatusPanelIndexes();

    // ---- power and session
    void WMPOWERBROADCAST(int Code);
    void OnSuspend();
    void OnResume();
    // Always 1: the program never holds up the end of a session.
    int WMQUERYENDSESSION();
    void WMENDSESSION();

    // ---- device link commands
    void btnReconnectWheelBaseClick();
    void EnterBootloaderExecute();
    // The queue step of the accessories' reply handlers (TDeviceLink::SendQueue).
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode);

    // ---- state shared with other parts of the program
    bool ReadingData() const { return FLink != nullptr && FLink->ReadingData() > 0; }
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

    // Cleared for a while after a save went to the wheel base (the Base page's save delay).
    bool SaveDelayElapsed() const;

    // ---- status bar and device side panel
    // What an owner-drawn panel shows now (Image -1 for the other panels).
    TStatusPanelDrawing StatusPanelDrawing(int Panel) const;
    // Draws one owner-drawn panel; nothing while closing or suspended.
    void StatusBarDrawPanel(int Panel, QPainter &Painter, const QRect &Rect);
    // A double click on a status-bar panel: the device count slides the side panel in or out.
    void StatusBarDblClick(int Panel);
    // The action "Show/Hide Devices" (and its menu entry): at most once per 3000 ms.
    void ShowDevicesActionExecute();
    void mnuShowDevsClick() { ShowDevicesActionExecute(); }
    // Runs every entry's slider, 500 ms apart. False when the panel was rebuilt meanwhile or the
    // program is closing.
    bool RunDeviceSliders();
    // A click on a side-panel entry's group box, picture or name.
    void DevPanelClick(QWidget *Sender);
    TDeviceSidePanel *DeviceSidePanel() const { return FSidePanel; }

    // ---- UI-state timer
    // One tick of the once-a-second timer; nothing while suspended.
    void AppCtlTimer();
    // The snapshot the rules work on.
    TUiState CollectUiState() const;
    void ApplyUiState(const TUiState &State, const TUiStateResult &Result);
    // The version panel := "-.-.-.-", then Text when it is not empty.
    void ShowFirmwareVersion(const QString &Text);

    // ---- page show handlers (run when a page becomes the shown one)
    void TabBaseShow();
    void TabHardwareShow();
    void TabShifterShow();
    void TabDebugShow();
    void TabHandbrakeShow();
    void TabPedalShow();
    void TabAdapterShow();
    void TabScriptingShow();

    // ---- menu and actions
    QMenu *MainMenu() const { return FMenu; }
    QToolButton *TabMenu() const { return FTabMenu; }
    // The action of a menu entry or shortcut by its object name ("ShowLogAction"...).
    QAction *Action(const QString &Name) const;
    void ThemeSelect(TThemeTyp Theme);
    void ShowLogActionExecute();
    void ShowDebugActionExecute();
    void OpenScriptEditorActionExecute();
    void mnuTelemetryClick();
    void ShowHelpActionExecute();
    void mnuHomePageClick();
    void donateMeClick();
    static const QString HomePageURL;
    static const QString DonatePageURL;

    // ---- pages and controls
    QTabWidget *PageControl() const { return FPageControl; }
    QWidget *Page(TPageNumber Number) const;
    QWidget *TabScripting() const { return FTabScripting; }
    void ShowPage(TPageNumber Number);
    // Shows or hides a page's tab (the Debug and Scripting pages come and go).
    void SetPageShown(QWidget *Page, bool Shown);
    QString StatusPanelText(int Index) const;
    THidDeviceController *HIDCtl() const { return FHIDCtl; }
    TDeviceLink *DeviceLink() const { return FLink; }
    TThemeCursor *ThemeCursor() const { return FThemeCursor; }
    QComboBox *ProfileCombo() const { return FProfiles; }
    QComboBox *PedalSelector() const { return FPedalSelector; }
    QComboBox *HandbrakeSelector() const { return FHandbrakeSelector; }
    QComboBox *ShifterSelector() const { return FShifterSelector; }
    QComboBox *AdapterSelector() const { return FAdapterSelector; }
    QPushButton *ReconnectButton() const { return FReconnectButton; }
    QAction *ExitAction() const { return FExitAction; }
    QAction *EnterBootloaderAction() const { return FEnterBootloader; }
    TUSBCtl *USBCtl() const { return FUSBCtl; }
    TPowerEvents *PowerEvents() const { return FPower; }

    // ---- wheel base
    TBasePage *BasePage() const { return FBasePage; }
    THardwarePage *HardwarePage() const { return FHardwarePage; }
    TWheelBasePageView *WheelBaseView() const { return FWbView.get(); }
    TWheelBaseProfiles *WheelBaseProfiles() const { return FWbProfiles.get(); }
    TWheelBaseSave *WheelBaseSave() const { return FWbSave.get(); }
    TWheelBaseDispatcher *WheelBaseDispatcher() const { return FWbDispatcher.get(); }
    TBrixBalloonHint *BalloonHint() const { return FBalloonHint; }
    // The Debug page's diagnostics frame and the Preferences dialog, both created once at start.
    TFrameDebug *FrameDebug() const { return FFrameDebug; }
    TFormSettings *FormSettings() const { return FFormSettings; }
    // The Preferences action: the dialog, modally.
    void PreferencesActionExecute();
    // Shows the balloon hint with Text for 3500 ms when At (the mouse position in Box's client
    // coordinates) lies within the 16 x 16 pixels of the box's caption glyph, bounds included; it
    // points at At plus the offsets. False when At lies outside.
    bool ShowGroupBalloon(TBrixGroupBox *Box, const QString &Text, int Across, int Down, const QPoint &At);
    // The joystick ranges, then the motor settings (the Hardware page's "Apply").
    void ApplyHardwareConfig();

    // ---- the wheel base's reply host
    bool WheelBaseConnecting() const override { return FLink != nullptr && FLink->WheelBaseConnecting(); }
    void SetWheelBaseConnecting(bool Value) override;
    bool AnimateChecked() const override;
    void RotateWheelPicture(int Angle) override;
    bool AxisEnabled(TWbAxis Axis) const override;
    void SetAxisEnabled(TWbAxis Axis, bool Value) override;
    void SetHardwareSaveEnabled(bool Enabled) override;
    void ShowGeneralConfig(const TGeneralConfig &Config) override;
    bool DiagnosticsExist() const override;
    void SetDiagnosticText(TWbDiagLabel Label, const QString &Text) override;
    void SetBiquadText(int Filter, TWbBiquadColumn Column, const QString &Text) override;

    // ---- the device link's host
    int ShownPage() const override;
    bool FormActivated() const override { return FFormActivated; }
    bool GeneralConfigPending() const override;
    void HandleWheelBaseReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                               std::uint16_t Size, bool IsReply) override;
    void HandleShifterReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                             std::uint16_t Size) override;
    void HandleHandbrakeReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                               std::uint16_t Size) override;
    void HandlePedalReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                           std::uint16_t Size) override;
    void HandleAdapterReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                             std::uint16_t Size) override;
    void SelectShifter(bool FirstWhenNone) override;
    void SelectPedal(bool FirstWhenNone) override;
    void SelectHandbrake(bool FirstWhenNone) override;
    void SelectAdapter(bool FirstWhenNone) override;
    void SelectActiveProfile() override;
    // Stores the active profile (Profiles/ActiveProfile) on the orderly exit; the profile list
    // fills it in.
    virtual void SaveActiveProfile();
    void RequestWheelFirmwareVersion() override;
    void UpdateDevices() override;
    bool CalibrationRunning(TDeviceType Kind) override;
    void FinishCalibration(TDeviceType Kind) override;
    void ShowDeviceState(TDeviceType Kind, bool Connected) override;
    void EnableShifterControls(bool Connected, bool Calibrating) override;
    void EnableHandbrakeControls(bool Connected) override;
    void EnablePedalControls(bool Connected) override;
    void UpdateFilterLimits() override;
    void ReadingDataCleared() override;

    // ---- telemetry: the engine, its panel and the plugins
    TTelemetryEngine *TelemetryEngine() const { return FTelemetryEngine; }
    TTelemetryPanel *TelemetryPanel() const { return FTelemetryPanel; }
    // Everything the embedded Python engine prints, for the script editor's output pane.
    TPythonOutputRelay *PythonOutputRelay() const { return FPythonOutput; }
    // The "Reload" command (Plugins, Reload; Ctrl+F5): scans the plugins folder again.
    void ReloadPluginsActionExecute();
    // The telemetry engine's host.
    TvDevice &WheelBaseRecord() override;
    TvDevice &AdapterRecord() override;
    TPluginManager *PluginManager() override { return FPluginManager; }
    void ShowTelemetryTestWindow() override;
    // The plugin manager's host.
    void StartTelemetry() override;
    void StopTelemetry() override;
    void SetTelemetryGameID(int GameID) override;
    bool TelemetrySwitchOn() const override;
    void ClearTelemetrySwitch() override;
    void ShowMemTracker() override;
    QObject *ScriptMainForm() override { return this; }

protected:
    bool event(QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void FormCreate();
    void CreatePages();
    void CreateStatusBar();
    void CreateActions();
    void CreateFrames();
    void CreateWheelBaseObjects();
    void CreateMenu();
    void PageChanged(int Index);
    void UpdateThemeMenu();
    void RepaintDeviceCounts();
    QAction *AddAction(const QString &Name, const QString &Caption, const QKeySequence &Shortcut,
                       void (TMainForm::*Handler)());
    // The rest of ProgramExit once no report is being handled.
    void FinishExit();
    QPushButton *CalibrateButton(TDeviceType Kind) const;
    void EnableNamed(const QStringList &Names, bool Enabled);
    // The dispatcher counts the handled replies of a connection.
    int AckCountValue() const;

    // ---- telemetry
    // The engine, its panel, the floating "T" button and the Python output (creation).
    void CreateTelemetry();
    // The plugin manager, the plugins in the game selector, the last game and the switch (first
    // show).
    void StartPlugins();
    // The floating "T" button keeps to the top right corner.
    void PlaceTelemetryButton();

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
    std::array<TStatusPanel *, StatusPanelCount> FPanels{};
    // What each owner-drawn panel showed when it was last drawn.
    std::array<std::optional<TStatusPanelDrawing>, StatusPanelCount> FDrawnPanels{};
    TDeviceSidePanel *FSidePanel = nullptr;
    std::unique_ptr<ITimer> FAppCtl;
    QMenu *FMenu = nullptr;
    QToolButton *FTabMenu = nullptr;
    QComboBox *FProfiles = nullptr;
    QComboBox *FPedalSelector = nullptr;
    QComboBox *FHandbrakeSelector = nullptr;
    QComboBox *FShifterSelector = nullptr;
    QComboBox *FAdapterSelector = nullptr;
    QPushButton *FReconnectButton = nullptr;
    TBasePage *FBasePage = nullptr;
    THardwarePage *FHardwarePage = nullptr;
    std::unique_ptr<TWheelBasePageView> FWbView;
    std::unique_ptr<TWheelBaseProfiles> FWbProfiles;
    std::unique_ptr<TWheelBaseSave> FWbSave;
    std::unique_ptr<TWheelBaseDispatcher> FWbDispatcher;
    TBrixBalloonHint *FBalloonHint = nullptr;
    TFrameDebug *FFrameDebug = nullptr;
    TFormSettings *FFormSettings = nullptr;
    // What the Preferences dialog takes from the main window.
    std::unique_ptr<class TSettingsHost> FSettingsHost;
    QAction *FExitAction = nullptr;
    QAction *FEnterBootloader = nullptr;
    QString FHelpKeyword;

    bool FStartup = false;
    bool FFormActivated = false;
    bool FShown = false;
    bool FExiting = false;
    bool FExitPending = false;

    // ---- telemetry
    TTelemetryEngine *FTelemetryEngine = nullptr;
    TTelemetryPanel *FTelemetryPanel = nullptr;
    TPluginManager *FPluginManager = nullptr;
    TPythonOutputRelay *FPythonOutput = nullptr;
    QToolButton *FTmSettings = nullptr;
};
