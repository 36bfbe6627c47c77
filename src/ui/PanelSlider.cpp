/*
 * Slides a widget along one axis between MinPos and MaxPos on three timers: one moves it toward
 * MaxPos, one toward MinPos, and a close timer starts the slide toward MaxPos once the widget has
 * rested at MinPos for AutoCloseMs. Run picks the direction from where the widget stands, and each
 * tick calls Step. Arriving at MinPos starts a stopwatch on the host's tick count, arriving at
 * MaxPos resets it, and every tick checks Stop's flag first.
 */
#include "ui/PanelSlider.h"

#include "core/AppHost.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "ui/TimerSource.h"

#include <cmath>

namespace {

// Distance divisors of the two slides: showing covers a fifth of the way per tick, hiding a twelfth.
constexpr float ShowFactor = 5.0F;
constexpr float HideFactor = 12.0F;

// Created switched off, so no slide or close check ticks until Run or the stopwatch enables it.
std::unique_ptr<ITimer> MakeTimer(std::function<void()> Handler)
{
    std::unique_ptr<ITimer> timer = TimerSource().CreateTimer();
    timer->SetInterval(TPanelSlider::TimerIntervalMs);
    timer->SetEnabled(false);
    timer->SetOnTimer(std::move(Handler));
    return timer;
}

} // namespace

bool StepToward(float &Pos, float Tolerance, float Step, float Target)
{
    // The test is strict: with Tolerance 1, Pos 1 toward Target 0 still steps (to 0), and only the
    // next call sees it in range and returns false.
    if (Target - Tolerance < Pos && Pos < Target + Tolerance) {
        Pos = Target;
        return false;
    }
    float s = std::nearbyint(Step);
    // Example: 3 px left with factor 5 gives Step 0.6, which rounds to 1; 0.4 would round to 0 and
    // is raised to 1, so every slide reaches its target.
    if (!(s >= 1.0F)) // also catches a NaN step
        s = 1.0F;
    Pos = Target > Pos ? std::nearbyint(Pos + s) : std::nearbyint(Pos - s);
    return true;
}

TPanelSlider::TPanelSlider(QObject *AOwner) : QObject(AOwner)
{
    FTimerIn = MakeTimer([this] { TimerInTick(); });
    FTimerOut = MakeTimer([this] { TimerOutTick(); });
    FCloseTimer = MakeTimer([this] { CloseTimerTick(); });
}

TPanelSlider::~TPanelSlider() = default;

QWidget *TPanelSlider::Panel() const
{
    return FPanel.data();
}

void TPanelSlider::SetPanel(QWidget *Value)
{
    FPanel = Value;
}

void TPanelSlider::Activate()
{
    // FCloseCheck keeps the value AutoClose had at this call; StartStopWatch reads FCloseCheck,
    // not AutoClose.
    FCloseCheck = FAutoClose;
    FCloseTimer->SetEnabled(FCloseCheck && FStopWatchRunning);
}

void TPanelSlider::Run()
{
    if (FPanel.isNull())
        return;
    const int pos = Position();
    if (pos == FMin && !FSlidingOut) {
        FSlidingIn = true;
        FTimerIn->SetEnabled(true);
    } else if (pos == FMax && !FSlidingIn) {
        FSlidingOut = true;
        FTimerOut->SetEnabled(true);
    }
}

void TPanelSlider::Stop()
{
    FCancelled = true;
}

int TPanelSlider::Position() const
{
    return FDirection == TSlideDirection::sdHorizontal ? FPanel->x() : FPanel->y();
}

void TPanelSlider::SetPosition(int Value)
{
    if (FDirection == TSlideDirection::sdHorizontal)
        FPanel->move(Value, FPanel->y());
    else
        FPanel->move(FPanel->x(), Value);
}

bool TPanelSlider::Step(int Target, float Factor)
{
    if (FPanel.isNull())
        return false;
    float pos = static_cast<float>(Position());
    // The step is the remaining distance over the factor, so the motion slows near the end: a
    // widget at 300 with target 0 and factor 5 moves 60, then 48 from 240, and so on.
    const float step = std::fabs(static_cast<float>(Target) - pos) / Factor;
    if (!StepToward(pos, 1.0F, step, static_cast<float>(Target)))
        return false;
    // The clamp keeps the widget within MinPos..MaxPos; a refused position makes the caller end
    // the slide as if it had arrived.
    const int v = ClampInt(static_cast<int>(pos), FMin, FMax);
    SetPosition(v);
    // A control that refuses the position (held by a layout, say) would never get there.
    return Position() == v;
}

void TPanelSlider::TimerOutTick()
{
    if (FCancelled) {
        FTimerOut->SetEnabled(false);
        return;
    }
    FAnimationFactor = ShowFactor;
    if (!FSlidingOut)
        return;
    if (Step(FMin, FAnimationFactor))
        return;
    FShowing = true;
    StartStopWatch();
    FSlidingOut = false;
    FTimerOut->SetEnabled(false);
}

void TPanelSlider::TimerInTick()
{
    if (FCancelled) {
        FTimerIn->SetEnabled(false);
        return;
    }
    FAnimationFactor = HideFactor;
    if (!FSlidingIn)
        return;
    if (Step(FMax, FAnimationFactor))
        return;
    ResetStopWatch();
    FSlidingIn = false;
    FTimerIn->SetEnabled(false);
}

void TPanelSlider::CloseTimerTick()
{
    if (FCancelled) {
        FCloseTimer->SetEnabled(false);
        return;
    }
    if (!FAutoClose || !FStopWatchRunning || !FShowing || FSlidingOut)
        return;
    // Example: resting since tick 1000, the tick at 16000 gives exactly 15000 and hides; with 200
    // ms ticks the hide comes at most one tick after the 15 s.
    if (AppHost().TickCount64() - FStopWatchStart < AutoCloseMs)
        return;
    ResetStopWatch();
    // Unlike Run, this starts the slide without checking that the widget stands at MinPos.
    FSlidingIn = true;
    FTimerIn->SetEnabled(true);
}

void TPanelSlider::StartStopWatch()
{
    if (FStopWatchRunning)
        return;
    FStopWatchRunning = true;
    FStopWatchStart = AppHost().TickCount64();
    if (FCloseCheck && !FCancelled)
        FCloseTimer->SetEnabled(true);
}

void TPanelSlider::ResetStopWatch()
{
    FStopWatchRunning = false;
    FStopWatchStart = 0;
    FCloseTimer->SetEnabled(false);
}

bool RunSlidersInTurn(QList<QPointer<TPanelSlider>> Sliders, int GapMs)
{
    bool first = true;
    for (const QPointer<TPanelSlider> &slider : Sliders) {
        if (!first)
            Delay(GapMs);
        first = false;
        // Checked after the wait, because Delay pumps messages that may free a slider or set
        // Closing.
        if (Closing || slider.isNull())
            return false;
        slider->Run();
    }
    return true;
}
