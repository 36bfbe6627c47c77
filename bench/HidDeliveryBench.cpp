// Input-report delivery through the HID controller, the way the program receives its devices'
// reports: simulated devices produce reports on the simulator's clock thread, the controller's read
// threads move them into each device's mailbox, and the GUI thread's OnDeviceData handler takes
// them.
//   1. four devices at 1000 reports/s each for about 10 s (wheel base, pedals, handbrake, shifter
//      streaming at once): reports/s delivered, drops, and latency from the moment the device
//      produced a report to the handler. Beside it the floor of the same moment: a thread of
//      normal priority that sleeps 1 ms at a time, and how late each sleep ends. Each report's way
//      is traced (the read handles stamp when the read thread got it, the controller's wake-up
//      event when the GUI thread woke), and the time of all reports and of the slowest 1% is split
//      into device -> read thread, read thread -> GUI thread awake, and the GUI thread's pass up to
//      the handler;
//   2. one device in a burst as fast as the GUI thread takes it (the producer stays at most 900
//      reports ahead, so neither the simulator's queue nor the 1024-report mailbox overflows):
//      throughput and GUI wake-ups per report.
#include "device/HidDeviceController.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimHidBackend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kVendor = 0x6699;

std::uint64_t NowNs();

class TWakeCounter : public QObject
{
public:
    long Count = 0;
    // When the GUI thread took the latest wake-up.
    std::uint64_t LastWakeNs = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser) {
            ++Count;
            LastWakeNs = NowNs();
        }
        return false;
    }
};

std::uint64_t NowNs()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// Report 0x01: a 32-bit sequence number, then the 64-bit time it was produced (steady clock, ns).
std::vector<std::uint8_t> StampedReport(std::uint32_t sequence)
{
    std::vector<std::uint8_t> report(64, 0);
    report[0] = 0x01;
    const std::uint64_t now = NowNs();
    for (int i = 0; i < 4; ++i)
        report[1 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    for (int i = 0; i < 8; ++i)
        report[5 + i] = static_cast<std::uint8_t>(now >> (8 * i));
    return report;
}

// Offsets in the handler's data, which starts after the report identifier.
std::uint32_t SequenceOf(const quint8 *data)
{
    return static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                      static_cast<std::uint32_t>(data[3]) << 24);
}

std::uint64_t StampOf(const quint8 *data)
{
    std::uint64_t stamp = 0;
    for (int i = 0; i < 8; ++i)
        stamp |= static_cast<std::uint64_t>(data[4 + i]) << (8 * i);
    return stamp;
}

// Where the bench's read handles put the moment the read thread got the report (after the
// producer's stamp): the trace of each report's way through the threads.
constexpr std::size_t kReadStampAt = 13;

std::uint64_t ReadStampOf(const quint8 *data)
{
    std::uint64_t stamp = 0;
    for (int i = 0; i < 8; ++i)
        stamp |= static_cast<std::uint64_t>(data[kReadStampAt - 1 + i]) << (8 * i);
    return stamp;
}

// A read handle that stamps the time its read returned into the report it hands the read thread.
class TStampingReadHandle : public IHidHandle
{
public:
    explicit TStampingReadHandle(std::unique_ptr<IHidHandle> inner) : FInner(std::move(inner)) {}
    int Read(std::uint8_t *buffer, std::size_t size, int timeoutMs) override
    {
        const int count = FInner->Read(buffer, size, timeoutMs);
        if (count >= static_cast<int>(kReadStampAt + 8)) {
            const std::uint64_t now = NowNs();
            for (int i = 0; i < 8; ++i)
                buffer[kReadStampAt + i] = static_cast<std::uint8_t>(now >> (8 * i));
        }
        return count;
    }
    void CancelRead() override { FInner->CancelRead(); }
    int Write(const std::uint8_t *data, std::size_t size) override { return FInner->Write(data, size); }
    QString LastError() const override { return FInner->LastError(); }

private:
    std::unique_ptr<IHidHandle> FInner;
};

// The simulated backend with stamping read handles.
class TStampingBackend : public IHidBackend
{
public:
    explicit TStampingBackend(std::unique_ptr<TSimHidBackend> inner) : FInner(std::move(inner)) {}
    TSimHidBackend &Sim() { return *FInner; }
    std::vector<THidDeviceInfo> Enumerate() override { return FInner->Enumerate(); }
    bool Inspect(THidDeviceInfo &info, QString &error) override { return FInner->Inspect(info, error); }
    std::unique_ptr<IHidHandle> Open(const THidDeviceInfo &info, THidOpenMode mode, QString &error) override
    {
        std::unique_ptr<IHidHandle> handle = FInner->Open(info, mode, error);
        if (handle && mode == THidOpenMode::Read)
            return std::make_unique<TStampingReadHandle>(std::move(handle));
        return handle;
    }
    int HotplugFd() const override { return FInner->HotplugFd(); }
    bool ReadHotplugEvents() override { return FInner->ReadHotplugEvents(); }

private:
    std::unique_ptr<TSimHidBackend> FInner;
};

// The floor of this machine in the same run: a thread of normal priority that sleeps 1 ms at a time
// and notes how late each sleep ends.
class TSleepFloor
{
public:
    void Start()
    {
        FThread = std::thread([this] {
            while (!FStop.load(std::memory_order_relaxed)) {
                const std::uint64_t before = NowNs();
                const timespec ms{0, 1'000'000};
                nanosleep(&ms, nullptr);
                FLateUs.push_back(static_cast<double>(NowNs() - before - 1'000'000) / 1000.0);
            }
        });
    }
    std::vector<double> Stop()
    {
        FStop = true;
        FThread.join();
        std::sort(FLateUs.begin(), FLateUs.end());
        return FLateUs;
    }

private:
    std::atomic<bool> FStop{false};
    std::thread FThread;
    std::vector<double> FLateUs;
};

double Percentile(std::vector<double> &sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

// A device that streams one stamped report per tick of the simulator's clock (about 1 ms) while
// it is told to.
class TStreamingDevice : public ISimDevice
{
public:
    TStreamingDevice(std::uint16_t productID, const char *name) : FProductID(productID), FName(name) {}

    std::uint16_t VendorID() const override { return kVendor; }
    std::uint16_t ProductID() const override { return FProductID; }
    QString ProductName() const override { return QString::fromLatin1(FName); }
    int OutputReportByteLength() const override { return 64; }
    void OnOutputReport(std::span<const std::uint8_t>) override {}

    void OnTick() override
    {
        if (!Streaming.load(std::memory_order_relaxed))
            return;
        PushInputReport(StampedReport(Produced.load(std::memory_order_relaxed)));
        Produced.fetch_add(1, std::memory_order_relaxed);
    }

    std::atomic<bool> Streaming{false};
    std::atomic<std::uint32_t> Produced{0};

private:
    const std::uint16_t FProductID;
    const char *const FName;
};

struct TDeviceResult
{
    const char *Name = "";
    std::uint32_t Produced = 0;
    long Delivered = 0;
    long Gaps = 0; // reports skipped in the sequence as the handler saw it
    std::uint64_t MailboxDrops = 0;
};

void RunFourDevices(std::chrono::seconds duration)
{
    auto stamping =
        std::make_unique<TStampingBackend>(std::make_unique<TSimHidBackend>(TSimDelivery::Threaded));
    TSimHidBackend *sim = &stamping->Sim();
    std::unique_ptr<IHidBackend> backend = std::move(stamping);
    const std::array<std::pair<std::uint16_t, const char *>, 4> kinds = {{
        {0xA3D5, "wheel base"},
        {0xA3DF, "pedals"},
        {0xA3DE, "handbrake"},
        {0xA3D7, "shifter"},
    }};
    std::vector<std::shared_ptr<TStreamingDevice>> models;
    for (const auto &[product, name] : kinds) {
        models.push_back(std::make_shared<TStreamingDevice>(product, name));
        sim->AddDevice(models.back());
    }
    THidDeviceController controller(std::move(backend));
    controller.Start();
    std::array<THidDevice *, 4> devices{};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (!controller.CheckOutByID(devices[i], kVendor, kinds[i].first)) {
            std::fprintf(stderr, "cannot check out %s\n", kinds[i].second);
            std::exit(1);
        }
    }
    TWakeCounter wakes;
    controller.installEventFilter(&wakes);

    std::array<TDeviceResult, 4> results{};
    std::array<long, 4> nextSequence{};
    std::vector<double> latencyUs;
    latencyUs.reserve(static_cast<std::size_t>(duration.count()) * 4 * 1100);
    // Each report's way: produced -> read by its read thread -> the GUI thread woken -> handler.
    struct TTrace
    {
        double TotalUs, ToReadUs, ToWakeUs, InPassUs;
    };
    std::vector<TTrace> traces;
    traces.reserve(latencyUs.capacity());
    QObject::connect(&controller, &THidDeviceController::OnDeviceData,
                     [&](THidDevice *device, quint8, const quint8 *data, quint16 size) {
                         const std::uint64_t now = NowNs();
                         if (size < 12)
                             return;
                         const auto at = std::find(devices.begin(), devices.end(), device);
                         if (at == devices.end())
                             return;
                         const auto index = static_cast<std::size_t>(at - devices.begin());
                         const long sequence = SequenceOf(data);
                         if (sequence > nextSequence[index])
                             results[index].Gaps += sequence - nextSequence[index];
                         nextSequence[index] = sequence + 1;
                         ++results[index].Delivered;
                         const std::uint64_t produced = StampOf(data);
                         const std::uint64_t read = ReadStampOf(data);
                         // A report read while the GUI thread was already taking reports joins
                         // that pass without a wake-up of its own.
                         const std::uint64_t woken = std::max(wakes.LastWakeNs, read);
                         latencyUs.push_back(static_cast<double>(now - produced) / 1000.0);
                         traces.push_back({static_cast<double>(now - produced) / 1000.0,
                                           static_cast<double>(read - produced) / 1000.0,
                                           static_cast<double>(woken - read) / 1000.0,
                                           static_cast<double>(now - woken) / 1000.0});
                     });

    // Streaming starts and stops on the GUI thread's clock; afterwards the GUI thread keeps
    // running until every produced report has been handled or nothing more comes for 500 ms.
    TSleepFloor floor;
    floor.Start();
    const auto start = Clock::now();
    for (const auto &model : models)
        model->Streaming = true;
    bool stopped = false;
    auto stopTime = start;
    long lastTotal = -1;
    auto lastProgress = start;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (!stopped && now - start >= duration) {
            for (const auto &model : models)
                model->Streaming = false;
            stopped = true;
            stopTime = now;
        }
        long total = 0;
        std::uint64_t produced = 0;
        for (std::size_t i = 0; i < results.size(); ++i) {
            total += results[i].Delivered;
            produced += models[i]->Produced.load();
        }
        if (total != lastTotal) {
            lastTotal = total;
            lastProgress = now;
        }
        if (stopped && (static_cast<std::uint64_t>(total) == produced ||
                        now - lastProgress > std::chrono::milliseconds(500)))
            QCoreApplication::exit(0);
    });
    check.start(10);
    QCoreApplication::exec();
    std::vector<double> sleepLateUs = floor.Stop();
    controller.removeEventFilter(&wakes);

    const double seconds = std::chrono::duration<double>(stopTime - start).count();
    long delivered = 0;
    std::uint64_t produced = 0;
    long lost = 0;
    std::uint64_t mailboxDrops = 0;
    std::printf("4 devices streaming for %.2f s through the controller (threaded simulator, mailbox, "
                "GUI-thread handler):\n",
                seconds);
    for (std::size_t i = 0; i < results.size(); ++i) {
        TDeviceResult &r = results[i];
        r.Name = kinds[i].second;
        r.Produced = models[i]->Produced.load();
        r.MailboxDrops = devices[i]->DroppedReports();
        delivered += r.Delivered;
        produced += r.Produced;
        lost += static_cast<long>(r.Produced) - r.Delivered;
        mailboxDrops += r.MailboxDrops;
        std::printf("  %-10s produced %6u (%.1f/s), delivered %6ld, not delivered %ld (sequence gaps %ld, "
                    "mailbox drops %llu)\n",
                    r.Name, r.Produced, r.Produced / seconds, r.Delivered,
                    static_cast<long>(r.Produced) - r.Delivered, r.Gaps,
                    static_cast<unsigned long long>(r.MailboxDrops));
    }
    std::sort(latencyUs.begin(), latencyUs.end());
    std::printf("  total: %.0f reports/s produced, %.0f reports/s delivered, %ld not delivered (%.4f%%), "
                "%llu mailbox drops\n",
                static_cast<double>(produced) / seconds, static_cast<double>(delivered) / seconds, lost,
                produced ? 100.0 * static_cast<double>(lost) / static_cast<double>(produced) : 0.0,
                static_cast<unsigned long long>(mailboxDrops));
    std::printf("  latency device->handler: p50 %.1f us, p99 %.1f us, p99.9 %.1f us, max %.1f us; "
                "%.3f GUI wake-ups per report\n",
                Percentile(latencyUs, 0.5), Percentile(latencyUs, 0.99), Percentile(latencyUs, 0.999),
                Percentile(latencyUs, 1.0), static_cast<double>(wakes.Count) / std::max(1L, delivered));
    std::printf("  floor, a normal-priority 1 ms sleep in the same run: late p50 %.1f us, p99 %.1f us, "
                "p99.9 %.1f us, max %.1f us (n=%zu); input p99 / sleep-lateness p99 = %.2f\n",
                Percentile(sleepLateUs, 0.5), Percentile(sleepLateUs, 0.99), Percentile(sleepLateUs, 0.999),
                Percentile(sleepLateUs, 1.0), sleepLateUs.size(),
                Percentile(latencyUs, 0.99) / std::max(1.0, Percentile(sleepLateUs, 0.99)));
    // Where the slowest reports spent their time.
    std::sort(traces.begin(), traces.end(),
              [](const TTrace &a, const TTrace &b) { return a.TotalUs < b.TotalUs; });
    const auto hops = [&](const char *name, std::size_t from, std::size_t to) {
        std::vector<double> read, wake, pass;
        for (std::size_t i = from; i < to; ++i) {
            read.push_back(traces[i].ToReadUs);
            wake.push_back(traces[i].ToWakeUs);
            pass.push_back(traces[i].InPassUs);
        }
        for (auto *list : {&read, &wake, &pass})
            std::sort(list->begin(), list->end());
        std::printf(
            "  %s (n=%zu): device->read thread p50 %.1f max %.1f us; read thread->GUI wake-up p50 %.1f "
            "max %.1f us; wake-up->handler p50 %.1f max %.1f us\n",
            name, to - from, Percentile(read, 0.5), Percentile(read, 1.0), Percentile(wake, 0.5),
            Percentile(wake, 1.0), Percentile(pass, 0.5), Percentile(pass, 1.0));
    };
    if (!traces.empty()) {
        hops("all reports", 0, traces.size());
        hops("slowest 1%", traces.size() - traces.size() / 100, traces.size());
    }
    for (THidDevice *&device : devices)
        controller.CheckIn(device);
}

struct TBurst
{
    long Delivered = 0;
    double Seconds = 0;
    std::uint64_t Dropped = 0;
    long Wakes = 0;
};

TBurst RunBurst(int reports, long window)
{
    auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    TSimHidBackend *sim = backend.get();
    auto model = std::make_shared<TSimEchoDevice>(kVendor, 0x8000, QStringLiteral("Pedals"));
    sim->AddDevice(model);
    THidDeviceController controller(std::move(backend));
    controller.Start();
    THidDevice *device = nullptr;
    controller.CheckOutByID(device, kVendor, 0x8000);
    TWakeCounter wakes;
    controller.installEventFilter(&wakes);

    TBurst run;
    std::atomic<bool> producerDone{false};
    std::atomic<long> delivered{0};
    QObject::connect(&controller, &THidDeviceController::OnDeviceData,
                     [&](THidDevice *, quint8, const quint8 *, quint16 size) {
                         if (size < 12)
                             return;
                         ++run.Delivered;
                         delivered.store(run.Delivered, std::memory_order_relaxed);
                     });

    const auto start = Clock::now();
    std::thread producer([&] {
        for (int i = 0; i < reports; ++i) {
            while (i - delivered.load(std::memory_order_relaxed) > window)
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
    controller.CheckIn(device);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The streaming time in seconds may be given as the first argument.
    const long seconds = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 10;

    RunFourDevices(std::chrono::seconds(seconds));

    const int burstSize = 200000;
    const TBurst burst = RunBurst(burstSize, 900);
    std::printf("burst of %d reports from one device: about %.0f reports/s delivered (5 ms resolution), "
                "%ld delivered, %llu dropped, %.4f wake-ups per delivered report\n",
                burstSize, static_cast<double>(burst.Delivered) / burst.Seconds, burst.Delivered,
                static_cast<unsigned long long>(burst.Dropped),
                static_cast<double>(burst.Wakes) / std::max(1L, burst.Delivered));
    return 0;
}
