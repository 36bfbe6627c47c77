/*
 * Routes SIGTERM and SIGHUP through a pipe to a watching thread, which queues EndSession to the
 * GUI thread and, timed from the first signal, runs OnGuiStuck and finally _exit. The pipe, the
 * old handlers and the watching flag are globals because the C handler cannot reach the object.
 * gWatching lets one TSessionEvents own them at a time. The destructor undoes Start: it restores
 * the handlers, stops the thread with StopByte, then closes the pipe.
 */
#include "shell/SessionEvents.h"

#include "core/Log.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QSessionManager>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

std::array<int, 2> gSignalPipe{-1, -1};
std::atomic<bool> gWatching{false};
struct sigaction gOldTerm
{
};
struct sigaction gOldHup
{
};

// Ends the watching thread (no signal has the number 0).
constexpr unsigned char StopByte = 0;

extern "C" void OnSessionSignal(int Signal)
{
    // write may change errno, and the interrupted code may be reading it, so it is put back.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(Signal);
    // Nothing else is safe in a signal handler; the watching thread reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TSessionEvents::TSessionEvents(QObject *Parent) : QObject(Parent) {}

TSessionEvents::~TSessionEvents()
{
    // An object that never started must not touch the globals another object may own.
    if (!FStarted)
        return;
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    ::sigaction(SIGHUP, &gOldHup, nullptr);
    // The handlers go back first, so no signal byte follows the stop byte; join waits for Watch to
    // return before the pipe is closed under it.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &StopByte, 1);
    FWatcher.join();
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe = {-1, -1};
    gWatching = false;
}

bool TSessionEvents::Start(int GraceMs)
{
    if (FStarted)
        return true;
    // exchange claims the flag atomically: a second object sees true and fails without touching
    // the pipe.
    if (gWatching.exchange(true))
        return false;
    // The read end blocks (the watching thread waits on it); the write end never does, so the
    // handler cannot hang on a full pipe.
    if (::pipe2(gSignalPipe.data(), O_CLOEXEC) != 0 || ::fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK) != 0) {
        LogMessage(etWarning, QStringLiteral("Session events: no signal pipe"));
        gWatching = false;
        return false;
    }
    FStarted = true;
    FGraceMs = GraceMs;
    FWatcher = std::thread([this] { Watch(); });

    struct sigaction action
    {
    };
    action.sa_handler = OnSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &gOldTerm);
    ::sigaction(SIGHUP, &action, &gOldHup);

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager &) { emit QueryEndSession(); });
    }
    return true;
}

void TSessionEvents::Watch()
{
    using TClock = std::chrono::steady_clock;
    int first = 0;
    TClock::time_point arrived;
    bool stuckHandled = false;
    for (;;) {
        int timeoutMs = -1;
        if (first != 0) {
            // Until the GUI thread takes a signal and the stuck step has run, the next wake-up is
            // StuckMs after arrival; after that it is the grace deadline. With a signal at 0 ms,
            // the default grace and a busy GUI, the thread wakes at 300 ms to run OnGuiStuck, then
            // at 2000 ms to exit.
            const TClock::time_point next = !FTaken && !stuckHandled
                                                ? arrived + std::chrono::milliseconds(StuckMs)
                                                : arrived + std::chrono::milliseconds(FGraceMs);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - TClock::now()).count();
            timeoutMs = static_cast<int>(std::max<long long>(0, left));
        }
        pollfd wait{gSignalPipe[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, timeoutMs);
        if (ready > 0) {
            unsigned char bytes[16];
            const ssize_t count = ::read(gSignalPipe[0], bytes, sizeof bytes);
            for (ssize_t i = 0; i < count; ++i) {
                if (bytes[i] == StopByte)
                    return;
                const int signal = bytes[i];
                // Only the first signal starts the timing; later ones still reach the GUI thread.
                if (first == 0) {
                    first = signal;
                    arrived = TClock::now();
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, signal] {
                        // This runs when the GUI thread handles the queued call, which is how the
                        // watcher learns that the GUI thread is free.
                        FTaken = true;
                        emit EndSession(signal);
                    },
                    Qt::QueuedConnection);
            }
        }
        if (first == 0)
            continue;
        const TClock::time_point now = TClock::now();
        if (!FTaken && !stuckHandled && now >= arrived + std::chrono::milliseconds(StuckMs)) {
            stuckHandled = true;
            LogMessage(etWarning,
                       QStringLiteral("The session ends while the program is busy: its scripts are "
                                      "stopped"));
            if (OnGuiStuck)
                OnGuiStuck();
        }
        if (now >= arrived + std::chrono::milliseconds(FGraceMs)) {
            LogMessage(etWarning, QStringLiteral("The session ended and the program did not end in time: it "
                                                 "ends now"));
            // The log is flushed first because _exit skips destructors and exit handlers; after
            // SIGTERM the exit code is 128 + 15 = 143.
            FlushLogs();
            ::_exit(128 + first);
        }
    }
}
