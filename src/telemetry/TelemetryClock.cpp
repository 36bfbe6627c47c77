/*
 * Runs the ticking loop on one thread that the first Start creates and the destructor joins. Start
 * and Stop only flip FRunning under FLock; the thread parks on FWake until a run begins, then
 * sleeps to absolute deadlines from a fresh TTickSchedule and calls the fire callback, leaving the
 * run as soon as FRunning drops. Missed and caught-up counts of every run are summed into atomics
 * readable from any thread.
 */
#include "telemetry/TelemetryClock.h"

#include "core/ThreadPriority.h"
#include "telemetry/TickSchedule.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;

std::int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

timespec ToTimespec(std::int64_t Ns)
{
    timespec at{};
    // For example 1'500'000'000 ns become 1 s and 500'000'000 ns.
    at.tv_sec = static_cast<time_t>(Ns / NsPerSecond);
    at.tv_nsec = static_cast<long>(Ns % NsPerSecond);
    return at;
}

} // namespace

// A zero or negative interval becomes 1 ns, and the spin is held within one interval: 2 ms of spin
// on a 1 ms clock becomes 1 ms.
TTelemetryClock::TTelemetryClock(std::int64_t IntervalNs, std::int64_t SpinNs, std::int64_t CatchUpGapNs,
                                 int MaxBehind)
    : FIntervalNs(IntervalNs > 0 ? IntervalNs : 1), FSpinNs(std::clamp<std::int64_t>(SpinNs, 0, FIntervalNs)),
      FCatchUpGapNs(CatchUpGapNs), FMaxBehind(MaxBehind)
{
}

TTelemetryClock::~TTelemetryClock()
{
    {
        // FQuit is set under the lock so the parked thread's wait predicate cannot miss it;
        // clearing FRunning also ends a run under way at its next check.
        std::lock_guard lock(FLock);
        FQuit = true;
        FRunning.store(false, std::memory_order_release);
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TTelemetryClock::SetOnFire(std::function<void()> Fire)
{
    std::lock_guard lock(FLock);
    FFire = std::move(Fire);
}

void TTelemetryClock::Start()
{
    {
        std::lock_guard lock(FLock);
        if (FRunning.load(std::memory_order_relaxed) || FQuit)
            return;
        FRunning.store(true, std::memory_order_release);
        // The thread is made once; later Starts only wake it from its wait.
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
    }
    FWake.notify_all();
}

void TTelemetryClock::Stop()
{
    // No wake-up is sent: a running loop sees the flag at its next check, so ticks can still fire
    // for up to about one interval.
    std::lock_guard lock(FLock);
    FRunning.store(false, std::memory_order_release);
}

void TTelemetryClock::Run()
{
    pthread_setname_np(pthread_self(), "xqz-tmclock");
    // The kernel may let a sleep run up to the timer slack (50 us by default) late; a clock of
    // 1 ms wants none of it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    FRealTime.store(RaiseThreadPriority(TRealTimePriority::TelemetryClock), std::memory_order_relaxed);

    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FQuit || FRunning.load(std::memory_order_relaxed); });
        if (FQuit)
            return;
        // Copied under the lock: a SetOnFire during a run takes effect only at the next Start.
        const std::function<void()> fire = FFire;
        lock.unlock();

        TTickSchedule schedule(FIntervalNs, FCatchUpGapNs, FMaxBehind);
        schedule.Start(NowNs());
        std::uint64_t missed = 0;
        std::uint64_t caughtUp = 0;
        while (FRunning.load(std::memory_order_acquire)) {
            const std::int64_t due = schedule.NextFireNs();
            const timespec at = ToTimespec(due - FSpinNs);
            // clock_nanosleep returns the error number instead of setting errno; after a signal
            // the same absolute deadline is slept to again.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            while (FSpinNs > 0 && NowNs() < due && FRunning.load(std::memory_order_relaxed)) {
            }
            if (!FRunning.load(std::memory_order_acquire))
                break;
            if (fire)
                fire();
            schedule.Fired(NowNs());
            // The schedule counts from zero in each run, so only the growth since the last tick is
            // added: Missed at 5 after 3 adds 2.
            FMissed.fetch_add(schedule.Missed() - missed, std::memory_order_relaxed);
            FCaughtUp.fetch_add(schedule.CaughtUp() - caughtUp, std::memory_order_relaxed);
            missed = schedule.Missed();
            caughtUp = schedule.CaughtUp();
        }
        lock.lock();
    }
}
