// What logging costs the thread that logs: a line handed to the queue, and a raised exception
// with and without the exception logger. Run by hand: build/dev/bench/bench_logging
#include "core/Consts.h"
#include "core/ExceptionLogger.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// Throws away what it is given: measures the notifier, not a file.
class TNullLogger final : public TFileLogger
{
public:
    void Info(const QString &) override {}
    void Warn(const QString &) override {}
    void Error(const QString &) override {}
    void Debug(const QString &) override {}
    void Except(const QString &) override {}
};

[[gnu::noinline]] void Raise()
{
    throw std::runtime_error("bench");
}

void BM_LogLineToQueue(benchmark::State &State)
{
    for (auto _ : State)
        LogMessage(etInfo, QStringLiteral("Telemetry frame handled in time"));
    FlushLogs();
}
BENCHMARK(BM_LogLineToQueue);

void BM_ThrowCatchUnlogged(benchmark::State &State)
{
    UnregisterExceptionNotifier();
    for (auto _ : State) {
        try {
            Raise();
        } catch (const std::exception &) {
        }
    }
}
BENCHMARK(BM_ThrowCatchUnlogged);

void BM_ThrowCatchLogged(benchmark::State &State)
{
    TNullLogger sink;
    RegisterExceptionNotifier(&sink);
    for (auto _ : State) {
        try {
            Raise();
        } catch (const std::exception &) {
        }
    }
    UnregisterExceptionNotifier();
}
BENCHMARK(BM_ThrowCatchLogged);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SetAppFolder(dir.path());
    OpenLogFiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    CloseLogFiles();
    return 0;
}
