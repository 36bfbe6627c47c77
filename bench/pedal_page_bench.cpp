// The Pedal page on screen while the pedals stream their live values at the full rate of a
// full-speed USB device (1000 input reports a second): the simulated pedals on the threaded
// simulated backend, through the real HID controller and device link, to the page's report
// handler, which feeds the four bars and the chosen axis's trace on the curve chart.
//   (a) the page as it is (the sampling window of 30 reports: about 33 trace values a second); the
//       trace asks for a frame at most once per refresh interval;
//   (b) as (a) with the frame limit taken off, for comparison;
//   (c) a sampling window of 1 report (Packets/GraphSamplingRate 1): a trace value per report;
//   (d) as (c) with the frame limit taken off.
// For each: input reports handled per second, the handler's cost per report (median and p99),
// chart paints and trace frames per second, bar paints per second, and the GUI thread's busy
// share.
//
// Run by hand on an X server, so that the page really paints, e.g.
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" build/dev/bench/bench_pedal_page_bench
//       [seconds per phase, default 10]
// Without a display it runs offscreen, where the widgets still paint into their backing store.
#include "accessories/AccessoryPageHost.h"
#include "accessories/CurveChart.h"
#include "accessories/PedalPage.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/HidDeviceController.h"
#include "device/Pages.h"
#include "device/Sampler.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimPedals.h"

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

// Counts the paints of the page's bars.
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

class TBenchHost : public IDeviceLinkHost, public IAccessoryPageHost
{
public:
    TPedalPage *Page = nullptr;
    TDeviceLink *Link = nullptr;
    std::uint64_t Reports = 0;
    std::vector<double> HandlerUs;

    // ---- the device link's host
    int ShownPage() const override { return pgPedal; }
    bool FormActivated() const override { return true; }
    bool GeneralConfigPending() const override { return false; }
    void HandleWheelBaseReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t, bool) override
    {
    }
    void HandleShifterReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandleHandbrakeReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandlePedalReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                           std::uint16_t Size) override
    {
        const auto before = Clock::now();
        Page->HandlePedalReport(Device, ReportID, Data, Size);
        if (ReportID == 1) {
            HandlerUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            ++Reports;
        }
    }
    void HandleAdapterReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void SelectShifter(bool) override {}
    void SelectPedal(bool First) override { Page->SelectPedal(First); }
    void SelectHandbrake(bool) override {}
    void SelectAdapter(bool) override {}
    void SelectActiveProfile() override {}
    void RequestWheelFirmwareVersion() override {}
    void UpdateDevices() override {}
    bool CalibrationRunning(TDeviceType) override { return false; }
    void FinishCalibration(TDeviceType) override {}
    void ShowDeviceState(TDeviceType, bool) override {}
    void EnableShifterControls(bool, bool) override {}
    void EnableHandbrakeControls(bool) override {}
    void EnablePedalControls(bool Connected) override { Page->EnablePedalControls(Connected); }
    void UpdateFilterLimits() override {}
    void ReadingDataCleared() override {}

    // ---- the page's host
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode) override
    {
        Link->SendQueue(Record, ReplyID, DeviceCode);
    }
    void SetDetailText(const QString &) override {}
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

TPhase Measure(TBenchHost &Host, TCurveChart &Chart, TPaintCounter &Bars, int Seconds)
{
    RunFor(1000); // warm-up
    TPhase phase;
    const std::uint64_t reports0 = Host.Reports;
    Host.HandlerUs.clear();
    Host.HandlerUs.reserve(static_cast<std::size_t>(Seconds) * 2000);
    const std::uint64_t paints0 = Chart.PaintCount();
    const std::uint64_t frames0 = Chart.TraceFrameCount();
    const std::uint64_t bars0 = Bars.Paints;
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    RunFor(Seconds * 1000);
    phase.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase.GuiCpuPercent = 100.0 * (ThreadCpuSeconds() - cpu0) / phase.Seconds;
    phase.Reports = Host.Reports - reports0;
    phase.HandlerUs = Host.HandlerUs;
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
    std::printf("%s (frame interval %d ms): %.1f input reports/s handled, handler p50 %.2f us, p99 %.2f us; "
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
    SetAppFolder(dir.path() + QLatin1Char('/'));
    TBrixConfig settings;
    settings.SetPath(dir.path() + QStringLiteral("/bench.ini"));
    Config = &settings;
    QueueDelayMs = 200;

    auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    auto pedals = std::make_shared<TSimPedals>();
    pedals->SetAnimated(true);
    pedals->SetInputRate(1000);
    backend->AddDevice(pedals);
    THidDeviceController controller(std::move(backend));
    TDeviceManager registry;
    DeviceManager = &registry;
    TBenchHost host;
    TDeviceLink link(controller, registry, host);
    host.Link = &link;

    TPedalPage page(host);
    host.Page = &page;
    page.InitDeviceRecord(30);
    page.resize(1100, 680);
    page.setWindowTitle(QStringLiteral("Pedal page"));
    page.show();
    page.AxisCombo()->setCurrentIndex(2);
    TPaintCounter bars;
    for (int axis = 1; axis <= 4; ++axis)
        page.Bar(axis)->installEventFilter(&bars);

    controller.Start();
    if (!WaitUntil([&] { return PedalDev.HidDev != nullptr && !page.Chart()->Curve().empty(); }, 15000)) {
        std::fprintf(stderr, "the simulated pedals did not connect and read\n");
        return 1;
    }
    link.StartDeviceMonitor();
    std::printf("platform %s, screen refresh %.1f Hz, sampler window %zu reports\n",
                qPrintable(QGuiApplication::platformName()),
                page.screen() ? page.screen()->refreshRate() : 0.0, PedalDev.Sampler.Samples.size());

    const int frame = page.Chart()->FrameIntervalMs();
    const auto phase = [&](const char *Name, std::uint16_t Window, int FrameMs) {
        InitSampler(PedalDev.Sampler, Window);
        page.Chart()->SetFrameIntervalMs(FrameMs);
        Print(Name, Measure(host, *page.Chart(), bars, seconds), FrameMs);
    };
    phase("(a) Pedal page shown, brake chosen, window 30", 30, frame);
    phase("(b) as (a), frame limit off", 30, 1);
    phase("(c) window 1, a trace value per report", 1, frame);
    phase("(d) as (c), frame limit off", 1, 1);

    link.StopDeviceMonitor();
    controller.CheckIn(PedalDev.HidDev);
    PedalDev.HidDev = nullptr;
    DeviceManager = nullptr;
    Config = nullptr;
    return 0;
}
