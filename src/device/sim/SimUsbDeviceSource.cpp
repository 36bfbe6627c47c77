/*
 * Keeps a list of simulated USB devices behind one mutex. PresentDevices hands out a copy, Add
 * replaces any entry with the same path, AddDfuDevice adds a device under a new numbered path, and
 * Remove and Clear drop entries.
 */
#include "device/sim/SimUsbDeviceSource.h"

#include <algorithm>

std::vector<TUsbDeviceInfo> TSimUsbDeviceSource::PresentDevices()
{
    std::lock_guard lock(FLock);
    // Returned by value, so a caller can walk the list while other threads change it.
    return FDevices;
}

void TSimUsbDeviceSource::Add(const TUsbDeviceInfo &device)
{
    std::lock_guard lock(FLock);
    // The earlier entry is erased and the new one appended, so a replaced device moves to the end
    // of the list.
    std::erase_if(FDevices, [&](const TUsbDeviceInfo &present) { return present.Path == device.Path; });
    FDevices.push_back(device);
}

QString TSimUsbDeviceSource::AddDfuDevice()
{
    TUsbDeviceInfo device;
    {
        // The lock covers only the counter: Add takes the same non-recursive mutex, so the lock
        // must be released before Add is called.
        std::lock_guard lock(FLock);
        device.Path = QStringLiteral("sim-usb:dfu-%1").arg(FNextDfu++);
    }
    // The STM32 system bootloader's identity: vendor 0483, product DF11, device release 22.00.
    device.VendorID = 0x0483;
    device.ProductID = 0xDF11;
    device.HardwareID = QStringLiteral("USB\\VID_0483&PID_DF11&REV_2200");
    Add(device);
    return device.Path;
}

bool TSimUsbDeviceSource::Remove(const QString &path)
{
    std::lock_guard lock(FLock);
    return std::erase_if(FDevices, [&](const TUsbDeviceInfo &present) { return present.Path == path; }) > 0;
}

void TSimUsbDeviceSource::Clear()
{
    std::lock_guard lock(FLock);
    FDevices.clear();
}
