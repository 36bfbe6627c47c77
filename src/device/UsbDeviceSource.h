#pragma once
// Lists the USB devices present on the machine. The real source asks udev; tests set a list.

#include <QString>

#include <compare>
#include <cstdint>
#include <vector>

struct TUsbDeviceInfo
{
    // Where the device sits (the sysfs path on Linux); tells two devices with equal ids apart.
    QString Path;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    // A hardware identifier text in the "USB\VID_0483&PID_DF11&REV_2200" form, where the platform
    // gives one instead of (or beside) the numbers.
    QString HardwareID;

    bool operator==(const TUsbDeviceInfo &) const = default;
    std::strong_ordering operator<=>(const TUsbDeviceInfo &Other) const;
};

class IUsbDeviceSource
{
public:
    virtual ~IUsbDeviceSource() = default;
    // The devices present now; empty when they cannot be listed.
    virtual std::vector<TUsbDeviceInfo> PresentDevices() = 0;
};

// USB devices (not their interfaces) from udev's device database: subsystem "usb", device type
// "usb_device", with idVendor and idProduct.
class TUdevUsbDeviceSource : public IUsbDeviceSource
{
public:
    std::vector<TUsbDeviceInfo> PresentDevices() override;
};
