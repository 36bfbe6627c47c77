#pragma once
// The device link between the HID controller and the pages: recognises arriving devices, binds
// them to their records (device/Device.h), registers and announces them, unbinds departing ones,
// routes every input report to the handler of its kind and page, and keeps the device monitor.
//
// The pages live above this layer, each kind's in its device module (device/DeviceModule.h): the
// link routes to the module registered for the kind (TDeviceModules) and reaches the main window
// (shown page, side panel, status bar) through IDeviceLinkHost. Tests use recording fakes of both.
//
// Re-entrancy. Handlers wait for things while pumping messages (the pacing of arrival toasts, the
// queue step, the handlers' own waits), so further reports, arrivals, removals, timer ticks, a
// suspend or the exit can run inside them. Every wait is followed by a look at the state it
// depends on, and the records never keep a device object that the controller may free.

#include "device/DeviceTypes.h"
#include "device/HidBackend.h"
#include "device/Pages.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class IDeviceModule;
class ITimer;
class QComboBox;
class TDeviceModules;
class TDeviceManager;
class THidDevice;
class THidDeviceController;
struct TvDevice;

class IDeviceLinkHost
{
public:
    virtual ~IDeviceLinkHost() = default;

    // The number of the page on screen (TPageNumber), pgNone when none of ours.
    virtual int ShownPage() const = 0;
    // The main window was activated once: the device side panel follows arrivals and removals.
    virtual bool FormActivated() const = 0;
    // Rebuilds the device side panel from the registry.
    virtual void UpdateDevices() = 0;
    // The device monitor: the kind's status-bar state ("Connected"/"Disconnected").
    virtual void ShowDeviceState(TDeviceType Kind, bool Connected) = 0;
    // The last report handler running has returned (ReadingData is back to 0).
    virtual void ReadingDataCleared() = 0;
};

class TDeviceLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int NotifyTimeoutMs = 5000;
    static constexpr int DeviceMonitorIntervalMs = 200;
    // Step of the wait for the toast pacing.
    static constexpr int ToastWaitStepMs = 20;
    // Waits of the queue step when nothing is queued.
    static constexpr int AckDelayMs = 150;

    // Handles Controller's events from now on. Registry, Modules and Host must outlive the link;
    // the modules are looked up at every event, so a module registered later is served.
    TDeviceLink(THidDeviceController &Controller, TDeviceManager &Registry, const TDeviceModules &Modules,
                IDeviceLinkHost &Host, QObject *Parent = nullptr);
    ~TDeviceLink() override;

    // The controller's events.
    void HIDCtlArrival(THidDevice *Device);
    void HIDCtlDeviceUnplug(THidDevice *Device);
    bool HIDCtlEnumerate(THidDevice *Device, int Index);
    void HIDCtlDeviceCreateError(const THidDeviceInfo &Info, bool &Handled, bool &RetryCreate);
    void HIDCtlDeviceData(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                          std::uint16_t Size);

    // Binds, announces and registers an arriving shifter, pedal, handbrake or adapter board.
    void AddAccessory(TDeviceType Kind, THidDevice *Device);
    // Moves the wheel base's display name to the end of a shifter or pedal selector.
    void ReaddWheelBaseToSelector(QComboBox *Selector);

    // The power events: the wheel base is checked in and forgotten, the device monitor stops;
    // on resume departures seen meanwhile are handled, the controller looks again, the wheel base
    // is opened again and the monitor restarts.
    void Suspend();
    // The main window shows another page: reports that went nowhere may be wanted now.
    void ShownPageChanged();
    void Resume();

    // The Reconnect button: the wheel base is checked in and the first one found opened again; the
    // pages the wheel base served are served by the one opened again.
    void Reconnect();

    // The queue step after an accessory's reply r was handled (device code c for the
    // acknowledgement): after QueueDelayMs the queued request awaiting r is sent (wherever it
    // stands in the queue), or, when none awaits r, r is acknowledged; with nothing queued r is
    // acknowledged after 150 ms.
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode);
    // The hidden bootloader command (Ctrl+F2) for the device of the page shown (its number): asks
    // first (BootloaderQuestion), and sends nothing unless the user says OK. On a page without a
    // device of its own (Hardware, Debug, Scripting) nothing happens.
    void EnterBootloader(int Page);
    // "Restart <device> into firmware-update mode? ..."
    static QString BootloaderQuestion(const QString &DeviceName);
    // Tells the device to restart into its firmware-update mode.
    void SendEnterBootloader(THidDevice *Device, std::uint8_t TargetCode);

    // The device monitor (every 200 ms once started).
    void StartDeviceMonitor();
    void StopDeviceMonitor();
    bool DeviceMonitorRunning() const;
    void DevMonTimer();

    // Depth of report handling: handlers run inside each other's waits.
    int ReadingData() const { return FReadingData; }
    // Set by a wheel base's arrival, cleared by the wheel-base dispatcher after its first replies.
    bool WheelBaseConnecting() const { return FWheelBaseConnecting; }
    void SetWheelBaseConnecting(bool Value) { FWheelBaseConnecting = Value; }

    THidDeviceController &Controller() const { return FController; }

private:
    // What is left of a departed device: its identifiers and name, and its address to compare
    // with, never to follow (the object may be freed).
    struct TDeparted
    {
        const THidDevice *Identity = nullptr;
        THidDeviceInfo Info;
    };

    void ArrivalOfWheelBase(THidDevice *Device);
    void HandleDeparture(const TDeparted &Departed);
    void RemoveWheelBase(const TDeparted &Departed);
    void RemoveAccessory(const TDeparted &Departed, TvDevice &Record);
    // True when a handler took the report.
    bool Route(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data, std::uint16_t Size);
    // The accessory branch of the routing: Kind's module takes the report while Page is shown and
    // the device bound in Kind's record has the report's product identifier. True when it took it.
    bool RouteToPage(TDeviceType Kind, TPageNumber Page, THidDevice *Device, std::uint8_t ReportID,
                     const std::uint8_t *Data, std::uint16_t Size);
    IDeviceModule *Module(TDeviceType Kind) const;
    // Kind's module binds its device with the first one listed when its page is shown.
    void SelectIfShown(TDeviceType Kind, TPageNumber Page);
    void EnableControls(TDeviceType Kind, bool Connected);

    // Opens the arriving device into the record (empty when it cannot be opened).
    void CheckOutInto(TvDevice &Record, THidDevice *Device);
    // Empties the record; the device is checked in unless another record still uses it (the
    // wheel base chosen on the Shifter or Pedal page).
    void Release(TvDevice &Record);
    // Empties every record holding the device and checks it in.
    void ReleaseEverywhere(THidDevice *Device);
    bool HeldByAnyRecord(const THidDevice *Device) const;
    // Waits, pumping messages, while the arrival toasts' cool-down runs. False when the program
    // began closing meanwhile.
    bool WaitForToastTurn();

    THidDeviceController &FController;
    TDeviceManager &FRegistry;
    const TDeviceModules &FModules;
    IDeviceLinkHost &FHost;
    std::unique_ptr<ITimer> FDevMon;
    int FReadingData = 0;
    bool FWheelBaseConnecting = false;
    // Departures while suspended, handled on resume.
    std::vector<TDeparted> FDepartedWhileSuspended;
};

// The device record of a kind: WheelBaseDev, ShifterDev, PedalDev, HandbrakeDev or AdapterDev.
TvDevice *DeviceRecordOf(TDeviceType Kind);
