#pragma once
// The operating system's power notifications, turned into the program's power broadcast codes.
//
// Sleep: logind's PrepareForSleep signal on the system bus. While awake the program holds a
// "delay" sleep inhibitor, so the PC waits (a few seconds at most) until the program has let go of
// the wheel base; the inhibitor is released once the suspend has been handled and asked for again
// on wake-up (without blocking: the answer comes through the event loop). PrepareForSleep(true) arrives as code 4 (suspending), PrepareForSleep(false) as 7
// (resumed). Linux does not say whether the PC hibernates or only sleeps.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <optional>

// Codes of the power broadcast the program understands (the operating system's own numbers).
enum TPowerBroadcastCode : int
{
    pbtQuerySuspend = 0,
    pbtQueryStandby = 1,
    pbtQuerySuspendFailed = 2,
    pbtQueryStandbyFailed = 3,
    pbtSuspend = 4,
    pbtStandby = 5,
    pbtResumeCritical = 6,
    pbtResumeSuspend = 7,
    pbtResumeStandby = 8,
    pbtResumeAutomatic = 18,
};

enum class TPowerAction
{
    None,
    Suspend,
    Resume
};

struct TPowerBroadcastEntry
{
    QString Text;
    TPowerAction Action = TPowerAction::None;
};

// The log line and the action of a code; empty for a code the program does not handle.
std::optional<TPowerBroadcastEntry> PowerBroadcastEntry(int Code);

// logind's sleep signal and the delay inhibitor.
class TPowerEvents : public QObject
{
    Q_OBJECT
public:
    static inline const QString LoginService = QStringLiteral("org.freedesktop.login1");
    static inline const QString LoginPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString LoginManager = QStringLiteral("org.freedesktop.login1.Manager");

    // Bus: the system bus in the program, a private bus with a stand-in login manager in tests.
    explicit TPowerEvents(const QDBusConnection &Bus, QObject *Parent = nullptr);
    ~TPowerEvents() override;

    // Subscribes to PrepareForSleep and takes the inhibitor. False (logged) when the bus is not
    // there or the subscription fails; the program then simply gets no sleep events.
    bool Start();
    // A delay inhibitor is held.
    bool Inhibiting() const { return FInhibitor.isValid(); }
    // An inhibitor was asked for and the answer has not come yet.
    bool InhibitorPending() const { return FInhibitorAsked; }

signals:
    // TPowerBroadcastCode.
    void PowerBroadcast(int Code);
    // The delay inhibitor is held (again).
    void InhibitorTaken();

public Q_SLOTS:
    void PrepareForSleep(bool Start);

private:
    void TakeInhibitor();
    void ReleaseInhibitor();

    QDBusConnection FBus;
    QDBusUnixFileDescriptor FInhibitor;
    bool FInhibitorAsked = false;
    bool FAsleep = false;
    bool FStarted = false;
};
