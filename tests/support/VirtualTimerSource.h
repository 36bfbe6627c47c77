#pragma once
// GUI timers on the virtual clock of a VirtualClockHost: a timer ticks when Advance (or a Delay)
// moves the clock past its due time. Installs itself as the timer source on construction and
// restores Qt's timers on destruction. Header only, so that only suites that link the ui library
// pay for it.

#include "support/VirtualClockHost.h"
#include "ui/TimerSource.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

class VirtualTimer : public ITimer
{
public:
    explicit VirtualTimer(VirtualClockHost &Host) : FHost(Host) {}
    ~VirtualTimer() override { Disarm(); }
    VirtualTimer(const VirtualTimer &) = delete;
    VirtualTimer &operator=(const VirtualTimer &) = delete;

    void SetInterval(int Ms) override
    {
        FInterval = std::max(Ms, 1);
        if (FId != 0) {
            Disarm();
            Arm();
        }
    }
    int Interval() const override { return FInterval; }

    void SetEnabled(bool Value) override
    {
        if (Value && FId == 0)
            Arm();
        else if (!Value)
            Disarm();
    }
    bool Enabled() const override { return FId != 0; }
    void SetOnTimer(std::function<void()> Handler) override { FHandler = std::move(Handler); }

private:
    void Arm()
    {
        FId = FHost.AddTimer(
            FInterval,
            [this] {
                // The host copied this callback before calling it, so the handler may destroy us.
                const std::function<void()> handler = FHandler;
                if (handler)
                    handler();
            },
            true);
    }
    void Disarm()
    {
        if (FId != 0)
            FHost.RemoveTimer(FId);
        FId = 0;
    }

    VirtualClockHost &FHost;
    int FInterval = 1000;
    int FId = 0;
    std::function<void()> FHandler;
};

class VirtualTimerSource : public ITimerSource
{
public:
    explicit VirtualTimerSource(VirtualClockHost &Host) : FHost(Host) { SetTimerSource(this); }
    ~VirtualTimerSource() override { SetTimerSource(nullptr); }
    VirtualTimerSource(const VirtualTimerSource &) = delete;
    VirtualTimerSource &operator=(const VirtualTimerSource &) = delete;

    std::unique_ptr<ITimer> CreateTimer() override { return std::make_unique<VirtualTimer>(FHost); }

private:
    VirtualClockHost &FHost;
};
