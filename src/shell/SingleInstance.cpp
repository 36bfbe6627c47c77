#include "shell/SingleInstance.h"

#include "core/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {
constexpr int ConnectAttemptMs = 200;
constexpr int RetryPauseMs = 50;
constexpr qsizetype MaxRequestBytes = 64;
} // namespace

TSingleInstance::TSingleInstance(const QString &Key, QObject *Parent) : QObject(Parent), FKey(Key) {}

TSingleInstance::~TSingleInstance()
{
    if (FServer != nullptr)
        FServer->close();
}

QString TSingleInstance::DefaultKey()
{
    return QStringLiteral("xqz-config-%1").arg(::getuid());
}

QString TSingleInstance::Folder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

QString TSingleInstance::LockFileName() const
{
    return Folder() + QLatin1Char('/') + FKey + QStringLiteral(".lock");
}

QString TSingleInstance::SocketName() const
{
    return Folder() + QLatin1Char('/') + FKey + QStringLiteral(".sock");
}

bool TSingleInstance::Claim()
{
    if (FPrimary)
        return true;
    FLock = std::make_unique<QLockFile>(LockFileName());
    // Never stale by age: only a holder that no longer runs gives the lock up.
    FLock->setStaleLockTime(0);
    if (!FLock->tryLock(0)) {
        if (FLock->error() != QLockFile::LockFailedError)
            LogMessage(etWarning, QStringLiteral("Single instance: cannot create the lock file %1").arg(LockFileName()));
        FLock.reset();
        return false;
    }
    FPrimary = true;
    // A socket file left by an instance that died is in the way of listening.
    QLocalServer::removeServer(SocketName());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(SocketName()))
        LogMessage(etWarning, QStringLiteral("Single instance: cannot listen on %1: %2")
                                  .arg(SocketName(), FServer->errorString()));
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnections);
    return true;
}

void TSingleInstance::AcceptConnections()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the one short request is understood; anything longer is cut off.
            if (socket->bytesAvailable() > MaxRequestBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(MaxRequestBytes);
            if (line == QByteArray(ActivateRequest))
                emit ActivationRequested();
            socket->disconnectFromServer();
        });
    }
}

bool TSingleInstance::ActivatePrimary(int TimeoutMs)
{
    const QDeadlineTimer deadline(TimeoutMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(SocketName());
        if (socket.waitForConnected(ConnectAttemptMs)) {
            const qint64 size = static_cast<qint64>(sizeof(ActivateRequest) - 1);
            const bool written = socket.write(ActivateRequest, size) == size;
            if (socket.bytesToWrite() > 0)
                socket.waitForBytesWritten(ConnectAttemptMs * 5);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(ConnectAttemptMs);
            return written;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(RetryPauseMs);
    }
}
