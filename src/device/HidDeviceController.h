#pragma once
// The HID device controller (HIDCtl on the main window): keeps the list of present HID interfaces,
// raises arrival and removal as they come and go, checks devices out for the program and delivers
// their input reports on the GUI thread.
//
// Threads: every event and operation belongs to the GUI thread. A checked-out device has a read
// thread that moves its reports into a bounded mailbox and a write thread that writes queued
// output reports; neither ever waits for the GUI thread. The read threads wake the GUI thread with
// one coalesced event per batch of reports, not one per report.

#include "device/HidBackend.h"
#include "device/HidDevice.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;
class THidDeviceSession;

class THidDeviceController : public QObject
{
    Q_OBJECT

public:
    // Enumeration period where the backend has no hot-plug source (containers, CI, no udevd).
    static constexpr int PollIntervalMs = 1000;
    // Hot-plug events come in bursts (USB device, interfaces, hidraw node): one enumeration
    // follows a burst after this pause.
    static constexpr int RescanDelayMs = 50;

    explicit THidDeviceController(std::unique_ptr<IHidBackend> backend, QObject *parent = nullptr);
    ~THidDeviceController() override;

    // Raised by Enumerate for each present device, with its position; answer false to stop.
    std::function<bool(THidDevice *device, int index)> OnEnumerate;
    // Raised when a present interface cannot be described (its report descriptor cannot be read or
    // parsed); info.DevicePath names it. Set retryCreate to try again at the next enumeration;
    // otherwise the interface is left alone until it goes. handled tells whether the handler dealt
    // with the error.
    std::function<void(THidDeviceController &controller, const THidDeviceInfo &info, bool &handled,
                       bool &retryCreate)>
        OnDeviceCreateError;

    // Starts watching: the interfaces present now arrive, then hot-plug events (or the periodic
    // enumeration) bring the later changes.
    void Start();
    // Enumerates now and raises OnDeviceUnplug and OnArrival for what changed. A call made from
    // inside one of those events is carried out after the running one.
    void Rescan();
    // Raises OnEnumerate for each present device until the handler answers false. Returns the
    // number of devices offered.
    int Enumerate();
    // Sessions of devices let go whose threads still run (a write thread hands the device what
    // was queued for it before it was let go).
    std::size_t RetiringSessions() const;

    // Opens the first present device with these identifiers that is not checked out and starts
    // reading it. device receives it, or nullptr when none is free.
    bool CheckOutByID(THidDevice *&device, std::uint16_t vendorID, std::uint16_t productID);
    // Checks out the given present device (two interfaces of one product share its identifiers:
    // this picks the one that arrived). False when it is gone or already checked out.
    bool CheckOut(THidDevice *device);
    // Stops reading and writing the device and empties device. Once this returns no further
    // OnDeviceData for the device is delivered, even for reports already read. A checked-out
    // device that has gone is released here. A device that is forgotten instead of checked in
    // stays checked out, and is read, until CheckIn.
    void CheckIn(THidDevice *&device);
    // Checks in the device that went while checked out, if identity is one; any other pointer,
    // also one of a device already freed, changes nothing.
    void CheckInGone(const THidDevice *identity);
    // Whether device is one of the present devices (compared by address only).
    bool IsPresent(const THidDevice *device) const;

    // Makes the input of every device prompt again (THidDevice::SetPromptInput) and delivers what
    // waits: the program's state changed, reports that went nowhere may be wanted now.
    void PromptAllInput();

    // Present devices.
    int Count() const { return static_cast<int>(FDevices.size()); }
    // Devices that went while checked out and are kept until they are checked in.
    int GoneCheckedOutCount() const { return static_cast<int>(FGoneCheckedOut.size()); }
    // No hot-plug source: the present devices are enumerated every PollIntervalMs.
    bool IsPolling() const;
    IHidBackend &Backend() { return *FBackend; }

signals:
    // A HID interface became present (also each one present at Start).
    void OnArrival(THidDevice *device);
    // A present interface disappeared; its identifiers can still be read during the event and
    // IsPluggedIn is false.
    void OnDeviceUnplug(THidDevice *device);
    // One input report of a checked-out device: reportId is the report's first byte, data the
    // bytes after it and size their count. data is valid during the event only.
    void OnDeviceData(THidDevice *device, quint8 reportId, const quint8 *data, quint16 size);
    // Queued output reports of a checked-out device failed; failedWrites counts every failed
    // write of the device so far, reason is the last failure's. One event covers all failures
    // since the previous one.
    void OnWriteError(THidDevice *device, quint64 failedWrites, const QString &reason);

protected:
    void customEvent(QEvent *event) override;

private:
    // Marks the controller busy raising events: no device object is freed meanwhile.
    class TBusy;

    void RescanOnce();
    void ScheduleRescan();
    void StartSession(THidDevice *device);
    void Retire(std::shared_ptr<THidDeviceSession> session);
    void ReapSessions();
    void DeliverReports();
    void CollectWriteErrors();
    void PostWake();
    // Frees departed device objects when no handler can hold one: no event of ours is being
    // raised and the GUI thread is neither inside a nested event loop nor waiting in Delay (a
    // handler waiting for something while pumping messages).
    void FreeDeparted();

    std::unique_ptr<IHidBackend> FBackend;
    // Present devices, in the order they arrived.
    std::vector<std::unique_ptr<THidDevice>> FDevices;
    // Gone while checked out: kept readable until CheckIn.
    std::vector<std::unique_ptr<THidDevice>> FGoneCheckedOut;
    // Gone and released: freed by FreeDeparted.
    std::vector<std::unique_ptr<THidDevice>> FDeparted;
    int FBusyDepth = 0;
    // Stopped sessions whose threads may still be finishing.
    std::vector<std::shared_ptr<THidDeviceSession>> FRetired;
    // Interfaces that could not be described and are not to be tried again while present (path
    // and instance).
    QSet<QString> FFailedInterfaces;

    QSocketNotifier *FHotplugNotifier = nullptr;
    QTimer *FPollTimer = nullptr;
    QTimer *FRescanTimer = nullptr;
    bool FStarted = false;
    bool FRescanning = false;
    bool FRescanAgain = false;
    // A wake-up event is on its way to the GUI thread; set by the read threads.
    std::atomic<bool> FWakePosted{false};
};
