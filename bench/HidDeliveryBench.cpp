// Input-report delivery through the HID controller: a simulated device pushes reports from its own
// thread, the controller's read thread moves them to the GUI thread, and the handler measures.
//   1. a device streaming at 1 kHz (as the accessories do): latency from push to handler;
//   2. a burst as fast as the GUI thread takes it (the producer stays at most 900 reports ahead, so
//      neither the simulator's queue nor the 1024-report mailbox overflows): throughput and GUI
//      wake-ups per report.
#include "device/HidDeviceController.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimHidBackend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class TWakeCounter : public QObject
{
public:
    long Count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser)
            ++Count;
        return false;
    }
};

std::vector<std::uint8_t> StampedReport(std::uint32_t sequence)
{
    std::vector<std::uint8_t> report(64, 0);
    report[0] = 0x01;
    const auto now = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    for (int i = 0; i < 4; ++i)
        report[1 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    for (int i = 0; i < 8; ++i)
        report[5 + i] = static_cast<std::uint8_t>(now >> (8 * i));
    return report;
}

std::uint64_t StampOf(const quint8 *data)
{
    std::uint64_t stamp = 0;
    for (int i = 0; i < 8; ++i)
        stamp |= static_cast<std::uint64_t>(data[4 + i]) << (8 * i);
    return stamp;
}

struct TRun
{
    long Delivered = 0;
    std::vector<double> LatencyUs;
    double Seconds = 0;
    std::uint64_t Dropped = 0;
    long Wakes = 0;
};

TRun Run(int reports, std::chrono::microseconds interval, long window)
{
    auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    TSimHidBackend *sim = backend.get();
    auto model = std::make_shared<TSimEchoDevice>(0x6699, 0x8000, QStringLiteral("Pedals"));
    sim->AddDevice(model);
    THidDeviceController controller(std::move(backend));
    controller.Start();
    THidDevice *device = nullptr;
    controller.CheckOutByID(device, 0x6699, 0x8000);
    TWakeCounter wakes;
    controller.installEventFilter(&wakes);

    TRun run;
    run.LatencyUs.reserve(static_cast<std::size_t>(reports));
    std::atomic<bool> producerDone{false};
    std::atomic<long> delivered{0};
    QObject::connect(&controller, &THidDeviceController::OnDeviceData,
                     [&](THidDevice *, quint8, const quint8 *data, quint16 size) {
                         if (size < 12)
                             return;
                         const auto now = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
                         run.LatencyUs.push_back(static_cast<double>(now - StampOf(data)) / 1000.0);
                         ++run.Delivered;
                         delivered.store(run.Delivered, std::memory_order_relaxed);
                     });

    const auto start = Clock::now();
    std::thread producer([&] {
        auto next = Clock::now();
        for (int i = 0; i < reports; ++i) {
            if (interval.count() > 0) {
                next += interval;
                std::this_thread::sleep_until(next);
            }
            while (window > 0 && i - delivered.load(std::memory_order_relaxed) > window)
                std::this_thread::yield();
            model->PushInputReport(StampedReport(static_cast<std::uint32_t>(i)));
        }
        producerDone = true;
    });
    // Run the GUI thread until the producer is done and nothing more arrives for 300 ms.
    QTimer check;
    long lastCount = -1;
    auto lastProgress = Clock::now();
    auto lastDelivery = start;
    QObject::connect(&check, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (run.Delivered != lastCount) {
            lastCount = run.Delivered;
            lastProgress = now;
            lastDelivery = now;
        }
        if ((producerDone && now - lastProgress > std::chrono::milliseconds(300)) ||
            now - start > std::chrono::seconds(60))
            QCoreApplication::exit(0);
    });
    check.start(5);
    QCoreApplication::exec();
    producer.join();
    run.Seconds = std::chrono::duration<double>(lastDelivery - start).count();
    run.Dropped = device->DroppedReports();
    run.Wakes = wakes.Count;
    controller.removeEventFilter(&wakes);
    return run;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    const TRun paced = Run(5000, std::chrono::microseconds(1000), 0);
    std::printf("1 kHz stream, %ld reports: latency push->handler p50 %.1f us, p99 %.1f us, max %.1f us; "
                "%.3f wake-ups per report, %llu dropped\n",
                paced.Delivered, Percentile(paced.LatencyUs, 0.5), Percentile(paced.LatencyUs, 0.99),
                Percentile(paced.LatencyUs, 1.0),
                static_cast<double>(paced.Wakes) / std::max(1L, paced.Delivered),
                static_cast<unsigned long long>(paced.Dropped));

    const int burstSize = 200000;
    const TRun burst = Run(burstSize, std::chrono::microseconds(0), 900);
    std::printf("burst of %d reports: about %.0f reports/s delivered (5 ms resolution), %ld delivered, "
                "%llu dropped, %.4f wake-ups per delivered report\n",
                burstSize, static_cast<double>(burst.Delivered) / burst.Seconds, burst.Delivered,
                static_cast<unsigned long long>(burst.Dropped),
                static_cast<double>(burst.Wakes) / std::max(1L, burst.Delivered));
    return 0;
}
