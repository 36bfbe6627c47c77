// The longest time the GUI thread spends in one event while the self-updater takes in an update
// information file: fetching it over HTTPS, reading it, checking every file it names and queueing
// them, up to the wizard and the first download. Nothing of that may hold the window for longer
// than a frame (16 ms).
//
// The files served (from a loopback HTTPS server on a thread of its own, so that only the
// program's side is timed):
//   one      one file (the floor: what any check costs)
//   256      the cap: 256 files, each with a destination in a folder of its own, a size and a SHA-256
//   1 MiB    the size cap: the 256 files and comment lines up to just under 1 MiB
//   40000    40,000 files in just under 1 MiB (short addresses), refused for naming more than 256
// each through the two ways a check reads them: the first activation's background check (read,
// checked, announced) and the update toast's link (read, checked, every folder tried, the wizard
// shown, the first download started).
//
// Every event the GUI thread handles is timed from the outside (QCoreApplication::notify); a run's
// figure is its longest. Each case runs Runs times; the median, the spread and the worst are
// given, and each median as a ratio to the one-file floor of the same way.
//
//   build/dev/bench/bench_update_stall [runs, default 15]
#include "core/Consts.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCertificates.h"
#include "ui/Dialogs.h"
#include "update/auAutoUpgrader.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread, ms: what the GUI thread itself spent, whatever else the machine
// ran meanwhile.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times every event the GUI thread handles at the outermost level.
class TTimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *Receiver, QEvent *Event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(Receiver, Event);
        const bool outer = FDepth++ == 0;
        // The receiver may be gone when the event returns (a deferred delete).
        const char *what = outer && Receiver != nullptr ? Receiver->metaObject()->className() : "?";
        const Clock::time_point start = outer ? Clock::now() : Clock::time_point{};
        const double cpuStart = outer ? ThreadCpuMs() : 0;
        const bool handled = QApplication::notify(Receiver, Event);
        --FDepth;
        if (outer) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (ms > Longest) {
                Longest = ms;
                LongestWhat = what;
            }
            LongestCpu = std::max(LongestCpu, ThreadCpuMs() - cpuStart);
        }
        return handled;
    }

    double Longest = 0;    // wall clock
    double LongestCpu = 0; // the GUI thread's own CPU time
    std::string LongestWhat;

private:
    int FDepth = 0;
};

// Boxes are answered at once: a refused update says so in one.
struct TSilentDialogs final : public IDialogs
{
    void ShowInformation(const QString &, int, int, bool) override {}
    int ShowConfirmation(const QString &, int, int, bool) override { return mrOk; }
    bool ShowInputBox(const QString &, const QString &, QString &) override { return false; }
};

QString InfoFile(const QString &Base, int Files, int PadTo)
{
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash("file", QCryptographicHash::Sha256).toHex());
    QString text = QStringLiteral("#version=9.0.0.0\r\n");
    for (int n = 0; n < Files; ++n) {
        const QString key = n == 0 ? QString() : QString::number(n);
        if (Files <= TUpdateInfo::MaxFiles) {
            text += QStringLiteral("#url%1=%2/files/f%3=%current%data/d%3/f.dat\r\n").arg(key, Base).arg(n);
            text += QStringLiteral("#size%1=4\r\n#sha256%1=%2\r\n").arg(key, sha);
        } else {
            text += QStringLiteral("#url%1=h/%2\r\n").arg(key).arg(n);
        }
    }
    while (text.size() < PadTo)
        text += QStringLiteral("# a comment line that only makes the file longer, as far as the cap\r\n");
    if (PadTo > 0 && text.size() > PadTo)
        text.truncate(PadTo);
    return text;
}

struct TFigures
{
    std::vector<double> Stalls;
    std::vector<double> Cpu;
    std::string Worst;
};

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    const TTestCertificates &tls = TestCertificates();
    if (!tls.Ok) {
        std::fprintf(stderr, "no test certificates: %s\n", qPrintable(tls.Error));
        return 1;
    }
    QTemporaryDir dir;
    SetAppFolder(dir.path() + QLatin1Char('/'));
    TSilentDialogs dialogs;
    SetDialogs(&dialogs);

    // The server answers on a thread of its own; the files themselves are held back, so that each
    // case ends with its first download under way.
    QThread serverThread;
    serverThread.start();
    QObject anchor;
    anchor.moveToThread(&serverThread);
    std::unique_ptr<LoopbackHttpServer> server;
    QString base;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            server = std::make_unique<LoopbackHttpServer>();
            server->ListenTls(tls.Server, tls.ServerKey);
            base = server->Url(QString());
            LoopbackHttpServer::TRoute held;
            held.Body = "file";
            held.SendFirst = 0;
            for (int n = 0; n < TUpdateInfo::MaxFiles; ++n)
                server->SetRoute("/files/f" + QByteArray::number(n), held);
        },
        Qt::BlockingQueuedConnection);

    struct TFile
    {
        const char *Name;
        QByteArray Text;
    };
    const std::vector<TFile> files{
        {"one", InfoFile(base, 1, 0).toUtf8()},
        {"256", InfoFile(base, 256, 0).toUtf8()},
        {"1 MiB", InfoFile(base, 256, 1024 * 1024 - 64).toUtf8()},
        {"40000", InfoFile(base, 40000, 0).toUtf8()},
    };

    std::printf("update information over loopback HTTPS: the longest event on the GUI thread, ms "
                "(%d runs each; frame budget 16 ms)\n\n",
                runs);
    std::printf("%-10s %-12s %8s | %-26s | %-26s | %s\n", "", "", "", "   wall clock: median min max",
                "    its CPU: median min max", "wall median");
    std::printf("%-10s %-12s %8s | %8s %8s %8s | %8s %8s %8s | %s\n", "file", "way", "bytes", "", "", "", "",
                "", "", "x floor");
    double floor[2] = {0, 0};
    for (const TFile &file : files) {
        QMetaObject::invokeMethod(
            &anchor, [&] { server->SetBody("/version.txt", file.Text); }, Qt::BlockingQueuedConnection);
        for (const int way : {0, 1}) {
            TFigures figures;
            for (int run = 0; run < runs; ++run) {
                QTemporaryDir appDir;
                TUpgradePaths paths =
                    TUpgradePaths::ForExecutable(appDir.path() + QStringLiteral("/xqz-config"));
                paths.QueueFile = appDir.path() + QStringLiteral("/UpgraderQueue.txt");
                auto updater = std::make_unique<TauAutoUpgrader>(nullptr, paths);
                updater->VersionNumber = QStringLiteral("3.2.0.3");
                updater->AddCaCertificates({tls.Authority});
                updater->SetInfoFileURL(base + QStringLiteral("/version.txt"));
                updater->StartProcess = [](const QString &, const QStringList &) { return false; };
                QSignalSpy finished(updater.get(), &TauAutoUpgrader::CheckFinished);
                app.Longest = 0;
                app.LongestCpu = 0;
                if (way == 0) {
                    updater->CheckInBackground();
                } else {
                    // As the toast's link calls it: from an event of the GUI thread.
                    QTimer::singleShot(0, updater.get(), [&] { updater->CheckUpdate(false, false); });
                }
                const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
                while (finished.isEmpty() && Clock::now() < until)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                // The first download's request goes out.
                for (int i = 0; i < 5; ++i)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                updater->JoinBackgroundCheck();
                figures.Stalls.push_back(app.Longest);
                figures.Cpu.push_back(app.LongestCpu);
                if (app.Longest >= *std::max_element(figures.Stalls.begin(), figures.Stalls.end()))
                    figures.Worst = app.LongestWhat;
                updater->Abort(true);
                updater.reset();
                QCoreApplication::processEvents();
            }
            const double median = Median(figures.Stalls);
            if (file.Text == files.front().Text)
                floor[way] = median;
            std::printf("%-10s %-12s %8lld | %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f | %6.1f  (worst in %s)\n",
                        file.Name, way == 0 ? "background" : "toast link",
                        static_cast<long long>(file.Text.size()), median,
                        *std::min_element(figures.Stalls.begin(), figures.Stalls.end()),
                        *std::max_element(figures.Stalls.begin(), figures.Stalls.end()), Median(figures.Cpu),
                        *std::min_element(figures.Cpu.begin(), figures.Cpu.end()),
                        *std::max_element(figures.Cpu.begin(), figures.Cpu.end()),
                        floor[way] > 0 ? median / floor[way] : 0.0, figures.Worst.c_str());
        }
    }
    QMetaObject::invokeMethod(
        &anchor, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    SetDialogs(nullptr);
    return 0;
}
