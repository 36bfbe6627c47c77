// What one telemetry tick costs through the plugin manager: a sample plugin is found in a plugins
// folder, chosen, and its main script run as the tick runs it (Exec: the cached compiled script,
// the assignment of Report.Value and UpdateReport into the global report). Also UpdateReport alone,
// called from the host on the same dict. Prints the distribution of single calls.
//
// Then why a tick costs so much more inside the 1 ms ticks than back to back: the same calls, each
// after a pause of 1 ms spent in different ways, one hypothesis per line:
//   - sleeping (clock_nanosleep), as the GUI thread does between ticks;
//   - spinning on the clock (the thread keeps its CPU and its caches, nothing else runs there);
//   - sleeping pinned to one CPU (no migration to another CPU's cold caches on waking);
//   - the empty script "pass" (the fixed path: interpreter lock, frame, the call itself);
//   - plain C++ that walks 64 KB of memory, no Python at all (is it Python or the machine?), and
//     a loop that touches no memory (cold caches, or a slow CPU after its sleep?);
//   - sleeping pinned to one CPU while a thread of the lowest priority (SCHED_IDLE) spins on that
//     CPU, so that the virtual CPU never halts but hardly anything else runs on it;
//   - a script thread waiting in time.sleep, as plugins that read a game's socket have one, and one
//     that computes without pause.
// Run by hand: build/dev/bench/bench_plugin_tick [ticks] [paused runs]
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "telemetry/PluginHost.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/TelemetryReport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class TBenchHost : public IPluginHost
{
public:
    void StartTelemetry() override {}
    void StopTelemetry() override {}
    void SetTelemetryGameID(int) override {}
    bool TelemetrySwitchOn() const override { return false; }
    void ClearTelemetrySwitch() override {}
    void ShowMemTracker() override {}
    QObject *ScriptMainForm() override { return nullptr; }
};

constexpr const char *MetaScript = "class PluginInfo:\n"
                                   "    Name = 'Bench Game'\n"
                                   "    PluginType = 'telemetry'\n"
                                   "    Author = 'bench'\n"
                                   "    Description = 'sample'\n"
                                   "    Version = '1'\n"
                                   "tick = 0\n";

// The sample plugin's tick: module state into the Report dict, eight of the fifteen keys.
constexpr const char *MainScript =
    "tick += 1\n"
    "rpm = 4000 + (tick % 3000)\n"
    "Report.Value = {'RPM': rpm, 'MaxRPM': 8000, 'Gear': 3, 'SpeedKmh': 142.5,\n"
    "                'Fuel': 31.0, 'MaxFuel': 60.0, 'TC': 2, 'abs': 1}\n";

bool Write(const QString &Path, const char *Text)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Text) >= 0;
}

void Print(const char *Name, std::vector<double> Micros)
{
    std::sort(Micros.begin(), Micros.end());
    const auto at = [&](double Fraction) {
        return Micros[std::min(Micros.size() - 1, static_cast<std::size_t>(Fraction * Micros.size()))];
    };
    double total = 0;
    for (const double value : Micros)
        total += value;
    std::printf(
        "%-28s n=%zu  median %.2f us  p90 %.2f us  p99 %.2f us  p99.9 %.2f us  max %.1f us  mean %.2f us\n",
        Name, Micros.size(), at(0.5), at(0.9), at(0.99), at(0.999), Micros.back(), total / Micros.size());
}

void SleepMs(int Ms)
{
    timespec at{0, Ms * 1'000'000L};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &at, nullptr);
}

void SpinMs(int Ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(Ms);
    while (Clock::now() < until) {
    }
}

// Runs Work Runs times, each after Pause, and prints the distribution of Work alone.
void Paused(const char *Name, int Runs, const std::function<void()> &Pause, const std::function<void()> &Work)
{
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(Runs));
    for (int i = 0; i < Runs; ++i) {
        Pause();
        const auto before = Clock::now();
        Work();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    Print(Name, micros);
}

// A pointer chase through 64 KB: about as much memory as a small script's run touches, in an
// order the prefetcher cannot guess.
struct TMemoryWalk
{
    std::vector<std::uint32_t> Next;
    std::uint32_t At = 0;
    TMemoryWalk() : Next(16384)
    {
        std::vector<std::uint32_t> order(Next.size());
        std::iota(order.begin(), order.end(), 0U);
        std::shuffle(order.begin() + 1, order.end(), std::mt19937(7));
        for (std::size_t i = 0; i < order.size(); ++i)
            Next[order[i]] = order[(i + 1) % order.size()];
    }
    void Walk(int Steps)
    {
        for (int i = 0; i < Steps; ++i)
            At = Next[At];
    }
};

// A dependent chain of multiplications that touches no memory.
std::uint64_t AluChain(int Steps)
{
    std::uint64_t value = 88172645463325252ULL;
    for (int i = 0; i < Steps; ++i) {
        value ^= value << 13;
        value ^= value >> 7;
        value *= 0x9E3779B97F4A7C15ULL;
    }
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;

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
    TBenchHost host;
    TPythonOutput output;
    TPluginManager manager(nullptr, settings, host, true, &output);
    QComboBox selector;
    selector.addItem(QStringLiteral("Select Plugin"));
    manager.LoadPlugins(selector);
    if (!manager.Initialized() || selector.count() != 2) {
        std::fprintf(stderr, "the sample plugin did not load\n");
        return 1;
    }
    manager.GameSelectorChange(1);

    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(ticks));
    for (int i = 0; i < 1000; ++i)
        manager.Exec();
    const auto started = Clock::now();
    for (int i = 0; i < ticks; ++i) {
        const auto before = Clock::now();
        const bool ok = manager.Exec().Ok;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        if (!ok) {
            std::fprintf(stderr, "the tick failed\n");
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    Print("Exec (tick + UpdateReport)", micros);
    std::printf("%-28s %.0f ticks/s back to back; RPM now %.0f\n", "", ticks / seconds,
                static_cast<double>(TmReport.RPM));

    const TPyObject dict = manager.Engine()->MainModule().Attr("Report").Attr("Value");
    micros.clear();
    for (int i = 0; i < ticks; ++i) {
        const auto before = Clock::now();
        manager.UpdateReport(dict);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    Print("UpdateReport alone", micros);

    // Each run after a pause of 1 ms.
    const int paused = argc > 2 ? std::max(100, std::atoi(argv[2])) : 3000;
    const auto exec = [&] { manager.Exec(); };
    const auto sleep1 = [] { SleepMs(1); };
    const auto nothing = [] {};
    TPyCodeCache empty;
    const auto pass = [&] { empty.Exec(*manager.Engine(), "pass"); };
    TMemoryWalk walk;
    const auto memory = [&] { walk.Walk(4096); };
    std::printf("\n-- each run after 1 ms (n=%d) --\n", paused);
    Paused("Exec, back to back", paused, nothing, exec);
    Paused("Exec after 1 ms sleep", paused, sleep1, exec);
    Paused(
        "Exec after 1 ms spin", paused, [] { SpinMs(1); }, exec);
    const auto update = [&] { manager.UpdateReport(dict); };
    Paused("UpdateReport, back to back", paused, nothing, update);
    Paused("UpdateReport after sleep", paused, sleep1, update);
    Paused("\"pass\", back to back", paused, nothing, pass);
    Paused("\"pass\" after 1 ms sleep", paused, sleep1, pass);
    Paused(
        "\"pass\" after 1 ms spin", paused, [] { SpinMs(1); }, pass);
    Paused("C++ 64 KB walk, back to back", paused, nothing, memory);
    Paused("C++ 64 KB walk after sleep", paused, sleep1, memory);
    Paused(
        "C++ 64 KB walk after spin", paused, [] { SpinMs(1); }, memory);
    volatile std::uint64_t sink = 0;
    const auto alu = [&] { sink = sink + AluChain(2000); };
    Paused("C++ ALU loop, back to back", paused, nothing, alu);
    Paused("C++ ALU loop after sleep", paused, sleep1, alu);
    {
        cpu_set_t one;
        cpu_set_t all;
        CPU_ZERO(&one);
        pthread_getaffinity_np(pthread_self(), sizeof all, &all);
        CPU_SET(static_cast<int>(sched_getcpu()), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        Paused("Exec after sleep, pinned", paused, sleep1, exec);
        Paused("C++ walk after sleep, pinned", paused, sleep1, memory);
        std::atomic<bool> spin{true};
        std::thread idler([&] {
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            sched_param none{};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
            while (spin.load(std::memory_order_relaxed)) {
            }
        });
        Paused("Exec, sleep, CPU kept busy", paused, sleep1, exec);
        Paused("\"pass\", sleep, CPU kept busy", paused, sleep1, pass);
        Paused("C++ walk, sleep, CPU busy", paused, sleep1, memory);
        spin.store(false);
        idler.join();
        pthread_setaffinity_np(pthread_self(), sizeof all, &all);
    }
    // A script thread that waits most of the time, as a socket reader does.
    if (!manager.Engine()
             ->ExecString("import threading, time\n"
                          "bench_run = True\n"
                          "def bench_wait():\n"
                          "    while bench_run:\n"
                          "        time.sleep(0.0005)\n"
                          "bench_thread = threading.Thread(target=bench_wait, daemon=True)\n"
                          "bench_thread.start()\n")
             .Ok) {
        std::fprintf(stderr, "the script thread did not start\n");
        return 1;
    }
    Paused("Exec, script thread, b2b", paused, nothing, exec);
    Paused("Exec, script thread, sleep", paused, sleep1, exec);
    manager.Engine()->ExecString("bench_run = False\nbench_thread.join()\n");
    // A script thread that computes without pause: the tick waits for the interpreter lock until
    // that thread's switch interval (sys.getswitchinterval(), 5 ms) runs out.
    if (!manager.Engine()
             ->ExecString("bench_run = True\n"
                          "def bench_busy():\n"
                          "    while bench_run:\n"
                          "        sum(range(100))\n"
                          "bench_thread = threading.Thread(target=bench_busy, daemon=True)\n"
                          "bench_thread.start()\n")
             .Ok) {
        std::fprintf(stderr, "the busy script thread did not start\n");
        return 1;
    }
    Paused("Exec, busy script thread", std::max(100, paused / 10), sleep1, exec);
    manager.Engine()->ExecString("bench_run = False\nbench_thread.join()\n");
    return 0;
}
