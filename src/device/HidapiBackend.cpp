/*
 * Implements the backend over hidapi on Linux. Enumerate lists each hidraw interface once and
 * names its kernel device through a sysfs link. Inspect reads and parses the sysfs report
 * descriptor to fill in the report lengths, whether reports are numbered, and read-write access.
 * Open wraps a hid_device in a handle whose reads always start with an identifier byte. Hot-plug
 * uses a udev netlink monitor whose descriptor the caller watches; ReadHotplugEvents only drains
 * it and keeps no details of the events.
 */
#include "device/HidapiBackend.h"

#include "device/HidReportDescriptor.h"

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Linux never hands out a report descriptor longer than this.
constexpr std::size_t kMaxDescriptorSize = 4096;

// Open passes nullptr after hid_open_path fails, since there is no device to ask; a null text from
// hidapi becomes a fixed message.
QString HidapiError(hid_device *device)
{
    const wchar_t *text = hid_error(device);
    return text ? QString::fromWCharArray(text) : QStringLiteral("unknown hidapi error");
}

// Owns the hid_device returned by hid_open_path and closes it in the destructor; copying is
// deleted so it is closed only once.
class THidapiHandle : public IHidHandle
{
public:
    THidapiHandle(hid_device *device, bool prependReportID)
        : FDevice(device), FPrependReportID(prependReportID)
    {
    }
    ~THidapiHandle() override { hid_close(FDevice); }
    THidapiHandle(const THidapiHandle &) = delete;
    THidapiHandle &operator=(const THidapiHandle &) = delete;

    // Returns the report length including the identifier byte, 0 on timeout, and -1 on error with
    // LastError set. A buffer under 2 bytes cannot hold an identifier plus one data byte, so it
    // fails at once.
    int Read(std::uint8_t *buffer, std::size_t size, int timeoutMs) override
    {
        if (size < 2)
            return -1;
        // hidraw leaves out the identifier byte of interfaces that number no reports; put a 0 in
        // its place so every report reaches the program in the same layout.
        const std::size_t offset = FPrependReportID ? 1 : 0;
        // Example for an unnumbered interface with a 16385-byte buffer: hidapi gets buffer + 1 and
        // 16384 bytes, a 64-byte report returns 64, buffer[0] becomes 0, and 65 is returned.
        const int count = hid_read_timeout(FDevice, buffer + offset, size - offset, timeoutMs);
        if (count < 0) {
            FLastError = HidapiError(FDevice);
            return -1;
        }
        if (count == 0)
            return 0;
        if (FPrependReportID)
            buffer[0] = 0;
        return count + static_cast<int>(offset);
    }

    int Write(const std::uint8_t *data, std::size_t size) override
    {
        // The data goes to hid_write unchanged, so the caller's buffer must already begin with the
        // identifier byte, 0 for an interface that numbers no reports.
        const int count = hid_write(FDevice, data, size);
        if (count < 0)
            FLastError = HidapiError(FDevice);
        return count;
    }

    QString LastError() const override { return FLastError; }

private:
    hid_device *FDevice;
    bool FPrependReportID;
    QString FLastError;
};

} // namespace

THidapiBackend::THidapiBackend()
{
    hid_init();
    // Without udevd (containers, CI) a monitor receives nothing: leave the controller to poll.
    if (!QFileInfo::exists(QStringLiteral("/run/udev/control")))
        return;
    // Each early return leaves FMonitor null, so HotplugFd returns -1; the destructor releases
    // only what was created.
    FUdev = udev_new();
    if (!FUdev)
        return;
    FMonitor = udev_monitor_new_from_netlink(FUdev, "udev");
    if (!FMonitor)
        return;
    // Only hidraw and usb events pass the filter. If the filter or receiving cannot be set up, the
    // monitor is dropped, while FUdev is kept until destruction.
    if (udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "hidraw", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "usb", nullptr) < 0 ||
        udev_monitor_enable_receiving(FMonitor) < 0) {
        udev_monitor_unref(FMonitor);
        FMonitor = nullptr;
    }
}

THidapiBackend::~THidapiBackend()
{
    if (FMonitor)
        udev_monitor_unref(FMonitor);
    if (FUdev)
        udev_unref(FUdev);
}

std::vector<THidDeviceInfo> THidapiBackend::Enumerate()
{
    std::vector<THidDeviceInfo> result;
    // Vendor and product 0 ask for every HID device. The list is freed after the loop, so every
    // string is copied into a QString first.
    hid_device_info *list = hid_enumerate(0, 0);
    for (const hid_device_info *entry = list; entry; entry = entry->next) {
        if (!entry->path)
            continue;
        const QString path = QString::fromLocal8Bit(entry->path);
        // hidapi lists an interface once per top-level collection; the program sees it once.
        if (std::any_of(result.begin(), result.end(),
                        [&](const THidDeviceInfo &known) { return known.DevicePath == path; }))
            continue;
        THidDeviceInfo info;
        info.DevicePath = path;
        info.VendorID = entry->vendor_id;
        info.ProductID = entry->product_id;
        info.ProductName = entry->product_string ? QString::fromWCharArray(entry->product_string) : QString();
        info.InterfaceNumber = entry->interface_number;
        // InstanceID stays empty for a path that is not a hidraw node, or when the node vanished
        // before the sysfs lookup.
        if (const std::optional<QString> node = HidrawNode(path))
            info.InstanceID = KernelDeviceName(*node);
        result.push_back(info);
    }
    hid_free_enumeration(list);
    return result;
}

std::optional<QString> THidapiBackend::HidrawNode(const QString &devicePath)
{
    // Anchored, so the whole path must match: "/dev/hidraw3" gives "hidraw3", while
    // "/dev/hidraw3x" or more than nine digits gives nothing.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("/dev/(hidraw[0-9]{1,9})")));
    const QRegularExpressionMatch match = pattern.match(devicePath);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString THidapiBackend::KernelDeviceName(const QString &node)
{
    const QByteArray link = QStringLiteral("/sys/class/hidraw/%1/device").arg(node).toLocal8Bit();
    char target[PATH_MAX];
    // readlink does not terminate the text, so its length is passed on explicitly; one byte of the
    // buffer is held back.
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    const QString path = QString::fromLocal8Bit(target, static_cast<qsizetype>(length));
    // The last path component is the name; a target without a slash gives lastIndexOf -1, so
    // mid(0) keeps it whole.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Reads in 1024-byte chunks until end of file, retrying reads interrupted by a signal. A 4096-byte
// descriptor passes and a 4097-byte one fails. On a read failure descriptor may hold part of the
// data.
bool THidapiBackend::ReadReportDescriptor(const QString &node, QByteArray &descriptor, QString &error)
{
    const QByteArray path =
        QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("cannot open %1: %2")
                    .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    descriptor.clear();
    char chunk[1024];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            error = QStringLiteral("cannot read %1: %2")
                        .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return false;
        }
        if (count == 0)
            break;
        descriptor.append(chunk, count);
        if (static_cast<std::size_t>(descriptor.size()) > kMaxDescriptorSize) {
            error = QStringLiteral("%1 is longer than %2 bytes")
                        .arg(QString::fromLocal8Bit(path))
                        .arg(kMaxDescriptorSize);
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    // An empty descriptor would parse into an interface with no reports; it is refused here
    // instead.
    if (descriptor.isEmpty()) {
        error = QStringLiteral("%1 is empty").arg(QString::fromLocal8Bit(path));
        return false;
    }
    return true;
}

// Fails without touching info until the descriptor has parsed, so on failure info keeps its
// earlier lengths and flags.
bool THidapiBackend::Inspect(THidDeviceInfo &info, QString &error)
{
    const std::optional<QString> node = HidrawNode(info.DevicePath);
    if (!node) {
        error = QStringLiteral("not a hidraw path");
        return false;
    }
    QByteArray bytes;
    if (!ReadReportDescriptor(*node, bytes, error))
        return false;
    QString parseError;
    const auto descriptor = THidReportDescriptor::Parse(
        {reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size())},
        &parseError);
    if (!descriptor) {
        error = QStringLiteral("malformed report descriptor: %1").arg(parseError);
        return false;
    }
    info.OutputReportByteLength = descriptor->OutputReportByteLength();
    info.InputReportByteLength = descriptor->InputReportByteLength();
    info.UsesReportIDs = descriptor->UsesReportIDs();

    // hidapi opens hidraw nodes for reading and writing; try the same without keeping the node open.
    const QByteArray path = info.DevicePath.toLocal8Bit();
    // A failed open, for example for lack of permission, only clears HasReadWriteAccess; Inspect
    // still returns true.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    info.HasReadWriteAccess = fd >= 0;
    if (fd >= 0)
        ::close(fd);
    return true;
}

std::unique_ptr<IHidHandle> THidapiBackend::Open(const THidDeviceInfo &info, THidOpenMode mode,
                                                 QString &error)
{
    Q_UNUSED(mode); // hidapi opens every handle for reading and writing
    hid_device *device = hid_open_path(info.DevicePath.toLocal8Bit().constData());
    if (!device) {
        error = HidapiError(nullptr);
        return nullptr;
    }
    // Reads get a leading 0 exactly when UsesReportIDs is false, so info should have been through
    // Inspect before Open.
    return std::make_unique<THidapiHandle>(device, !info.UsesReportIDs);
}

int THidapiBackend::HotplugFd() const
{
    return FMonitor ? udev_monitor_get_fd(FMonitor) : -1;
}

// Drains and discards every waiting event and returns true if at least one arrived; false without
// a monitor.
bool THidapiBackend::ReadHotplugEvents()
{
    if (!FMonitor)
        return false;
    bool any = false;
    // The monitor's socket does not block: take everything that is waiting.
    while (udev_device *device = udev_monitor_receive_device(FMonitor)) {
        any = true;
        udev_device_unref(device);
    }
    return any;
}
