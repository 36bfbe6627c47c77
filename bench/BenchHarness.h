#pragma once
// What the flood and load benchmarks measure alike: the process's memory, the longest the GUI
// thread went without turning its event loop, and cases that each run in a process of their own.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace Bench {

// A field of /proc/self/status in KiB ("VmRSS"; "VmHWM", the peak resident memory); -1 when it
// cannot be read.
inline long StatusKiB(const char *Field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(Field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The longest the GUI thread goes without turning its event loop: the largest gap between the
// ticks of a 1 ms timer, read on Clock. OnTick, when given, is called at every tick with its gap.
class TGuiGaps
{
public:
    explicit TGuiGaps(const QElapsedTimer &Clock, std::function<void(qint64 GapNs)> OnTick = {})
        : FClock(Clock), FOnTick(std::move(OnTick))
    {
        FTick.setTimerType(Qt::PreciseTimer);
        FTick.setInterval(1);
        QObject::connect(&FTick, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            const qint64 gap = now - FLast;
            FLongestNs = std::max(FLongestNs, gap);
            FLast = now;
            if (FOnTick)
                FOnTick(gap);
        });
    }

    // Measures from Since (Clock's nanoseconds) on.
    void Start(qint64 Since)
    {
        FLast = Since;
        FTick.start();
    }
    void Stop() { FTick.stop(); }
    qint64 LongestNs() const { return FLongestNs; }

private:
    const QElapsedTimer &FClock;
    std::function<void(qint64)> FOnTick;
    QTimer FTick;
    qint64 FLast = 0;
    qint64 FLongestNs = 0;
};

// Runs the cases (each with a Letter and a Name) that the first argument names by their letters,
// all without one, each in a process of its own so that the peak memory belongs to it: the
// program starts itself with "--case <letter>", and that process runs RunCase(case) in a
// QApplication, offscreen where there is no display. ChildErrors false drops what the cases write
// to their standard error (the platform's notes would bury the figures).
template <typename TCase, std::size_t Count, typename TRun>
int RunCasesApart(int argc, char **argv, const TCase (&Cases)[Count], TRun RunCase, bool ChildErrors = true)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--case") == 0) {
        QApplication app(argc, argv);
        for (const TCase &c : Cases)
            if (c.Letter == argv[2][0])
                return RunCase(c);
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::string wanted = argc > 1 ? argv[1] : "";
    if (wanted.empty())
        for (const TCase &c : Cases)
            wanted += c.Letter;
    for (const TCase &c : Cases) {
        if (wanted.find(c.Letter) == std::string::npos)
            continue;
        QProcess child;
        if (ChildErrors) {
            child.setProcessChannelMode(QProcess::ForwardedChannels);
        } else {
            child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            child.setStandardErrorFile(QProcess::nullDevice());
        }
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--case"), QString(QLatin1Char(c.Letter))});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            std::printf("(%c) %s failed (exit %d)\n", c.Letter, c.Name, child.exitCode());
    }
    return 0;
}

} // namespace Bench
