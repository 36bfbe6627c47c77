// What a telemetry tick costs in Python: the tick script compiled on every run, the same script run
// as cached code, and the assignment of Report.Value through the bridge. Run by hand:
// build/dev/bench/bench_python_tick
#include "telemetry/PythonEngine.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/PythonVariable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// A tick script of the usual kind: a few values from module state into the Report dict.
constexpr const char *TickScript =
    "tick += 1\n"
    "rpm = 4000 + (tick % 3000)\n"
    "Report.Value = {'RPM': rpm, 'MaxRPM': 8000, 'Gear': 3, 'SpeedKmh': 142.5,\n"
    "                'Fuel': 31.0, 'MaxFuel': 60.0, 'TC': 2, 'abs': 1}\n";

struct TBench
{
    TPythonOutput Output;
    std::unique_ptr<TPythonEngine> Engine;
    std::unique_ptr<TPythonVariable> Report;
    TPyObject Dict;
    int Changes = 0;

    TBench()
    {
        Engine = std::make_unique<TPythonEngine>(TPythonEngineOptions{"python38.dll", "3.8", "", &Output});
        Report = std::make_unique<TPythonVariable>(*Engine, "__main__", "Report");
        Report->OnGetData = [this] { return Dict; };
        Report->OnSetData = [this](const TPyObject &Value) {
            if (Value.IsDict())
                Dict = Value;
        };
        Report->OnChange = [this] { ++Changes; };
        if (!Engine->Initialize() || !Engine->ExecString("tick = 0").Ok)
            std::fprintf(stderr, "Python engine: %s\n", Engine->LastError().c_str());
    }
};

TBench &Bench()
{
    static TBench bench;
    return bench;
}

void BM_TickCompiledEachTime(benchmark::State &State)
{
    TBench &bench = Bench();
    for (auto _ : State)
        benchmark::DoNotOptimize(bench.Engine->ExecString(TickScript).Ok);
}
BENCHMARK(BM_TickCompiledEachTime);

void BM_TickCachedCode(benchmark::State &State)
{
    TBench &bench = Bench();
    TPyCodeCache cache;
    for (auto _ : State)
        benchmark::DoNotOptimize(cache.Exec(*bench.Engine, TickScript).Ok);
}
BENCHMARK(BM_TickCachedCode);

void BM_EmptyCachedCode(benchmark::State &State)
{
    TBench &bench = Bench();
    TPyCodeCache cache;
    for (auto _ : State)
        benchmark::DoNotOptimize(cache.Exec(*bench.Engine, "pass").Ok);
}
BENCHMARK(BM_EmptyCachedCode);

void BM_ReadReportItem(benchmark::State &State)
{
    TBench &bench = Bench();
    bench.Engine->ExecString(TickScript);
    for (auto _ : State)
        benchmark::DoNotOptimize(bench.Dict.DictItem("RPM").ToVariant());
}
BENCHMARK(BM_ReadReportItem);

} // namespace

BENCHMARK_MAIN();
