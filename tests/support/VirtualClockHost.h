#pragma once
// A host for tests whose time is virtual: TickCount64 answers the virtual clock, Delay pumps the
// event queue once and moves the clock on by the wait (firing the virtual timers that fall due on
// the way), and status messages are recorded instead of shown. Installs itself on construction and
// restores the default host on destruction.

#include "core/AppHost.h"

#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class VirtualClockHost : public IAppHost
{
public:
    explicit VirtualClockHost(qint64 Start = 1'000'000);
    ~VirtualClockHost() override;
    VirtualClockHost(const VirtualClockHost &) = delete;
    VirtualClockHost &operator=(const VirtualClockHost &) = delete;

    void SetAppStatus(TEventType Level, const QString &Msg) override;
    void Delay(qint64 Ms) override;
    qint64 TickCount64() override { return FNow; }

    // Moves the clock on by Ms, firing due timers in time order (each at its own due time).
    void Advance(qint64 Ms);
    qint64 Now() const { return FNow; }

    // A callback run when the virtual clock reaches Now() + Ms; repeats every Ms when Repeat is set.
    // Returns an id for RemoveTimer.
    int AddTimer(qint64 Ms, std::function<void()> Callback, bool Repeat = false);
    void RemoveTimer(int Id);

    // Every status message so far, in order.
    const std::vector<std::pair<TEventType, QString>> &StatusMessages() const { return FStatus; }
    // Total virtual time spent in Delay, and the number of Delay calls.
    qint64 DelayedMs() const { return FDelayedMs; }
    int DelayCalls() const { return FDelayCalls; }

private:
    struct TTimer
    {
        qint64 Due;
        qint64 Interval;
        bool Repeat;
        std::function<void()> Callback;
    };

    qint64 FNow;
    int FNextId = 1;
    std::map<int, TTimer> FTimers;
    std::vector<std::pair<TEventType, QString>> FStatus;
    qint64 FDelayedMs = 0;
    int FDelayCalls = 0;
};
