#pragma once
// The device link between the HID controller and the pages: recognises arriving devices, binds
// them to their records (device/Device.h), registers and announces them, unbinds departing ones,
// routes every input report to the handler of its kind and page, and keeps the device monitor.
//
// The pages, the status bar and the wheel-base dispatcher live above this layer: the link reaches
// them through IDeviceLinkHost, which the main window implements (tests use a recording fake).
//
// Re-entrancy. Handlers wait for things while pumping messages (the pacing of arrival toasts, the
// queue step, the handlers' own waits), so further reports, arrivals, removals, timer ticks, a
// suspend or the exit can run inside them. Every wait is followed by a look at the state it
// depends on, and the records never keep a device object that the controller may free.

#include "device/DeviceTypes.h"
#include "device/HidBackend.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ITimer;
class QComboBox;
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
    // The Preferences dialog waits for the wheel base's general configuration.
    virtual bool GeneralConfigPending() const = 0;

    // Report handlers. Data holds Size bytes after the report identifier, valid during the call.
    // The wheel-base dispatcher gets report 1 as it is and every other report as a reply (65).
    virtual void HandleWheelBaseReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                       std::uint16_t Size, bool IsReply) = 0;
    virtual void HandleShifterReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                     std::uint16_t Size) = 0;
    virtual void HandleHandbrakeReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                       std::uint16_t Size) = 0;
    virtual void HandlePedalReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                   std::uint16_t Size) = 0;
    virtual void HandleAdapterReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                     std::uint16_t Size) = 0;

    // The pages' selection routines: bind the device chosen in the page's selector (the first
    // listed one when none is chosen and FirstWhenNone is set).
    virtual void SelectShifter(bool FirstWhenNone) = 0;
    virtual void SelectPedal(bool FirstWhenNone) = 0;
    virtual void SelectHandbrake(bool FirstWhenNone) = 0;
    virtual void SelectAdapter(bool FirstWhenNone) = 0;

    // A wheel base arrived: the active profile is selected in the profile list, then its firmware
    // version is asked for.
    virtual void SelectActiveProfile() = 0;
    virtual void RequestWheelFirmwareVersion() = 0;
    // Rebuilds the device side panel from the registry.
    virtual void UpdateDevices() = 0;

    // A calibration of the kind's page is running (its calibrate button reads "Finish"), and the
    // finish of that calibration through the page's normal path.
    virtual bool CalibrationRunning(TDeviceType Kind) = 0;
    virtual void FinishCalibration(TDeviceType Kind) = 0;

    // The device monitor: the kind's status-bar state ("Connected"/"Disconnected"), the page
    // controls that need a device, and the Base page's filter limits while it is shown.
    virtual void ShowDeviceState(TDeviceType Kind, bool Connected) = 0;
    virtual void EnableShifterControls(bool Connected, bool Calibrating) = 0;
    virtual void EnableHandbrakeControls(bool Connected) = 0;
    virtual void EnablePedalControls(bool Connected) = 0;
    virtual void UpdateFilterLimits() = 0;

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

    // Handles Controller's events from now on. Registry and Host must outlive the link.
    TDeviceLink(THidDeviceController &Controller, TDeviceManager &Registry, IDeviceLinkHost &Host,
                QObject *Parent = nullptr);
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
    void Resume();

    // The Reconnect button: the wheel base is checked in and the first one found opened again.
    void Reconnect();

    // The queue step after an accessory's reply r was handled (device code c for the
    // acknowledgement): after QueueDelayMs the queued request awaiting r is sent (wherever it
    // stands in the queue), or, when none awaits r, r is acknowledged; with nothing queued r is
    // acknowledged after 150 ms.
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode);
    // The hidden bootloader command (Ctrl+F2) for the device of the page shown (its number).
    void EnterBootloader(int Page);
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
    void Route(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data, std::uint16_t Size);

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
    IDeviceLinkHost &FHost;
    std::unique_ptr<ITimer> FDevMon;
    int FReadingData = 0;
    bool FWheelBaseConnecting = false;
    // Departures while suspended, handled on resume.
    std::vector<TDeparted> FDepartedWhileSuspended;
};

// The device record of a kind: WheelBaseDev, ShifterDev, PedalDev, HandbrakeDev or AdapterDev.
TvDevice *DeviceRecordOf(TDeviceType Kind);
