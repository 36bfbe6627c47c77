/*
 * Lists the USB devices present by walking udev's device database. Each call opens one udev
 * context and one enumeration, filtered to whole USB devices, then opens each listed syspath in
 * turn to read its vendor and product ids. The deleter hands each udev object to its unref
 * function when its unique_ptr leaves scope, so every early return releases what was taken.
 * TUsbDeviceInfo orders by path, then by the ids, then by the hardware id text.
 */
#include "device/UsbDeviceSource.h"

#include <libudev.h>

#include <memory>
#include <optional>

namespace {
// One overload per udev handle kind, so a single deleter type serves the context, the enumeration
// and each device.
struct UdevDeleter
{
    void operator()(udev *p) const { udev_unref(p); }
    void operator()(udev_enumerate *p) const { udev_enumerate_unref(p); }
    void operator()(udev_device *p) const { udev_device_unref(p); }
};

// A four-digit hexadecimal sysfs attribute ("0483"); empty when missing or malformed.
std::optional<std::uint16_t> HexAttribute(udev_device *Device, const char *Name)
{
    const char *text = udev_device_get_sysattr_value(Device, Name);
    if (text == nullptr)
        return std::nullopt;
    const QString value = QString::fromLatin1(text).trimmed();
    // More than four hex digits cannot fit 16 bits, so such text is refused instead of being cut
    // short by the cast below: "0483" gives 0x0483, "10000" gives nothing.
    if (value.isEmpty() || value.size() > 4)
        return std::nullopt;
    bool ok = false;
    const unsigned number = value.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<std::uint16_t>(number);
}
} // namespace

std::strong_ordering TUsbDeviceInfo::operator<=>(const TUsbDeviceInfo &Other) const
{
    // QString::compare returns a signed int, mapped here to strong_ordering. Path decides first,
    // so two devices with equal ids still have a fixed order.
    if (const int c = Path.compare(Other.Path); c != 0)
        return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    if (const auto c = VendorID <=> Other.VendorID; c != 0)
        return c;
    if (const auto c = ProductID <=> Other.ProductID; c != 0)
        return c;
    // Equal only when all four fields match, which agrees with the defaulted operator==.
    const int c = HardwareID.compare(Other.HardwareID);
    return c < 0   ? std::strong_ordering::less
           : c > 0 ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
}

std::vector<TUsbDeviceInfo> TUdevUsbDeviceSource::PresentDevices()
{
    std::vector<TUsbDeviceInfo> devices;
    // When udev cannot be reached, the empty list is the "cannot be listed" answer.
    const std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context)
        return devices;
    const std::unique_ptr<udev_enumerate, UdevDeleter> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate)
        return devices;
    udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
    // Interfaces share the usb subsystem, so DEVTYPE usb_device is what keeps only whole devices.
    udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device");
    if (udev_enumerate_scan_devices(enumerate.get()) < 0)
        return devices;

    udev_list_entry *entry = nullptr;
    // Each device and the enumeration are declared after the context, so they are unreferenced
    // before it.
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        const char *path = udev_list_entry_get_name(entry);
        if (path == nullptr)
            continue;
        const std::unique_ptr<udev_device, UdevDeleter> device(
            udev_device_new_from_syspath(context.get(), path));
        if (!device)
            continue; // gone while we looked
        const auto vendor = HexAttribute(device.get(), "idVendor");
        const auto product = HexAttribute(device.get(), "idProduct");
        // A device lacking either id, or with a malformed one, is left out of the list.
        if (!vendor || !product)
            continue;
        // HardwareID stays empty because udev supplies the numbers.
        devices.push_back({QString::fromLocal8Bit(path), *vendor, *product, {}});
    }
    return devices;
}
