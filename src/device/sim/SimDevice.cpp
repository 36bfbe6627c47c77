/*
 * Links each simulated device to a backend. It holds a shared port set by the backend friends and
 * an optional carrier whose port it borrows for reports. The unplug, replug and DFU helpers reach
 * the backend through the port's link. FPortLock guards the port and carrier pointers, and the
 * link's own lock is held around each backend call.
 */
#include "device/sim/SimDevice.h"

#include "device/sim/SimHidBackend.h"
#include "device/sim/SimPort.h"
#include "device/sim/SimUsbDeviceSource.h"

ISimDevice::~ISimDevice() = default;

void ISimDevice::PushInputReport(std::span<const std::uint8_t> report)
{
    // With no port this does nothing. The shared_ptr copy keeps the port alive through Push even
    // if the device is unplugged meanwhile.
    if (const std::shared_ptr<TSimPort> port = ReportPort())
        port->Push(report);
}

void ISimDevice::SetCarrier(const ISimDevice *carrier)
{
    std::lock_guard lock(FPortLock);
    FCarrier = carrier;
}

std::shared_ptr<TSimPort> ISimDevice::ReportPort() const
{
    const ISimDevice *carrier = nullptr;
    {
        std::lock_guard lock(FPortLock);
        // The device's own port wins over the carrier's. With neither, null is returned.
        if (FPort || FCarrier == nullptr)
            return FPort;
        carrier = FCarrier;
    }
    // The carrier is asked only after FPortLock is released, so a chain of carriers never holds
    // two device locks at once.
    return carrier->ReportPort();
}

std::shared_ptr<TSimPort> ISimDevice::Port() const
{
    std::lock_guard lock(FPortLock);
    return FPort;
}

void ISimDevice::SetPort(std::shared_ptr<TSimPort> port)
{
    std::lock_guard lock(FPortLock);
    FPort = std::move(port);
}

bool ISimDevice::ManualDelivery() const
{
    const std::shared_ptr<TSimPort> port = ReportPort();
    return port && port->Manual();
}

bool ISimDevice::UnplugSelf()
{
    // Port, not ReportPort: only the device's own interface can leave, so a carried accessory gets
    // false.
    const std::shared_ptr<TSimPort> port = Port();
    if (!port)
        return false;
    std::lock_guard lock(port->Link->Lock);
    return port->Link->Backend != nullptr && port->Link->Backend->RemoveDevice(port->Path);
}

bool ISimDevice::ReplugSelf()
{
    const std::shared_ptr<TSimPort> port = Port();
    if (!port)
        return false;
    std::lock_guard lock(port->Link->Lock);
    // An empty path from ReplugDevice counts as failure.
    return port->Link->Backend != nullptr && !port->Link->Backend->ReplugDevice(port->Path).isEmpty();
}

QString ISimDevice::AddDfuDevice()
{
    const std::shared_ptr<TSimPort> port = Port();
    if (!port)
        return {};
    std::lock_guard lock(port->Link->Lock);
    if (port->Link->Backend == nullptr)
        return {};
    return port->Link->Backend->UsbSource().AddDfuDevice();
}
