/*
 * Maps power broadcast codes to a log line and an action. It also turns logind's PrepareForSleep
 * signal into those codes while managing a delay sleep inhibitor. Start subscribes and asks for
 * the inhibitor asynchronously. On sleep, the suspend code is emitted and the inhibitor is then
 * dropped. On wake, the inhibitor is asked for again and the resume code is emitted. FAsleep,
 * FInhibitorAsked and FStarted are shared between the slot, the async answer and the destructor.
 */
#include "shell/PowerEvents.h"

#include "core/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>


// The four query codes map to None (only logged). Suspend and standby map to Suspend, and the four
// resume codes map to Resume. For example, 18 gives Resume, while 9 is not listed and gives
// nullopt.
std::optional<TPowerBroadcastEntry> PowerBroadcastEntry(int Code)
{
    switch (Code) {
    case pbtQuerySuspend:
        return TPowerBroadcastEntry{QStringLiteral("Windows is asking for hibernate Mode"), TPowerAction::None};
    case pbtQueryStandby:
        return TPowerBroadcastEntry{QStringLiteral("Windows is asking for standby Mode"), TPowerAction::None};
    case pbtQuerySuspendFailed:
        return TPowerBroadcastEntry{QStringLiteral("Windows is denied to go to hibernate mode"), TPowerAction::None};
    case pbtQueryStandbyFailed:
        return TPowerBroadcastEntry{QStringLiteral("Windows is denied to go to standby mode"), TPowerAction::None};
    case pbtSuspend:
        return TPowerBroadcastEntry{QStringLiteral("Windows is going to hibernate"), TPowerAction::Suspend};
    case pbtStandby:
        return TPowerBroadcastEntry{QStringLiteral("Windows is going to standby"), TPowerAction::Suspend};
    case pbtResumeCritical:
        return TPowerBroadcastEntry{QStringLiteral("Windows has resumed from critical hibernate mode"),
                                    TPowerAction::Resume};
    case pbtResumeSuspend:
        return TPowerBroadcastEntry{QStringLiteral("Windows has resumed from hibernate mode"), TPowerAction::Resume};
    case pbtResumeStandby:
        return TPowerBroadcastEntry{QStringLiteral("Windows has resumed from standby mode"), TPowerAction::Resume};
    case pbtResumeAutomatic:
        return TPowerBroadcastEntry{QStringLiteral("Windows has resumed to handle an automatic event"),
                                    TPowerAction::Resume};
    default:
        return std::nullopt;
    }
}

// ---- sleep -----------------------------------------------------------------------------------

TPowerEvents::TPowerEvents(const QDBusConnection &Bus, QObject *Parent) : QObject(Parent), FBus(Bus) {}

// The signal is disconnected only if Start subscribed it.
TPowerEvents::~TPowerEvents()
{
    if (FStarted)
        FBus.disconnect(LoginService, LoginPath, LoginManager, QStringLiteral("PrepareForSleep"), this,
                        SLOT(PrepareForSleep(bool)));
}

bool TPowerEvents::Start()
{
    // A repeated Start does not subscribe a second time.
    if (FStarted)
        return true;
    // On either failure FStarted stays false, so a later Start tries again.
    if (!FBus.isConnected()) {
        LogMessage(etWarning, QStringLiteral("Power events: no system bus, sleep and wake-up go unnoticed"));
        return false;
    }
    if (!FBus.connect(LoginService, LoginPath, LoginManager, QStringLiteral("PrepareForSleep"), this,
                      SLOT(PrepareForSleep(bool)))) {
        LogMessage(etWarning, QStringLiteral("Power events: cannot subscribe to PrepareForSleep: %1")
                                  .arg(FBus.lastError().message()));
        return false;
    }
    FStarted = true;
    TakeInhibitor();
    return true;
}

void TPowerEvents::TakeInhibitor()
{
    // Skipped while an inhibitor is held or a request is in flight, so repeated wake-ups never
    // send duplicate Inhibit calls.
    if (FInhibitor.isValid() || FInhibitorAsked)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(LoginService, LoginPath, LoginManager, QStringLiteral("Inhibit"));
    // The four arguments of logind's Inhibit are the lock kind, who, why, and the mode. "delay"
    // makes the sleep wait, not refuse.
    call << QStringLiteral("sleep") << QStringLiteral("XQZ Configuration")
         << QStringLiteral("Releasing the wheel base before sleep") << QStringLiteral("delay");
    // Asked without blocking the GUI thread; the answer is taken only while awake.
    FInhibitorAsked = true;
    // The watcher is parented to this object, so it is freed with it if the answer never comes.
    auto *watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *Watcher) {
        Watcher->deleteLater();
        // Cleared before the error check, so a failed request can be retried on the next wake-up.
        FInhibitorAsked = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *Watcher;
        if (reply.isError()) {
            LogMessage(etWarning, QStringLiteral("Power events: no sleep inhibitor: %1").arg(reply.error().message()));
            return;
        }
        if (FAsleep)
            return; // a late answer: the PC went to sleep meanwhile and the descriptor just closes
        FInhibitor = reply.value();
        emit InhibitorTaken();
    });
}

void TPowerEvents::ReleaseInhibitor()
{
    // Closing our copy of the descriptor lets the sleep go on.
    FInhibitor = QDBusUnixFileDescriptor();
}

void TPowerEvents::PrepareForSleep(bool Start)
{
    if (Start) {
        FAsleep = true;
        // Emitted before the release, so receivers connected directly have run before the
        // descriptor closes and the sleep proceeds.
        emit PowerBroadcast(pbtSuspend);
        ReleaseInhibitor();
    } else {
        // Cleared before TakeInhibitor, so the answer to the new request is kept and not dropped
        // as late.
        FAsleep = false;
        TakeInhibitor();
        emit PowerBroadcast(pbtResumeSuspend);
    }
}
