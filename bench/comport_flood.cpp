// The serial terminal under a flood: a pseudo-terminal plays a device that sends N MiB (default 20)
// as fast as the window takes it, either without a single line break or in lines of 80 characters.
// Measured on the GUI thread: the longest stall (the largest gap between the ticks of a 1 ms timer,
// against the same timer's largest gap while the window is idle), the share of gaps above 50 ms,
// the time until every byte was shown, and the process's memory (resident set before the port
// opens, at the end, and its peak).
//
//   build/dev/bench/bench_comport_flood [noline|lines] [MiB] [runs]
//
// Offscreen by default (the widgets still lay out and paint into their backing store); on an X
// server with QT_QPA_PLATFORM=xcb.
#include "BenchHarness.h"

#include "shell/FormComPort.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Bench::StatusKiB;

struct TGaps
{
    qint64 MaxMs = 0;
    int Over50 = 0;
    int Ticks = 0;
};

// Runs the event loop until Done, timing the gaps between the ticks of a 1 ms timer.
TGaps RunTimed(const std::function<bool()> &Done, int LimitMs)
{
    TGaps gaps;
    QElapsedTimer clock;
    clock.start();
    Bench::TGuiGaps meter(clock, [&](qint64 GapNs) {
        gaps.Over50 += GapNs > 50'000'000 ? 1 : 0;
        ++gaps.Ticks;
        if (Done() || clock.elapsed() > LimitMs)
            QCoreApplication::exit(0);
    });
    meter.Start(0);
    QCoreApplication::exec();
    gaps.MaxMs = meter.LongestNs() / 1'000'000;
    return gaps;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool lines = argc > 1 && std::strcmp(argv[1], "lines") == 0;
    const qint64 mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const qint64 total = mib * 1024 * 1024;

    std::printf("%lld MiB %s, %d run(s)\n", static_cast<long long>(mib),
                lines ? "in lines of 80 characters" : "without a line break", runs);
    for (int run = 0; run < runs; ++run) {
        int master = -1;
        int terminal = -1;
        char name[256] = {};
        if (::openpty(&master, &terminal, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            return 1;
        }
        termios raw{};
        ::tcgetattr(master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master, TCSANOW, &raw);
        const QString path = QString::fromLocal8Bit(name);

        TFormComPort form(nullptr, [path] { return QStringList{path}; });
        form.show();
        form.RefreshPorts();
        // The idle window's own gaps, as the floor.
        const TGaps idle = RunTimed([] { return false; }, 1000);
        const long rssBefore = StatusKiB("VmRSS");
        form.SpeedButtonOpenCloseClick();
        ::close(terminal);
        if (!form.ComPort().isOpen()) {
            std::fprintf(stderr, "the port did not open\n");
            return 1;
        }

        std::atomic<bool> stop{false};
        std::thread device([&] {
            std::string chunk(4096, 'A');
            if (lines)
                for (std::size_t i = 80; i < chunk.size(); i += 81)
                    chunk[i] = '\n';
            for (qint64 sent = 0; sent < total && !stop;) {
                const std::size_t size =
                    static_cast<std::size_t>(std::min<qint64>(chunk.size(), total - sent));
                const ssize_t n = ::write(master, chunk.data(), size);
                if (n <= 0)
                    break;
                sent += n;
            }
        });
        long rssPeak = rssBefore;
        QElapsedTimer clock;
        clock.start();
        const TGaps flood = RunTimed(
            [&] {
                rssPeak = std::max(rssPeak, StatusKiB("VmRSS"));
                return form.ReadCount() >= total;
            },
            300000);
        const qint64 drainMs = clock.elapsed();
        stop = true;
        const long rssAfter = StatusKiB("VmRSS");
        form.SpeedButtonOpenCloseClick();
        ::close(master);
        device.join();
        std::printf("run %d: read %lld bytes in %lld ms; GUI gaps: longest %lld ms (idle floor %lld ms), "
                    "%d of %d above 50 ms; text box %lld characters in %d lines; RSS %ld KiB before, "
                    "%ld KiB after (+%ld), peak %ld KiB (+%ld)\n",
                    run + 1, static_cast<long long>(form.ReadCount()), static_cast<long long>(drainMs),
                    static_cast<long long>(flood.MaxMs), static_cast<long long>(idle.MaxMs), flood.Over50,
                    flood.Ticks, static_cast<long long>(form.Memo()->document()->characterCount()),
                    form.Memo()->document()->blockCount(), rssBefore, rssAfter, rssAfter - rssBefore, rssPeak,
                    rssPeak - rssBefore);
    }
    return 0;
}
