#include "shell/SessionEvents.h"

#include "core/Log.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::array<int, 2> gSignalPipe{-1, -1};
std::atomic<bool> gWatching{false};
struct sigaction gOldTerm {};
struct sigaction gOldHup {};

extern "C" void OnSessionSignal(int Signal)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(Signal);
    // Nothing else is safe in a signal handler; the GUI thread reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TSessionEvents::TSessionEvents(QObject *Parent) : QObject(Parent) {}

TSessionEvents::~TSessionEvents()
{
    if (!FStarted)
        return;
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    ::sigaction(SIGHUP, &gOldHup, nullptr);
    delete FNotifier;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe = {-1, -1};
    gWatching = false;
}

bool TSessionEvents::Start()
{
    if (FStarted)
        return true;
    if (gWatching.exchange(true))
        return false;
    if (::pipe2(gSignalPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        LogMessage(etWarning, QStringLiteral("Session events: no signal pipe"));
        gWatching = false;
        return false;
    }
    FStarted = true;
    FNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TSessionEvents::ReadSignals);

    struct sigaction action {};
    action.sa_handler = OnSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &gOldTerm);
    ::sigaction(SIGHUP, &action, &gOldHup);

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
            emit QueryEndSession();
        });
    }
    return true;
}

void TSessionEvents::ReadSignals()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(gSignalPipe[0], bytes, sizeof bytes);
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count; ++i)
            emit EndSession(bytes[i]);
    }
}
