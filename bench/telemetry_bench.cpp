// The telemetry stream as the simulated wheel base receives it: the real engine (clock thread,
// coalesced ticks on the GUI thread, command report, the device's writer thread) against the
// simulated wheel base on the threaded simulated backend through the real HID controller.
//   (a) idle: no script, nothing else on the GUI thread;
//   (b) under load: the wheel base streams 1000 input reports/s through the controller to a
//       GUI-thread handler, and a sample plugin's tick script runs on every tick.
// First the bare clock thread alone, the floor the machine sets. For each phase: telemetry reports
// per second counted by the device over the measured window, and the
// interval between tick starts (p50/p99/p99.9/max). Under load also the tick script's cost inside
// the ticks, and then the script alone back to back.
// Run by hand: build/dev/bench/bench_telemetry_bench [seconds per phase, default 10]
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "device/Device.h"
#include "device/HidDeviceController.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimWheelBase.h"
#include "telemetry/PluginHost.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/TelemetryClock.h"
#include "telemetry/TelemetryEngine.h"
#include "telemetry/TelemetryReport.h"
#include "telemetry/TelemetryTicker.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The sample plugin. The meta script describes it and prepares what the game would share; the
// main script does what a game plugin does on every tick: unpack the game's latest packet, derive
// a few values and hand the fifteen report keys over.
constexpr const char *MetaScript = "import struct, math\n"
                                   "class PluginInfo:\n"
                                   "    Name = 'Bench Game'\n"
                                   "    PluginType = 'telemetry'\n"
                                   "    Author = 'bench'\n"
                                   "    Description = 'sample game for the telemetry benchmark'\n"
                                   "    Version = '1.0'\n"
                                   "tick = 0\n"
                                   "packet = bytearray(struct.pack('<7f2B', 0.5, 31.0, 60.0, 4200.0, "
                                   "8000.0, 142.5, 0.2, 3, 0))\n"
                                   "layout = struct.Struct('<7f2B')\n";

constexpr const char *MainScript =
    "tick += 1\n"
    "ffb, fuel, maxfuel, rpm, maxrpm, speed, clutch, gear, pit = layout.unpack_from(packet)\n"
    "rpm = rpm + (tick % 1000)\n"
    "Report.Value = {'ReportID': 1, 'GameID': 1, 'FinalFFB': ffb, 'Fuel': fuel, 'MaxFuel': maxfuel,\n"
    "                'Gear': gear, 'Clutch': clutch, 'RPM': rpm, 'MaxRPM': maxrpm, 'SpeedKmh': speed,\n"
    "                'TC': 2, 'abs': 1, 'BrakeBias': 0.56, 'PitLimiterOn': pit, 'IsInPitLane': 0}\n";

bool Write(const QString &Path, const char *Text)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Text) >= 0;
}

// The main window as the engine and the plugin manager see it: the Base page is shown, the wheel
// base is WheelBaseDev. Tick starts and the end of each tick's script are stamped.
class TBenchHost : public ITelemetryHost, public IPluginHost
{
public:
    int ShownPage() const override
    {
        if (Recording)
            ScriptEnds.push_back(NowNs());
        return TelemetryBasePage;
    }
    TvDevice &WheelBaseRecord() override { return WheelBaseDev; }
    TvDevice &AdapterRecord() override { return AdapterDev; }
    TPluginManager *PluginManager() override
    {
        if (Recording)
            TickStarts.push_back(NowNs());
        return Manager;
    }
    void ShowTelemetryTestWindow() override {}

    void StartTelemetry() override { Engine->Start(); }
    void StopTelemetry() override { Engine->Stop(); }
    void SetTelemetryGameID(int GameID) override { Engine->SetGameID(GameID); }
    bool TelemetrySwitchOn() const override { return Engine->Running(); }
    void ClearTelemetrySwitch() override { ScriptFailed = true; }
    void ShowMemTracker() override {}
    QObject *ScriptMainForm() override { return nullptr; }

    TTelemetryEngine *Engine = nullptr;
    TPluginManager *Manager = nullptr;
    bool Recording = false;
    bool ScriptFailed = false;
    mutable std::vector<std::int64_t> TickStarts;
    mutable std::vector<std::int64_t> ScriptEnds;
};

double At(std::vector<double> &Sorted, double Fraction)
{
    if (Sorted.empty())
        return 0;
    return Sorted[std::min(Sorted.size() - 1,
                           static_cast<std::size_t>(Fraction * static_cast<double>(Sorted.size())))];
}

struct TPhase
{
    double Seconds = 0;
    std::uint64_t Reports = 0;
    std::uint64_t Ticks = 0;
    std::vector<double> IntervalsUs;
    std::vector<double> ScriptUs;
    std::uint64_t InputReports = 0;
    std::uint64_t InputDropped = 0;
    std::uint64_t Coalesced = 0;
    std::uint64_t Missed = 0;
    // CPU time the GUI thread used over the window, in percent of the window.
    double GuiCpuPercent = 0;
};

double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RunFor(int Ms)
{
    QTimer::singleShot(Ms, Qt::PreciseTimer, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TPhase Measure(TBenchHost &Host, TTelemetryEngine &Engine, TSimWheelBase &WheelBase, int Seconds,
               const std::uint64_t &InputCount)
{
    auto *clock = dynamic_cast<TTelemetryClock *>(&Engine.Clock());
    Engine.Start();
    RunFor(1000); // warm-up
    TPhase phase;
    Host.TickStarts.clear();
    Host.ScriptEnds.clear();
    Host.TickStarts.reserve(static_cast<std::size_t>(Seconds) * 1100);
    Host.ScriptEnds.reserve(static_cast<std::size_t>(Seconds) * 1100);
    const std::uint64_t reports0 = WheelBase.TelemetryCount();
    const std::uint64_t input0 = InputCount;
    const std::uint64_t dropped0 = WheelBaseDev.HidDev->DroppedReports();
    const std::uint64_t coalesced0 = Engine.Ticker().Coalesced();
    const std::uint64_t missed0 = clock != nullptr ? clock->Missed() : 0;
    const std::uint64_t ticks0 = Engine.Ticker().Ran();
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    Host.Recording = true;
    RunFor(Seconds * 1000);
    Host.Recording = false;
    phase.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase.GuiCpuPercent = 100.0 * (ThreadCpuSeconds() - cpu0) / phase.Seconds;
    phase.Reports = WheelBase.TelemetryCount() - reports0;
    phase.Ticks = Engine.Ticker().Ran() - ticks0;
    phase.InputReports = InputCount - input0;
    phase.InputDropped = WheelBaseDev.HidDev->DroppedReports() - dropped0;
    phase.Coalesced = Engine.Ticker().Coalesced() - coalesced0;
    phase.Missed = clock != nullptr ? clock->Missed() - missed0 : 0;
    Engine.Stop();
    for (std::size_t i = 1; i < Host.TickStarts.size(); ++i)
        phase.IntervalsUs.push_back(static_cast<double>(Host.TickStarts[i] - Host.TickStarts[i - 1]) /
                                    1000.0);
    const std::size_t scripts = std::min(Host.TickStarts.size(), Host.ScriptEnds.size());
    for (std::size_t i = 0; i < scripts; ++i)
        phase.ScriptUs.push_back(static_cast<double>(Host.ScriptEnds[i] - Host.TickStarts[i]) / 1000.0);
    std::sort(phase.IntervalsUs.begin(), phase.IntervalsUs.end());
    std::sort(phase.ScriptUs.begin(), phase.ScriptUs.end());
    return phase;
}

void Print(const char *Name, TPhase &Phase)
{
    std::printf("%s: %.1f reports/s received by the wheel base (%llu in %.2f s), %.1f ticks/s; "
                "tick interval p50 %.3f ms, p99 %.3f ms, p99.9 %.3f ms, max %.3f ms; "
                "%llu deadlines coalesced, %llu missed by the clock thread; GUI thread busy %.1f%%\n",
                Name, static_cast<double>(Phase.Reports) / Phase.Seconds,
                static_cast<unsigned long long>(Phase.Reports), Phase.Seconds,
                static_cast<double>(Phase.Ticks) / Phase.Seconds, At(Phase.IntervalsUs, 0.5) / 1000.0,
                At(Phase.IntervalsUs, 0.99) / 1000.0, At(Phase.IntervalsUs, 0.999) / 1000.0,
                Phase.IntervalsUs.empty() ? 0.0 : Phase.IntervalsUs.back() / 1000.0,
                static_cast<unsigned long long>(Phase.Coalesced),
                static_cast<unsigned long long>(Phase.Missed), Phase.GuiCpuPercent);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    QTemporaryDir dir;
    SetAppFolder(dir.path());
    if (!QDir(dir.path()).mkpath(QStringLiteral("plugins")) ||
        !Write(dir.path() + QStringLiteral("/plugins/bench.xqp"), MetaScript) ||
        !Write(dir.path() + QStringLiteral("/plugins/bench.xqe"), MainScript)) {
        std::fprintf(stderr, "cannot write the sample plugin\n");
        return 1;
    }
    TBrixConfig settings;
    settings.SetPath(dir.path() + QStringLiteral("/bench.ini"));

    auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    auto wheelBase = std::make_shared<TSimWheelBase>();
    backend->AddDevice(wheelBase);
    THidDeviceController controller(std::move(backend));
    controller.Start();
    if (!controller.CheckOutByID(WheelBaseDev.HidDev, wheelBase->VendorID(), wheelBase->ProductID())) {
        std::fprintf(stderr, "the simulated wheel base is not there\n");
        return 1;
    }

    // What the GUI thread does per input report here stands for the router and the wheel-base
    // dispatcher: take the live values out of the report.
    std::uint64_t inputReports = 0;
    std::int64_t positionSum = 0;
    QObject::connect(&controller, &THidDeviceController::OnDeviceData,
                     [&](THidDevice *device, quint8 reportId, const quint8 *data, quint16 size) {
                         if (device != WheelBaseDev.HidDev || reportId != 0x01 || size < 28)
                             return;
                         std::int32_t position = 0;
                         for (int i = 0; i < 4; ++i)
                             position |= static_cast<std::int32_t>(data[3 + i]) << (8 * i);
                         positionSum += position;
                         ++inputReports;
                     });

    TBenchHost host;
    TTelemetryEngine engine(host, settings);
    host.Engine = &engine;

    // What the machine allows: the bare clock thread firing into nothing. A clock thread that
    // wakes late here (a busy or virtual machine) makes every figure below late as well.
    {
        TTelemetryClock bare;
        std::vector<std::int64_t> fires;
        fires.reserve(static_cast<std::size_t>(seconds) * 1100);
        std::mutex lock;
        bare.SetOnFire([&] {
            const std::lock_guard guard(lock);
            if (fires.size() < fires.capacity())
                fires.push_back(NowNs());
        });
        bare.Start();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        bare.Stop();
        const std::lock_guard guard(lock);
        std::vector<double> intervals;
        for (std::size_t i = 1; i < fires.size(); ++i)
            intervals.push_back(static_cast<double>(fires[i] - fires[i - 1]) / 1e6);
        std::sort(intervals.begin(), intervals.end());
        std::printf("(0) bare clock thread (real-time scheduling: %s): %.1f fires/s; interval p50 %.3f ms, "
                    "p99 %.3f ms, p99.9 %.3f ms, max %.3f ms; %llu deadlines missed\n",
                    bare.RealTime() ? "yes" : "no, not permitted",
                    static_cast<double>(fires.size()) / seconds, At(intervals, 0.5), At(intervals, 0.99),
                    At(intervals, 0.999), intervals.empty() ? 0.0 : intervals.back(),
                    static_cast<unsigned long long>(bare.Missed()));
    }

    TPhase idle = Measure(host, engine, *wheelBase, seconds, inputReports);
    Print("(a) idle", idle);

    // The engine's own part of a tick (settings, report, hand-over to the writer), back to back.
    {
        std::vector<double> own;
        own.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            const auto before = Clock::now();
            engine.TimerTick();
            own.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        }
        std::sort(own.begin(), own.end());
        std::printf("    a tick without script, back to back: median %.2f us, p99 %.2f us (n=100000)\n",
                    At(own, 0.5), At(own, 0.99));
    }

    TPythonOutput output;
    TPluginManager manager(nullptr, settings, host, true, &output);
    QComboBox selector;
    selector.addItem(QStringLiteral("Select Plugin"));
    manager.LoadPlugins(selector);
    if (!manager.Initialized() || selector.count() != 2 || !manager.LoadGameScript(1)) {
        std::fprintf(stderr, "the sample plugin did not load\n");
        return 1;
    }
    host.Manager = &manager;
    wheelBase->SetAnimated(true);
    wheelBase->SetInputRate(1000);
    TPhase loaded = Measure(host, engine, *wheelBase, seconds, inputReports);
    wheelBase->SetInputRate(0);
    Print("(b) under load", loaded);
    std::printf("    input reports handled on the GUI thread: %.1f/s (%llu dropped)%s\n",
                static_cast<double>(loaded.InputReports) / loaded.Seconds,
                static_cast<unsigned long long>(loaded.InputDropped),
                host.ScriptFailed ? "; THE SCRIPT FAILED" : "");
    std::printf("    tick script inside the ticks: median %.2f us, p99 %.2f us, p99.9 %.2f us (n=%zu)\n",
                At(loaded.ScriptUs, 0.5), At(loaded.ScriptUs, 0.99), At(loaded.ScriptUs, 0.999),
                loaded.ScriptUs.size());

    // The script alone, back to back.
    host.Manager = nullptr;
    std::vector<double> alone;
    const int runs = 100000;
    alone.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const auto before = Clock::now();
        manager.Exec();
        alone.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    std::sort(alone.begin(), alone.end());
    // The script once a millisecond with nothing else in between: what the caches and the CPU's
    // idle states make of a run that comes after a pause.
    std::vector<double> paused;
    paused.reserve(5000);
    for (int i = 0; i < 5000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto before = Clock::now();
        manager.Exec();
        paused.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    std::sort(paused.begin(), paused.end());
    std::printf("    tick script after a 1 ms pause: median %.2f us, p99 %.2f us (n=5000)\n", At(paused, 0.5),
                At(paused, 0.99));
    std::printf("    tick script back to back: median %.2f us, p99 %.2f us (n=%d); last RPM %.0f, sum %lld\n",
                At(alone, 0.5), At(alone, 0.99), runs, static_cast<double>(TmReport.RPM),
                static_cast<long long>(positionSum));

    controller.CheckIn(WheelBaseDev.HidDev);
    return 0;
}
