#pragma once
// A D-Bus bus of the test's own (a dbus-daemon started for it), and a stand-in for logind's login
// manager on that bus: it hands out sleep inhibitors (the read end of each stays with the mock,
// so it sees when the program lets go) and emits PrepareForSleep when the test says so.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

class PrivateBus
{
public:
    // Only a guard against a daemon that never answers.
    static constexpr int GuardMs = 10000;

    PrivateBus()
    {
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        if (!FDaemon.waitForStarted(GuardMs))
            return;
        while (!FDaemon.canReadLine() && FDaemon.waitForReadyRead(GuardMs)) {
        }
        Address = QString::fromUtf8(FDaemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : FNames)
            QDBusConnection::disconnectFromBus(name);
        FDaemon.terminate();
        FDaemon.waitForFinished(GuardMs);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // A new connection to the bus under its own name.
    QDBusConnection Connect(const QString &Name)
    {
        FNames << Name;
        return QDBusConnection::connectToBus(Address, Name);
    }

    QString Address;

private:
    QProcess FDaemon;
    QStringList FNames;
};

class MockLoginManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit MockLoginManager(QDBusConnection Bus) : FBus(Bus)
    {
        Registered = FBus.registerService(QStringLiteral("org.freedesktop.login1")) &&
                     FBus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                         QDBusConnection::ExportAllSlots);
    }
    ~MockLoginManager() override
    {
        for (int fd : FReadEnds)
            ::close(fd);
    }

    void EmitPrepareForSleep(bool Start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << Start;
        FBus.send(signal);
    }

    // Inhibitors handed out whose holder has not closed them.
    int HeldInhibitors() const
    {
        int held = 0;
        for (int fd : FReadEnds) {
            pollfd p{fd, POLLIN, 0};
            // The write end closed everywhere: end of file (or a hang-up) is readable.
            const bool closed = ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP)) != 0;
            if (!closed)
                ++held;
        }
        return held;
    }

    bool Registered = false;
    std::vector<QStringList> InhibitCalls;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &What, const QString &Who, const QString &Why, const QString &Mode)
    {
        InhibitCalls.push_back({What, Who, Why, Mode});
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        FReadEnds.push_back(ends[0]);
        QDBusUnixFileDescriptor handed(ends[1]); // a copy of its own
        ::close(ends[1]);
        return handed;
    }

private:
    QDBusConnection FBus;
    std::vector<int> FReadEnds;
};
