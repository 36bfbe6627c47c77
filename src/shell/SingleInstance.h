#pragma once
// One running program per user: the first instance holds a lock file and listens on a local
// socket; a later start finds the lock held, asks the first instance to come to the front and
// ends without creating a window.
//
// A crash (or a kill) leaves the lock file and the socket file behind. The lock records the
// holder's process, so a lock whose process is gone counts as stale and is taken over, and the
// socket file of a dead instance is removed before listening again.
//
// Any program of the user can connect to the socket: a connection that does not send its request
// within RequestTimeoutMs is closed, and no more than MaxConnections are open at a time (later
// ones are closed at once), so connections that never finish cannot pile up.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class ITimer;
class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    // What a later instance sends to the first one.
    static constexpr char ActivateRequest[] = "activate\n";
    // A later instance sends its request as soon as it is connected.
    static constexpr int RequestTimeoutMs = 2000;
    static constexpr int MaxConnections = 8;

    // Key names the lock and the socket; the default names the program and the user.
    explicit TSingleInstance(const QString &Key = DefaultKey(), QObject *Parent = nullptr);
    ~TSingleInstance() override;

    // "xqz-config-<user id>".
    static QString DefaultKey();
    // Where the lock file and the socket live: the user's runtime folder, else the temp folder.
    static QString Folder();

    // Takes the first instance's place. False when another running instance holds it.
    bool Claim();
    bool IsPrimary() const { return FPrimary; }
    // From a later instance: asks the first one to come forward. Retries while the first instance
    // is still starting (its lock is taken before it listens), for at most TimeoutMs. True when
    // the request was delivered.
    bool ActivatePrimary(int TimeoutMs = 5000);

    QString LockFileName() const;
    QString SocketName() const;
    // Connections open at the moment (on the first instance's side).
    int OpenConnections() const { return static_cast<int>(FConnections.size()); }

signals:
    // A later instance asked this one to come to the front.
    void ActivationRequested();

private:
    struct TConnection
    {
        QLocalSocket *Socket = nullptr;
        std::unique_ptr<ITimer> Timeout;
    };

    void AcceptConnections();
    void ReadRequest(QLocalSocket *Socket);
    // Forgets the connection and lets its socket go (later: it may be in one of its own signals).
    void Drop(QLocalSocket *Socket);

    QString FKey;
    std::vector<TConnection> FConnections;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer *FServer = nullptr;
    bool FPrimary = false;
};
