// What one telemetry tick costs through the plugin manager: a sample plugin is found in a plugins
// folder, chosen, and its main script run as the tick runs it (Exec: the cached compiled script,
// the assignment of Report.Value and UpdateReport into the global report). Also UpdateReport alone,
// called from the host on the same dict. Prints the distribution of single calls. Run by hand:
// build/dev/bench/bench_plugin_tick [ticks]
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    return 0;
}
