#include "device/sim/SimDevice.h"

#include "device/sim/SimPort.h"

ISimDevice::~ISimDevice() = default;

void ISimDevice::PushInputReport(std::span<const std::uint8_t> report)
{
    if (const std::shared_ptr<TSimPort> port = Port())
        port->Push(report);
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
