// The Pedal page of the real main window while the pedals stream their live values at the full
// rate of a full-speed USB device (1000 input reports a second): the simulated pedals on the
// threaded simulated backend, through the main window's HID controller, device link and pedal
// module to the page's report handler, which feeds the four bars and the chosen axis's trace on
// the curve chart. The brake is chosen.
//   (a) as the program runs (sampling window Packets/GraphSamplingRate 30: about 33 trace values
//       a second); the trace asks for a frame at most once per refresh interval of the screen;
//   (b) as (a) with the frame limit taken off, for comparison;
//   (c) a sampling window of 1 report (GraphSamplingRate 1): a trace value per report;
//   (d) as (c) with the frame limit taken off.
// For each: input reports handled per second, the pedal module's handling per report (median and
// p99), chart paints and trace frames per second, bar paints per second, and the GUI thread's
// busy share.
//
// Run by hand on an X server, so that the window really paints, e.g.
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" build/dev/bench/bench_pedal_page_bench
//       [seconds per phase, default 10]
// Without a display it runs offscreen, where the widgets still paint into their backing store.
#include "accessories/CurveChart.h"
#include "accessories/PedalModule.h"
#include "accessories/PedalPage.h"
#include "core/Consts.h"
#include "device/Device.h"
#include "device/DeviceModule.h"
#include "device/DeviceModules.h"
#include "device/Pages.h"
#include "device/Sampler.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimPedals.h"
#include "shell/MainForm.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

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

bool WaitUntil(const std::function<bool()> &Done, int Ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!Done()) {
        if (timer.elapsed() > Ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Counts the paints of the widgets it watches.
class TPaintCounter : public QObject
{
public:
    std::uint64_t Paints = 0;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(Watched, Event);
    }
};

// Stands in for the main window's pedal module: its input reports are counted and timed;
// everything goes to the module as it is.
class TTimedPedalModule final : public IDeviceModule
{
public:
    explicit TTimedPedalModule(TDeviceModules &Modules) : FModules(Modules), FInner(*Modules.Find(typPedal))
    {
        FModules.Register(*this);
    }
    ~TTimedPedalModule() override { FModules.Register(FInner); }

    std::uint64_t Reports = 0;
    std::vector<double> HandlerUs;

    TDeviceType Kind() const override { return typPedal; }
    std::vector<TDevicePage> Pages() const override { return FInner.Pages(); }
    void InitRecord(std::uint16_t Window) override { FInner.InitRecord(Window); }
    void LoadSettings(TBrixConfig &Settings) override { FInner.LoadSettings(Settings); }
    void SettingsReloaded() override { FInner.SettingsReloaded(); }
    void PageShown(TPageNumber Page) override { FInner.PageShown(Page); }
    void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                      std::uint16_t Size) override
    {
        const auto before = Clock::now();
        FInner.HandleReport(Device, ReportID, Data, Size);
        if (ReportID == 1) {
            HandlerUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            ++Reports;
        }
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
};

struct TPhase
{
    double Seconds = 0;
    double GuiCpuPercent = 0;
    std::uint64_t Reports = 0;
    std::vector<double> HandlerUs;
    std::uint64_t ChartPaints = 0;
    std::uint64_t TraceFrames = 0;
    std::uint64_t BarPaints = 0;
};

TPhase Measure(TTimedPedalModule &Module, TCurveChart &Chart, TPaintCounter &Bars, int Seconds)
{
    RunFor(1000); // warm-up
    TPhase phase;
    const std::uint64_t reports0 = Module.Reports;
    Module.HandlerUs.clear();
    Module.HandlerUs.reserve(static_cast<std::size_t>(Seconds) * 2000);
    const std::uint64_t paints0 = Chart.PaintCount();
    const std::uint64_t frames0 = Chart.TraceFrameCount();
    const std::uint64_t bars0 = Bars.Paints;
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    RunFor(Seconds * 1000);
    phase.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase.GuiCpuPercent = 100.0 * (ThreadCpuSeconds() - cpu0) / phase.Seconds;
    phase.Reports = Module.Reports - reports0;
    phase.HandlerUs = Module.HandlerUs;
    std::sort(phase.HandlerUs.begin(), phase.HandlerUs.end());
    phase.ChartPaints = Chart.PaintCount() - paints0;
    phase.TraceFrames = Chart.TraceFrameCount() - frames0;
    phase.BarPaints = Bars.Paints - bars0;
    return phase;
}

void Print(const char *Name, const TPhase &Phase, int FrameMs)
{
    const double s = Phase.Seconds;
    const auto at = [&](double Share) {
        return Phase.HandlerUs.empty() ? 0.0
                                       : Phase.HandlerUs[static_cast<std::size_t>(
                                             Share * static_cast<double>(Phase.HandlerUs.size() - 1))];
    };
    std::printf("%s (frame interval %d ms): %.1f input reports/s handled, handling p50 %.2f us, p99 %.2f us; "
                "chart %.1f paints/s, %.1f trace frames/s; bars %.1f paints/s (four bars); GUI thread busy "
                "%.1f%%\n",
                Name, FrameMs, static_cast<double>(Phase.Reports) / s, at(0.5), at(0.99),
                static_cast<double>(Phase.ChartPaints) / s, static_cast<double>(Phase.TraceFrames) / s,
                static_cast<double>(Phase.BarPaints) / s, Phase.GuiCpuPercent);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    QTemporaryDir dir;
    auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    auto pedals = std::make_shared<TSimPedals>();
    pedals->SetAnimated(true);
    pedals->SetInputRate(1000);
    backend->AddDevice(pedals);
    TMainFormOptions options;
    options.AppFolder = dir.path();
    options.HidBackend = std::move(backend);
    options.WatchPower = false;
    options.WatchSession = false;
    options.ExitNow = [](int) {};
    options.Terminate = [] {};
    auto form = std::make_unique<TMainForm>(std::move(options));
    form->show();
    form->raise();
    form->activateWindow();
    if (!WaitUntil([&] { return form->FormActivated(); }, 1000))
        form->FormActivate();
    auto *module = dynamic_cast<TPedalModule *>(form->Modules().Find(typPedal));
    if (module == nullptr) {
        std::fprintf(stderr, "the main window has no pedal module\n");
        return 1;
    }
    TTimedPedalModule timed(form->Modules());
    TPedalPage &page = *module->PedalPage();
    form->ShowPage(pgPedal);
    page.AxisCombo()->setCurrentIndex(2);
    page.cPedalAxisChange();
    if (!WaitUntil([&] { return PedalDev.HidDev != nullptr && !page.Chart()->Curve().empty(); }, 15000)) {
        std::fprintf(stderr, "the simulated pedals did not connect and read\n");
        return 1;
    }
    TPaintCounter bars;
    for (int axis = 1; axis <= 4; ++axis)
        page.Bar(axis)->installEventFilter(&bars);
    std::printf("platform %s, screen refresh %.1f Hz, window %dx%d, shown page %d\n",
                qPrintable(QGuiApplication::platformName()),
                page.screen() ? page.screen()->refreshRate() : 0.0, form->width(), form->height(),
                form->ShownPage());

    const int frame = page.Chart()->FrameIntervalMs();
    const auto phase = [&](const char *Name, std::uint16_t Window, int FrameMs) {
        InitSampler(PedalDev.Sampler, Window);
        page.Chart()->SetFrameIntervalMs(FrameMs);
        Print(Name, Measure(timed, *page.Chart(), bars, seconds), FrameMs);
    };
    phase("(a) Pedal page shown, brake chosen, window 30", 30, frame);
    phase("(b) as (a), frame limit off", 30, 1);
    phase("(c) window 1, a trace value per report", 1, frame);
    phase("(d) as (c), frame limit off", 1, 1);
    return 0;
}
