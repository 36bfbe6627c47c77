/*
 * Drives window slides, fades and per-window delays from one clock. Slide and Fade capture the
 * window's current value and start time into a track keyed by a rising serial. Delay queues a
 * callback with its due time. Step runs due delays earliest first, then moves every track to the
 * present. Schedule re-arms a single-shot timer after each change: every 16 ms while any track
 * runs, otherwise at the nearest delay, and never in manual mode or during a step.
 */
#include "ui/WindowAnimator.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

double Ease(TEasing Easing, double P)
{
    // Clamping makes a late step land exactly on the target: At 30 ms past a 20 ms duration gives
    // P = 1.5, held at 1.
    P = std::clamp(P, 0.0, 1.0);
    switch (Easing) {
    case TEasing::BackOut: {
        // Overshoots by about 10 % near P = 0.58, then settles on the target.
        const double x = 1.0 - P;
        return 1.0 - x * x * (2.70158 * x - 1.70158);
    }
    case TEasing::Sine:
        return std::sin(P * std::numbers::pi / 2.0);
    case TEasing::CubicOut: {
        const double x = 1.0 - P;
        return 1.0 - x * x * x;
    }
    }
    // Reached only by a value outside the enumerators, which then moves linearly.
    return P;
}

TWindowAnimator::TWindowAnimator(TClock Clock, bool ManualTicks, QObject *parent)
    : QObject(parent), FClock(std::move(Clock)), FManual(ManualTicks)
{
    FStopwatch.start();
    FTicker.setSingleShot(true);
    FTicker.setTimerType(Qt::PreciseTimer);
    // Single-shot: Schedule restarts it with each new wait, so one timer serves both the frame
    // ticks and the delay wake-ups.
    connect(&FTicker, &QTimer::timeout, this, [this] { Step(); });
}

TWindowAnimator::~TWindowAnimator() = default;

TWindowAnimator *TWindowAnimator::Default()
{
    // Parented to the application object so that its timer goes before the event dispatcher does.
    static QPointer<TWindowAnimator> Instance;
    // QPointer drops to null once the application object has deleted the animator, so a later call
    // makes a new one.
    if (!Instance)
        Instance = new TWindowAnimator({}, false, QCoreApplication::instance());
    return Instance;
}

qint64 TWindowAnimator::ClockNow() const
{
    return FClock ? FClock() : FStopwatch.elapsed();
}

qint64 TWindowAnimator::Now() const
{
    // Tracks and delays started inside a delay's callback take that delay's due time as their
    // start, not the time of the step.
    return FInDelay ? FFixedNow : ClockNow();
}

void TWindowAnimator::AddTrack(TTrack Track)
{
    // One animation per window and kind: the new one takes over from where the old one stopped.
    for (auto it = FTracks.begin(); it != FTracks.end();)
        if (it->second.Window == Track.Window && it->second.Kind == Track.Kind)
            it = FTracks.erase(it);
        else
            ++it;
    FTracks.emplace(++FSerial, std::move(Track));
    Schedule();
}

void TWindowAnimator::Slide(QWidget *Window, QPoint Target, int DurationMs, TEasing Easing, TDone Done)
{
    if (!Window)
        return;
    // A negative duration becomes 0: the next apply gives p = 1, puts the window on the target and
    // runs Done.
    TTrack t{Window, akSlide, Now(), std::max(DurationMs, 0), Easing, Window->pos(),
             Target, 0,       0,     std::move(Done)};
    AddTrack(std::move(t));
}

void TWindowAnimator::Fade(QWidget *Window, double Target, int DurationMs, TEasing Easing, TDone Done)
{
    if (!Window)
        return;
    TTrack t{Window,
             akFade,
             Now(),
             std::max(DurationMs, 0),
             Easing,
             {},
             {},
             Window->windowOpacity(),
             std::clamp(Target, 0.0, 1.0),
             std::move(Done)};
    AddTrack(std::move(t));
}

void TWindowAnimator::Cancel(QWidget *Window, unsigned Kinds)
{
    for (auto it = FTracks.begin(); it != FTracks.end();)
        if (it->second.Window == Window && (it->second.Kind & Kinds) != 0)
            it = FTracks.erase(it);
        else
            ++it;
    Schedule();
}

bool TWindowAnimator::IsAnimating(QWidget *Window, unsigned Kinds) const
{
    return std::any_of(FTracks.begin(), FTracks.end(), [&](const auto &e) {
        // The non-null check keeps tracks of deleted windows from matching a null Window.
        return e.second.Window && e.second.Window == Window && (e.second.Kind & Kinds) != 0;
    });
}

void TWindowAnimator::Delay(QWidget *Window, int DelayMs, TDone Callback, int Id)
{
    if (!Window || !Callback)
        return;
    if (Id != 0)
        CancelDelay(Window, Id);
    // The due time counts from Now(), so a delay started inside another delay's callback counts
    // from that delay's due time.
    FDelays.emplace(++FSerial, TDelay{Window, Id, Now() + std::max(DelayMs, 0), std::move(Callback)});
    Schedule();
}

void TWindowAnimator::CancelDelay(QWidget *Window, int Id)
{
    for (auto it = FDelays.begin(); it != FDelays.end();)
        if (it->second.Window == Window && (Id == 0 || it->second.Id == Id))
            it = FDelays.erase(it);
        else
            ++it;
    Schedule();
}

bool TWindowAnimator::HasDelay(QWidget *Window, int Id) const
{
    return std::any_of(FDelays.begin(), FDelays.end(), [&](const auto &e) {
        return e.second.Window && e.second.Window == Window && (Id == 0 || e.second.Id == Id);
    });
}

void TWindowAnimator::ApplyTracks(qint64 At)
{
    // Callbacks may start, cancel or replace animations and delete windows: walk a snapshot of the
    // serial numbers and look each one up again.
    std::vector<std::uint64_t> serials;
    serials.reserve(FTracks.size());
    for (const auto &e : FTracks)
        serials.push_back(e.first);
    for (const auto serial : serials) {
        const auto it = FTracks.find(serial);
        if (it == FTracks.end())
            continue;
        TTrack &t = it->second;
        if (!t.Window) {
            FTracks.erase(it);
            continue;
        }
        // Example: Start 1000, Duration 200, At 1100 gives p = 0.5; CubicOut gives e = 0.875, so a
        // slide from x 0 to 100 lands on lround(87.5) = 88.
        const double p = t.Duration > 0 ? static_cast<double>(At - t.Start) / t.Duration : 1.0;
        const double e = Ease(t.Easing, p);
        if (t.Kind == akSlide) {
            const auto x = std::lround(t.FromPos.x() + (t.ToPos.x() - t.FromPos.x()) * e);
            const auto y = std::lround(t.FromPos.y() + (t.ToPos.y() - t.FromPos.y()) * e);
            t.Window->move(static_cast<int>(x), static_cast<int>(y));
        } else {
            t.Window->setWindowOpacity(std::clamp(t.FromAlpha + (t.ToAlpha - t.FromAlpha) * e, 0.0, 1.0));
        }
        if (p >= 1.0) {
            // The track is erased before Done runs, so a Slide or Fade that Done starts for the
            // same window cannot erase the entry under this loop. Tracks added now have serials
            // outside the snapshot and wait for the next apply.
            TDone done = std::move(t.Done);
            FTracks.erase(it);
            if (done)
                done();
        }
    }
}

void TWindowAnimator::Step()
{
    // A Step reached from a callback returns here, and the outer loop goes on with the remaining
    // delays.
    if (FStepping)
        return;
    FStepping = true;
    const qint64 now = ClockNow();
    for (;;) {
        auto next = FDelays.end();
        for (auto it = FDelays.begin(); it != FDelays.end(); ++it) {
            if (!it->second.Window)
                continue;
            // The strict < keeps the lowest serial among equal due times. Delays that callbacks
            // add with a due time up to now run in this same step.
            if (it->second.Due <= now && (next == FDelays.end() || it->second.Due < next->second.Due))
                next = it;
        }
        if (next == FDelays.end())
            break;
        const qint64 due = next->second.Due;
        TDone callback = std::move(next->second.Callback);
        FDelays.erase(next);
        // The world as it is at the due time, then the callback at that time.
        ApplyTracks(due);
        FInDelay = true;
        FFixedNow = due;
        callback();
        FInDelay = false;
    }
    std::erase_if(FDelays, [](const auto &e) { return !e.second.Window; });
    ApplyTracks(now);
    FStepping = false;
    Schedule();
}

void TWindowAnimator::Schedule()
{
    // Step calls Schedule itself once it has cleared FStepping.
    if (FManual || FStepping)
        return;
    int wait = -1;
    if (!FTracks.empty()) {
        wait = TickIntervalMs;
    } else {
        const qint64 now = ClockNow();
        for (const auto &e : FDelays) {
            // The wait is held between 0 and one day so that it fits the int the timer takes.
            const auto left = static_cast<int>(std::clamp<qint64>(e.second.Due - now, 0, 24 * 3600 * 1000));
            wait = wait < 0 ? left : std::min(wait, left);
        }
    }
    if (wait < 0)
        FTicker.stop();
    else if (!FTicker.isActive() || FTicker.remainingTime() > wait)
        FTicker.start(wait);
}
