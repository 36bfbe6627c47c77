// The UDP listener under a flood with packet capture on (Plugins/CaptureUDPPkts): senders on other
// threads blast datagrams of 1024 bytes at the listener's port on the loopback interface for the
// given seconds (default 3), as fast as the kernel takes them. The listener runs on this (the GUI)
// thread as in the program. Figures: datagrams handled per second, capture bytes written to the
// logs per second, the longest the GUI thread went without turning its event loop (a 1 ms timer's
// largest gap), and, for comparison, the same flood with capture off.
//
// Run by hand: build/dev/bench/bench_udp_capture_flood [seconds]
#include "BenchHarness.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "telemetry/UdpRouter.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

qint64 LogBytes(const QString &Folder)
{
    qint64 total = 0;
    QDirIterator it(Folder, QDir::Files);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

struct TFigures
{
    double Datagrams = 0; // handled, per second
    double LogBytes = 0;  // per second
    double LongestGapMs = 0;
};

TFigures Flood(TUdpRouter &Router, int Seconds, const QString &Logs)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int i = 0; i < 2; ++i) {
        senders.emplace_back([&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(Router.LocalPort());
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            char datagram[1024];
            for (std::size_t k = 0; k < sizeof datagram; ++k)
                datagram[k] = static_cast<char>(k * 7);
            while (!stop)
                ::sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            ::close(fd);
        });
    }
    FlushLogs();
    const qint64 logsBefore = LogBytes(Logs);
    const std::uint64_t handledBefore = Router.Handled();

    QElapsedTimer clock;
    clock.start();
    Bench::TGuiGaps gaps(clock);
    gaps.Start(0);
    QTimer::singleShot(Seconds * 1000, Qt::PreciseTimer, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    gaps.Stop();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    stop = true;
    for (std::thread &sender : senders)
        sender.join();
    QCoreApplication::processEvents();
    const std::uint64_t handled = Router.Handled() - handledBefore;
    FlushLogs();
    return {static_cast<double>(handled) / elapsed,
            static_cast<double>(LogBytes(Logs) - logsBefore) / elapsed,
            static_cast<double>(gaps.LongestNs()) / 1e6};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    SetAppFolder(dir.path() + QLatin1Char('/'));
    OpenLogFiles();
    TBrixConfig settings;
    settings.SetPath(dir.path() + QStringLiteral("/bench.ini"));
    Config = &settings;
    TUdpRouter router;
    if (!router.Listen(0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const QString logs = dir.path() + QStringLiteral("/logs");
    for (const bool capture : {true, false}) {
        settings.WriteBool(QStringLiteral("Plugins"), QStringLiteral("CaptureUDPPkts"), capture);
        const TFigures f = Flood(router, seconds, logs);
        std::printf(
            "capture %-3s: %9.0f datagrams/s handled, %7.2f MB/s written to the logs, longest GUI gap "
            "%7.1f ms\n",
            capture ? "on" : "off", f.Datagrams, f.LogBytes / 1e6, f.LongestGapMs);
    }
    Config = nullptr;
    CloseLogFiles();
    return 0;
}
