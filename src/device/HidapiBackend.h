#pragma once
// The backend over hidapi's hidraw implementation. hidapi 0.13 tells neither the report lengths nor
// whether reports are numbered, so both come from the interface's report descriptor in sysfs; the
// hot-plug source is a udev monitor on the "hidraw" and "usb" subsystems.

#include "device/HidBackend.h"

#include <QByteArray>

#include <optional>

struct udev;
struct udev_monitor;

class THidapiBackend : public IHidBackend
{
public:
    THidapiBackend();
    ~THidapiBackend() override;
    THidapiBackend(const THidapiBackend &) = delete;
    THidapiBackend &operator=(const THidapiBackend &) = delete;

    std::vector<THidDeviceInfo> Enumerate() override;
    bool Inspect(THidDeviceInfo &info, QString &error) override;
    std::unique_ptr<IHidHandle> Open(const THidDeviceInfo &info, THidOpenMode mode, QString &error) override;
    int HotplugFd() const override;
    bool ReadHotplugEvents() override;

    // The hidraw node of a hidapi path ("/dev/hidraw3" -> "hidraw3"); nothing for any other path.
    static std::optional<QString> HidrawNode(const QString &devicePath);
    // The kernel's name of the HID device behind a hidraw node ("0003:6699:A3D5.000B"), new for
    // every device the kernel creates; empty when the node has gone.
    static QString KernelDeviceName(const QString &node);
    // Reads /sys/class/hidraw/<node>/device/report_descriptor; false with a reason on failure.
    static bool ReadReportDescriptor(const QString &node, QByteArray &descriptor, QString &error);

private:
    struct udev *FUdev = nullptr;
    struct udev_monitor *FMonitor = nullptr;
};
