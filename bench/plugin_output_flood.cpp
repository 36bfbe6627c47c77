// What a plugin that prints heavily costs the GUI thread after its script has returned: the
// embedded engine prints into the program's output relay, whose lines go to the script editor's
// output pane (shown). Cases:
//   (a) 10 MB in 100000 lines of 100 bytes,
//   (b) 10 MB on one line,
//   (c) 100 lines, for comparison,
//   (d) the program itself: a plugin whose meta script prints 10 MB (100000 lines) at the start,
//       with a simulated wheel base on its own threads; the longest GUI gap in the first 8 s and
//       whether a wheel-base reply was missed (its request still pending after 12 s).
// For (a) to (c): how long the script itself ran (the GUI thread is the script's while it runs), how long
// a device reply posted to the GUI thread right after the script waited to be handled, the longest
// the GUI thread went without turning its event loop while the output was shown (a 1 ms timer's
// largest gap), how long until the pane had everything, what the pane holds, and how much the peak
// resident memory grew. Every case runs in a process of its own.
//
// Run by hand: build/dev/bench/bench_plugin_output_flood [case letters, default all]
#include "BenchHarness.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimWheelBase.h"
#include "shell/MainForm.h"
#include "telemetry/PythonEngine.h"
#include "telemetry/PythonOutputRelay.h"
#include "telemetry/ScriptEditForm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

struct TCase
{
    char Letter;
    const char *Name;
    const char *Script;
};

const TCase Cases[] = {
    {'a', "10 MB in 100000 lines", "for i in range(100000):\n    print('%099d' % i)\n"},
    {'b', "10 MB on one line", "print('x' * 10000000)\n"},
    {'c', "100 lines", "for i in range(100):\n    print('%099d' % i)\n"},
    {'d', "the program, 10 MB", nullptr},
};

int RunCase(const TCase &Case)
{
    QTemporaryDir dir;
    SetAppFolder(dir.path() + QLatin1Char('/'));
    OpenLogFiles();
    TBrixConfig settings;
    settings.SetPath(dir.path() + QStringLiteral("/bench.ini"));
    TPythonOutputRelay relay;
    TScriptEditForm form(relay, settings, [] { return nullptr; });
    form.resize(1000, 600);
    form.show();
    TPythonEngine engine(TPythonEngineOptions{"python38.dll", "3.8", "", &relay.Output()});
    if (!engine.Initialize()) {
        std::fprintf(stderr, "no Python engine: %s\n", engine.LastError().c_str());
        return 1;
    }
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    Bench::TGuiGaps gaps(clock);
    qint64 lastOutput = 0;
    QObject::connect(&relay, &TPythonOutputRelay::LinesWritten, [&] { lastOutput = clock.nsecsElapsed(); });

    const long peakBefore = Bench::StatusKiB("VmHWM");
    const qint64 scriptStart = clock.nsecsElapsed();
    if (!engine.ExecString(Case.Script).Ok) {
        std::fprintf(stderr, "the script failed\n");
        return 1;
    }
    relay.Output().Flush();
    const qint64 scriptEnd = clock.nsecsElapsed();
    qint64 replyHandled = -1;
    QMetaObject::invokeMethod(
        &form, [&] { replyHandled = clock.nsecsElapsed(); }, Qt::QueuedConnection);
    lastOutput = scriptEnd;
    gaps.Start(scriptEnd);
    // Until the output has been quiet for a second.
    while (clock.nsecsElapsed() - lastOutput < 1'000'000'000LL)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    gaps.Stop();
    const long peakAfter = Bench::StatusKiB("VmHWM");

    const QString shown = form.Memo1()->toPlainText();
    const auto ms = [](qint64 Ns) { return static_cast<double>(Ns) / 1e6; };
    std::printf("(%c) %-22s script %7.1f ms, reply after %7.1f ms, longest GUI gap %7.1f ms, pane done after "
                "%7.1f ms, pane %6d lines %9lld chars, peak memory +%5ld MB\n",
                Case.Letter, Case.Name, ms(scriptEnd - scriptStart), ms(replyHandled - scriptEnd),
                ms(gaps.LongestNs()), ms(lastOutput - scriptEnd), form.Memo1()->blockCount(),
                static_cast<long long>(shown.size()), (peakAfter - peakBefore) / 1024);
    std::fflush(stdout);
    CloseLogFiles();
    return 0;
}

int RunProgram(const TCase &Case)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("plugins"));
    QFile meta(dir.path() + QStringLiteral("/plugins/flood.xqp"));
    QFile main(dir.path() + QStringLiteral("/plugins/flood.xqe"));
    if (!meta.open(QIODevice::WriteOnly) || !main.open(QIODevice::WriteOnly))
        return 1;
    meta.write("class PluginInfo:\n    Name = 'Flood'\n    PluginType = 'telemetry'\n    Author = 'bench'\n"
               "    Description = 'prints 10 MB'\n    Version = '1'\n"
               "for i in range(100000):\n    print('%099d' % i)\n");
    main.write("pass\n");
    meta.close();
    main.close();

    auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    backend->AddDevice(std::make_shared<TSimWheelBase>());
    TMainFormOptions options;
    options.AppFolder = dir.path();
    options.HidBackend = std::move(backend);
    options.WatchPower = false;
    options.WatchSession = false;
    options.ExitNow = [](int) {};
    options.Terminate = [] {};

    QElapsedTimer clock;
    clock.start();
    Bench::TGuiGaps gaps(clock);
    auto form = std::make_unique<TMainForm>(std::move(options));
    const qint64 shown = clock.nsecsElapsed();
    form->show();
    const qint64 afterShow = clock.nsecsElapsed();
    gaps.Start(afterShow);
    while (clock.nsecsElapsed() - afterShow < 12'000'000'000LL)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    gaps.Stop();
    int pending = 0;
    for (const auto &[id, state] : WheelBaseDev.RequestQ.Items())
        pending += state == QStringLiteral("1") ? 1 : 0;
    std::printf("(%c) %-22s show (the plugin scan) %7.1f ms, then longest GUI gap %7.1f ms in 12 s, "
                "wheel-base requests still pending %d\n",
                Case.Letter, Case.Name, static_cast<double>(afterShow - shown) / 1e6,
                static_cast<double>(gaps.LongestNs()) / 1e6, pending);
    std::fflush(stdout);
    form.reset();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform's notes (window opacity, raise) would bury the figures.
    return Bench::RunCasesApart(
        argc, argv, Cases, [](const TCase &c) { return c.Script != nullptr ? RunCase(c) : RunProgram(c); },
        false);
}
