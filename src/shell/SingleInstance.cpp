#include "shell/SingleInstance.h"

#include "core/Log.h"
#include "ui/TimerSource.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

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
    // The timers go first: none may fire for a socket that is gone.
    FConnections.clear();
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
    FServer->setMaxPendingConnections(MaxConnections);
    if (!FServer->listen(SocketName()))
        LogMessage(etWarning, QStringLiteral("Single instance: cannot listen on %1: %2")
                                  .arg(SocketName(), FServer->errorString()));
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnections);
    return true;
}

void TSingleInstance::AcceptConnections()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        if (OpenConnections() >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        TConnection connection{socket, TimerSource().CreateTimer()};
        connection.Timeout->SetInterval(RequestTimeoutMs);
        connection.Timeout->SetOnTimer([this, socket] {
            socket->abort();
            Drop(socket);
        });
        connection.Timeout->SetEnabled(true);
        FConnections.push_back(std::move(connection));
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Drop(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        // Data may have come with the connection.
        if (socket->bytesAvailable() > 0)
            ReadRequest(socket);
    }
}

void TSingleInstance::ReadRequest(QLocalSocket *Socket)
{
    // Only the one short request is understood; anything longer is cut off.
    if (Socket->bytesAvailable() > MaxRequestBytes) {
        Socket->abort();
        Drop(Socket);
        return;
    }
    if (!Socket->canReadLine())
        return;
    const QByteArray line = Socket->readLine(MaxRequestBytes);
    if (line == QByteArray(ActivateRequest))
        emit ActivationRequested();
    Socket->disconnectFromServer();
    // Written data may still be on its way out; the disconnect (or the timeout) drops it then.
    if (Socket->state() == QLocalSocket::UnconnectedState)
        Drop(Socket);
}

void TSingleInstance::Drop(QLocalSocket *Socket)
{
    const auto found = std::find_if(FConnections.begin(), FConnections.end(),
                                    [Socket](const TConnection &c) { return c.Socket == Socket; });
    if (found == FConnections.end())
        return;
    // The timer may be the caller: timers of the source may be destroyed in their handler.
    FConnections.erase(found);
    Socket->disconnect(this);
    Socket->deleteLater();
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
