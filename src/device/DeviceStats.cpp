#include "device/DeviceStats.h"

#include "core/AppHost.h"

namespace {
constexpr qint64 RateWindowMs = 1000;
} // namespace

void TDeviceStats::Reset()
{
    FStarted = AppHost().TickCount64();
    FRunning = true;
    FCounter = 0;
    FMsgRate = 0;
    FAvailable = false;
}

void TDeviceStats::CalcRate()
{
    if (!FRunning)
        return;
    const qint64 now = AppHost().TickCount64();
    if (now - FStarted < RateWindowMs)
        return;
    // The rate is the low 32 bits of the count, as the statistics window has always shown it.
    FMsgRate = static_cast<std::int32_t>(static_cast<std::uint32_t>(FCounter));
    FCounter = 0;
    FAvailable = true;
    FStarted = now;
}
