#pragma once
// Moves top-level windows and fades them in and out, and runs cancellable per-window delays, all
// on the GUI thread and from one clock.
//
// Each window has at most one slide (its position) and one fade (its opacity) at a time; starting
// a new one replaces the running one from the window's current value. Delays belong to a window
// too: they never run once the window is gone, and a delay started with an identifier replaces the
// pending delay of the same window and identifier.
//
// The clock is injectable. With the default (a monotonic stopwatch) a GUI-thread timer steps the
// animations while any runs and wakes up for the next delay otherwise. Tests pass their own clock
// and manual ticking, move the clock on and call Step(): every delay then runs at its own due time
// (animations it starts begin at that time, not at the time of the step).

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>

enum class TEasing
{
    BackOut,
    Sine,
    CubicOut
};

// The eased progress e(P) for P in 0..1 (held there): the animated value is
// start + (target - start) * e(P).
double Ease(TEasing Easing, double P);

class TWindowAnimator : public QObject
{
public:
    using TClock = std::function<qint64()>;
    using TDone = std::function<void()>;

    // Kinds of animation a window can run, as flags for Cancel.
    enum TKind : unsigned
    {
        akSlide = 1,
        akFade = 2,
        akAll = akSlide | akFade
    };

    // Step interval of the built-in ticking: about one frame at 60 Hz.
    static constexpr int TickIntervalMs = 16;

    // Clock empty: the monotonic stopwatch. ManualTicks: nothing steps by itself; the owner of the
    // clock calls Step().
    explicit TWindowAnimator(TClock Clock = {}, bool ManualTicks = false, QObject *parent = nullptr);
    ~TWindowAnimator() override;

    // The animator that windows use when none is given: lives as long as the application object.
    static TWindowAnimator *Default();

    // Now in ms; inside a delay's callback, that delay's due time.
    qint64 Now() const;

    // Moves Window (its frame's top-left) to Target in DurationMs along Easing. Done runs when the
    // slide has reached its target, not when it is cancelled or replaced.
    void Slide(QWidget *Window, QPoint Target, int DurationMs, TEasing Easing, TDone Done = {});
    // Fades the window's opacity (0..1) to Target the same way.
    void Fade(QWidget *Window, double Target, int DurationMs, TEasing Easing, TDone Done = {});
    // Stops the given kinds of animation of Window where they are.
    void Cancel(QWidget *Window, unsigned Kinds = akAll);
    bool IsAnimating(QWidget *Window, unsigned Kinds = akAll) const;

    // Runs Callback DelayMs from now unless cancelled or Window is gone first. Id 0 delays are
    // independent of each other; any other Id replaces the window's pending delay with that Id.
    void Delay(QWidget *Window, int DelayMs, TDone Callback, int Id = 0);
    // Cancels the window's pending delay with Id (a non-zero Id), or all its delays for Id 0.
    void CancelDelay(QWidget *Window, int Id);
    bool HasDelay(QWidget *Window, int Id) const;

    // Runs the delays that fell due, in time order, and brings every animation to the clock's now.
    void Step();

private:
    struct TTrack
    {
        QPointer<QWidget> Window;
        TKind Kind;
        qint64 Start;
        int Duration;
        TEasing Easing;
        QPoint FromPos, ToPos;
        double FromAlpha, ToAlpha;
        TDone Done;
    };
    struct TDelay
    {
        QPointer<QWidget> Window;
        int Id;
        qint64 Due;
        TDone Callback;
    };

    qint64 ClockNow() const;
    void AddTrack(TTrack Track);
    void ApplyTracks(qint64 At);
    void Schedule();

    TClock FClock;
    bool FManual;
    QElapsedTimer FStopwatch;
    QTimer FTicker;
    // Tracks and delays by a rising serial number, so equal due times keep their order of arrival.
    std::map<std::uint64_t, TTrack> FTracks;
    std::map<std::uint64_t, TDelay> FDelays;
    std::uint64_t FSerial = 0;
    // Set while a delay's callback runs: the time Now() reports.
    qint64 FFixedNow = 0;
    bool FInDelay = false;
    bool FStepping = false;
};
