// The hand-over of the telemetry report from the GUI thread to the clock thread: under a sender
// thread that sends as fast as it can, every report a device's writer gets is one whole
// publication, bytes and device together; nothing goes out once the outbox is closed; and the
// engine on the real clock thread sends only to the device of the page shown.
#include "telemetry/TelemetryOutbox.h"

#include "core/BrixConfig.h"
#include "device/Device.h"
#include "device/HidDeviceController.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimHidBackend.h"
#include "telemetry/TelemetryClock.h"
#include "telemetry/TelemetryEngine.h"
#include "telemetry/TelemetryReport.h"
#include "telemetry/TelemetryTicker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Only a guard against a hang: every wait ends as soon as its condition holds.
constexpr int kGuardMs = 20000;

// Run Run's report: 64 bytes of its low byte, so a report made of two runs shows.
Bytes Pattern(std::uint32_t Run)
{
    return Bytes(64, static_cast<std::uint8_t>(Run));
}

// Takes everything a writer gets on a thread of its own and checks each report as it comes:
// whole (all bytes alike) and from a run meant for this writer (its parity).
class TWriterDrain
{
public:
    TWriterDrain(std::shared_ptr<THidReportWriter> Writer, std::uint8_t Parity)
        : FWriter(std::move(Writer)), FParity(Parity), FThread([this] { Run(); })
    {
    }
    ~TWriterDrain()
    {
        FWriter->Close();
        FThread.join();
    }
    std::uint64_t Taken() const { return FTaken.load(); }
    std::uint64_t Mixed() const { return FMixed.load(); }
    std::uint64_t Misdirected() const { return FMisdirected.load(); }

private:
    void Run()
    {
        Bytes report;
        while (FWriter->WaitNext(report)) {
            FTaken.fetch_add(1);
            if (report.size() != 64 ||
                std::any_of(report.begin(), report.end(), [&](std::uint8_t b) { return b != report[0]; }))
                FMixed.fetch_add(1);
            else if ((report[0] & 1) != FParity)
                FMisdirected.fetch_add(1);
        }
    }

    std::shared_ptr<THidReportWriter> FWriter;
    const std::uint8_t FParity;
    std::atomic<std::uint64_t> FTaken{0};
    std::atomic<std::uint64_t> FMixed{0};
    std::atomic<std::uint64_t> FMisdirected{0};
    std::thread FThread;
};

// Sends from the outbox on a thread of its own, as fast as it can, until told to stop.
class TSender
{
public:
    explicit TSender(TTelemetryOutbox &Outbox) : FOutbox(Outbox), FThread([this] { Run(); }) {}
    ~TSender() { Stop(); }
    void Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    std::uint64_t Attempts() const { return FAttempts.load(); }

private:
    void Run()
    {
        while (!FStop.load()) {
            FOutbox.SendLatest();
            FAttempts.fetch_add(1);
        }
    }

    TTelemetryOutbox &FOutbox;
    std::atomic<bool> FStop{false};
    std::atomic<std::uint64_t> FAttempts{0};
    std::thread FThread;
};

template <class Pred> bool WaitFor(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(TelemetryOutboxTest, EverySentReportIsOneWholePublicationWithItsOwnDevice)
{
    // Even runs go to one device, odd runs to the other, as when the page changes at every run.
    auto even = std::make_shared<THidReportWriter>();
    auto odd = std::make_shared<THidReportWriter>();
    TWriterDrain evenDrain(even, 0);
    TWriterDrain oddDrain(odd, 1);
    TTelemetryOutbox outbox;
    outbox.Open();
    TSender sender(outbox);

    // Publications go on until both devices have taken many reports sent while they came.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    std::uint32_t run = 0;
    while (run < 100000 || evenDrain.Taken() < 1000 || oddDrain.Taken() < 1000) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << evenDrain.Taken() << " / " << oddDrain.Taken();
        ++run;
        outbox.Publish(Pattern(run), run % 2 == 0 ? even : odd);
    }
    sender.Stop();
    EXPECT_EQ(evenDrain.Mixed() + oddDrain.Mixed(), 0u) << "a report made of two runs went out";
    EXPECT_EQ(evenDrain.Misdirected() + oddDrain.Misdirected(), 0u) << "a run went to the other device";
    EXPECT_EQ(outbox.Published(), run);
}

TEST(TelemetryOutboxTest, TheLatestReportGoesOutAgainUntilANewerOneComes)
{
    auto writer = std::make_shared<THidReportWriter>();
    TTelemetryOutbox outbox;
    Bytes taken;

    EXPECT_FALSE(outbox.SendLatest()) << "closed";
    outbox.Open();
    EXPECT_FALSE(outbox.SendLatest()) << "nothing published";
    outbox.Publish(Pattern(1), writer);
    outbox.Publish(Pattern(2), writer);
    ASSERT_TRUE(outbox.SendLatest());
    ASSERT_TRUE(writer->TryNext(taken));
    EXPECT_EQ(taken, Pattern(2)) << "the newest of two publications";
    ASSERT_TRUE(outbox.SendLatest());
    ASSERT_TRUE(writer->TryNext(taken));
    EXPECT_EQ(taken, Pattern(2)) << "sent again: the GUI thread had nothing newer";
    EXPECT_EQ(outbox.Sent(), 2u);
    EXPECT_EQ(outbox.Repeated(), 1u);

    // No device: the report is withdrawn, nothing goes out.
    outbox.Publish(Pattern(3), nullptr);
    EXPECT_FALSE(outbox.SendLatest());
    // A device that has gone (its writer closed) takes nothing.
    outbox.Publish(Pattern(4), writer);
    writer->Close();
    EXPECT_FALSE(outbox.SendLatest());
    EXPECT_EQ(outbox.Sent(), 2u);
}

TEST(TelemetryOutboxTest, NothingGoesOutOnceClosedEvenWithASendUnderWay)
{
    // Closed while a sender sends as fast as it can, again and again: once Close has returned the
    // writer gets nothing more, however often the sender tries.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        auto writer = std::make_shared<THidReportWriter>();
        TWriterDrain drain(writer, 1);
        TTelemetryOutbox outbox;
        outbox.Open();
        outbox.Publish(Pattern(1), writer);
        TSender sender(outbox);
        ASSERT_TRUE(WaitFor([&] { return drain.Taken() > 0; }));
        outbox.Close();
        const std::uint64_t sentAtClose = outbox.Sent();
        const std::uint64_t attempts = sender.Attempts();
        ASSERT_TRUE(WaitFor([&] { return sender.Attempts() > attempts + 1000; }));
        sender.Stop();
        EXPECT_EQ(outbox.Sent(), sentAtClose);
        // Every report the writer got was taken or replaced by a newer one: what was sent before
        // the close is all it ever got.
        EXPECT_TRUE(WaitFor([&] { return drain.Taken() + writer->Replaced() >= sentAtClose; }));
        EXPECT_EQ(drain.Taken() + writer->Replaced(), sentAtClose);
        EXPECT_EQ(writer->Pending(), 0u);
        // Opened again, the report of before the close is not sent: it waits for a publication.
        outbox.Open();
        EXPECT_FALSE(outbox.SendLatest());
    }
}

// --- The engine on the real clock thread -----------------------------------------------------------

// The main window as the engine sees it; the page is switched by the test.
class TPageHost : public ITelemetryHost
{
public:
    int ShownPage() const override { return Page.load(); }
    TvDevice &WheelBaseRecord() override { return Base; }
    TvDevice &AdapterRecord() override { return Adapter; }
    TPluginManager *PluginManager() override { return nullptr; }
    void ShowTelemetryTestWindow() override {}

    std::atomic<int> Page{TelemetryBasePage};
    TvDevice Base;
    TvDevice Adapter;
};

class TelemetryClockThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Settings.SetPath(Dir.path() + QStringLiteral("/test.ini"));
        TmReport = {};
        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Manual);
        WheelBase = std::make_shared<TSimEchoDevice>(0x6699, 0x6000, QStringLiteral("Wheel Base"));
        Adapter = std::make_shared<TSimEchoDevice>(0x6699, 0x9000, QStringLiteral("Adapter"));
        backend->AddDevice(WheelBase);
        backend->AddDevice(Adapter);
        Controller = std::make_unique<THidDeviceController>(std::move(backend));
        Controller->Start();
        ASSERT_TRUE(Controller->CheckOutByID(Host.Base.HidDev, 0x6699, 0x6000));
        ASSERT_TRUE(Controller->CheckOutByID(Host.Adapter.HidDev, 0x6699, 0x9000));
        Engine = std::make_unique<TTelemetryEngine>(Host, Settings);
        // Each tick writes its run number into every field of the report first, as a script would.
        TTelemetryTicker &ticker = Engine->Ticker();
        ticker.OnTick = [this, tick = ticker.OnTick] {
            const auto run = static_cast<std::uint8_t>(++Runs);
            const auto value = static_cast<float>(run);
            TmReport = {run,   run,   value, value, value, run, value, value,
                        value, value, value, value, value, run, run};
            tick();
        };
    }
    void TearDown() override
    {
        Engine.reset();
        Controller->CheckIn(Host.Base.HidDev);
        Controller->CheckIn(Host.Adapter.HidDev);
        Controller.reset();
        TmReport = {};
    }

    // Runs the GUI thread until Count more ticks ran.
    bool RunTicks(std::uint64_t Count)
    {
        const std::uint64_t until = Engine->Ticker().Ran() + Count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (Engine->Ticker().Ran() < until) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
    // The telemetry reports a device has been sent, once its writer has written all it holds.
    static std::vector<Bytes> Sent(THidDevice *Device, const std::shared_ptr<TSimEchoDevice> &Model)
    {
        EXPECT_TRUE(WaitFor([&] { return Device->WritesIdle(); }));
        return Model->Outputs();
    }
    // A report the tick of one run filled: the payload's byte fields and floats all tell one run.
    static bool WholeRun(const Bytes &Report)
    {
        if (Report.size() != 64 || Report[0] != 0x14 || Report[4] != 0x04)
            return false;
        const std::uint8_t run = Report[8];
        for (const std::size_t at : {1u, 16u, 48u, 49u})
            if (Report[8 + at] != run)
                return false;
        const float value = static_cast<float>(run);
        for (const std::size_t at : {4u, 8u, 12u, 20u, 24u, 28u, 32u, 36u, 40u, 44u}) {
            float field = 0;
            std::memcpy(&field, Report.data() + 8 + at, sizeof field);
            if (field != value)
                return false;
        }
        return true;
    }

    QTemporaryDir Dir;
    TBrixConfig Settings;
    TPageHost Host;
    std::shared_ptr<TSimEchoDevice> WheelBase;
    std::shared_ptr<TSimEchoDevice> Adapter;
    std::unique_ptr<THidDeviceController> Controller;
    std::unique_ptr<TTelemetryEngine> Engine;
    std::uint64_t Runs = 0;
};

TEST_F(TelemetryClockThreadTest, ReportsGoOnlyToTheShownPagesDeviceAndStopWithTheEngine)
{
    Engine->Start();
    ASSERT_TRUE(RunTicks(100));
    const std::vector<Bytes> onBase = Sent(Host.Base.HidDev, WheelBase);
    EXPECT_GE(onBase.size(), 50u);
    EXPECT_TRUE(std::all_of(onBase.begin(), onBase.end(), WholeRun)) << "every report is one tick's";
    EXPECT_TRUE(Sent(Host.Adapter.HidDev, Adapter).empty());

    // Another page: the clock thread goes on firing and the script on running, nothing goes out.
    Host.Page = 2;
    Engine->ShownPageChanged();
    const std::size_t baseCount = Sent(Host.Base.HidDev, WheelBase).size();
    ASSERT_TRUE(RunTicks(100));
    EXPECT_EQ(Sent(Host.Base.HidDev, WheelBase).size(), baseCount);
    EXPECT_TRUE(Sent(Host.Adapter.HidDev, Adapter).empty());

    // The Adapter page: the adapter board gets them, the wheel base still nothing.
    Host.Page = TelemetryAdapterPage;
    Engine->ShownPageChanged();
    ASSERT_TRUE(RunTicks(100));
    const std::vector<Bytes> onAdapter = Sent(Host.Adapter.HidDev, Adapter);
    EXPECT_GE(onAdapter.size(), 50u);
    EXPECT_TRUE(std::all_of(onAdapter.begin(), onAdapter.end(), WholeRun));
    EXPECT_EQ(Sent(Host.Base.HidDev, WheelBase).size(), baseCount);

    // Stopped: nothing more, though the ticks that were on their way arrive.
    Engine->Stop();
    const std::size_t adapterCount = Sent(Host.Adapter.HidDev, Adapter).size();
    const std::uint64_t sent = Engine->Outbox().Sent();
    QCoreApplication::processEvents();
    EXPECT_EQ(Sent(Host.Adapter.HidDev, Adapter).size(), adapterCount);
    EXPECT_EQ(Engine->Outbox().Sent(), sent);
    EXPECT_FALSE(Engine->Clock().Running());
}

} // namespace
