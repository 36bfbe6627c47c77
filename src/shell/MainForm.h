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

#include <QDBusConnection>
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
class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TBrixConfig;
class TPowerEvents;
class TSessionEvents;
class THidDeviceController;
class TThemeCursor;
class TUSBCtl;
class TUdpRouter;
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
};

class TMainForm : public QMainWindow, public IAppHost, public IDeviceLinkHost
{
    Q_OBJECT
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
    bool WheelBaseConnecting() const { return FLink != nullptr && FLink->WheelBaseConnecting(); }
    int AckCount = 0;
    int FPrevWheelPos = 0;
    // Start-up settings (LoadConfigs).
    bool AnimatedWheel = false;
    bool DebugLogToFile = false;
    int WheelMaxAngle = 1080;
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

    // ---- pages and controls
    QTabWidget *PageControl() const { return FPageControl; }
    QWidget *Page(TPageNumber Number) const;
    QWidget *TabScripting() const { return FTabScripting; }
    void ShowPage(TPageNumber Number);
    QString StatusPanelText(int Index) const;
    THidDeviceController *HIDCtl() const { return FHIDCtl; }
    TDeviceLink *DeviceLink() const { return FLink; }
    TThemeCursor *ThemeCursor() const { return FThemeCursor; }
    QComboBox *PedalSelector() const { return FPedalSelector; }
    QComboBox *HandbrakeSelector() const { return FHandbrakeSelector; }
    QComboBox *ShifterSelector() const { return FShifterSelector; }
    QComboBox *AdapterSelector() const { return FAdapterSelector; }
    QPushButton *ReconnectButton() const { return FReconnectButton; }
    QAction *ExitAction() const { return FExitAction; }
    QAction *EnterBootloaderAction() const { return FEnterBootloader; }
    TUSBCtl *USBCtl() const { return FUSBCtl; }
    TPowerEvents *PowerEvents() const { return FPower; }

    // ---- the device link's host
    int ShownPage() const override;
    bool FormActivated() const override { return FFormActivated; }
    bool GeneralConfigPending() const override { return false; }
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
    // The rest of ProgramExit once no report is being handled.
    void FinishExit();
    QPushButton *CalibrateButton(TDeviceType Kind) const;
    void EnableNamed(const QStringList &Names, bool Enabled);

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
    std::array<QLabel *, StatusPanelCount> FPanels{};
    QComboBox *FProfiles = nullptr;
    QComboBox *FPedalSelector = nullptr;
    QComboBox *FHandbrakeSelector = nullptr;
    QComboBox *FShifterSelector = nullptr;
    QComboBox *FAdapterSelector = nullptr;
    QPushButton *FReconnectButton = nullptr;
    QAction *FExitAction = nullptr;
    QAction *FEnterBootloader = nullptr;
    QString FHelpFile;
    QString FHelpKeyword;

    bool FStartup = false;
    bool FFormActivated = false;
    bool FShown = false;
    bool FExiting = false;
    bool FExitPending = false;
};
