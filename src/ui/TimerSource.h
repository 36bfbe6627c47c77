#pragma once
// Timers of the GUI thread behind a small interface, so that the animations (sliding panel,
// balloon hints) can be driven by a virtual clock in tests instead of waiting in real time.
//
// The program uses Qt's timers. The time of day the animations measure comes from the host's tick
// source (AppHost().TickCount64()), which tests replace along with the timers.

#include <functional>
#include <memory>

// A repeating timer in the manner of a message timer: off after creation, 1000 ms.
class ITimer
{
public:
    virtual ~ITimer() = default;
    // Milliseconds between ticks (held at 1 or more). On a running timer the wait starts anew.
    virtual void SetInterval(int Ms) = 0;
    virtual int Interval() const = 0;
    // Switching on a timer that already runs changes nothing; its current wait goes on.
    virtual void SetEnabled(bool Value) = 0;
    virtual bool Enabled() const = 0;
    // Called on every tick on the GUI thread. The handler may switch the timer off, change its
    // interval or destroy it.
    virtual void SetOnTimer(std::function<void()> Handler) = 0;
};

class ITimerSource
{
public:
    virtual ~ITimerSource() = default;
    virtual std::unique_ptr<ITimer> CreateTimer() = 0;
};

// Qt's timers.
class TQtTimerSource : public ITimerSource
{
public:
    std::unique_ptr<ITimer> CreateTimer() override;
};

// The source in charge. Never null: Qt's timers until another source is installed.
ITimerSource &TimerSource();
// Installs a source; nullptr returns to Qt's timers. The caller keeps ownership and uninstalls the
// source before destroying it. Timers already created stay with the source that made them.
void SetTimerSource(ITimerSource *Source);
