#pragma once
// The USB device list that goes with the simulated HID devices: the plain USB devices that no HID
// interface shows, such as a device restarted into its firmware-update (DFU) mode. The USB
// notifications and the DFU count read it through IUsbDeviceSource, as they read udev's list.

#include "device/UsbDeviceSource.h"

#include <QString>

#include <mutex>
#include <vector>

class TSimUsbDeviceSource : public IUsbDeviceSource
{
public:
    // Safe from any thread.
    std::vector<TUsbDeviceInfo> PresentDevices() override;

    // Adds a device; one with the same path replaces the earlier entry.
    void Add(const TUsbDeviceInfo &device);
    // A new device in DFU mode (0483:DF11) under a path of its own, which is returned.
    QString AddDfuDevice();
    // False when no device has that path.
    bool Remove(const QString &path);
    void Clear();

private:
    mutable std::mutex FLock;
    std::vector<TUsbDeviceInfo> FDevices;
    int FNextDfu = 1;
};
