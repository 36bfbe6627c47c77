#pragma once
// Turns the deadlines of the telemetry clock (any thread) into ticks on the GUI thread.
//
// One tick event at most is on its way at any time: a deadline that finds one still queued is
// coalesced into it. So ticks never pile up behind a busy GUI thread and never overlap: a tick
// that overruns delays the next, which then runs as soon as the GUI thread is free. Start and Stop
// move a generation number that every posted tick carries, so a tick posted before a Stop never
// runs, even when the engine has been started again meanwhile.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

class QEvent;

class TTelemetryTicker : public QObject
{
public:
    explicit TTelemetryTicker(QObject *Parent = nullptr);
    ~TTelemetryTicker() override;

    // The tick, run on the GUI thread. It may Stop the ticker.
    std::function<void()> OnTick;

    // A deadline has come: posts a tick unless one is still on its way. Any thread.
    void Fire();

    // GUI thread. Ticks posted before either call are dropped when they arrive.
    void Start();
    void Stop();
    bool Running() const { return FRunning.load(); }

    // Tick events posted to the GUI thread.
    std::uint64_t Posted() const { return FPosted.load(std::memory_order_relaxed); }
    // Deadlines folded into a tick already on its way, or that came while a tick was running.
    std::uint64_t Coalesced() const { return FCoalesced.load(std::memory_order_relaxed); }
    // Ticks run.
    std::uint64_t Ran() const { return FRan; }
    // Ticks that arrived after a Stop (or a Stop and a Start) and were dropped.
    std::uint64_t Dropped() const { return FDropped; }

protected:
    void customEvent(QEvent *Event) override;

private:
    std::atomic<bool> FRunning{false};
    std::atomic<std::uint64_t> FGeneration{0};
    // A tick event is queued and not yet taken by the GUI thread.
    std::atomic<bool> FPending{false};
    std::atomic<std::uint64_t> FPosted{0};
    std::atomic<std::uint64_t> FCoalesced{0};
    std::uint64_t FRan = 0;
    std::uint64_t FDropped = 0;
    // A tick runs now (a wait inside it that pumps messages must not start another).
    bool FInTick = false;
};
