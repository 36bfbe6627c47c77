#pragma once
// USB arrival and removal notifications, and the count of devices waiting in firmware-update (DFU)
// mode.
//
// Devices restarted into their bootloader leave HID and show up as plain USB devices (vendor 0483,
// product DF11). The program does not talk to them; it only tells the user that one is present.

#include "device/UsbDeviceSource.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// Raises OnUSBArrival / OnUSBRemoval for every USB device that appears or leaves.
//
// Events come from a udev monitor of subsystem "usb" when one can be opened. Where udev sends no
// events (containers, some CI machines) a poll of the device source compares the present devices
// with the last list it saw; both paths share that list, so one change is reported once.
class TUSBCtl : public QObject
{
    Q_OBJECT
public:
    // Source lists the present devices (not owned); null uses udev's device database. WatchUdev
    // opens the udev monitor; without it only the poll reports changes.
    explicit TUSBCtl(QObject *Owner = nullptr, IUsbDeviceSource *Source = nullptr, bool WatchUdev = true);
    ~TUSBCtl() override;

    // True when the udev monitor is open.
    bool Monitoring() const { return FMonitor != nullptr; }
    // Compares the present devices with the last list and raises the events for the difference.
    void Poll();
    // Milliseconds between polls; 0 stops polling.
    void SetPollInterval(int Ms);
    int PollInterval() const;

signals:
    void OnUSBArrival(TUSBCtl *Sender);
    void OnUSBRemoval(TUSBCtl *Sender);

private:
    void OpenMonitor();
    void CloseMonitor();
    void ReadMonitor();
    void Raise(bool Arrival);

    std::unique_ptr<IUsbDeviceSource> FOwnSource;
    IUsbDeviceSource *FSource = nullptr;
    std::vector<TUsbDeviceInfo> FKnown;
    QTimer FPollTimer;
    udev *FUdev = nullptr;
    udev_monitor *FMonitor = nullptr;
    QSocketNotifier *FNotifier = nullptr;
};

// True for a device in DFU mode: vendor 0x0483 and product 0xDF11, from the numbers or from a
// hardware identifier text naming VID_0483 and PID_DF11 in any letter case.
bool IsDFUDevice(const TUsbDeviceInfo &Device);
// The number of present devices in DFU mode.
int CountDFUDevices(IUsbDeviceSource &Source);
// Counts the devices in DFU mode and, when there are any, logs "Detected device(s) in DFU mode."
// in red to the log window. Answers the count.
int CheckDFUDevices(IUsbDeviceSource &Source);
