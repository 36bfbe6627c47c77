/*
 * Implements ITimer with one QTimer per object and calls the stored handler on each timeout.
 * Timers come from an installed source or, when none is installed, from a static Qt source. A
 * shared alive flag lets a tick tell whether its handler destroyed the timer.
 */
#include "ui/TimerSource.h"

#include <QTimer>

#include <algorithm>

namespace {

class TQtTimer : public ITimer
{
public:
    TQtTimer() : FTimer(std::make_unique<QTimer>())
    {
        FTimer->setInterval(1000);
        QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Tick(); });
    }

    ~TQtTimer() override
    {
        *FAlive = false;
        // Outside a tick, the unique_ptr deletes the QTimer directly.
        if (FInTick) {
            // Destroyed by its own handler: the QTimer is still inside its timeout emission, so it
            // goes once that has unwound.
            FTimer->stop();
            FTimer->disconnect();
            FTimer.release()->deleteLater();
        }
    }

    TQtTimer(const TQtTimer &) = delete;
    TQtTimer &operator=(const TQtTimer &) = delete;

    // Example: 0 or any negative value becomes 1.
    void SetInterval(int Ms) override { FTimer->setInterval(std::max(Ms, 1)); }
    int Interval() const override { return FTimer->interval(); }

    void SetEnabled(bool Value) override
    {
        // The early return matters because QTimer::start would restart the wait of a timer that is
        // already running.
        if (Value == FTimer->isActive())
            return;
        if (Value)
            FTimer->start();
        else
            FTimer->stop();
    }

    bool Enabled() const override { return FTimer->isActive(); }
    void SetOnTimer(std::function<void()> Handler) override { FHandler = std::move(Handler); }

private:
    void Tick()
    {
        if (!FHandler)
            return;
        // The local copy keeps the flag alive after the object is gone, so once a handler has
        // destroyed the timer no member is touched.
        const std::shared_ptr<bool> alive = FAlive;
        const std::function<void()> handler = FHandler; // the handler may replace itself or us
        FInTick = true;
        handler();
        if (*alive)
            FInTick = false;
    }

    std::unique_ptr<QTimer> FTimer;
    std::function<void()> FHandler;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    bool FInTick = false;
};

TQtTimerSource gQtTimers;
ITimerSource *gSource = nullptr;

} // namespace

std::unique_ptr<ITimer> TQtTimerSource::CreateTimer()
{
    return std::make_unique<TQtTimer>();
}

ITimerSource &TimerSource()
{
    return gSource != nullptr ? *gSource : gQtTimers;
}

void SetTimerSource(ITimerSource *Source)
{
    gSource = Source;
}
