// The telemetry stream as the simulated wheel base receives it: the real engine (clock thread that
// sends at every deadline, coalesced ticks on the GUI thread that run the script and publish the
// report, the device's writer thread) against the simulated wheel base on the threaded simulated
// backend through the real HID controller.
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
// Every phase runs a bare clock thread beside it, the floor of the same moment, and states its
// figures as ratios to it: telemetry reports received by the device per second over the floor's
// fires per second, and the p99 of the intervals between them (stamped as the device's writer
// writes them) less the floor's p99. Also the reports the clock thread handed to the writer, those
// it sent again because the GUI thread had not published a newer one yet, the ticks the GUI thread
// ran, its busy share and the clock thread's CPU per deadline beside the bare clock's. Under load
// also the tick script's cost inside the ticks, and the script alone, back to back and after a
// pause. With the main window also: input reports, wheel-angle changes (whole degrees), the wheel
// picture's paints and the window's repaints (paint and flush to the display) with their cost.
//
// With --idle instead, the idle cost: the real main window with the five simulated devices
// plugged in and streaming (wheel base 1000 reports/s, pedals, handbrake and shifter 500 each),
// the Base page shown, nothing changing on screen:
//   (f) telemetry off;  (g) telemetry on, no game chosen;  (h) telemetry on, the sample plugin.
// For each, every thread's CPU share read from /proc (the GUI thread's first), the clock thread's
// CPU per deadline beside the bare clock's, and what woke the GUI thread (events per second by
// kind and receiver).
//
// Run by hand. (d), (e) and the idle phases must really paint, so run on an X server, e.g.
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" build/dev/bench/bench_telemetry_bench
//       [seconds per phase, default 10]
//       [clock spin in us, default the clock's] [deadlines the clock may owe, default the clock's]
//       [--window: (d) and (e) only] [--idle: (f) to (h) only]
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
#include "device/sim/SimDeviceSet.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimWheelBase.h"
#include "shell/MainForm.h"
#include "telemetry/PluginHost.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryClock.h"
#include "telemetry/TelemetryEngine.h"
#include "telemetry/TelemetryPanel.h"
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

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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

// ---- the floor, the device's side, and the threads' CPU ------------------------------------------

// Every thread of this process: its name, the CPU time it has used in nanoseconds and the times it
// was put on a CPU (schedstat).
struct TThreadTime
{
    std::string Name;
    std::int64_t RunNs = 0;
    std::int64_t WaitNs = 0;
    std::int64_t Runs = 0;
};

std::map<long, TThreadTime> ThreadTimes()
{
    std::map<long, TThreadTime> threads;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return threads;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        TThreadTime thread;
        std::ifstream(folder + "/comm") >> thread.Name;
        std::ifstream(folder + "/schedstat") >> thread.RunNs >> thread.WaitNs >> thread.Runs;
        threads[std::atol(entry->d_name)] = thread;
    }
    closedir(tasks);
    return threads;
}

long ThisThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

// The telemetry reports as the simulated devices get them: stamped on the device's writer thread
// as each is written.
struct TWriteStamps
{
    std::mutex Lock;
    bool Recording = false;
    std::vector<std::int64_t> At;

    void Written()
    {
        const std::int64_t now = NowNs();
        const std::lock_guard guard(Lock);
        if (Recording)
            At.push_back(now);
    }
};

TWriteStamps WriteStamps;

class TStampingWriteHandle : public IHidHandle
{
public:
    explicit TStampingWriteHandle(std::unique_ptr<IHidHandle> Inner) : FInner(std::move(Inner)) {}
    int Read(std::uint8_t *Buffer, std::size_t Size, int TimeoutMs) override
    {
        return FInner->Read(Buffer, Size, TimeoutMs);
    }
    void CancelRead() override { FInner->CancelRead(); }
    int Write(const std::uint8_t *Data, std::size_t Size) override
    {
        const int written = FInner->Write(Data, Size);
        // The telemetry command report: header 0x14, request type 4.
        if (written > 0 && Size > 4 && Data[0] == 0x14 && Data[4] == 0x04)
            WriteStamps.Written();
        return written;
    }
    QString LastError() const override { return FInner->LastError(); }

private:
    std::unique_ptr<IHidHandle> FInner;
};

// The threaded simulated backend, its write handles stamping the telemetry reports.
class TStampingBackend : public IHidBackend
{
public:
    explicit TStampingBackend(std::unique_ptr<TSimHidBackend> Inner) : FInner(std::move(Inner)) {}
    TSimHidBackend &Sim() { return *FInner; }
    std::vector<THidDeviceInfo> Enumerate() override { return FInner->Enumerate(); }
    bool Inspect(THidDeviceInfo &Info, QString &Error) override { return FInner->Inspect(Info, Error); }
    std::unique_ptr<IHidHandle> Open(const THidDeviceInfo &Info, THidOpenMode Mode, QString &Error) override
    {
        std::unique_ptr<IHidHandle> handle = FInner->Open(Info, Mode, Error);
        if (handle && Mode == THidOpenMode::Write)
            return std::make_unique<TStampingWriteHandle>(std::move(handle));
        return handle;
    }
    int HotplugFd() const override { return FInner->HotplugFd(); }
    bool ReadHotplugEvents() override { return FInner->ReadHotplugEvents(); }
    IUsbDeviceSource *UsbDeviceSource() override { return FInner->UsbDeviceSource(); }

private:
    std::unique_ptr<TSimHidBackend> FInner;
};

double At(std::vector<double> &Sorted, double Fraction);

// The floor of the moment: a bare clock thread, the engine's own kind, firing into nothing beside
// the measured phase.
class TFloorClock
{
public:
    explicit TFloorClock(std::unique_ptr<TTelemetryClock> Clock) : FClock(std::move(Clock))
    {
        FFires.reserve(200000);
        FClock->SetOnFire([this] {
            if (FThread.load() == 0) {
                pthread_setname_np(pthread_self(), "bench-floor");
                FThread = ThisThreadId();
            }
            const std::int64_t now = NowNs();
            const std::lock_guard guard(FLock);
            if (FFires.size() < FFires.capacity())
                FFires.push_back(now);
        });
    }
    void Start()
    {
        FClock->Start();
        // Its thread is known from its first fire on.
        while (FThread.load() == 0)
            std::this_thread::yield();
        FRun0 = ThreadTimes()[FThread].RunNs;
        const std::lock_guard guard(FLock);
        FFires.clear();
        FStart = NowNs();
    }
    void Stop()
    {
        FSeconds = static_cast<double>(NowNs() - FStart) / 1e9;
        FRunNs = ThreadTimes()[FThread].RunNs - FRun0;
        FClock->Stop();
        const std::lock_guard guard(FLock);
        FIntervalsMs.clear();
        for (std::size_t i = 1; i < FFires.size(); ++i)
            FIntervalsMs.push_back(static_cast<double>(FFires[i] - FFires[i - 1]) / 1e6);
        std::sort(FIntervalsMs.begin(), FIntervalsMs.end());
        FCount = FFires.size();
    }
    double FiresPerSecond() const { return static_cast<double>(FCount) / FSeconds; }
    double P99Ms() { return At(FIntervalsMs, 0.99); }
    double CpuPerFireUs() const { return FCount > 0 ? static_cast<double>(FRunNs) / 1000.0 / FCount : 0; }
    const TTelemetryClock &Clock() const { return *FClock; }

private:
    std::unique_ptr<TTelemetryClock> FClock;
    std::mutex FLock;
    std::vector<std::int64_t> FFires;
    std::vector<double> FIntervalsMs;
    std::atomic<long> FThread{0};
    std::int64_t FStart = 0;
    std::int64_t FRun0 = 0;
    std::int64_t FRunNs = 0;
    double FSeconds = 1;
    std::size_t FCount = 0;
};

// What wakes the GUI thread: events by kind and receiver, while counting.
struct TEventCount
{
    bool Counting = false;
    std::map<std::string, std::uint64_t> ByKind;
};

TEventCount EventCount;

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
        if (EventCount.Counting) {
            const char *kind = type == QEvent::Timer           ? "timer"
                               : type == QEvent::MetaCall      ? "queued call"
                               : type == QEvent::UpdateRequest ? "update request"
                               : type == QEvent::Paint         ? "paint"
                               : type == QEvent::LayoutRequest ? "layout request"
                               : type >= QEvent::User          ? "posted (own)"
                                                               : nullptr;
            const std::string name = kind != nullptr ? std::string(kind) : "type " + std::to_string(type);
            std::string receiver = Receiver->metaObject()->className();
            // A timer is known by its owner and interval.
            if (const auto *timer = qobject_cast<const QTimer *>(Receiver); timer != nullptr)
                receiver +=
                    std::string(" ") + std::to_string(timer->interval()) + " ms of " +
                    (timer->parent() != nullptr ? timer->parent()->metaObject()->className() : "none") +
                    (timer->parent() != nullptr && !timer->parent()->objectName().isEmpty()
                         ? " " + timer->parent()->objectName().toStdString()
                         : std::string());
            ++EventCount.ByKind[name + " -> " + receiver];
        }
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
    // The clock thread: deadlines, the reports it handed to the writer and those of them sent again
    // (no newer one published yet), and its CPU.
    std::uint64_t Fires = 0;
    std::uint64_t Handed = 0;
    std::uint64_t Repeated = 0;
    double ClockCpuPerFireUs = 0;
    // The intervals between the telemetry reports the device's writer wrote.
    std::vector<double> DeviceIntervalsMs;
    // The floor of the same moment.
    double FloorFiresPerSecond = 0;
    double FloorP99Ms = 0;
    double FloorCpuPerFireUs = 0;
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

using TClockMaker = std::function<std::unique_ptr<TTelemetryClock>()>;
// The clocks of every phase and of its floor.
TClockMaker MakeClock;

// The engine's clock thread, by its name.
std::int64_t EngineClockRunNs()
{
    std::int64_t ns = 0;
    for (const auto &[tid, thread] : ThreadTimes())
        if (thread.Name == "xqz-tmclock")
            ns += thread.RunNs;
    return ns;
}

TPhase Measure(TTelemetryEngine &Engine, TSimWheelBase &WheelBase, int Seconds,
               const TWheelPicture *Picture = nullptr)
{
    auto *clock = dynamic_cast<TTelemetryClock *>(&Engine.Clock());
    Engine.Start();
    RunFor(1000); // warm-up
    TFloorClock floor(MakeClock());
    floor.Start();
    TPhase phase;
    Stamps.Clear(Seconds);
    {
        const std::lock_guard guard(WriteStamps.Lock);
        WriteStamps.At.clear();
        WriteStamps.At.reserve(static_cast<std::size_t>(Seconds) * 1100);
    }
    const std::uint64_t reports0 = WheelBase.TelemetryCount();
    const std::uint64_t input0 = Stamps.InputReports;
    const std::uint64_t rotations0 = Stamps.Rotations;
    const int paints0 = Picture != nullptr ? Picture->PaintCount() : 0;
    const std::uint64_t dropped0 = WheelBaseDev.HidDev->DroppedReports();
    const std::uint64_t coalesced0 = Engine.Ticker().Coalesced();
    const std::uint64_t posted0 = Engine.Ticker().Posted();
    const std::uint64_t handed0 = Engine.Outbox().Sent();
    const std::uint64_t repeated0 = Engine.Outbox().Repeated();
    const std::uint64_t missed0 = clock != nullptr ? clock->Missed() : 0;
    const std::uint64_t caughtUp0 = clock != nullptr ? clock->CaughtUp() : 0;
    const std::uint64_t ticks0 = Engine.Ticker().Ran();
    const std::int64_t clockRun0 = EngineClockRunNs();
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    Stamps.Recording = true;
    WriteStamps.Recording = true;
    RunFor(Seconds * 1000);
    Stamps.Recording = false;
    {
        const std::lock_guard guard(WriteStamps.Lock);
        WriteStamps.Recording = false;
    }
    phase.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase.GuiCpuPercent = 100.0 * (ThreadCpuSeconds() - cpu0) / phase.Seconds;
    const std::int64_t clockRunNs = EngineClockRunNs() - clockRun0;
    floor.Stop();
    phase.Reports = WheelBase.TelemetryCount() - reports0;
    phase.Ticks = Engine.Ticker().Ran() - ticks0;
    phase.InputReports = Stamps.InputReports - input0;
    phase.Rotations = Stamps.Rotations - rotations0;
    phase.WheelPaints = Picture != nullptr ? static_cast<std::uint64_t>(Picture->PaintCount() - paints0) : 0;
    phase.InputDropped = WheelBaseDev.HidDev->DroppedReports() - dropped0;
    phase.Coalesced = Engine.Ticker().Coalesced() - coalesced0;
    phase.Fires = phase.Coalesced + Engine.Ticker().Posted() - posted0;
    phase.Handed = Engine.Outbox().Sent() - handed0;
    phase.Repeated = Engine.Outbox().Repeated() - repeated0;
    phase.ClockCpuPerFireUs = phase.Fires > 0 ? static_cast<double>(clockRunNs) / 1000.0 / phase.Fires : 0;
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
    {
        const std::lock_guard guard(WriteStamps.Lock);
        for (std::size_t i = 1; i < WriteStamps.At.size(); ++i)
            phase.DeviceIntervalsMs.push_back(static_cast<double>(WriteStamps.At[i] - WriteStamps.At[i - 1]) /
                                              1e6);
    }
    std::sort(phase.DeviceIntervalsMs.begin(), phase.DeviceIntervalsMs.end());
    phase.FloorFiresPerSecond = floor.FiresPerSecond();
    phase.FloorP99Ms = floor.P99Ms();
    phase.FloorCpuPerFireUs = floor.CpuPerFireUs();
    return phase;
}

void Print(const char *Name, TPhase &Phase)
{
    const double received = static_cast<double>(Phase.Reports) / Phase.Seconds;
    const double handed = static_cast<double>(Phase.Handed) / Phase.Seconds;
    const double p99 = At(Phase.DeviceIntervalsMs, 0.99);
    std::printf(
        "%s:\n"
        "    device: %.1f reports/s = %.4f of the floor clock's %.1f fires/s; interval p50 %.3f ms, "
        "p99 %.3f ms = floor p99 %.3f ms %+.3f ms, p99.9 %.3f ms, max %.3f ms\n"
        "    clock thread: %.1f deadlines/s, %.1f reports/s handed to the writer (%.4f of the floor), "
        "%llu of them again (no newer report yet), %llu deadlines caught up late, %llu missed; "
        "CPU %.1f us per deadline (the bare clock %.1f us)\n"
        "    GUI thread: %.1f ticks/s (%.4f of the deadlines), %llu deadlines folded into a waiting tick; "
        "tick start interval p99 %.3f ms; busy %.1f%%\n",
        Name, received, received / Phase.FloorFiresPerSecond, Phase.FloorFiresPerSecond,
        At(Phase.DeviceIntervalsMs, 0.5), p99, Phase.FloorP99Ms, p99 - Phase.FloorP99Ms,
        At(Phase.DeviceIntervalsMs, 0.999),
        Phase.DeviceIntervalsMs.empty() ? 0.0 : Phase.DeviceIntervalsMs.back(),
        static_cast<double>(Phase.Fires) / Phase.Seconds, handed, handed / Phase.FloorFiresPerSecond,
        static_cast<unsigned long long>(Phase.Repeated), static_cast<unsigned long long>(Phase.CaughtUp),
        static_cast<unsigned long long>(Phase.Missed), Phase.ClockCpuPerFireUs, Phase.FloorCpuPerFireUs,
        static_cast<double>(Phase.Ticks) / Phase.Seconds,
        Phase.Fires > 0 ? static_cast<double>(Phase.Ticks) / static_cast<double>(Phase.Fires) : 0.0,
        static_cast<unsigned long long>(Phase.Coalesced), At(Phase.IntervalsUs, 0.99) / 1000.0,
        Phase.GuiCpuPercent);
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
int RunOnBenchHost(int Seconds)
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
    THidDeviceController controller(std::make_unique<TStampingBackend>(std::move(backend)));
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
int RunOnMainWindow(int Seconds, TBenchApplication &App)
{
    QTemporaryDir dir;
    // The plugin, and the settings as a user who never ticked "Enable animation" has them; the
    // telemetry switch stays off, the bench starts and stops the engine itself.
    if (!WritePlugin(dir.path()) ||
        !Write(dir.filePath(SettingsFileName()),
               "[General]\nAnimatedWheel=0\n[Telemetry]\nEnabled=0\nLastPlayedGameID=1\n")) {
        std::fprintf(stderr, "cannot write the main window's folder\n");
        return 1;
    }
    auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    auto wheelBase = std::make_shared<TSimWheelBase>();
    backend->AddDevice(wheelBase);
    TMainFormOptions options;
    options.AppFolder = dir.path();
    options.HidBackend = std::make_unique<TStampingBackend>(std::move(backend));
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

// (f) to (h): the idle cost of the real main window with the five simulated devices streaming.
int RunIdle(int Seconds)
{
    QTemporaryDir dir;
    if (!WritePlugin(dir.path()) ||
        !Write(dir.filePath(SettingsFileName()),
               "[General]\nAnimatedWheel=0\n[Telemetry]\nEnabled=0\nLastPlayedGameID=0\n")) {
        std::fprintf(stderr, "cannot write the main window's folder\n");
        return 1;
    }
    auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    PlugSimDevices(*backend, QString());
    TMainFormOptions options;
    options.AppFolder = dir.path();
    options.HidBackend = std::move(backend);
    options.WatchPower = false;
    options.WatchSession = false;
    options.ExitNow = [](int) {};
    options.Terminate = [] {};
    options.TelemetryClock = MakeClock();
    auto form = std::make_unique<TMainForm>(std::move(options));
    form->show();
    form->raise();
    form->activateWindow();
    const auto connected = [] {
        for (const TvDevice *record : {&WheelBaseDev, &PedalDev, &HandbrakeDev, &ShifterDev, &AdapterDev})
            if (record->HidDev == nullptr)
                return false;
        return true;
    };
    // The arrival toasts come 2 s apart and stay 5 s.
    if (!WaitUntil(connected, 30000) || !WaitUntil([&] { return !form->WheelBaseConnecting(); }, 10000)) {
        std::fprintf(stderr, "the simulated devices did not all connect\n");
        return 1;
    }
    if (!WaitUntil([&] { return form->FormActivated(); }, 1000))
        form->FormActivate();
    RunFor(7000);
    std::uint64_t inputReports = 0;
    QObject::connect(form->HIDCtl(), &THidDeviceController::OnDeviceData, form.get(),
                     [&](THidDevice *, quint8, const quint8 *, quint16) { ++inputReports; });
    std::printf("main window on \"%s\", page %d shown, five devices connected\n",
                qPrintable(QGuiApplication::platformName()), form->ShownPage());
    TTelemetryEngine &engine = *form->Telemetry()->Engine();

    const auto phase = [&](const char *Name) {
        RunFor(1000);
        TFloorClock floor(MakeClock());
        floor.Start();
        const auto threads0 = ThreadTimes();
        const std::uint64_t input0 = inputReports;
        const std::uint64_t fires0 = engine.Ticker().Posted() + engine.Ticker().Coalesced();
        EventCount.ByKind.clear();
        EventCount.Counting = true;
        const auto start = Clock::now();
        RunFor(Seconds * 1000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EventCount.Counting = false;
        const auto threads1 = ThreadTimes();
        floor.Stop();
        const std::uint64_t fires = engine.Ticker().Posted() + engine.Ticker().Coalesced() - fires0;
        // Per thread name: the share of a core, the runs on a CPU per second, how many threads.
        struct TByName
        {
            double Percent = 0;
            double RunsPerSecond = 0;
            int Threads = 0;
        };
        std::map<std::string, TByName> byName;
        double gui = 0;
        double guiRuns = 0;
        double clockUs = 0;
        for (const auto &[tid, thread] : threads1) {
            const auto before = threads0.find(tid);
            const bool old = before != threads0.end();
            const std::int64_t ran = thread.RunNs - (old ? before->second.RunNs : 0);
            const double runs = static_cast<double>(thread.Runs - (old ? before->second.Runs : 0)) / seconds;
            const double percent = 100.0 * static_cast<double>(ran) / 1e9 / seconds;
            if (tid == static_cast<long>(getpid())) {
                gui = percent;
                guiRuns = runs;
            }
            if (thread.Name == "xqz-tmclock" && fires > 0)
                clockUs = static_cast<double>(ran) / 1000.0 / static_cast<double>(fires);
            TByName &entry =
                byName[tid == static_cast<long>(getpid()) ? std::string("GUI thread") : thread.Name];
            entry.Percent += percent;
            entry.RunsPerSecond += runs;
            ++entry.Threads;
        }
        std::printf(
            "%s:\n    GUI thread %.2f%% of a core: %.0f runs on a CPU/s, %.1f us each (the bare clock "
            "%.1f us per fire); %.0f input reports/s handled\n    by thread name (share of a core, runs/s):",
            Name, gui, guiRuns, guiRuns > 0 ? gui * 1e4 / guiRuns : 0.0, floor.CpuPerFireUs(),
            static_cast<double>(inputReports - input0) / seconds);
        std::vector<std::pair<double, std::string>> sorted;
        for (const auto &[name, entry] : byName)
            if (entry.Percent >= 0.05)
                sorted.emplace_back(entry.Percent,
                                    name + (entry.Threads > 1 ? " x" + std::to_string(entry.Threads) : "") +
                                        " " + std::to_string(static_cast<long>(entry.RunsPerSecond)));
        std::sort(sorted.rbegin(), sorted.rend());
        for (const auto &[percent, name] : sorted)
            std::printf(" %s %.2f%%;", name.c_str(), percent);
        std::printf("\n");
        if (fires > 0)
            std::printf(
                "    clock thread: %.1f deadlines/s, CPU %.1f us per deadline; the bare clock beside it "
                "%.1f fires/s, %.1f us per fire\n",
                static_cast<double>(fires) / seconds, clockUs, floor.FiresPerSecond(), floor.CpuPerFireUs());
        std::vector<std::pair<std::uint64_t, std::string>> events;
        for (const auto &[kind, n] : EventCount.ByKind)
            events.emplace_back(n, kind);
        std::sort(events.rbegin(), events.rend());
        std::printf("    GUI thread events per second:");
        for (std::size_t i = 0; i < events.size() && i < 10; ++i)
            std::printf(" %s %.1f;", events[i].second.c_str(),
                        static_cast<double>(events[i].first) / seconds);
        std::printf("\n");
        std::fflush(stdout);
    };

    phase("(f) idle, five devices streaming, telemetry off");
    engine.Start();
    phase("(g) idle, five devices streaming, telemetry on, no game chosen");
    engine.Stop();
    QComboBox *selector = form->Telemetry()->Panel()->cGameSelector();
    selector->setCurrentIndex(1);
    emit selector->activated(1);
    TPluginManager *manager = form->Telemetry()->Plugins();
    if (!engine.Running() || manager == nullptr || manager->TickScript().empty()) {
        std::fprintf(stderr, "the sample plugin did not start\n");
        return 1;
    }
    phase("(h) idle, five devices streaming, telemetry on, the sample plugin ticking");
    engine.Stop();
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
    const auto option = [&](std::string_view Name) {
        const auto found = std::find_if(args.begin(), args.end(),
                                        [&](const char *Arg) { return std::string_view(Arg) == Name; });
        if (found == args.end())
            return false;
        args.erase(found);
        return true;
    };
    const bool onlyWindow = option("--window");
    const bool onlyIdle = option("--idle");
    const std::size_t count = args.size();
    const int seconds = count > 1 ? std::max(1, std::atoi(args[1])) : 10;
    const std::int64_t spinNs =
        count > 2 ? std::max(0, std::atoi(args[2])) * 1000LL : TTelemetryClock::DefaultSpinNs;
    const int maxBehind = count > 3 ? std::max(0, std::atoi(args[3])) : TTelemetryClock::DefaultMaxBehind;
    MakeClock = [=] {
        return std::make_unique<TTelemetryClock>(TTelemetryClock::DefaultIntervalNs, spinNs,
                                                 TTelemetryClock::DefaultCatchUpGapNs, maxBehind);
    };
    std::printf("clock: spin %lld us, up to %d deadlines caught up, %lld us apart\n",
                static_cast<long long>(spinNs / 1000), maxBehind,
                static_cast<long long>(TTelemetryClock::DefaultCatchUpGapNs / 1000));
    std::fflush(stdout);
    if (onlyIdle)
        return RunIdle(seconds);
    if (!onlyWindow) {
        if (const int failed = RunOnBenchHost(seconds); failed != 0)
            return failed;
    }
    std::fflush(stdout);
    return RunOnMainWindow(seconds, app);
}
