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
    FTotal = 0;
    FMsgRate = 0;
    FAvailable = false;
}

void TDeviceStats::CalcRate()
{
    if (!FRunning)
        return;
    const qint64 now = AppHost().TickCount64();
    const qint64 elapsed = now - FStarted;
    if (elapsed < RateWindowMs)
        return;
    // A window is measured when someone looks after at least a second, which may be much later
    // (a device that sends seldom, or the statistics window's own tick): the count is scaled to
    // one second, so a three-second window of 300 messages reads 100, not 300. Rounded to nearest.
    const std::int64_t perSecond = (FCounter * RateWindowMs + elapsed / 2) / elapsed;
    // The rate keeps the low 32 bits, as the statistics window has always shown it.
    FMsgRate = static_cast<std::int32_t>(static_cast<std::uint32_t>(perSecond));
    FCounter = 0;
    FAvailable = true;
    FStarted = now;
}
