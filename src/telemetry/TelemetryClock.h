#pragma once
// The clock of the telemetry engine: a thread of its own that fires every millisecond on an
// absolute schedule. Qt's timers cannot do it: the event dispatcher rounds every wait up to whole
// milliseconds, which gives well under 1000 ticks a second.
//
// The clock only says "a tick is due"; TTelemetryTicker turns that into one tick on the GUI thread.
// Tests put a hand-driven clock in its place.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class ITelemetryClock
{
public:
    virtual ~ITelemetryClock() = default;
    // Called at every deadline while the clock runs, from the clock's own thread. Set before the
    // first Start.
    virtual void SetOnFire(std::function<void()> Fire) = 0;
    // Starting a running clock or stopping a stopped one changes nothing. A Fire call that was
    // already under way when Stop was called may still end after Stop has returned, so whoever
    // receives the ticks must recognise those as stale (TTelemetryTicker does).
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
};

// The real clock: clock_nanosleep on CLOCK_MONOTONIC to absolute deadlines (TTickSchedule), so the
// time a tick takes to be posted never adds up into drift, and deadlines the thread slept through
// are fired late instead of lost. Optionally the thread sleeps to SpinNs before each deadline and
// spins on the clock for the rest: a sleeping thread wakes some tens of microseconds late (50-90 us
// in a virtual machine), and the spin takes that away at a cost of SpinNs of CPU per interval (10 %
// of a core for 100 us). It is off by default: what costs reports and sets the worst intervals are
// the stalls of milliseconds when the system does not run the thread at all, which no spin helps.
// The thread is started by the first Start and stays (parked on a condition variable) between
// runs, as the engine is switched on and off often.
class TTelemetryClock : public ITelemetryClock
{
public:
    static constexpr std::int64_t DefaultIntervalNs = 1'000'000;
    static constexpr std::int64_t DefaultSpinNs = 0;
    static constexpr std::int64_t DefaultCatchUpGapNs = 250'000;
    static constexpr int DefaultMaxBehind = 10;

    explicit TTelemetryClock(std::int64_t IntervalNs = DefaultIntervalNs, std::int64_t SpinNs = DefaultSpinNs,
                             std::int64_t CatchUpGapNs = DefaultCatchUpGapNs,
                             int MaxBehind = DefaultMaxBehind);
    // Joins the thread.
    ~TTelemetryClock() override;
    TTelemetryClock(const TTelemetryClock &) = delete;
    TTelemetryClock &operator=(const TTelemetryClock &) = delete;

    void SetOnFire(std::function<void()> Fire) override;
    void Start() override;
    void Stop() override;
    bool Running() const override { return FRunning.load(std::memory_order_acquire); }

    // Deadlines given up because the clock thread itself woke up more than MaxBehind intervals late
    // (the system did not run it in time).
    std::uint64_t Missed() const { return FMissed.load(std::memory_order_relaxed); }
    // Deadlines the clock thread woke up too late for and fired late, to catch up.
    std::uint64_t CaughtUp() const { return FCaughtUp.load(std::memory_order_relaxed); }
    // The clock thread got the real-time scheduling it asked for (needs CAP_SYS_NICE or an rtprio
    // limit; without it the thread runs at normal priority).
    bool RealTime() const { return FRealTime.load(std::memory_order_relaxed); }

private:
    void Run();

    const std::int64_t FIntervalNs;
    const std::int64_t FSpinNs;
    const std::int64_t FCatchUpGapNs;
    const int FMaxBehind;
    std::function<void()> FFire;
    std::mutex FLock;
    std::condition_variable FWake;
    std::atomic<bool> FRunning{false};
    bool FQuit = false;
    std::thread FThread;
    std::atomic<std::uint64_t> FMissed{0};
    std::atomic<std::uint64_t> FCaughtUp{0};
    std::atomic<bool> FRealTime{false};
};
