#pragma once
// One running program per user: the first instance holds a lock file and listens on a local
// socket; a later start finds the lock held, asks the first instance to come to the front and
// ends without creating a window.
//
// A crash (or a kill) leaves the lock file and the socket file behind. The lock records the
// holder's process, so a lock whose process is gone counts as stale and is taken over, and the
// socket file of a dead instance is removed before listening again.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    // What a later instance sends to the first one.
    static constexpr char ActivateRequest[] = "activate\n";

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

signals:
    // A later instance asked this one to come to the front.
    void ActivationRequested();

private:
    void AcceptConnections();

    QString FKey;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer *FServer = nullptr;
    bool FPrimary = false;
};
