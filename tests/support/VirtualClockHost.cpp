/*
 * Runs test time on a counter: Delay and Advance move FNow forward and fire FTimers callbacks in
 * due-time order, while status messages collect in FStatus. Once Closing is set, status and Delay
 * calls are ignored.
 */
#include "support/VirtualClockHost.h"

#include "core/Consts.h"

#include <QCoreApplication>

#include <algorithm>

VirtualClockHost::VirtualClockHost(qint64 Start) : FNow(Start)
{
    SetAppHost(this);
}

VirtualClockHost::~VirtualClockHost()
{
    SetAppHost(nullptr);
}

void VirtualClockHost::SetAppStatus(TEventType Level, const QString &Msg)
{
    if (Closing)
        return;
    FStatus.emplace_back(Level, Msg);
}

void VirtualClockHost::Delay(qint64 Ms)
{
    if (Closing)
        return;
    ++FDelayCalls;
    QCoreApplication::processEvents();
    if (Ms > 0) {
        FDelayedMs += Ms;
        Advance(Ms);
        QCoreApplication::processEvents();
    }
}

void VirtualClockHost::Advance(qint64 Ms)
{
    // Example: at 1000000, a repeating 50 ms timer due at 1000100 with Advance(120) fires once,
    // moves to 1000150 and stops, leaving FNow at 1000120. Equal due times fire in id order.
    const qint64 target = FNow + std::max<qint64>(Ms, 0);
    for (;;) {
        // The earliest timer due by the target; callbacks may add or remove timers, so look again
        // after each one.
        auto next = FTimers.end();
        for (auto it = FTimers.begin(); it != FTimers.end(); ++it)
            if (it->second.Due <= target && (next == FTimers.end() || it->second.Due < next->second.Due))
                next = it;
        if (next == FTimers.end())
            break;
        FNow = std::max(FNow, next->second.Due);
        // Copied because erasing the entry destroys its stored function; a repeat with an interval
        // of zero or less is erased so it cannot refire forever.
        std::function<void()> callback = next->second.Callback;
        if (next->second.Repeat && next->second.Interval > 0)
            next->second.Due += next->second.Interval;
        else
            FTimers.erase(next);
        callback();
    }
    // A callback that waited itself may already have moved the clock past the target.
    FNow = std::max(FNow, target);
}

int VirtualClockHost::AddTimer(qint64 Ms, std::function<void()> Callback, bool Repeat)
{
    const int id = FNextId++;
    FTimers.emplace(id, TTimer{FNow + std::max<qint64>(Ms, 0), Ms, Repeat, std::move(Callback)});
    return id;
}

void VirtualClockHost::RemoveTimer(int Id)
{
    FTimers.erase(Id);
}
