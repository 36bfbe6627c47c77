// The telemetry engine: its ticks on the GUI thread (a hand-driven clock stands in for the clock
// thread), the command report as simulated devices receive it, routing by the shown page, the
// raw send, and a failing tick script stopping it through the real plugin manager and CPython.
#include "telemetry/TelemetryEngine.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/HidDeviceController.h"
#include "device/sim/SimAdapter.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimWheelBase.h"
#include "support/ManualTelemetryClock.h"
#include "support/VirtualClockHost.h"
#include "telemetry/PluginHost.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/SharedMemory.h"
#include "telemetry/TelemetryClock.h"
#include "telemetry/TelemetryPanel.h"
#include "telemetry/TelemetryReport.h"
#include "telemetry/TelemetryTicker.h"
#include "ui/WindowAnimator.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kVendor = 0x6699;
constexpr std::uint16_t kWheelBase = 0x6000;
constexpr std::uint16_t kAdapter = 0x9000;
// Only a guard against a hang: every wait below ends as soon as its condition holds.
constexpr int kGuardMs = 10000;
// The first byte of the reports the tests write themselves to find the end of a device's writes.
constexpr std::uint8_t kMarker = 0xEE;

// Waits for another thread (the device's writer) without running the GUI thread's events.
template <class Pred> bool SpinUntil(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Runs the events already posted to the GUI thread (the ticks among them).
void RunPosted()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A device that takes output reports only while its gate is open: the writer thread waits inside
// it, as it would on a device that is slow to take reports.
class TGatedDevice : public ISimDevice
{
public:
    std::uint16_t VendorID() const override { return kVendor; }
    std::uint16_t ProductID() const override { return 0x6002; }
    QString ProductName() const override { return QStringLiteral("Slow Base"); }
    int OutputReportByteLength() const override { return 64; }

    void OnOutputReport(std::span<const std::uint8_t> report) override
    {
        std::unique_lock lock(FLock);
        FOutputs.emplace_back(report.begin(), report.end());
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FOpen; });
    }
    void Open()
    {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    bool WaitForOutputs(std::size_t Count)
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::milliseconds(kGuardMs),
                                 [&] { return FOutputs.size() >= Count; });
    }
    std::vector<Bytes> Outputs() const
    {
        std::lock_guard lock(FLock);
        return FOutputs;
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
    std::vector<Bytes> FOutputs;
};

// The main window as the engine, the panel and the plugin manager see it. The plugin-host half
// forwards as the main window does: the engine's Start/Stop, and the panel's switch.
class TFakeHost : public ITelemetryHost, public IPluginHost
{
public:
    int ShownPage() const override
    {
        ++PageReads;
        return Page;
    }
    TvDevice &WheelBaseRecord() override { return Base; }
    TvDevice &AdapterRecord() override { return Adapter; }
    TPluginManager *PluginManager() override { return Manager; }
    void ShowTelemetryTestWindow() override { ++TestWindowShown; }

    void StartTelemetry() override { Engine->Start(); }
    void StopTelemetry() override { Engine->Stop(); }
    void SetTelemetryGameID(int GameID) override { Engine->SetGameID(GameID); }
    bool TelemetrySwitchOn() const override { return Panel->chkEnableTelemetry()->isChecked(); }
    void ClearTelemetrySwitch() override { Panel->chkEnableTelemetry()->setChecked(false); }
    void ShowMemTracker() override {}
    QObject *ScriptMainForm() override { return nullptr; }

    int Page = 0;
    // Read once per tick: counts the ticks that ran.
    mutable int PageReads = 0;
    int TestWindowShown = 0;
    TvDevice Base;
    TvDevice Adapter;
    TPluginManager *Manager = nullptr;
    TTelemetryEngine *Engine = nullptr;
    TTelemetryPanel *Panel = nullptr;
};

// An engine on a hand-driven clock, a wheel base and an adapter board on the simulated backend.
class TelemetryEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Settings.SetPath(FDir.path() + QStringLiteral("/test.ini"));
        TmReport = {};
        TmRawPacket.clear();

        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Manual);
        WheelBaseModel = std::make_shared<TSimEchoDevice>(kVendor, kWheelBase, QStringLiteral("Wheel Base"));
        AdapterModel = std::make_shared<TSimEchoDevice>(kVendor, kAdapter, QStringLiteral("Adapter"));
        backend->AddDevice(WheelBaseModel);
        backend->AddDevice(AdapterModel);
        Controller = std::make_unique<THidDeviceController>(std::move(backend));
        Controller->Start();
        ASSERT_TRUE(Controller->CheckOutByID(Host.Base.HidDev, kVendor, kWheelBase));
        ASSERT_TRUE(Controller->CheckOutByID(Host.Adapter.HidDev, kVendor, kAdapter));

        auto clock = std::make_unique<TManualClock>();
        Clock = clock.get();
        Engine = std::make_unique<TTelemetryEngine>(Host, Settings, std::move(clock));
        Host.Engine = Engine.get();
    }

    void TearDown() override
    {
        Engine.reset();
        Controller->CheckIn(Host.Base.HidDev);
        Controller->CheckIn(Host.Adapter.HidDev);
        Controller.reset();
        TmReport = {};
        TmRawPacket.clear();
    }

    // One deadline of the clock: it sends the report the last tick published and posts the next
    // tick, which runs at the next RunPosted.
    void Deadline() { Clock->Deadline(); }
    // A deadline and the tick it posts: the report of this tick goes out at the next deadline.
    void Tick()
    {
        Deadline();
        RunPosted();
    }

    // Everything the device has been sent so far, once its writer has written all that was queued
    // (the tests' own end markers left out).
    Bytes::size_type Settle(THidDevice *Device, const std::shared_ptr<TSimEchoDevice> &Model)
    {
        // Nothing queued is left: what the writer took before the marker is written before it.
        EXPECT_TRUE(SpinUntil([&] { return Device->PendingWrites() == 0; }));
        const std::size_t before = Model->OutputCount();
        EXPECT_TRUE(Device->WriteFile(Bytes{kMarker}, THidWriteKind::Normal));
        EXPECT_TRUE(SpinUntil([&] {
            const auto outputs = Model->Outputs();
            return outputs.size() > before && outputs.back()[0] == kMarker;
        }));
        return Reports(Model).size();
    }
    static std::vector<Bytes> Reports(const std::shared_ptr<TSimEchoDevice> &Model)
    {
        std::vector<Bytes> reports;
        for (const Bytes &output : Model->Outputs())
            if (output.empty() || output[0] != kMarker)
                reports.push_back(output);
        return reports;
    }

    QTemporaryDir FDir;
    // Status messages are recorded here, and the statistics' stopwatch reads this clock.
    VirtualClockHost AppClock;
    TBrixConfig Settings;
    TFakeHost Host;
    std::shared_ptr<TSimEchoDevice> WheelBaseModel;
    std::shared_ptr<TSimEchoDevice> AdapterModel;
    std::unique_ptr<THidDeviceController> Controller;
    TManualClock *Clock = nullptr;
    std::unique_ptr<TTelemetryEngine> Engine;
};

// --- The report on the wire ------------------------------------------------------------------------

TEST_F(TelemetryEngineTest, BasePageTickSendsTheCommandReportAroundTheGlobalReport)
{
    TmReport.ReportID = 0x01;
    TmReport.GameID = 0x02;
    TmReport.FinalFFB = 1.0f;
    TmReport.Fuel = 0.5f;
    TmReport.MaxFuel = 60.0f;
    TmReport.Gear = 3;
    TmReport.Clutch = 0.25f;
    TmReport.RPM = 5000.0f;
    TmReport.MaxRPM = 8000.0f;
    TmReport.SpeedKmh = 142.5f;
    TmReport.TC = 2.0f;
    TmReport.abs = 1.0f;
    TmReport.BrakeBias = -1.5f;
    TmReport.PitLimiterOn = 1;
    TmReport.IsInPitLane = 0;
    Host.Page = TelemetryBasePage;
    Engine->Start();
    Tick();
    Deadline();

    const Bytes expected = {
        0x14, 0x40, 0x00, 0x01, 0x04, 0x00, 0x00, 0x34, // header: write, telemetry, target 0, 52 bytes
        0x01, 0x02, 0x00, 0x00,                         // ReportID, GameID, gap
        0x00, 0x00, 0x80, 0x3F,                         // FinalFFB 1.0
        0x00, 0x00, 0x00, 0x3F,                         // Fuel 0.5
        0x00, 0x00, 0x70, 0x42,                         // MaxFuel 60.0
        0x03, 0x00, 0x00, 0x00,                         // Gear 3, gap
        0x00, 0x00, 0x80, 0x3E,                         // Clutch 0.25
        0x00, 0x40, 0x9C, 0x45,                         // RPM 5000.0
        0x00, 0x00, 0xFA, 0x45,                         // MaxRPM 8000.0
        0x00, 0x80, 0x0E, 0x43,                         // SpeedKmh 142.5
        0x00, 0x00, 0x00, 0x40,                         // TC 2.0
        0x00, 0x00, 0x80, 0x3F,                         // abs 1.0
        0x00, 0x00, 0xC0, 0xBF,                         // BrakeBias -1.5
        0x01, 0x00, 0x00, 0x00,                         // PitLimiterOn, IsInPitLane, gap
        0x00, 0x00, 0x00, 0x00,                         // checksum: none
    };
    ASSERT_EQ(expected.size(), 64u);
    ASSERT_EQ(Settle(Host.Base.HidDev, WheelBaseModel), 1u);
    EXPECT_EQ(Reports(WheelBaseModel)[0], expected);
    EXPECT_EQ(Settle(Host.Adapter.HidDev, AdapterModel), 0u);
    EXPECT_TRUE(AppClock.StatusMessages().empty()) << "silent: nothing on the status line";
}

TEST_F(TelemetryEngineTest, ShownPageDecidesWhichDeviceGetsTheReport)
{
    struct TRow
    {
        int Page;
        bool ToBase;
        bool ToAdapter;
    };
    // Base 1, Hardware 2, Shifter 3, Debug 4, Handbrake 5, Pedal 6, Adapter 7; 0: the Scripting page.
    const TRow rows[] = {{1, true, false},  {2, false, false}, {3, false, false}, {4, false, false},
                         {5, false, false}, {6, false, false}, {7, false, true},  {0, false, false}};
    Engine->Start();
    std::size_t base = 0;
    std::size_t adapter = 0;
    std::uint8_t gear = 0;
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Page);
        // As the main window does when it shows another page.
        Host.Page = row.Page;
        Engine->ShownPageChanged();
        TmReport.Gear = ++gear;
        const int ticksBefore = Host.PageReads;
        Tick();
        EXPECT_EQ(Host.PageReads, ticksBefore + 1) << "the tick runs on every page";
        Deadline();
        base += row.ToBase ? 1 : 0;
        adapter += row.ToAdapter ? 1 : 0;
        ASSERT_EQ(Settle(Host.Base.HidDev, WheelBaseModel), base);
        ASSERT_EQ(Settle(Host.Adapter.HidDev, AdapterModel), adapter);
        const auto &model = row.ToBase ? WheelBaseModel : AdapterModel;
        if (row.ToBase || row.ToAdapter) {
            const Bytes last = Reports(model).back();
            ASSERT_EQ(last.size(), 64u);
            EXPECT_EQ(last[6], 0x00) << "target byte 0 for either device";
            EXPECT_EQ(last[8 + 16], gear) << "this tick's report";
        }
    }
}

TEST_F(TelemetryEngineTest, NoDeviceOrNoAccessSendsNothingAndTheTicksGoOn)
{
    Engine->Start();
    Host.Page = TelemetryBasePage;
    THidDevice *base = Host.Base.HidDev;
    Host.Base.HidDev = nullptr;
    Tick();
    Tick();
    EXPECT_EQ(Host.PageReads, 2);
    Host.Base.HidDev = base;
    EXPECT_EQ(Settle(base, WheelBaseModel), 0u);

    // A device that could not be opened for reading and writing is not written to.
    auto locked = std::make_shared<TSimEchoDevice>(kVendor, 0x6001, QStringLiteral("Locked Base"));
    locked->SetHasReadWriteAccess(false);
    auto &sim = static_cast<TSimHidBackend &>(Controller->Backend());
    sim.AddDevice(locked);
    Controller->Rescan();
    THidDevice *lockedDevice = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(lockedDevice, kVendor, 0x6001));
    ASSERT_FALSE(lockedDevice->HasReadWriteAccess());
    Engine->SendTmData(lockedDevice, TmReport);
    EXPECT_EQ(lockedDevice->PendingWrites(), 0u);
    Controller->CheckIn(lockedDevice);
    EXPECT_EQ(locked->OutputCount(), 0u);
}

// The protocol models decode the report with their own offsets and checksum rule.
TEST_F(TelemetryEngineTest, SimulatedWheelBaseAndAdapterTakeItAsTheirTelemetryReport)
{
    auto wheelBase = std::make_shared<TSimWheelBase>();
    auto adapterBoard = std::make_shared<TSimAdapter>();
    auto &sim = static_cast<TSimHidBackend &>(Controller->Backend());
    sim.AddDevice(wheelBase);
    sim.AddDevice(adapterBoard);
    Controller->Rescan();
    THidDevice *echoBase = Host.Base.HidDev;
    THidDevice *echoAdapter = Host.Adapter.HidDev;
    Host.Base.HidDev = nullptr;
    Host.Adapter.HidDev = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(Host.Base.HidDev, wheelBase->VendorID(), wheelBase->ProductID()));
    ASSERT_TRUE(
        Controller->CheckOutByID(Host.Adapter.HidDev, adapterBoard->VendorID(), adapterBoard->ProductID()));

    TmReport.Gear = 5;
    TmReport.RPM = 5000.0f;
    Bytes payload(52, 0);
    payload[16] = 5;
    payload[24 + 1] = 0x40; // 5000.0: 00 40 9C 45
    payload[24 + 2] = 0x9C;
    payload[24 + 3] = 0x45;
    Engine->Start();
    Host.Page = TelemetryBasePage;
    Tick();
    Deadline();
    ASSERT_TRUE(SpinUntil([&] { return wheelBase->TelemetryCount() == 1; }));
    EXPECT_EQ(wheelBase->LastTelemetry(), payload);
    Host.Page = TelemetryAdapterPage;
    Engine->ShownPageChanged();
    Tick();
    Deadline();
    ASSERT_TRUE(SpinUntil([&] { return adapterBoard->TelemetryCount() == 1; }));
    EXPECT_EQ(adapterBoard->LastTelemetry(), payload);
    for (const TSimProtocolDevice *model : {static_cast<TSimProtocolDevice *>(wheelBase.get()),
                                            static_cast<TSimProtocolDevice *>(adapterBoard.get())}) {
        EXPECT_EQ(model->OutputReportCount(), 1u);
        EXPECT_EQ(model->BadChecksumCount(), 0u);
        EXPECT_EQ(model->StatusCount(TSimRequestStatus::Misaddressed), 0u);
        EXPECT_EQ(model->StatusCount(TSimRequestStatus::Malformed), 0u);
    }
    Controller->CheckIn(Host.Base.HidDev);
    Controller->CheckIn(Host.Adapter.HidDev);
    Host.Base.HidDev = echoBase;
    Host.Adapter.HidDev = echoAdapter;
}

// --- Ticks -------------------------------------------------------------------------------------------

TEST_F(TelemetryEngineTest, StartAndStopAreIdempotentAndStopDropsATickAlreadyPosted)
{
    Host.Page = TelemetryBasePage;
    Engine->Start();
    Engine->Start();
    Tick();
    EXPECT_EQ(Host.PageReads, 1);

    // A deadline sends that tick's report and posts the next tick, then the engine stops before
    // the GUI thread takes it.
    Deadline();
    Engine->Stop();
    Engine->Stop();
    RunPosted();
    EXPECT_EQ(Host.PageReads, 1);
    EXPECT_EQ(Engine->Ticker().Dropped(), 1u);
    EXPECT_EQ(Settle(Host.Base.HidDev, WheelBaseModel), 1u);

    // Stopped and started again before the old tick arrives: it is still dropped, nothing of
    // before the stop is sent again, and the next deadline ticks again.
    Engine->Start();
    Deadline();
    Engine->Stop();
    Engine->Start();
    RunPosted();
    EXPECT_EQ(Host.PageReads, 1);
    Tick();
    EXPECT_EQ(Host.PageReads, 2);
    EXPECT_EQ(Settle(Host.Base.HidDev, WheelBaseModel), 1u);

    // Stopped with a report published: a clock that fires late after the stop posts no tick and
    // sends nothing.
    Engine->Stop();
    Clock->FireRegardless();
    RunPosted();
    EXPECT_EQ(Host.PageReads, 2);
    EXPECT_EQ(Settle(Host.Base.HidDev, WheelBaseModel), 1u);
}

TEST(TelemetryTickerTest, DeadlinesWhileATickWaitsAreFoldedIntoIt)
{
    TTelemetryTicker ticker;
    int ran = 0;
    ticker.OnTick = [&] { ++ran; };
    ticker.Start();
    ticker.Fire();
    ticker.Fire();
    ticker.Fire();
    RunPosted();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ticker.Posted(), 1u);
    EXPECT_EQ(ticker.Coalesced(), 2u);
    // Once taken, the next deadline posts again.
    ticker.Fire();
    RunPosted();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(ticker.Posted(), 2u);
}

TEST(TelemetryTickerTest, ASlowTickDelaysTheNextAndTicksNeverOverlap)
{
    TTelemetryTicker ticker;
    int ran = 0;
    int depth = 0;
    int deepest = 0;
    ticker.OnTick = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        if (++ran == 1) {
            // Five deadlines pass while the first tick runs, and it waits pumping messages.
            for (int i = 0; i < 5; ++i)
                ticker.Fire();
            RunPosted();
        }
        --depth;
    };
    ticker.Start();
    ticker.Fire();
    RunPosted();
    // The tick that was posted during the slow one was taken by its message pump and not run
    // inside it; the deadlines after it found it queued. No further tick was left behind.
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ticker.Posted(), 2u);
    EXPECT_EQ(ticker.Coalesced(), 5u);
    ticker.Fire();
    RunPosted();
    EXPECT_EQ(ran, 2);
}

TEST(TelemetryTickerTest, AnOverrunTickIsFollowedByExactlyOneMore)
{
    TTelemetryTicker ticker;
    int ran = 0;
    ticker.OnTick = [&] {
        // Deadlines that pass during the first tick, without a message pump inside it.
        if (++ran == 1)
            for (int i = 0; i < 4; ++i)
                ticker.Fire();
    };
    ticker.Start();
    ticker.Fire();
    RunPosted();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(ticker.Coalesced(), 3u);
}

TEST(TelemetryClockTest, TheClockThreadTicksOnTheGuiThreadUntilStopped)
{
    // Sleeping to each deadline, and sleeping short of it and spinning the rest.
    for (const std::int64_t spinNs : {std::int64_t{0}, std::int64_t{100'000}}) {
        SCOPED_TRACE(spinNs);
        TTelemetryTicker ticker;
        int ran = 0;
        bool offThread = false;
        ticker.OnTick = [&] {
            ++ran;
            offThread = offThread || QThread::currentThread() != qApp->thread();
        };
        auto clock = std::make_unique<TTelemetryClock>(TTelemetryClock::DefaultIntervalNs, spinNs);
        clock->SetOnFire([&ticker] { ticker.Fire(); });
        ticker.Start();
        clock->Start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran >= 20; }, kGuardMs));
        ticker.Stop();
        clock->Stop();
        const int atStop = ran;
        RunPosted();
        EXPECT_EQ(ran, atStop);
        EXPECT_FALSE(offThread);
        // Started again after a stop, the parked thread runs on.
        ticker.Start();
        clock->Start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran >= atStop + 5; }, kGuardMs));
        ticker.Stop();
        clock.reset();
        RunPosted();
    }
}

// --- Raw send and test block -------------------------------------------------------------------------

TEST_F(TelemetryEngineTest, RawSendWritesOnlyThePacketsOwnBytes)
{
    struct TRow
    {
        const char *Name;
        Bytes Packet;
        bool Sent;
        Bytes Head; // the first bytes the device receives; the rest of its 64 are zero
    };
    Bytes long70(70);
    for (std::size_t i = 0; i < long70.size(); ++i)
        long70[i] = static_cast<std::uint8_t>(i + 1);
    Bytes first64(long70.begin(), long70.begin() + 64);
    const TRow rows[] = {
        {"empty", {}, false, {}},
        {"one byte", {0x30}, true, {0x30}},
        {"three bytes", {0x41, 0x42, 0x43}, true, {0x41, 0x42, 0x43}},
        {"longer than a report", long70, true, first64},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        const std::size_t before = Reports(WheelBaseModel).size();
        EXPECT_EQ(SendRawTelemetry(Host.Base.HidDev, row.Packet), row.Sent);
        ASSERT_EQ(Settle(Host.Base.HidDev, WheelBaseModel), before + (row.Sent ? 1 : 0));
        if (row.Sent) {
            Bytes expected(64, 0);
            std::copy(row.Head.begin(), row.Head.end(), expected.begin());
            EXPECT_EQ(Reports(WheelBaseModel).back(), expected);
        }
    }
    EXPECT_FALSE(SendRawTelemetry(nullptr, Bytes{1, 2}));
}

TEST_F(TelemetryEngineTest, RawSendFollowsTheReportOnlyWhenItsSettingIsOn)
{
    const auto raw = [&] {
        const auto reports = Reports(AdapterModel);
        return std::count_if(reports.begin(), reports.end(), [](const Bytes &r) { return r[0] == 0x30; });
    };
    TmRawPacket = {0x30};
    TmReport.Gear = 7;
    Host.Page = TelemetryAdapterPage;
    Engine->Start();
    Tick();
    Deadline();
    EXPECT_EQ(Settle(Host.Adapter.HidDev, AdapterModel), 1u);
    EXPECT_EQ(raw(), 0);

    // The tick writes the raw packet at once; its report goes out at the next deadline.
    Settings.WriteBool(QStringLiteral("Experimental"), QStringLiteral("EnableSendingRawTelemetryData"), true);
    RunPosted();
    Deadline();
    ASSERT_EQ(Settle(Host.Adapter.HidDev, AdapterModel), 3u);
    const auto reports = Reports(AdapterModel);
    EXPECT_EQ(reports[1], (Bytes{0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(reports[2][0], 0x14);
    EXPECT_EQ(reports[2][8 + 16], 7);

    // No device on the shown page: no raw send either.
    THidDevice *adapter = Host.Adapter.HidDev;
    Host.Adapter.HidDev = nullptr;
    Tick();
    Tick();
    Host.Adapter.HidDev = adapter;
    Settle(adapter, AdapterModel);
    EXPECT_EQ(raw(), 1);
}

TEST_F(TelemetryEngineTest, RawPacketsDoNotPileUpBeforeASlowDevice)
{
    auto slowModel = std::make_shared<TGatedDevice>();
    auto &sim = static_cast<TSimHidBackend &>(Controller->Backend());
    sim.AddDevice(slowModel);
    Controller->Rescan();
    THidDevice *slow = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(slow, kVendor, 0x6002));
    THidDevice *echoBase = Host.Base.HidDev;
    Host.Base.HidDev = slow;
    // The writer is held inside the device with a report of ours.
    ASSERT_TRUE(slow->WriteFile(Bytes{kMarker}, THidWriteKind::Normal));
    ASSERT_TRUE(slowModel->WaitForOutputs(1));

    TmRawPacket = {0x30};
    Settings.WriteBool(QStringLiteral("Experimental"), QStringLiteral("EnableSendingRawTelemetryData"), true);
    Host.Page = TelemetryBasePage;
    Engine->Start();
    for (std::uint8_t tick = 1; tick <= 10; ++tick) {
        TmReport.Gear = tick;
        Tick();
    }
    Deadline();
    // The newest report and the first tick's raw packet; the other nine packets were left out.
    EXPECT_EQ(slow->PendingWrites(), 2u);
    slowModel->Open();
    ASSERT_TRUE(slowModel->WaitForOutputs(3));
    ASSERT_TRUE(SpinUntil([&] { return slow->PendingWrites() == 0; }));
    const auto outputs = slowModel->Outputs();
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[1][0], 0x30);
    EXPECT_EQ(outputs[2][0], 0x14);
    EXPECT_EQ(outputs[2][8 + 16], 10) << "the newest report replaced the ones not yet written";

    Host.Base.HidDev = echoBase;
    Controller->CheckIn(slow);
}

TEST_F(TelemetryEngineTest, TestBlockGetsRandomValuesOnlyWhenItsSettingIsOn)
{
    SetSharedMemoryPrefix(QStringLiteral("/xqztest%1_").arg(QCoreApplication::applicationPid()));
    UnmapSharedBlocks();
    Engine->Start();
    // The setting on, but no block: the tick goes on.
    Settings.WriteBool(QStringLiteral("Experimental"), QStringLiteral("EnableTestSharedMem"), true);
    Tick();
    EXPECT_EQ(Host.PageReads, 1);

    ASSERT_TRUE(
        TTelemetry<TmHidReport>::CreateSharedData(QStringLiteral("$XQZ"), 0, TestSharedMemSize, false));
    TmHidReport *block = TestSharedReport();
    ASSERT_NE(block, nullptr);
    std::memset(static_cast<void *>(block), 0xFF, sizeof(TmHidReport));
    Settings.WriteBool(QStringLiteral("Experimental"), QStringLiteral("EnableTestSharedMem"), false);
    Tick();
    EXPECT_EQ(block->Gear, 0xFF) << "left alone while the setting is off";

    Settings.WriteBool(QStringLiteral("Experimental"), QStringLiteral("EnableTestSharedMem"), true);
    Tick();
    const auto *raw = reinterpret_cast<const std::uint8_t *>(block);
    // Byte fields are drawn from 0..254; the gaps are not written.
    for (const std::size_t at : {0u, 1u, 16u, 48u, 49u})
        EXPECT_LE(raw[at], 254) << at;
    for (const std::size_t at : {2u, 3u, 17u, 18u, 19u, 50u, 51u})
        EXPECT_EQ(raw[at], 0xFF) << at;
    // Float fields hold whole numbers 0..2147483646.
    for (const float value : {block->FinalFFB, block->Fuel, block->MaxFuel, block->Clutch, block->RPM,
                              block->MaxRPM, block->SpeedKmh, block->TC, block->abs, block->BrakeBias}) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 2147483648.0f);
        EXPECT_EQ(value, std::floor(value));
    }
    UnmapSharedBlocks();
    SetSharedMemoryPrefix(QStringLiteral("/"));
}

TEST_F(TelemetryEngineTest, ATestBlockCutShortByAnotherProgramIsGrownBackByTheNextTick)
{
    const QString prefix = QStringLiteral("/xqztest%1_cut_").arg(QCoreApplication::applicationPid());
    SetSharedMemoryPrefix(prefix);
    UnmapSharedBlocks();
    ASSERT_TRUE(
        TTelemetry<TmHidReport>::CreateSharedData(QStringLiteral("$XQZ"), 0, TestSharedMemSize, false));
    const QByteArray name = (prefix + QStringLiteral("$XQZ0")).toLocal8Bit();
    Settings.WriteBool(QStringLiteral("Experimental"), QStringLiteral("EnableTestSharedMem"), true);
    Engine->Start();
    for (const off_t to : {off_t{0}, off_t{20}}) {
        SCOPED_TRACE(to);
        const int fd = ::shm_open(name.constData(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, to), 0);
        // The tick's fill used to end the program with SIGBUS here.
        Tick();
        struct stat info
        {
        };
        ASSERT_EQ(::fstat(fd, &info), 0);
        EXPECT_EQ(info.st_size, static_cast<off_t>(TestSharedMemSize));
        TmHidReport seen{};
        ASSERT_EQ(::pread(fd, &seen, sizeof seen, 0), static_cast<ssize_t>(sizeof seen));
        ::close(fd);
        // Filled by the tick: float fields hold whole numbers, and they are not all 0.
        EXPECT_EQ(seen.RPM, std::floor(seen.RPM));
        EXPECT_NE(seen.RPM + seen.Fuel + seen.MaxRPM + seen.SpeedKmh, 0.0f);
    }
    Engine->Stop();
    UnmapSharedBlocks();
    ::shm_unlink(name.constData());
    SetSharedMemoryPrefix(QStringLiteral("/"));
}

// --- The panel ---------------------------------------------------------------------------------------

class TelemetryPanelTest : public TelemetryEngineTest
{
protected:
    void SetUp() override
    {
        TelemetryEngineTest::SetUp();
        Panel = std::make_unique<TTelemetryPanel>(*Engine, Host, Settings, nullptr, &Animator);
        Host.Panel = Panel.get();
        Panel->cGameSelector()->addItem(QStringLiteral("Game A"));
        Panel->cGameSelector()->addItem(QStringLiteral("Game B"));
    }
    void TearDown() override
    {
        Panel.reset();
        TelemetryEngineTest::TearDown();
    }
    bool StoredEnabled()
    {
        return Settings.ReadBool(QStringLiteral("Telemetry"), QStringLiteral("Enabled"), false);
    }

    qint64 Now = 0;
    TWindowAnimator Animator{[this] { return Now; }, true};
    std::unique_ptr<TTelemetryPanel> Panel;
};

TEST_F(TelemetryPanelTest, SwitchStartsAndStopsTheEngineAndIsStored)
{
    Panel->cGameSelector()->setCurrentIndex(2);
    Panel->chkEnableTelemetry()->setChecked(true);
    EXPECT_TRUE(Engine->Running());
    EXPECT_EQ(Engine->GameID(), GAME_ID::ASSETTO_CORSA_COMPETIZIONE);
    EXPECT_TRUE(StoredEnabled());
    Tick();
    EXPECT_EQ(Host.PageReads, 1);

    Panel->chkEnableTelemetry()->setChecked(false);
    EXPECT_FALSE(Engine->Running());
    EXPECT_FALSE(StoredEnabled());
    Tick();
    EXPECT_EQ(Host.PageReads, 1);
}

TEST_F(TelemetryPanelTest, TelemetryActionSlidesThePanelInAndAwayAndTicksTheMenuItem)
{
    QWidget window;
    window.resize(600, 400);
    Panel->setParent(&window);
    Panel->setGeometry(100, 40, 200, 120);
    window.show();
    QAction menuItem;
    Panel->SetMenuItem(&menuItem);
    EXPECT_FALSE(Panel->isVisible());

    Panel->TelemetryAction()->trigger();
    EXPECT_TRUE(Panel->isVisible());
    EXPECT_TRUE(menuItem.isChecked());
    EXPECT_EQ(Panel->pos(), QPoint(100, -120)) << "comes in from above";
    Now += TTelemetryPanel::SlideMs;
    Animator.Step();
    EXPECT_EQ(Panel->pos(), QPoint(100, 40));

    Panel->sButton2()->click(); // "Close"
    EXPECT_FALSE(menuItem.isChecked());
    Now += TTelemetryPanel::SlideMs;
    Animator.Step();
    EXPECT_FALSE(Panel->isVisible());
    EXPECT_EQ(Panel->pos(), QPoint(100, -120));

    // Shown again where it rested before.
    Panel->TelemetryActionExecute();
    Now += TTelemetryPanel::SlideMs;
    Animator.Step();
    EXPECT_EQ(Panel->pos(), QPoint(100, 40));
    Panel->sButton1()->click();
    EXPECT_EQ(Host.TestWindowShown, 1);

    // The menu item hides the panel by itself (the main window follows its check mark): the next
    // action shows the panel again instead of sliding away a hidden one.
    QObject::connect(&menuItem, &QAction::toggled, Panel.get(), &QWidget::setVisible);
    menuItem.setChecked(false);
    EXPECT_FALSE(Panel->isVisible());
    Panel->TelemetryActionExecute();
    EXPECT_TRUE(Panel->isVisible());
    EXPECT_TRUE(menuItem.isChecked());
    Panel->setParent(nullptr);
}

// --- The tick script ---------------------------------------------------------------------------------

// The engine with the real plugin manager on the system's CPython and a sample plugin folder.
class TelemetryScriptTest : public TelemetryPanelTest
{
protected:
    void SetUp() override
    {
        TelemetryPanelTest::SetUp();
        SetAppFolder(FDir.path());
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("plugins")));
        ASSERT_TRUE(OpenLogFiles());
        Panel->cGameSelector()->clear();
        Panel->cGameSelector()->addItem(QStringLiteral("Select Plugin"));
    }
    void TearDown() override
    {
        Host.Manager = nullptr;
        Manager.reset();
        CloseLogFiles();
        TelemetryPanelTest::TearDown();
    }

    void Load(const QString &Main)
    {
        WriteFile(QStringLiteral("game.xqp"), QStringLiteral("class PluginInfo:\n"
                                                             "    Name = 'Game'\n"
                                                             "    PluginType = 'telemetry'\n"
                                                             "    Author = 'Tester'\n"
                                                             "    Description = 'A game'\n"
                                                             "    Version = '1.0'\n"
                                                             "n = 0\n"));
        WriteFile(QStringLiteral("game.xqe"), Main);
        Manager = std::make_unique<TPluginManager>(nullptr, Settings, Host, true, &Output);
        ASSERT_TRUE(Manager->Initialized());
        Host.Manager = Manager.get();
        Manager->LoadPlugins(*Panel->cGameSelector());
        ASSERT_EQ(Panel->cGameSelector()->count(), 2);
        ASSERT_TRUE(Manager->LoadGameScript(1));
    }
    void WriteFile(const QString &Name, const QString &Text)
    {
        QFile file(FDir.path() + QStringLiteral("/plugins/") + Name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Text.toUtf8());
    }
    QStringList ErrorLines()
    {
        FlushLogs();
        QFile file(FDir.path() + QStringLiteral("/logs/application.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("[ERROR]"));
    }

    TPythonOutput Output;
    std::unique_ptr<TPluginManager> Manager;
};

TEST_F(TelemetryScriptTest, EachTickSendsWhatItsOwnScriptRunWrote)
{
    Load(QStringLiteral("n += 1\nReport.Value = {'Gear': n, 'RPM': 1000 * n}\n"));
    Panel->chkEnableTelemetry()->setChecked(true);
    Host.Page = TelemetryBasePage;
    Tick();
    // Each deadline sends the report of the run before it.
    for (int tick = 1; tick <= 3; ++tick) {
        Tick();
        ASSERT_EQ(Settle(Host.Base.HidDev, WheelBaseModel), static_cast<std::size_t>(tick));
        EXPECT_EQ(Reports(WheelBaseModel).back()[8 + 16], tick);
    }
    // On a page that sends nothing the script still runs.
    Host.Page = 2;
    Engine->ShownPageChanged();
    Tick();
    Tick();
    EXPECT_EQ(TmReport.Gear, 6);
    EXPECT_EQ(Manager->Stats().Counter(), 6);
    EXPECT_EQ(Settle(Host.Base.HidDev, WheelBaseModel), 3u);
}

TEST_F(TelemetryScriptTest, AFailingScriptStopsTheEngineAndClearsTheSwitch)
{
    Load(QStringLiteral(
        "n += 1\nReport.Value = {'Gear': 9}\nif n == 2:\n    raise ValueError('lost the game')\n"));
    Host.Page = TelemetryBasePage;
    Panel->chkEnableTelemetry()->setChecked(true);
    ASSERT_TRUE(StoredEnabled());
    Tick();
    EXPECT_TRUE(ErrorLines().isEmpty());

    // The second run raises; the deadline before it sent the first run's report.
    Clock->Deadline();
    QCoreApplication::sendPostedEvents();
    const QStringList errors = ErrorLines();
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("ValueError: lost the game"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains(QStringLiteral("[ERROR] [main]Stopping telemetry engine.")))
        << errors[1].toStdString();
    EXPECT_FALSE(Engine->Running());
    EXPECT_FALSE(Panel->chkEnableTelemetry()->isChecked());
    EXPECT_FALSE(StoredEnabled());
    // The failing tick still sent the report it had.
    EXPECT_EQ(Settle(Host.Base.HidDev, WheelBaseModel), 2u);

    const int ticks = Host.PageReads;
    Clock->FireRegardless();
    RunPosted();
    EXPECT_EQ(Host.PageReads, ticks);
    EXPECT_EQ(Manager->Stats().Counter(), 1);
}

} // namespace
