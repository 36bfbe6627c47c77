// How long the program takes to read its settings file when the file is as large as the store
// accepts and holds as many sections as fit: headers only, each name the shortest one still free
// (names that differ only in letter case are one section). The time per section must not grow
// with the file, or a hostile or damaged file keeps the window away.
//
// Run by hand: build/dev/bench/bench_settings_read [--benchmark_filter=...]
#include "core/BrixConfig.h"
#include "core/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Printable ASCII but the upper-case letters, which fold onto the lower-case ones.
std::string NameAlphabet()
{
    std::string alphabet;
    for (char c = '!'; c <= '~'; ++c)
        if (c < 'A' || c > 'Z')
            alphabet += c;
    return alphabet;
}

// Section headers, shortest names first, until the next one would pass Size bytes.
QByteArray SectionsFile(qint64 Size, qint64 &Sections)
{
    const std::string alphabet = NameAlphabet();
    const auto base = static_cast<qint64>(alphabet.size());
    QByteArray bytes;
    bytes.reserve(Size);
    Sections = 0;
    std::string name;
    for (int length = 1;; ++length) {
        qint64 count = 1;
        for (int i = 0; i < length; ++i)
            count *= base;
        for (qint64 n = 0; n < count; ++n) {
            name.assign(static_cast<std::size_t>(length), alphabet[0]);
            qint64 rest = n;
            for (int i = length - 1; i >= 0; --i, rest /= base)
                name[static_cast<std::size_t>(i)] = alphabet[static_cast<std::size_t>(rest % base)];
            if (bytes.size() + length + 3 > Size)
                return bytes;
            bytes += '[';
            bytes += QByteArray::fromStdString(name);
            bytes += "]\n";
            ++Sections;
        }
    }
}

void BM_ReadSettingsFileOfSections(benchmark::State &State)
{
    const qint64 size = State.range(0);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("settings.ini"));
    qint64 sections = 0;
    {
        const QByteArray bytes = SectionsFile(size, sections);
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            State.SkipWithError("cannot write the settings file");
            return;
        }
    }
    qint64 found = 0;
    for (auto _ : State) {
        // As the program starts: a new store, opened by its first read.
        TBrixConfig store;
        store.SetPath(fileName);
        benchmark::DoNotOptimize(
            store.ReadInteger(QStringLiteral("Packets"), QStringLiteral("QueueDelayMs"), 500));
        State.PauseTiming();
        found = store.ReadSections().size();
        State.ResumeTiming();
    }
    if (found != sections)
        State.SkipWithError("the store did not read every section");
    State.counters["sections"] = static_cast<double>(sections);
    State.counters["time_per_section"] =
        benchmark::Counter(static_cast<double>(sections) * static_cast<double>(State.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// From a big settings file to the largest the store reads.
BENCHMARK(BM_ReadSettingsFileOfSections)
    ->Arg(256 * 1024)
    ->Arg(1024 * 1024)
    ->Arg(TIniFile::MaxFileSize)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One section holding as many key lines as fit, then a thousand reads of keys in it, as the
// profile list reads its names.
void BM_ReadSettingsFileOfKeys(benchmark::State &State)
{
    const qint64 size = State.range(0);
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("settings.ini"));
    QByteArray bytes("[UserProfiles]\n");
    qint64 keys = 0;
    while (bytes.size() + 16 <= size)
        bytes += "Name" + QByteArray::number(keys++ % 100000) + "=x\n";
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        State.SkipWithError("cannot write the settings file");
        return;
    }
    file.close();
    for (auto _ : State) {
        TBrixConfig store;
        store.SetPath(fileName);
        for (int k = 0; k < 1000; ++k)
            benchmark::DoNotOptimize(
                store.ReadString(QStringLiteral("UserProfiles"), QStringLiteral("Name%1").arg(k), QString()));
    }
    State.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_ReadSettingsFileOfKeys)
    ->Arg(TIniFile::MaxFileSize)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
