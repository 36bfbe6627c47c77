#include "device/Delayer.h"

#include "core/AppHost.h"
#include "ui/TimerSource.h"

TDelayer::TDelayer(QObject *Owner) : QObject(Owner), FTimer(TimerSource().CreateTimer())
{
    FTimer->SetInterval(TickIntervalMs);
    FTimer->SetOnTimer([this] { Tick(); });
    FTimer->SetEnabled(true);
}

TDelayer::~TDelayer() = default;

void TDelayer::Start()
{
    FStarted = AppHost().TickCount64();
    FRunning = true;
}

void TDelayer::Stop()
{
    FRunning = false;
    FStarted = 0;
}

std::int64_t TDelayer::ElapsedMs() const
{
    return FRunning ? AppHost().TickCount64() - FStarted : 0;
}

void TDelayer::Tick()
{
    if (FRunning && ElapsedMs() > FDuration)
        Stop();
}
