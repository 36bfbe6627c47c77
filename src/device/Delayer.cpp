/*
 * Start records the host tick count and enables the timer. Each Tick stops the stopwatch once
 * ElapsedMs exceeds the duration. Stop clears the start and disables the timer.
 */
#include "device/Delayer.h"

#include "core/AppHost.h"
#include "ui/TimerSource.h"

TDelayer::TDelayer(QObject *Owner)
    : QObject(Owner), FTimer(TimerSource().CreateTimer()), FCreated(AppHost().TickCount64())
{
    FTimer->SetInterval(TickIntervalMs);
    FTimer->SetOnTimer([this] { Tick(); });
}

TDelayer::~TDelayer() = default;

void TDelayer::Start()
{
    FStarted = AppHost().TickCount64();
    FRunning = true;
    // The ticks keep to the 200 ms grid from the creation, as if the timer had never stopped.
    if (!FTimer->Enabled()) {
        // Example: created at tick 1000 and started at 1450, 450 % 200 = 50, so the first tick
        // comes 150 ms later, at 1600.
        const auto sinceTick = static_cast<int>((FStarted - FCreated) % TickIntervalMs);
        FTimer->SetInterval(TickIntervalMs - sinceTick);
        FTimer->SetEnabled(true);
    }
}

void TDelayer::Stop()
{
    FRunning = false;
    FStarted = 0;
    FTimer->SetEnabled(false);
}

std::int64_t TDelayer::ElapsedMs() const
{
    return FRunning ? AppHost().TickCount64() - FStarted : 0;
}

void TDelayer::Tick()
{
    // Restores the full 200 ms interval after the shortened first tick.
    if (FTimer->Interval() != TickIntervalMs)
        FTimer->SetInterval(TickIntervalMs);
    if (FRunning && ElapsedMs() > FDuration)
        Stop();
}
