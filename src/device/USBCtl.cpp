/*
 * Tells listeners when USB devices come or go, using two inputs that share one sorted list of
 * known devices. A udev monitor's socket wakes ReadMonitor, and a timer calls Poll to compare the
 * present devices with that list. Each change becomes one signal through Raise, which keeps
 * handler exceptions out of the event loop. Handlers may delete the controller, so both readers
 * check a QPointer after each signal. The DFU helpers count present devices by vendor and product
 * identifier.
 */
#include "device/USBCtl.h"

#include "core/Log.h"

#include <QPointer>
#include <QSocketNotifier>

#include <libudev.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>

namespace {
constexpr std::uint16_t DfuVendorID = 0x0483;
constexpr std::uint16_t DfuProductID = 0xDF11;
constexpr int DefaultPollIntervalMs = 1000;
constexpr TColor DfuMessageColor = 0x000000FF; // red

std::vector<TUsbDeviceInfo> SortedDevices(IUsbDeviceSource &Source)
{
    std::vector<TUsbDeviceInfo> devices = Source.PresentDevices();
    // Poll's std::set_difference needs both lists in the same order, so every list that is kept or
    // compared is built here.
    std::sort(devices.begin(), devices.end());
    return devices;
}
} // namespace

TUSBCtl::TUSBCtl(QObject *Owner, IUsbDeviceSource *Source, bool WatchUdev) : QObject(Owner), FSource(Source)
{
    if (FSource == nullptr) {
        FOwnSource = std::make_unique<TUdevUsbDeviceSource>();
        FSource = FOwnSource.get();
    }
    // Taken before any notification can arrive, so devices present at construction raise no
    // arrival.
    FKnown = SortedDevices(*FSource);
    if (WatchUdev)
        OpenMonitor();
    connect(&FPollTimer, &QTimer::timeout, this, &TUSBCtl::Poll);
    // The poll runs even while the monitor is open. A change already handled from an event is in
    // FKnown by then, so the poll does not raise it again.
    SetPollInterval(DefaultPollIntervalMs);
}

TUSBCtl::~TUSBCtl()
{
    CloseMonitor();
}

void TUSBCtl::OpenMonitor()
{
    FUdev = udev_new();
    if (FUdev == nullptr) {
        LogMessage(etWarning, QStringLiteral("USB notifications unavailable: udev could not be opened"));
        return;
    }
    FMonitor = udev_monitor_new_from_netlink(FUdev, "udev");
    if (FMonitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(FMonitor) < 0) {
        LogMessage(etWarning,
                   QStringLiteral("USB notifications unavailable: the udev monitor could not be opened"));
        // Frees whatever part was opened and leaves all three fields null, so Monitoring answers
        // false and only the poll reports changes.
        CloseMonitor();
        return;
    }
    const int fd = udev_monitor_get_fd(FMonitor);
    if (fd < 0) {
        CloseMonitor();
        return;
    }
    FNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TUSBCtl::ReadMonitor);
}

void TUSBCtl::CloseMonitor()
{
    // The notifier goes first, so the descriptor it watches is not released while it still watches
    // it.
    delete FNotifier;
    FNotifier = nullptr;
    if (FMonitor != nullptr)
        udev_monitor_unref(FMonitor);
    FMonitor = nullptr;
    if (FUdev != nullptr)
        udev_unref(FUdev);
    FUdev = nullptr;
}

void TUSBCtl::ReadMonitor()
{
    if (FMonitor == nullptr)
        return;
    const QPointer<TUSBCtl> self(this);
    // The socket is non-blocking: take every event that is waiting.
    while (udev_device *device = udev_monitor_receive_device(FMonitor)) {
        const char *action = udev_device_get_action(device);
        const bool arrival = action != nullptr && std::strcmp(action, "add") == 0;
        const bool removal = action != nullptr && std::strcmp(action, "remove") == 0;
        // Only the action text is needed, and it is compared before the device is released.
        udev_device_unref(device);
        if (!arrival && !removal)
            continue;
        // Keep the poll's list current, so it does not report the same change again.
        FKnown = SortedDevices(*FSource);
        Raise(arrival);
        if (self.isNull() || FMonitor == nullptr)
            return; // a handler closed us down
    }
}

void TUSBCtl::Poll()
{
    // Example: known {A, B} and present {B, C} give gone {A} and added {C}, so one removal is
    // raised, then one arrival. Removals always come before arrivals.
    std::vector<TUsbDeviceInfo> present = SortedDevices(*FSource);
    std::vector<TUsbDeviceInfo> gone;
    std::vector<TUsbDeviceInfo> added;
    std::set_difference(FKnown.begin(), FKnown.end(), present.begin(), present.end(),
                        std::back_inserter(gone));
    std::set_difference(present.begin(), present.end(), FKnown.begin(), FKnown.end(),
                        std::back_inserter(added));
    // Replaced before any signal, so a handler that polls again finds nothing new.
    FKnown = std::move(present);
    const QPointer<TUSBCtl> self(this);
    for (std::size_t i = 0; i < gone.size() && !self.isNull(); ++i)
        Raise(false);
    for (std::size_t i = 0; i < added.size() && !self.isNull(); ++i)
        Raise(true);
}

void TUSBCtl::Raise(bool Arrival)
{
    // A handler's exception must not escape into the event loop: log it and go on.
    try {
        if (Arrival)
            emit OnUSBArrival(this);
        else
            emit OnUSBRemoval(this);
    } catch (const std::exception &e) {
        LogMessage(etError, QString::fromLocal8Bit(e.what()), true);
    } catch (...) {
        LogMessage(etError, QStringLiteral("Unknown exception in a USB notification handler"), true);
    }
}

void TUSBCtl::SetPollInterval(int Ms)
{
    if (Ms <= 0) {
        FPollTimer.stop();
        return;
    }
    // start restarts the timer with the new interval, so the next poll comes a full interval
    // later.
    FPollTimer.start(Ms);
}

int TUSBCtl::PollInterval() const
{
    return FPollTimer.isActive() ? FPollTimer.interval() : 0;
}

bool IsDFUDevice(const TUsbDeviceInfo &Device)
{
    if (Device.VendorID == DfuVendorID && Device.ProductID == DfuProductID)
        return true;
    // Substring tests, so the two names may appear in either order and inside longer identifier
    // text.
    return Device.HardwareID.contains(QStringLiteral("VID_0483"), Qt::CaseInsensitive) &&
           Device.HardwareID.contains(QStringLiteral("PID_DF11"), Qt::CaseInsensitive);
}

int CountDFUDevices(IUsbDeviceSource &Source)
{
    const std::vector<TUsbDeviceInfo> devices = Source.PresentDevices();
    return static_cast<int>(std::count_if(devices.begin(), devices.end(), IsDFUDevice));
}

int CheckDFUDevices(IUsbDeviceSource &Source)
{
    const int count = CountDFUDevices(Source);
    if (count > 0)
        LogEventMessage(etInfo, QStringLiteral("Detected device(s) in DFU mode."), DfuMessageColor, false,
                        true);
    return count;
}
