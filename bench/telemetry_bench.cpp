// The telemetry stream as the simulated wheel base receives it: the real engine (clock thread,
// coalesced ticks on the GUI thread, command report, the device's writer thread) against the
// simulated wheel base on the threaded simulated backend through the real HID controller.
//   (0) the bare clock thread firing into nothing: the floor the machine sets;
//   (a) idle: no script, nothing else on the GUI thread;
//   (b) under load: the wheel base streams 1000 input reports/s (its wheel turning) through the
//       controller and the device link to the wheel-base dispatcher, which shows the axes on the
//       diagnostics labels; a sample plugin's tick script runs on every tick;
//   (c) as (b) with the Base page's wheel animation on: the dispatcher also turns the wheel
//       picture whenever the wheel's angle changes.
// For each: telemetry reports per second counted by the device over the measured window, the
// interval between tick starts (p50/p99/p99.9/max) and the GUI thread's busy share. Under load also
// the tick script's cost inside the ticks, and the script alone, back to back and after a pause.
// Run by hand: build/dev/bench/bench_telemetry_bench [seconds per phase, default 10]
//   [clock spin in us, default the clock's] [deadlines the clock may owe, default the clock's]
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/HidDeviceController.h"
#include "device/Pages.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimWheelBase.h"
#include "telemetry/PluginHost.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/TelemetryClock.h"
#include "telemetry/TelemetryEngine.h"
#include "telemetry/TelemetryReport.h"
#include "telemetry/TelemetryTicker.h"
#include "ui/Image32.h"
#include "ui/WheelRotation.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseReplyHost.h"
#include "wheelbase/WheelBaseSave.h"
#include "wheelbase/WheelBaseView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// The Base and Hardware pages' controls, as plain values.
class TBenchView : public IWheelBaseView
{
public:
    int SliderPosition(TWbSlider Slider) const override
    {
        const auto found = FSliders.find(Slider);
        return found != FSliders.end() ? found->second : (Slider == TWbSlider::MaxAngle ? 1080 : 0);
    }
    void SetSliderPosition(TWbSlider Slider, int Position) override { FSliders[Slider] = Position; }
    bool Checked(TWbCheck Check) const override { return FChecks.count(Check) != 0 && FChecks.at(Check); }
    void SetChecked(TWbCheck Check, bool Value) override { FChecks[Check] = Value; }
    int ListIndex(TWbList List) const override { return FLists.count(List) != 0 ? FLists.at(List) : -1; }
    void SetListIndex(TWbList List, int Index) override { FLists[List] = Index; }
    double NumberValue(TWbNumber Number) const override
    {
        return FNumbers.count(Number) != 0 ? FNumbers.at(Number) : 0.0;
    }
    void SetNumberValue(TWbNumber Number, double Value) override { FNumbers[Number] = Value; }
    QString QFactorText() const override { return FQFactor; }
    void SetQFactorText(const QString &Text) override { FQFactor = Text; }
    int ProfileCount() const override { return static_cast<int>(FProfiles.size()); }
    int ProfileIndex() const override { return FProfileIndex; }
    void SetProfileIndex(int Index) override { FProfileIndex = Index; }
    QString ProfileText(int Index) const override { return FProfiles.value(Index); }
    void SetProfileText(int Index, const QString &Text) override
    {
        if (Index >= 0 && Index < FProfiles.size())
            FProfiles[Index] = Text;
    }
    void AddProfileItem(const QString &Text) override { FProfiles.append(Text); }
    void DeleteProfileItem(int Index) override
    {
        if (Index >= 0 && Index < FProfiles.size())
            FProfiles.removeAt(Index);
    }
    void SetSaveProfileEnabled(bool) override {}
    void StartSaveDelay() override {}

private:
    std::map<TWbSlider, int> FSliders;
    std::map<TWbCheck, bool> FChecks;
    std::map<TWbList, int> FLists;
    std::map<TWbNumber, double> FNumbers;
    QString FQFactor = QStringLiteral("0.7070");
    QStringList FProfiles{QStringLiteral("Profile 1"), QStringLiteral("Profile 2"),
                          QStringLiteral("Profile 3"), QStringLiteral("Profile 4")};
    int FProfileIndex = 0;
};

// The main window as the engine, the plugin manager, the device link and the wheel-base
// dispatcher see it: the Base page is shown with the wheel animation on and the diagnostics
// labels made. Tick starts and the end of each tick's script are stamped.
class TBenchHost : public ITelemetryHost,
                   public IPluginHost,
                   public IDeviceLinkHost,
                   public IWheelBaseReplyHost
{
public:
    TBenchHost()
    {
        QImage wheel(256, 256, QImage::Format_ARGB32_Premultiplied);
        wheel.fill(Qt::transparent);
        QPainter painter(&wheel);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::darkGray, 18));
        painter.drawEllipse(QRectF(16, 16, 224, 224));
        painter.drawLine(QPointF(24, 128), QPointF(232, 128));
        painter.drawLine(QPointF(128, 128), QPointF(128, 232));
        painter.end();
        FWheelSource.SetBitmap(wheel);
        FWheel.resize(256, 256);
        for (auto &label : FLabels)
            label = new QLabel(&FDiagnostics);
    }

    // Shared by every interface: the Base page.
    int ShownPage() const override
    {
        // The engine asks right after the script; the link and the dispatcher ask as well, but
        // never inside a tick.
        if (FAwaitingScriptEnd) {
            ScriptEnds.push_back(NowNs());
            FAwaitingScriptEnd = false;
        }
        return pgBase;
    }

    // ITelemetryHost
    TvDevice &WheelBaseRecord() override { return WheelBaseDev; }
    TvDevice &AdapterRecord() override { return AdapterDev; }
    TPluginManager *PluginManager() override
    {
        if (Recording) {
            TickStarts.push_back(NowNs());
            FAwaitingScriptEnd = true;
        }
        return Manager;
    }
    void ShowTelemetryTestWindow() override {}

    // IPluginHost
    void StartTelemetry() override { Engine->Start(); }
    void StopTelemetry() override { Engine->Stop(); }
    void SetTelemetryGameID(int GameID) override { Engine->SetGameID(GameID); }
    bool TelemetrySwitchOn() const override { return Engine->Running(); }
    void ClearTelemetrySwitch() override { ScriptFailed = true; }
    void ShowMemTracker() override {}
    QObject *ScriptMainForm() override { return nullptr; }

    // IDeviceLinkHost
    bool FormActivated() const override { return true; }
    bool GeneralConfigPending() const override { return Dispatcher->GeneralConfigPending(); }
    void HandleWheelBaseReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                               std::uint16_t Size, bool IsReply) override
    {
        if (ReportID != TWheelBaseDispatcher::InputReportID) {
            Dispatcher->HandleWheelBaseReport(Device, ReportID, Data, Size, IsReply);
            return;
        }
        ++InputReports;
        const std::int64_t before = NowNs();
        Dispatcher->HandleWheelBaseReport(Device, ReportID, Data, Size, IsReply);
        if (Recording)
            InputHandlerNs.push_back(NowNs() - before);
    }
    void HandleShifterReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandleHandbrakeReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandlePedalReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandleAdapterReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void SelectShifter(bool) override {}
    void SelectPedal(bool) override {}
    void SelectHandbrake(bool) override {}
    void SelectAdapter(bool) override {}
    void SelectActiveProfile() override {}
    void RequestWheelFirmwareVersion() override { Dispatcher->RequestWheelFirmwareVersion(); }
    void UpdateDevices() override {}
    bool CalibrationRunning(TDeviceType) override { return false; }
    void FinishCalibration(TDeviceType) override {}
    void ShowDeviceState(TDeviceType, bool) override {}
    void EnableShifterControls(bool, bool) override {}
    void EnableHandbrakeControls(bool) override {}
    void EnablePedalControls(bool) override {}
    void UpdateFilterLimits() override {}
    void ReadingDataCleared() override {}

    // IWheelBaseReplyHost
    bool WheelBaseConnecting() const override { return Link->WheelBaseConnecting(); }
    void SetWheelBaseConnecting(bool Value) override { Link->SetWheelBaseConnecting(Value); }
    bool AnimateChecked() const override { return Animate; }
    void RotateWheelPicture(int Angle) override
    {
        const std::int64_t before = NowNs();
        RotateWheelImage(&FWheelSource, &FWheel, static_cast<float>(Angle));
        if (Recording)
            RotationNs.push_back(NowNs() - before);
        ++Rotations;
    }
    bool AxisEnabled(TWbAxis Axis) const override { return FAxes.count(Axis) != 0 && FAxes.at(Axis); }
    void SetAxisEnabled(TWbAxis Axis, bool Value) override { FAxes[Axis] = Value; }
    void SetHardwareSaveEnabled(bool) override {}
    void ShowGeneralConfig(const TGeneralConfig &) override {}
    bool DiagnosticsExist() const override { return true; }
    void SetDiagnosticText(TWbDiagLabel Label, const QString &Text) override
    {
        const auto index = static_cast<std::size_t>(Label);
        if (index < FLabels.size())
            FLabels[index]->setText(Text);
    }
    void SetBiquadText(int, TWbBiquadColumn, const QString &) override {}

    TTelemetryEngine *Engine = nullptr;
    TPluginManager *Manager = nullptr;
    TDeviceLink *Link = nullptr;
    TWheelBaseDispatcher *Dispatcher = nullptr;
    // The Base page's "Enable animation" (General/AnimatedWheel, off by default).
    bool Animate = false;
    bool Recording = false;
    bool ScriptFailed = false;
    std::uint64_t InputReports = 0;
    std::uint64_t Rotations = 0;
    mutable std::vector<std::int64_t> TickStarts;
    mutable std::vector<std::int64_t> ScriptEnds;
    // Time the dispatcher took for each input report.
    std::vector<std::int64_t> InputHandlerNs;
    // Time each turn of the wheel picture took.
    std::vector<std::int64_t> RotationNs;

private:
    TImage32 FWheelSource;
    TImage32 FWheel;
    QWidget FDiagnostics;
    std::array<QLabel *, static_cast<std::size_t>(TWbDiagLabel::CalcUserForce) + 1> FLabels{};
    std::map<TWbAxis, bool> FAxes;
    mutable bool FAwaitingScriptEnd = false;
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
    std::uint64_t CaughtUp = 0;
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

TPhase Measure(TBenchHost &Host, TTelemetryEngine &Engine, TSimWheelBase &WheelBase, int Seconds)
{
    auto *clock = dynamic_cast<TTelemetryClock *>(&Engine.Clock());
    Engine.Start();
    RunFor(1000); // warm-up
    TPhase phase;
    Host.TickStarts.clear();
    Host.ScriptEnds.clear();
    Host.InputHandlerNs.clear();
    Host.RotationNs.clear();
    Host.InputHandlerNs.reserve(static_cast<std::size_t>(Seconds) * 1100);
    Host.TickStarts.reserve(static_cast<std::size_t>(Seconds) * 1100);
    Host.ScriptEnds.reserve(static_cast<std::size_t>(Seconds) * 1100);
    const std::uint64_t reports0 = WheelBase.TelemetryCount();
    const std::uint64_t input0 = Host.InputReports;
    const std::uint64_t dropped0 = WheelBaseDev.HidDev->DroppedReports();
    const std::uint64_t coalesced0 = Engine.Ticker().Coalesced();
    const std::uint64_t missed0 = clock != nullptr ? clock->Missed() : 0;
    const std::uint64_t caughtUp0 = clock != nullptr ? clock->CaughtUp() : 0;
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
    phase.InputReports = Host.InputReports - input0;
    phase.InputDropped = WheelBaseDev.HidDev->DroppedReports() - dropped0;
    phase.Coalesced = Engine.Ticker().Coalesced() - coalesced0;
    phase.Missed = clock != nullptr ? clock->Missed() - missed0 : 0;
    phase.CaughtUp = clock != nullptr ? clock->CaughtUp() - caughtUp0 : 0;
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
    std::printf(
        "%s: %.1f reports/s received by the wheel base (%llu in %.2f s), %.1f ticks/s; "
        "tick interval p50 %.3f ms, p99 %.3f ms, p99.9 %.3f ms, max %.3f ms; "
        "%llu deadlines coalesced, %llu caught up late and %llu missed by the clock thread; GUI thread "
        "busy %.1f%%\n",
        Name, static_cast<double>(Phase.Reports) / Phase.Seconds,
        static_cast<unsigned long long>(Phase.Reports), Phase.Seconds,
        static_cast<double>(Phase.Ticks) / Phase.Seconds, At(Phase.IntervalsUs, 0.5) / 1000.0,
        At(Phase.IntervalsUs, 0.99) / 1000.0, At(Phase.IntervalsUs, 0.999) / 1000.0,
        Phase.IntervalsUs.empty() ? 0.0 : Phase.IntervalsUs.back() / 1000.0,
        static_cast<unsigned long long>(Phase.Coalesced), static_cast<unsigned long long>(Phase.CaughtUp),
        static_cast<unsigned long long>(Phase.Missed), Phase.GuiCpuPercent);
}

} // namespace

// The arrival toast fades and raises itself, which the offscreen platform cannot do: it says so on
// every step. Only real trouble is shown.
static void QuietMessages(QtMsgType Type, const QMessageLogContext &Context, const QString &Text)
{
    if (Type != QtCriticalMsg && Type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(Type, Context, Text)));
}

int main(int argc, char **argv)
{
    qInstallMessageHandler(QuietMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::int64_t spinNs =
        argc > 2 ? std::max(0, std::atoi(argv[2])) * 1000LL : TTelemetryClock::DefaultSpinNs;
    const int maxBehind = argc > 3 ? std::max(0, std::atoi(argv[3])) : TTelemetryClock::DefaultMaxBehind;
    const auto makeClock = [&] {
        return std::make_unique<TTelemetryClock>(TTelemetryClock::DefaultIntervalNs, spinNs,
                                                 TTelemetryClock::DefaultCatchUpGapNs, maxBehind);
    };
    std::printf("clock: spin %lld us, up to %d deadlines caught up, %lld us apart\n",
                static_cast<long long>(spinNs / 1000), maxBehind,
                static_cast<long long>(TTelemetryClock::DefaultCatchUpGapNs / 1000));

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

    Config = &settings;

    // The wheel base arrives through the device link, which asks for its firmware version; the
    // dispatcher handles the replies and loads the active profile, as at program start.
    auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    auto wheelBase = std::make_shared<TSimWheelBase>();
    backend->AddDevice(wheelBase);
    THidDeviceController controller(std::move(backend));
    TBenchHost host;
    TBenchView view;
    TWheelBaseProfiles profiles(view, settings);
    TWheelBaseSave save(view, host);
    TWheelBaseDispatcher dispatcher(view, host, profiles, save);
    TDeviceManager registry;
    TDeviceLink link(controller, registry, host);
    host.Dispatcher = &dispatcher;
    host.Link = &link;
    InitDevice(WheelBaseDev, typWheelBase, nullptr, 30);
    controller.Start();
    const auto connectBy = Clock::now() + std::chrono::seconds(10);
    while ((WheelBaseDev.HidDev == nullptr || link.WheelBaseConnecting()) && Clock::now() < connectBy)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (WheelBaseDev.HidDev == nullptr || link.WheelBaseConnecting()) {
        std::fprintf(stderr, "the simulated wheel base did not connect\n");
        return 1;
    }
    link.StartDeviceMonitor();

    TTelemetryEngine engine(host, settings, makeClock());
    host.Engine = &engine;

    // What the machine allows: the bare clock thread firing into nothing. A clock thread that
    // wakes late here (a busy or virtual machine) makes every figure below late as well.
    {
        const auto bareClock = makeClock();
        TTelemetryClock &bare = *bareClock;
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
                    "p99 %.3f ms, p99.9 %.3f ms, max %.3f ms; %llu deadlines caught up late, %llu missed\n",
                    bare.RealTime() ? "yes" : "no, not permitted",
                    static_cast<double>(fires.size()) / seconds, At(intervals, 0.5), At(intervals, 0.99),
                    At(intervals, 0.999), intervals.empty() ? 0.0 : intervals.back(),
                    static_cast<unsigned long long>(bare.CaughtUp()),
                    static_cast<unsigned long long>(bare.Missed()));
    }

    TPhase idle = Measure(host, engine, *wheelBase, seconds);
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
    const auto loadedPhase = [&](const char *Name, bool Animate) {
        host.Animate = Animate;
        const std::uint64_t turns0 = host.Rotations;
        TPhase loaded = Measure(host, engine, *wheelBase, seconds);
        Print(Name, loaded);
        std::printf("    input reports through the link to the dispatcher: %.1f/s (%llu dropped)%s\n",
                    static_cast<double>(loaded.InputReports) / loaded.Seconds,
                    static_cast<unsigned long long>(loaded.InputDropped),
                    host.ScriptFailed ? "; THE SCRIPT FAILED" : "");
        std::vector<double> handler;
        for (const std::int64_t ns : host.InputHandlerNs)
            handler.push_back(static_cast<double>(ns) / 1000.0);
        std::sort(handler.begin(), handler.end());
        std::printf("    dispatcher per input report: median %.2f us, p99 %.2f us, max %.2f us (n=%zu)\n",
                    At(handler, 0.5), At(handler, 0.99), handler.empty() ? 0.0 : handler.back(),
                    handler.size());
        if (Animate) {
            std::vector<double> turns;
            for (const std::int64_t ns : host.RotationNs)
                turns.push_back(static_cast<double>(ns) / 1000.0);
            std::sort(turns.begin(), turns.end());
            std::printf("    of which turning the wheel picture: %llu turns, median %.2f us, p99 %.2f us\n",
                        static_cast<unsigned long long>(host.Rotations - turns0), At(turns, 0.5),
                        At(turns, 0.99));
        }
        std::printf("    tick script inside the ticks: median %.2f us, p99 %.2f us, p99.9 %.2f us (n=%zu)\n",
                    At(loaded.ScriptUs, 0.5), At(loaded.ScriptUs, 0.99), At(loaded.ScriptUs, 0.999),
                    loaded.ScriptUs.size());
    };
    loadedPhase("(b) under load", false);
    loadedPhase("(c) under load, wheel animation on", true);
    wheelBase->SetInputRate(0);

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
    std::printf("    tick script back to back: median %.2f us, p99 %.2f us (n=%d)\n", At(alone, 0.5),
                At(alone, 0.99), runs);

    link.StopDeviceMonitor();
    controller.CheckIn(WheelBaseDev.HidDev);
    Config = nullptr;
    return 0;
}
