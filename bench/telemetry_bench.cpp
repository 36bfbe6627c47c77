// The telemetry stream as the simulated wheel base receives it: the real engine (clock thread,
// coalesced ticks on the GUI thread, command report, the device's writer thread) against the
// simulated wheel base on the threaded simulated backend through the real HID controller.
//   (0) the bare clock thread firing into nothing: the floor the machine sets;
//   (a) idle: no script, nothing else on the GUI thread;
//   (b) under load: the wheel base streams 1000 input reports/s (its wheel turning) through the
//       controller and the device link to the wheel-base dispatcher, which shows the axes on the
//       diagnostics labels; a sample plugin's tick script runs on every tick;
//   (c) as (b) with the wheel animation on: the dispatcher also turns a stand-in wheel picture
//       (an off-screen image) whenever the wheel's angle changes;
//   (d) the real main window on screen, its Base page shown, with its own engine, plugin manager,
//       device link and dispatcher, the wheel base streaming as in (b), "Enable animation" off;
//   (e) as (d) after a click on "Enable animation": the Base page's wheel picture turns on screen.
// For each: telemetry reports per second counted by the device over the measured window, the
// interval between tick starts (p50/p99/p99.9/max) and the GUI thread's busy share. Under load also
// the tick script's cost inside the ticks, and the script alone, back to back and after a pause.
// With the main window also: input reports, wheel-angle changes (whole degrees), the wheel
// picture's paints and the window's repaints (paint and flush to the display) with their cost.
//
// Run by hand. (d) and (e) must really paint, so run the whole bench on an X server, e.g.
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" build/dev/bench/bench_telemetry_bench
//       [seconds per phase, default 10]
//       [clock spin in us, default the clock's] [deadlines the clock may owe, default the clock's]
//       [--window: (d) and (e) only]
// Without a display (QT_QPA_PLATFORM unset and no DISPLAY) it runs offscreen, where nothing
// reaches a screen: (d) and (e) then say so.
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/DeviceModule.h"
#include "device/DeviceModules.h"
#include "device/HidDeviceController.h"
#include "device/Pages.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimWheelBase.h"
#include "shell/MainForm.h"
#include "telemetry/PluginHost.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryClock.h"
#include "telemetry/TelemetryEngine.h"
#include "telemetry/TelemetryReport.h"
#include "telemetry/TelemetryTicker.h"
#include "ui/Image32.h"
#include "ui/WheelRotation.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseModule.h"
#include "wheelbase/WheelBasePageView.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseReplyHost.h"
#include "wheelbase/WheelBaseSave.h"
#include "wheelbase/WheelBaseView.h"
#include "wheelbase/WheelPicture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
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
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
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

// What the measured window records, from whichever host the engine and the link run on: tick
// starts and the end of each tick's script, the input reports and the time the dispatcher took for
// each, the wheel's angle changes and the time each took.
struct TStamps
{
    bool Recording = false;
    bool ScriptFailed = false;
    std::uint64_t InputReports = 0;
    std::uint64_t Rotations = 0;
    std::vector<std::int64_t> TickStarts;
    std::vector<std::int64_t> ScriptEnds;
    std::vector<std::int64_t> InputHandlerNs;
    std::vector<std::int64_t> RotationNs;
    // The window's repaints (paint and flush) and the wheel picture's paints, timed.
    std::vector<std::int64_t> RepaintNs;
    std::vector<std::int64_t> WheelPaintNs;
    bool AwaitingScriptEnd = false;

    // The engine asks for the plugin manager at the start of a tick and for the shown page right
    // after the script; the link and the dispatcher ask for the page as well, but never inside a
    // tick.
    void TickStarted()
    {
        if (Recording) {
            TickStarts.push_back(NowNs());
            AwaitingScriptEnd = true;
        }
    }
    void PageAsked()
    {
        if (AwaitingScriptEnd) {
            ScriptEnds.push_back(NowNs());
            AwaitingScriptEnd = false;
        }
    }
    template <class TWork> void InputReport(bool IsInput, TWork &&Work)
    {
        if (!IsInput) {
            Work();
            return;
        }
        ++InputReports;
        const std::int64_t before = NowNs();
        Work();
        if (Recording)
            InputHandlerNs.push_back(NowNs() - before);
    }
    template <class TWork> void Rotation(TWork &&Work)
    {
        const std::int64_t before = NowNs();
        Work();
        if (Recording)
            RotationNs.push_back(NowNs() - before);
        ++Rotations;
    }
    void Clear(int Seconds)
    {
        for (auto *list :
             {&TickStarts, &ScriptEnds, &InputHandlerNs, &RotationNs, &RepaintNs, &WheelPaintNs}) {
            list->clear();
            list->reserve(static_cast<std::size_t>(Seconds) * 1100);
        }
    }
};

TStamps Stamps;

// Times the repaints while a window is measured: the window's update request (every dirty widget
// painted, then the backing store flushed to the display) and, inside it, the wheel picture's paint.
class TBenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    QObject *WheelPicture = nullptr;

    bool notify(QObject *Receiver, QEvent *Event) override
    {
        const QEvent::Type type = Event->type();
        const bool repaint = type == QEvent::UpdateRequest && Receiver->isWidgetType();
        const bool wheel = type == QEvent::Paint && Receiver == WheelPicture && WheelPicture != nullptr;
        if (!Stamps.Recording || (!repaint && !wheel))
            return QApplication::notify(Receiver, Event);
        const std::int64_t before = NowNs();
        const bool done = QApplication::notify(Receiver, Event);
        (repaint ? Stamps.RepaintNs : Stamps.WheelPaintNs).push_back(NowNs() - before);
        return done;
    }
};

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
        Modules.Register(FWheelModule);
    }

    // Shared by every interface: the Base page.
    int ShownPage() const override
    {
        Stamps.PageAsked();
        return pgBase;
    }

    // ITelemetryHost
    TvDevice &WheelBaseRecord() override { return WheelBaseDev; }
    TvDevice &AdapterRecord() override { return AdapterDev; }
    TPluginManager *PluginManager() override
    {
        Stamps.TickStarted();
        return Manager;
    }
    void ShowTelemetryTestWindow() override {}

    // IPluginHost
    void StartTelemetry() override { Engine->Start(); }
    void StopTelemetry() override { Engine->Stop(); }
    void SetTelemetryGameID(int GameID) override { Engine->SetGameID(GameID); }
    bool TelemetrySwitchOn() const override { return Engine->Running(); }
    void ClearTelemetrySwitch() override { Stamps.ScriptFailed = true; }
    void ShowMemTracker() override {}
    QObject *ScriptMainForm() override { return nullptr; }

    // IDeviceLinkHost
    bool FormActivated() const override { return true; }
    void UpdateDevices() override {}
    void ShowDeviceState(TDeviceType, bool) override {}
    void ReadingDataCleared() override {}

    // IWheelBaseReplyHost
    bool WheelBaseConnecting() const override { return Link->WheelBaseConnecting(); }
    void SetWheelBaseConnecting(bool Value) override { Link->SetWheelBaseConnecting(Value); }
    bool AnimateChecked() const override { return Animate; }
    void RotateWheelPicture(int Angle) override
    {
        Stamps.Rotation([&] { RotateWheelImage(&FWheelSource, &FWheel, static_cast<float>(Angle)); });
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
    // The wheel base's module for the link: its reports go to the dispatcher, stamped.
    TDeviceModules Modules;

private:
    class TWheelModule final : public IDeviceModule
    {
    public:
        explicit TWheelModule(TBenchHost &Host) : FHost(Host) {}
        TDeviceType Kind() const override { return typWheelBase; }
        std::vector<TDevicePage> Pages() const override { return {}; }
        void InitRecord(std::uint16_t) override {}
        void LoadSettings(TBrixConfig &) override {}
        void SettingsReloaded() override {}
        void PageShown(TPageNumber) override {}
        void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                          std::uint16_t Size) override
        {
            const bool input = ReportID == TWheelBaseDispatcher::InputReportID;
            Stamps.InputReport(input, [&] {
                FHost.Dispatcher->HandleWheelBaseReport(Device, ReportID, Data, Size, !input);
            });
        }
        bool RepliesAwaited() const override { return FHost.Dispatcher->GeneralConfigPending(); }
        void Select(bool) override {}
        void Arrived() override {}
        void StartConnection() override { FHost.Dispatcher->RequestWheelFirmwareVersion(); }
        bool CalibrationRunning() const override { return false; }
        void FinishCalibration() override {}
        void MonitorTick(int) override {}
        void EnableControls(bool) override {}
        void ShowDevice(const QString &) override {}
        void UpdateUiState() override {}
        QWidget *PreferencesTab() override { return nullptr; }
        void PreferencesShowing() override {}
        void ThemeChanged(TThemeTyp) override {}

    private:
        TBenchHost &FHost;
    };

    TWheelModule FWheelModule{*this};
    TImage32 FWheelSource;
    TImage32 FWheel;
    QWidget FDiagnostics;
    std::array<QLabel *, static_cast<std::size_t>(TWbDiagLabel::CalcUserForce) + 1> FLabels{};
    std::map<TWbAxis, bool> FAxes;
};

// The real main window, stamped where the engine asks for the shown page (the end of a tick's
// script). The engine's ticks and the wheel base's module are stamped from outside (StampWindow).
class TBenchMainForm : public TMainForm
{
public:
    using TMainForm::TMainForm;

    int ShownPage() const override
    {
        Stamps.PageAsked();
        return TMainForm::ShownPage();
    }
};

// Stands in for the main window's wheel-base module: its input reports are timed, and the ones
// that turned the wheel picture counted; everything else goes to the module as it is.
class TStampedWheelModule final : public IDeviceModule
{
public:
    TStampedWheelModule(TDeviceModules &Modules, const TWheelPicture &Picture)
        : FModules(Modules), FInner(*Modules.Find(typWheelBase)), FPicture(Picture)
    {
        FModules.Register(*this);
    }
    ~TStampedWheelModule() override { FModules.Register(FInner); }

    TDeviceType Kind() const override { return typWheelBase; }
    std::vector<TDevicePage> Pages() const override { return FInner.Pages(); }
    void InitRecord(std::uint16_t Window) override { FInner.InitRecord(Window); }
    void LoadSettings(TBrixConfig &Settings) override { FInner.LoadSettings(Settings); }
    void SettingsReloaded() override { FInner.SettingsReloaded(); }
    void PageShown(TPageNumber Page) override { FInner.PageShown(Page); }
    void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                      std::uint16_t Size) override
    {
        const int angle = FPicture.Angle();
        Stamps.InputReport(ReportID == TWheelBaseDispatcher::InputReportID,
                           [&] { FInner.HandleReport(Device, ReportID, Data, Size); });
        if (FPicture.Angle() != angle)
            ++Stamps.Rotations;
    }
    bool RepliesAwaited() const override { return FInner.RepliesAwaited(); }
    void Select(bool FirstWhenNone) override { FInner.Select(FirstWhenNone); }
    void Arrived() override { FInner.Arrived(); }
    void StartConnection() override { FInner.StartConnection(); }
    bool CalibrationRunning() const override { return FInner.CalibrationRunning(); }
    void FinishCalibration() override { FInner.FinishCalibration(); }
    void MonitorTick(int ShownPage) override { FInner.MonitorTick(ShownPage); }
    void EnableControls(bool Connected) override { FInner.EnableControls(Connected); }
    void ShowDevice(const QString &Name) override { FInner.ShowDevice(Name); }
    void UpdateUiState() override { FInner.UpdateUiState(); }
    QWidget *PreferencesTab() override { return FInner.PreferencesTab(); }
    void PreferencesShowing() override { FInner.PreferencesShowing(); }
    void ThemeChanged(TThemeTyp Theme) override { FInner.ThemeChanged(Theme); }

private:
    TDeviceModules &FModules;
    IDeviceModule &FInner;
    const TWheelPicture &FPicture;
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
    // Wheel-angle changes handed to the picture, and the picture's paints (main window only).
    std::uint64_t Rotations = 0;
    std::uint64_t WheelPaints = 0;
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

TPhase Measure(TTelemetryEngine &Engine, TSimWheelBase &WheelBase, int Seconds,
               const TWheelPicture *Picture = nullptr)
{
    auto *clock = dynamic_cast<TTelemetryClock *>(&Engine.Clock());
    Engine.Start();
    RunFor(1000); // warm-up
    TPhase phase;
    Stamps.Clear(Seconds);
    const std::uint64_t reports0 = WheelBase.TelemetryCount();
    const std::uint64_t input0 = Stamps.InputReports;
    const std::uint64_t rotations0 = Stamps.Rotations;
    const int paints0 = Picture != nullptr ? Picture->PaintCount() : 0;
    const std::uint64_t dropped0 = WheelBaseDev.HidDev->DroppedReports();
    const std::uint64_t coalesced0 = Engine.Ticker().Coalesced();
    const std::uint64_t missed0 = clock != nullptr ? clock->Missed() : 0;
    const std::uint64_t caughtUp0 = clock != nullptr ? clock->CaughtUp() : 0;
    const std::uint64_t ticks0 = Engine.Ticker().Ran();
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    Stamps.Recording = true;
    RunFor(Seconds * 1000);
    Stamps.Recording = false;
    phase.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase.GuiCpuPercent = 100.0 * (ThreadCpuSeconds() - cpu0) / phase.Seconds;
    phase.Reports = WheelBase.TelemetryCount() - reports0;
    phase.Ticks = Engine.Ticker().Ran() - ticks0;
    phase.InputReports = Stamps.InputReports - input0;
    phase.Rotations = Stamps.Rotations - rotations0;
    phase.WheelPaints = Picture != nullptr ? static_cast<std::uint64_t>(Picture->PaintCount() - paints0) : 0;
    phase.InputDropped = WheelBaseDev.HidDev->DroppedReports() - dropped0;
    phase.Coalesced = Engine.Ticker().Coalesced() - coalesced0;
    phase.Missed = clock != nullptr ? clock->Missed() - missed0 : 0;
    phase.CaughtUp = clock != nullptr ? clock->CaughtUp() - caughtUp0 : 0;
    Engine.Stop();
    for (std::size_t i = 1; i < Stamps.TickStarts.size(); ++i)
        phase.IntervalsUs.push_back(static_cast<double>(Stamps.TickStarts[i] - Stamps.TickStarts[i - 1]) /
                                    1000.0);
    const std::size_t scripts = std::min(Stamps.TickStarts.size(), Stamps.ScriptEnds.size());
    for (std::size_t i = 0; i < scripts; ++i)
        phase.ScriptUs.push_back(static_cast<double>(Stamps.ScriptEnds[i] - Stamps.TickStarts[i]) / 1000.0);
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

std::vector<double> SortedUs(const std::vector<std::int64_t> &Ns)
{
    std::vector<double> us;
    us.reserve(Ns.size());
    for (const std::int64_t ns : Ns)
        us.push_back(static_cast<double>(ns) / 1000.0);
    std::sort(us.begin(), us.end());
    return us;
}

// What a phase with the wheel base streaming adds to Print.
void PrintLoaded(const TPhase &Phase, bool Animate)
{
    std::printf("    input reports through the link to the dispatcher: %.1f/s (%llu dropped)%s\n",
                static_cast<double>(Phase.InputReports) / Phase.Seconds,
                static_cast<unsigned long long>(Phase.InputDropped),
                Stamps.ScriptFailed ? "; THE SCRIPT FAILED" : "");
    std::vector<double> handler = SortedUs(Stamps.InputHandlerNs);
    std::printf("    dispatcher per input report: median %.2f us, p99 %.2f us, max %.2f us (n=%zu)\n",
                At(handler, 0.5), At(handler, 0.99), handler.empty() ? 0.0 : handler.back(), handler.size());
    if (Animate) {
        std::vector<double> turns = SortedUs(Stamps.RotationNs);
        std::printf("    of which turning the wheel picture: %llu turns, median %.2f us, p99 %.2f us\n",
                    static_cast<unsigned long long>(Phase.Rotations), At(turns, 0.5), At(turns, 0.99));
    }
}

void PrintScript(TPhase &Phase)
{
    std::printf("    tick script inside the ticks: median %.2f us, p99 %.2f us, p99.9 %.2f us (n=%zu)\n",
                At(Phase.ScriptUs, 0.5), At(Phase.ScriptUs, 0.99), At(Phase.ScriptUs, 0.999),
                Phase.ScriptUs.size());
}

using TClockMaker = std::function<std::unique_ptr<TTelemetryClock>()>;

bool WritePlugin(const QString &Folder)
{
    return QDir(Folder).mkpath(QStringLiteral("plugins")) &&
           Write(Folder + QStringLiteral("/plugins/bench.xqp"), MetaScript) &&
           Write(Folder + QStringLiteral("/plugins/bench.xqe"), MainScript);
}

// Waits, processing messages, until Done or the guard runs out.
template <class TDone> bool WaitUntil(TDone Done, int GuardMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(GuardMs);
    while (!Done() && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return Done();
}

// (0) to (c): the engine, the link and the dispatcher on the bench's own host.
int RunOnBenchHost(int Seconds, const TClockMaker &MakeClock)
{
    QTemporaryDir dir;
    SetAppFolder(dir.path());
    if (!WritePlugin(dir.path())) {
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
    TDeviceLink link(controller, registry, host.Modules, host);
    host.Dispatcher = &dispatcher;
    host.Link = &link;
    InitDevice(WheelBaseDev, typWheelBase, nullptr, 30);
    controller.Start();
    if (!WaitUntil([&] { return WheelBaseDev.HidDev != nullptr && !link.WheelBaseConnecting(); }, 10000)) {
        std::fprintf(stderr, "the simulated wheel base did not connect\n");
        return 1;
    }
    link.StartDeviceMonitor();

    TTelemetryEngine engine(host, settings, MakeClock());
    host.Engine = &engine;

    // What the machine allows: the bare clock thread firing into nothing. A clock thread that
    // wakes late here (a busy or virtual machine) makes every figure below late as well.
    {
        const auto bareClock = MakeClock();
        TTelemetryClock &bare = *bareClock;
        std::vector<std::int64_t> fires;
        fires.reserve(static_cast<std::size_t>(Seconds) * 1100);
        std::mutex lock;
        bare.SetOnFire([&] {
            const std::lock_guard guard(lock);
            if (fires.size() < fires.capacity())
                fires.push_back(NowNs());
        });
        bare.Start();
        std::this_thread::sleep_for(std::chrono::seconds(Seconds));
        bare.Stop();
        const std::lock_guard guard(lock);
        std::vector<double> intervals;
        for (std::size_t i = 1; i < fires.size(); ++i)
            intervals.push_back(static_cast<double>(fires[i] - fires[i - 1]) / 1e6);
        std::sort(intervals.begin(), intervals.end());
        std::printf("(0) bare clock thread (real-time scheduling: %s): %.1f fires/s; interval p50 %.3f ms, "
                    "p99 %.3f ms, p99.9 %.3f ms, max %.3f ms; %llu deadlines caught up late, %llu missed\n",
                    bare.RealTime() ? "yes" : "no, not permitted",
                    static_cast<double>(fires.size()) / Seconds, At(intervals, 0.5), At(intervals, 0.99),
                    At(intervals, 0.999), intervals.empty() ? 0.0 : intervals.back(),
                    static_cast<unsigned long long>(bare.CaughtUp()),
                    static_cast<unsigned long long>(bare.Missed()));
    }

    TPhase idle = Measure(engine, *wheelBase, Seconds);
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
        TPhase loaded = Measure(engine, *wheelBase, Seconds);
        Print(Name, loaded);
        PrintLoaded(loaded, Animate);
        PrintScript(loaded);
    };
    loadedPhase("(b) under load", false);
    loadedPhase("(c) under load, wheel animation on (picture off screen)", true);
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
    WheelBaseDev.HidDev = nullptr;
    Config = nullptr;
    return 0;
}

// (d) and (e): the real main window on the simulated wheel base, shown with its Base page.
int RunOnMainWindow(int Seconds, const TClockMaker &MakeClock, TBenchApplication &App)
{
    QTemporaryDir dir;
    // The plugin, and the settings as a user who never ticked "Enable animation" has them; the
    // telemetry switch stays off, the bench starts and stops the engine itself.
    if (!WritePlugin(dir.path()) ||
        !Write(dir.path() + QStringLiteral("/xqz-config.ini"),
               "[General]\nAnimatedWheel=0\n[Telemetry]\nEnabled=0\nLastPlayedGameID=1\n")) {
        std::fprintf(stderr, "cannot write the main window's folder\n");
        return 1;
    }
    auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    auto wheelBase = std::make_shared<TSimWheelBase>();
    backend->AddDevice(wheelBase);
    TMainFormOptions options;
    options.AppFolder = dir.path();
    options.HidBackend = std::move(backend);
    options.WatchPower = false;
    options.WatchSession = false;
    options.ExitNow = [](int) {};
    options.Terminate = [] {};
    options.TelemetryClock = MakeClock();
    auto form = std::make_unique<TBenchMainForm>(std::move(options));
    form->show();
    form->raise();
    form->activateWindow();
    // The devices arrive once messages are processed; the wheel base's start-up sync follows.
    if (!WaitUntil([&] { return WheelBaseDev.HidDev != nullptr && !form->WheelBaseConnecting(); }, 10000)) {
        std::fprintf(stderr, "the simulated wheel base did not connect to the main window\n");
        return 1;
    }
    // Without a window manager the window may never be activated: the monitor starts anyway.
    if (!WaitUntil([&] { return form->FormActivated(); }, 1000))
        form->FormActivate();
    TPluginManager *manager = form->Telemetry()->Plugins();
    if (manager == nullptr || !manager->Initialized() || manager->CurrentGameID() != 1 ||
        manager->TickScript().empty()) {
        std::fprintf(stderr, "the sample plugin did not load in the main window\n");
        return 1;
    }
    if (form->ShownPage() != pgBase || !form->isVisible()) {
        std::fprintf(stderr, "the Base page is not on screen\n");
        return 1;
    }
    TWheelPicture *picture = form->WheelBase()->BasePage()->WheelPicture();
    App.WheelPicture = picture;
    const bool onScreen = QGuiApplication::platformName() != QStringLiteral("offscreen");
    std::printf("main window on \"%s\"%s; wheel picture %s, steering range %d degrees\n",
                qPrintable(QGuiApplication::platformName()),
                onScreen ? "" : " (NOTHING REACHES A SCREEN: run under xvfb-run with QT_QPA_PLATFORM=xcb)",
                picture->isVisible() ? "visible" : "NOT VISIBLE",
                form->WheelBase()->WheelBaseView()->SliderPosition(TWbSlider::MaxAngle));
    TTelemetryEngine &engine = *form->Telemetry()->Engine();
    // A tick starts when the engine's ticker runs it.
    TTelemetryTicker &ticker = engine.Ticker();
    ticker.OnTick = [tick = ticker.OnTick] {
        Stamps.TickStarted();
        tick();
    };
    auto stampedWheel = std::make_unique<TStampedWheelModule>(form->Modules(), *picture);
    wheelBase->SetAnimated(true);
    wheelBase->SetInputRate(1000);
    const auto windowPhase = [&](const char *Name, bool) {
        TPhase loaded = Measure(engine, *wheelBase, Seconds, picture);
        Print(Name, loaded);
        // The picture turns when it is painted: its cost is in the paints below.
        PrintLoaded(loaded, false);
        std::vector<double> repaints = SortedUs(Stamps.RepaintNs);
        std::vector<double> paints = SortedUs(Stamps.WheelPaintNs);
        std::printf("    %llu input reports, %llu wheel-angle changes (whole degrees), %llu wheel picture "
                    "paints (median %.1f us, p99 %.1f us); %zu window repaints with flush (median %.1f us, "
                    "p99 %.1f us, max %.1f us)\n",
                    static_cast<unsigned long long>(loaded.InputReports),
                    static_cast<unsigned long long>(loaded.Rotations),
                    static_cast<unsigned long long>(loaded.WheelPaints), At(paints, 0.5), At(paints, 0.99),
                    repaints.size(), At(repaints, 0.5), At(repaints, 0.99),
                    repaints.empty() ? 0.0 : repaints.back());
        PrintScript(loaded);
    };
    windowPhase("(d) main window, Base page shown, wheel animation off", false);
    // The user ticks "Enable animation".
    form->WheelBase()->BasePage()->AnimateCheck()->click();
    if (!form->WheelBase()->AnimateChecked()) {
        std::fprintf(stderr, "\"Enable animation\" did not tick\n");
        return 1;
    }
    windowPhase("(e) main window, Base page shown, wheel animation on", true);
    wheelBase->SetInputRate(0);
    App.WheelPicture = nullptr;
    stampedWheel.reset();
    form.reset();
    CloseLogFiles();
    return 0;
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TBenchApplication app(argc, argv);
    std::vector<const char *> args(argv, argv + argc);
    const auto windowOnly = std::find_if(args.begin(), args.end(),
                                         [](const char *Arg) { return std::string_view(Arg) == "--window"; });
    const bool onlyWindow = windowOnly != args.end();
    if (onlyWindow)
        args.erase(windowOnly);
    const std::size_t count = args.size();
    const int seconds = count > 1 ? std::max(1, std::atoi(args[1])) : 10;
    const std::int64_t spinNs =
        count > 2 ? std::max(0, std::atoi(args[2])) * 1000LL : TTelemetryClock::DefaultSpinNs;
    const int maxBehind = count > 3 ? std::max(0, std::atoi(args[3])) : TTelemetryClock::DefaultMaxBehind;
    const TClockMaker makeClock = [&] {
        return std::make_unique<TTelemetryClock>(TTelemetryClock::DefaultIntervalNs, spinNs,
                                                 TTelemetryClock::DefaultCatchUpGapNs, maxBehind);
    };
    std::printf("clock: spin %lld us, up to %d deadlines caught up, %lld us apart\n",
                static_cast<long long>(spinNs / 1000), maxBehind,
                static_cast<long long>(TTelemetryClock::DefaultCatchUpGapNs / 1000));
    std::fflush(stdout);
    if (!onlyWindow) {
        if (const int failed = RunOnBenchHost(seconds, makeClock); failed != 0)
            return failed;
    }
    std::fflush(stdout);
    return RunOnMainWindow(seconds, makeClock, app);
}
