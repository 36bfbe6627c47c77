#include "core/AppHost.h"

#include "core/Consts.h"
#include "core/Functions.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<IAppHost *> gHost{nullptr};
// Delay calls running on this thread (waits nest: a handler run during a wait may wait too).
thread_local int tlDelayDepth = 0;

// Longest single wait for events inside Delay: bounds how late a closing program or the end of the
// wait is noticed when no other event arrives.
constexpr qint64 MaxIdleWaitMs = 10;
} // namespace

QString StatusLineText(const QTime &At, const QString &Msg)
{
    return QLatin1Char('[') + At.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("] ") + Msg;
}

void TDefaultAppHost::SetAppStatus(TEventType Level, const QString &Msg)
{
    if (Closing)
        return;
    {
        const std::lock_guard lock(FLock);
        FStatusText = StatusLineText(QTime::currentTime(), Msg);
    }
    LogMessage(Level, Msg, true);
}

void TDefaultAppHost::Delay(qint64 Ms)
{
    if (Closing)
        return;
    const qint64 start = TickCount64();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (Closing)
            return;
        const qint64 left = Ms - (TickCount64() - start);
        if (left <= 0)
            return;
        const qint64 wait = std::min(left, MaxIdleWaitMs);
        if (QCoreApplication::instance() == nullptr || QAbstractEventDispatcher::instance() == nullptr) {
            // No event loop on this thread: nothing to pump, so just let the time pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            continue;
        }
        // Sleep until the next event instead of spinning; the timer makes sure the wait ends in time
        // even when nothing else happens.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(static_cast<int>(wait));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

qint64 TDefaultAppHost::TickCount64()
{
    const TTickCountFunc source = ::TickCount64;
    return static_cast<qint64>(source != nullptr ? source() : GetTickCount64());
}

QString TDefaultAppHost::StatusText() const
{
    const std::lock_guard lock(FLock);
    return FStatusText;
}

TDefaultAppHost &DefaultAppHost()
{
    static TDefaultAppHost host;
    return host;
}

IAppHost &AppHost()
{
    IAppHost *host = gHost.load(std::memory_order_acquire);
    return host != nullptr ? *host : DefaultAppHost();
}

void SetAppHost(IAppHost *Host)
{
    gHost.store(Host, std::memory_order_release);
}

void SetAppStatus(TEventType Level, const QString &Msg)
{
    AppHost().SetAppStatus(Level, Msg);
}

void Delay(qint64 Ms)
{
    struct TDepth
    {
        TDepth() { ++tlDelayDepth; }
        ~TDepth() { --tlDelayDepth; }
        TDepth(const TDepth &) = delete;
        TDepth &operator=(const TDepth &) = delete;
    } depth;
    AppHost().Delay(Ms);
}

bool WaitingInDelay()
{
    return tlDelayDepth > 0;
}
