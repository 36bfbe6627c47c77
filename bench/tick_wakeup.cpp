// How soon the GUI thread runs a tick after the clock thread says it is due, for two ways of
// handing it over:
//   - a posted event (QCoreApplication::postEvent, high priority), as TTelemetryTicker does;
//   - an eventfd written by the clock thread and watched by a QSocketNotifier on the GUI thread.
// The clock thread stamps each hand-over at a 1 ms deadline (sleep, then a short spin, real-time
// priority when permitted); the GUI thread stamps the start of the handler. Each way runs idle and
// then with the GUI thread kept busy by other events (a 0 ms timer doing 20 us of work each time,
// the way input reports arrive). Prints the hand-over delay p50/p99/p99.9/max.
// Run by hand: build/dev/bench/bench_tick_wakeup [seconds per way, default 5]
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/eventfd.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t IntervalNs = 1'000'000;
constexpr std::int64_t SpinNs = 50'000;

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

const QEvent::Type TickType = static_cast<QEvent::Type>(QEvent::registerEventType());

class TReceiver : public QObject
{
public:
    std::atomic<std::int64_t> Sent{0};
    std::vector<double> DelaysUs;

protected:
    void customEvent(QEvent *Event) override
    {
        if (Event->type() == TickType)
            Stamp();
    }

public:
    void Stamp()
    {
        const std::int64_t now = NowNs();
        const std::int64_t sent = Sent.load(std::memory_order_acquire);
        if (sent != 0)
            DelaysUs.push_back(static_cast<double>(now - sent) / 1000.0);
    }
};

// The clock thread: a hand-over at every deadline until Stop.
class TClockThread
{
public:
    template <typename THandOver> void Start(TReceiver &Receiver, THandOver HandOver)
    {
        FThread = std::thread([this, &Receiver, HandOver] {
            sched_param param{};
            param.sched_priority = 10;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            std::int64_t deadline = NowNs() + IntervalNs;
            while (!FStop.load()) {
                const timespec at = ToTimespec(deadline - SpinNs);
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
                }
                while (NowNs() < deadline) {
                }
                Receiver.Sent.store(NowNs(), std::memory_order_release);
                HandOver();
                const std::int64_t now = NowNs();
                deadline += IntervalNs;
                if (deadline <= now)
                    deadline += ((now - deadline) / IntervalNs + 1) * IntervalNs;
            }
        });
    }
    void Stop()
    {
        FStop.store(true);
        FThread.join();
    }

private:
    std::thread FThread;
    std::atomic<bool> FStop{false};
};

double At(const std::vector<double> &Sorted, double Fraction)
{
    if (Sorted.empty())
        return 0;
    return Sorted[std::min(Sorted.size() - 1,
                           static_cast<std::size_t>(Fraction * static_cast<double>(Sorted.size())))];
}

void Report(const char *Name, std::vector<double> Delays)
{
    std::sort(Delays.begin(), Delays.end());
    std::printf("%-36s n=%6zu  p50 %7.1f us  p99 %8.1f us  p99.9 %8.1f us  max %8.1f us\n", Name,
                Delays.size(), At(Delays, 0.5), At(Delays, 0.99), At(Delays, 0.999),
                Delays.empty() ? 0.0 : Delays.back());
}

void RunFor(int Ms)
{
    QTimer::singleShot(Ms, Qt::PreciseTimer, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Other work on the GUI thread: a 0 ms timer that keeps it busy 20 us at a time, about 1000 times
// a second.
class TBusyGui
{
public:
    explicit TBusyGui(bool On)
    {
        if (!On)
            return;
        FTimer.setInterval(1);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [] {
            const std::int64_t until = NowNs() + 20'000;
            while (NowNs() < until) {
            }
        });
        FTimer.start();
    }

private:
    QTimer FTimer;
};

void Posted(int Seconds, bool Busy, const char *Name)
{
    TReceiver receiver;
    TBusyGui busy(Busy);
    TClockThread clock;
    clock.Start(receiver, [&receiver] {
        QCoreApplication::postEvent(&receiver, new QEvent(TickType), Qt::HighEventPriority);
    });
    RunFor(Seconds * 1000);
    clock.Stop();
    QCoreApplication::removePostedEvents(&receiver);
    Report(Name, receiver.DelaysUs);
}

void Notified(int Seconds, bool Busy, const char *Name)
{
    TReceiver receiver;
    TBusyGui busy(Busy);
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        std::perror("eventfd");
        return;
    }
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&receiver, fd] {
        receiver.Stamp();
        std::uint64_t count = 0;
        while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    });
    TClockThread clock;
    clock.Start(receiver, [fd] {
        const std::uint64_t one = 1;
        while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    });
    RunFor(Seconds * 1000);
    clock.Stop();
    notifier.setEnabled(false);
    close(fd);
    Report(Name, receiver.DelaysUs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("event dispatcher: %s\n", QCoreApplication::eventDispatcher()->metaObject()->className());
    Posted(seconds, false, "posted event, idle");
    Notified(seconds, false, "eventfd + socket notifier, idle");
    Posted(seconds, true, "posted event, GUI busy");
    Notified(seconds, true, "eventfd + socket notifier, GUI busy");
    return 0;
}
