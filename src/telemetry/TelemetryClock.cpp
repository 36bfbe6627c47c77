#include "telemetry/TelemetryClock.h"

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
    at.tv_sec = static_cast<time_t>(Ns / NsPerSecond);
    at.tv_nsec = static_cast<long>(Ns % NsPerSecond);
    return at;
}

// Real-time scheduling above every ordinary thread. Refused without privilege (no CAP_SYS_NICE, no
// rtprio limit): the clock then runs at normal priority, which holds the interval well enough on
// an idle desktop, so the refusal is not worth a log line.
bool RaisePriority()
{
    sched_param param{};
    param.sched_priority = 10;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

} // namespace

TTelemetryClock::TTelemetryClock(std::int64_t IntervalNs) : FIntervalNs(IntervalNs > 0 ? IntervalNs : 1) {}

TTelemetryClock::~TTelemetryClock()
{
    {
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
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
    }
    FWake.notify_all();
}

void TTelemetryClock::Stop()
{
    std::lock_guard lock(FLock);
    FRunning.store(false, std::memory_order_release);
}

void TTelemetryClock::Run()
{
    pthread_setname_np(pthread_self(), "xqz-tmclock");
    // The kernel may let a sleep run up to the timer slack (50 us by default) late; a clock of
    // 1 ms wants none of it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    FRealTime.store(RaisePriority(), std::memory_order_relaxed);

    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FQuit || FRunning.load(std::memory_order_relaxed); });
        if (FQuit)
            return;
        const std::function<void()> fire = FFire;
        lock.unlock();

        std::int64_t deadline = NowNs() + FIntervalNs;
        while (FRunning.load(std::memory_order_acquire)) {
            const timespec at = ToTimespec(deadline);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            if (!FRunning.load(std::memory_order_acquire))
                break;
            if (fire)
                fire();
            deadline += FIntervalNs;
            // Woken late by more than an interval: the deadlines in between are gone. Go on from
            // the next one still ahead rather than firing a burst to catch up.
            const std::int64_t now = NowNs();
            if (deadline <= now) {
                const std::int64_t behind = (now - deadline) / FIntervalNs + 1;
                FMissed.fetch_add(static_cast<std::uint64_t>(behind), std::memory_order_relaxed);
                deadline += behind * FIntervalNs;
            }
        }
        lock.lock();
    }
}
