// The floor of a 1 ms clock on this machine, with nothing of the program in it: one thread waits
// for absolute deadlines 1 ms apart and stamps each wake-up. Each way of waiting runs in turn:
//   - clock_nanosleep(TIMER_ABSTIME) with the default timer slack (50 us) and with a slack of 1 ns;
//   - a periodic timerfd (absolute start, 1 ms period), read once per wake-up;
//   - hybrid: clock_nanosleep to the deadline less a margin, then spin on the clock to the deadline;
// each at normal priority and under SCHED_FIFO when the system permits it.
// For each: wake-ups per second over the window, deadlines missed (passed over while the thread
// slept: a clock that fires them at once on waking still delivers them, one that skips them does
// not), the interval between wake-ups and the lateness of each wake-up after its deadline
// (p50/p99/p99.9/max), and the CPU the thread used (the cost of spinning), in all and per wake-up.
// First of all, a thread at normal priority that does nothing but read the clock for a few
// seconds: every gap between two reads is time the thread was not running, whatever the way of
// waiting. On an idle machine such gaps are the system's (or, in a virtual machine, the host's).
// With "busy" as the third argument, one thread of the lowest priority (SCHED_IDLE) spins on every
// CPU meanwhile: it gives way to any other thread at once, but the virtual CPUs never halt. Whether
// the late wake-ups come from waking a halted virtual CPU shows in the difference.
// Run by hand: build/dev/bench/bench_clock_floor [seconds per way, default 5] [filter] [busy]
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/timerfd.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t IntervalNs = 1'000'000;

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

double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

enum class TWait
{
    Nanosleep,
    Timerfd
};

struct TWay
{
    std::string Name;
    TWait Wait = TWait::Nanosleep;
    unsigned long SlackNs = 0; // 0: leave the default
    std::int64_t SpinNs = 0;   // margin before the deadline that is spun through
    bool Fifo = false;
};

struct TResult
{
    bool FifoGranted = false;
    double Seconds = 0;
    std::uint64_t Fires = 0;
    std::uint64_t Missed = 0;
    std::vector<double> IntervalsMs;
    std::vector<double> LatenessUs;
    double CpuPercent = 0;
};

double At(const std::vector<double> &Sorted, double Fraction)
{
    if (Sorted.empty())
        return 0;
    return Sorted[std::min(Sorted.size() - 1,
                           static_cast<std::size_t>(Fraction * static_cast<double>(Sorted.size())))];
}

void RunWay(const TWay &Way, int Seconds, TResult &Result)
{
    if (Way.SlackNs != 0)
        prctl(PR_SET_TIMERSLACK, Way.SlackNs, 0UL, 0UL, 0UL);
    if (Way.Fifo) {
        sched_param param{};
        param.sched_priority = 10;
        Result.FifoGranted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        if (!Result.FifoGranted)
            return;
    }
    int timer = -1;
    const std::size_t expected = static_cast<std::size_t>(Seconds) * 1000;
    std::vector<std::int64_t> stamps;
    std::vector<std::int64_t> deadlines;
    stamps.reserve(expected + 16);
    deadlines.reserve(expected + 16);

    const std::int64_t start = NowNs() + IntervalNs;
    const std::int64_t end = start + static_cast<std::int64_t>(Seconds) * NsPerSecond;
    if (Way.Wait == TWait::Timerfd) {
        timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        itimerspec spec{};
        spec.it_value = ToTimespec(start);
        spec.it_interval = ToTimespec(IntervalNs);
        if (timer < 0 || timerfd_settime(timer, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
            std::fprintf(stderr, "timerfd: %s\n", std::strerror(errno));
            return;
        }
    }
    const double cpu0 = ThreadCpuSeconds();
    std::int64_t deadline = start;
    while (deadline < end) {
        std::uint64_t expirations = 0;
        if (Way.Wait == TWait::Timerfd) {
            while (read(timer, &expirations, sizeof expirations) < 0 && errno == EINTR) {
            }
        } else {
            const timespec at = ToTimespec(deadline - Way.SpinNs);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            if (Way.SpinNs > 0)
                while (NowNs() < deadline) {
                }
        }
        // One wake-up; deadlines that passed while the thread slept are counted, not stamped.
        const std::int64_t now = NowNs();
        stamps.push_back(now);
        deadlines.push_back(deadline);
        // The timer counts the deadlines itself (the thread may be held up between its read and
        // the stamp); the sleeps count them from the time.
        const std::int64_t passed =
            Way.Wait == TWait::Timerfd ? std::max<std::int64_t>(0, static_cast<std::int64_t>(expirations) - 1)
                                       : (now - deadline) / IntervalNs;
        Result.Missed += static_cast<std::uint64_t>(passed);
        deadline += (passed + 1) * IntervalNs;
    }
    Result.Seconds = static_cast<double>(NowNs() - start) / 1e9;
    Result.CpuPercent = 100.0 * (ThreadCpuSeconds() - cpu0) / Result.Seconds;
    if (timer >= 0)
        close(timer);
    Result.Fires = stamps.size();
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        Result.LatenessUs.push_back(static_cast<double>(stamps[i] - deadlines[i]) / 1000.0);
        if (i > 0)
            Result.IntervalsMs.push_back(static_cast<double>(stamps[i] - stamps[i - 1]) / 1e6);
    }
    std::sort(Result.IntervalsMs.begin(), Result.IntervalsMs.end());
    std::sort(Result.LatenessUs.begin(), Result.LatenessUs.end());
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string filter = argc > 2 ? argv[2] : "";
    const bool keepBusy = argc > 3 && std::string(argv[3]) == "busy";

    std::atomic<bool> spinning{true};
    std::vector<std::thread> idlers;
    if (keepBusy) {
        const unsigned cpus = std::max(1U, std::thread::hardware_concurrency());
        for (unsigned cpu = 0; cpu < cpus; ++cpu)
            idlers.emplace_back([&spinning, cpu] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                sched_param none{};
                pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
                while (spinning.load(std::memory_order_relaxed)) {
                }
            });
        std::printf("every CPU kept busy by a SCHED_IDLE spinner\n");
    }

    std::vector<TWay> ways;
    for (const bool fifo : {false, true}) {
        const std::string prio = fifo ? ", SCHED_FIFO" : "";
        ways.push_back({"nanosleep, default slack" + prio, TWait::Nanosleep, 0, 0, fifo});
        ways.push_back({"nanosleep, slack 1 ns" + prio, TWait::Nanosleep, 1, 0, fifo});
        ways.push_back({"timerfd, slack 1 ns" + prio, TWait::Timerfd, 1, 0, fifo});
        for (const std::int64_t spin : {50'000, 100'000, 200'000})
            ways.push_back({"nanosleep + spin " + std::to_string(spin / 1000) + " us" + prio,
                            TWait::Nanosleep, 1, spin, fifo});
    }

    {
        std::uint64_t over100us = 0;
        std::uint64_t over1ms = 0;
        std::int64_t longest = 0;
        std::int64_t lost = 0;
        std::thread([&] {
            const std::int64_t end = NowNs() + 3 * NsPerSecond;
            std::int64_t last = NowNs();
            while (last < end) {
                const std::int64_t now = NowNs();
                const std::int64_t gap = now - last;
                if (gap > 100'000) {
                    ++over100us;
                    lost += gap;
                }
                if (gap > IntervalNs)
                    ++over1ms;
                longest = std::max(longest, gap);
                last = now;
            }
        }).join();
        std::printf(
            "a thread that only reads the clock for 3 s: %llu gaps over 100 us (%.1f ms in all), %llu over "
            "1 ms, longest %.3f ms\n",
            static_cast<unsigned long long>(over100us), static_cast<double>(lost) / 1e6,
            static_cast<unsigned long long>(over1ms), static_cast<double>(longest) / 1e6);
    }
    std::printf("%-36s %9s %6s %31s %35s %6s %8s\n", "way of waiting", "wakes/s", "missed",
                "interval p50/p99/p99.9/max ms", "lateness p50/p99/p99.9/max us", "cpu%", "us/wake");
    for (const TWay &way : ways) {
        if (!filter.empty() && way.Name.find(filter) == std::string::npos)
            continue;
        TResult result;
        // A thread of its own per way, so the slack and the policy start from the defaults.
        std::thread([&] { RunWay(way, seconds, result); }).join();
        if (way.Fifo && !result.FifoGranted) {
            std::printf("%-36s SCHED_FIFO not permitted\n", way.Name.c_str());
            continue;
        }
        std::printf("%-36s %9.1f %6llu %7.3f %7.3f %7.3f %7.3f %8.1f %8.1f %8.1f %8.1f %6.1f %8.1f\n",
                    way.Name.c_str(), static_cast<double>(result.Fires) / result.Seconds,
                    static_cast<unsigned long long>(result.Missed), At(result.IntervalsMs, 0.5),
                    At(result.IntervalsMs, 0.99), At(result.IntervalsMs, 0.999),
                    result.IntervalsMs.empty() ? 0.0 : result.IntervalsMs.back(), At(result.LatenessUs, 0.5),
                    At(result.LatenessUs, 0.99), At(result.LatenessUs, 0.999),
                    result.LatenessUs.empty() ? 0.0 : result.LatenessUs.back(), result.CpuPercent,
                    result.Fires > 0
                        ? result.CpuPercent * 1e4 * result.Seconds / static_cast<double>(result.Fires)
                        : 0.0);
        std::fflush(stdout);
    }
    spinning.store(false);
    for (std::thread &idler : idlers)
        idler.join();
    return 0;
}
