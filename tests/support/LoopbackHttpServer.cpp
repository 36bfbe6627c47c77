/*
 * A scripted HTTP/1.1 server on the loopback address, plain or TLS. Accept registers each
 * connection. ReadFrom splits the received bytes into request heads and logs them. Respond writes
 * the matching route's status line and headers, then hands the body to SendBody, which can hold
 * the rest back until Release, cut it off after a byte count, or close once the body is out. Each
 * connection has at most one response in flight: while it is held or closing, later requests wait
 * in Buffer, and Release resumes parsing once a held response finishes.
 */
#include "support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <QTimer>

#include <algorithm>

#include <sys/socket.h>

struct LoopbackHttpServer::TConnection
{
    // QPointer turns null once the socket object is deleted, which is why each method checks it
    // before use.
    QPointer<QTcpSocket> Socket;
    QByteArray Buffer;
    // The held-back rest of the response being sent.
    QByteArray Pending;
    // How the current body is framed; Respond sets UntilClose only when the route is not chunked.
    bool Chunked = false;
    bool UntilClose = false;
    // Body bytes after which the connection closes (-1: none); bytes sent so far.
    qint64 CloseAt = -1;
    qint64 Sent = 0;
    // When false, a TLS connection is closed under the TLS layer without sending close_notify.
    bool CloseNotify = true;
    // Holding: part of the body still waits in Pending. Closing: the connection is ending and
    // takes no further request or body bytes.
    bool Holding = false;
    bool Closing = false;
};

LoopbackHttpServer::LoopbackHttpServer() = default;

// The readyRead and disconnected lambdas capture this, so connections from sockets that are still
// alive are cut before the server goes away.
LoopbackHttpServer::~LoopbackHttpServer()
{
    for (const auto &connection : FConnections) {
        if (connection->Socket)
            connection->Socket->disconnect(this);
    }
}

// Port 0 lets the system choose a free port, which Url reads back.
bool LoopbackHttpServer::Listen()
{
    FServer = std::make_unique<QTcpServer>();
    connect(FServer.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::Accept);
    return FServer->listen(QHostAddress::LocalHost, 0);
}

bool LoopbackHttpServer::ListenTls(const QSslCertificate &Certificate, const QSslKey &Key)
{
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(Certificate);
    tls.setPrivateKey(Key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(tls);
    // A failed TLS handshake counts as a closed connection in FClosed, as a disconnect does.
    connect(server.get(), &QSslServer::errorOccurred, this,
            [this](QSslSocket *, QAbstractSocket::SocketError) { ++FClosed; });
    connect(server.get(), &QSslServer::peerVerifyError, this, [](QSslSocket *, const QSslError &) {});
    FServer = std::move(server);
    FTls = true;
    connect(FServer.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::Accept);
    return FServer->listen(QHostAddress::LocalHost, 0);
}

QString LoopbackHttpServer::Url(const QString &Path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(FTls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(FServer ? FServer->serverPort() : 0)
        .arg(Path);
}

void LoopbackHttpServer::SetRoute(const QByteArray &Path, TRoute Route)
{
    // A second route for the same path replaces the first.
    FRoutes.insert(Path, std::move(Route));
}

void LoopbackHttpServer::SetBody(const QByteArray &Path, const QByteArray &Body)
{
    TRoute route;
    route.Body = Body;
    SetRoute(Path, route);
}

void LoopbackHttpServer::RemoveRoute(const QByteArray &Path)
{
    FRoutes.remove(Path);
}

void LoopbackHttpServer::Accept()
{
    while (FServer->hasPendingConnections()) {
        QTcpSocket *socket = FServer->nextPendingConnection();
        auto connection = std::make_shared<TConnection>();
        connection->Socket = socket;
        FConnections.push_back(connection);
        // The lambda keeps a raw pointer; the shared_ptr held in FConnections keeps the
        // TConnection alive for the server's lifetime.
        TConnection *raw = connection.get();
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { ReadFrom(*raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++FClosed; });
        // Bytes that are already waiting are parsed at once, without waiting for the next
        // readyRead.
        ReadFrom(*raw);
    }
}

void LoopbackHttpServer::ReadFrom(TConnection &Connection)
{
    if (!Connection.Socket)
        return;
    Connection.Buffer += Connection.Socket->readAll();
    for (;;) {
        if (Connection.Holding || Connection.Closing)
            return; // the next request waits until this response is out
        // A head ends at the first blank line; an incomplete head stays in Buffer until more bytes
        // arrive.
        const qsizetype end = Connection.Buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = Connection.Buffer.left(end);
        Connection.Buffer.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        TRequest request;
        // "GET /x HTTP/1.1" gives Method "GET", Path "/x", Version "HTTP/1.1"; any part that is
        // missing becomes empty through value().
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.Method = first.value(0);
        request.Path = first.value(1);
        request.Version = first.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Names are lowercased for lookup; a line without a colon, or one that starts with a
            // colon, is skipped.
            if (colon > 0)
                request.Headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        FRequests.push_back(request);
        Respond(Connection, request);
    }
}

void LoopbackHttpServer::Respond(TConnection &Connection, const TRequest &Request)
{
    TRoute route;
    if (const auto it = FRoutes.constFind(Request.Path); it != FRoutes.cend()) {
        route = *it;
    } else {
        route.Status = 404;
        route.Reason = "Not Found";
        route.Body = "<html>no such file</html>";
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.Status) + ' ' + route.Reason + "\r\n";
    for (const auto &[name, value] : route.Headers)
        head += name + ": " + value + "\r\n";
    // Framing precedence: chunked, then close-delimited, then Content-Length. AnnouncedLength can
    // announce a length that differs from the real body.
    if (route.Chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (route.UntilClose)
        head += "Connection: close\r\n";
    else
        head += "Content-Length: " +
                QByteArray::number(route.AnnouncedLength >= 0 ? route.AnnouncedLength : route.Body.size()) +
                "\r\n";
    head += "\r\n";
    Connection.Socket->write(head);
    Connection.Chunked = route.Chunked;
    Connection.UntilClose = route.UntilClose && !route.Chunked;
    Connection.CloseAt = route.CloseAfter;
    Connection.Sent = 0;
    Connection.CloseNotify = route.CloseNotify;
    Connection.Pending = route.Body;
    Connection.Holding = true;
    // With a 10-byte body and SendFirst 4, four bytes go out now and six stay held until Release;
    // a negative SendFirst sends everything.
    SendBody(Connection,
             route.SendFirst < 0 ? route.Body.size() : std::min(route.SendFirst, route.Body.size()));
}

void LoopbackHttpServer::SendBody(TConnection &Connection, qint64 Bytes)
{
    if (!Connection.Socket || Connection.Closing)
        return;
    // With CloseAfter 3 and a 10-byte body, only three bytes are ever sent before the connection
    // is cut.
    if (Connection.CloseAt >= 0)
        Bytes = std::min(Bytes, Connection.CloseAt - Connection.Sent);
    const QByteArray piece = Connection.Pending.left(Bytes);
    Connection.Pending.remove(0, piece.size());
    Connection.Sent += piece.size();
    if (!piece.isEmpty()) {
        if (Connection.Chunked)
            Connection.Socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            Connection.Socket->write(piece);
    }
    if (Connection.CloseAt >= 0 && Connection.Sent >= Connection.CloseAt) {
        CloseConnection(Connection); // cut: no last chunk, fewer bytes than announced
        return;
    }
    if (Connection.Pending.isEmpty()) {
        if (Connection.Chunked)
            Connection.Socket->write("0\r\n\r\n");
        // The response is complete, so ReadFrom may parse the next request once this returns.
        Connection.Holding = false;
        if (Connection.UntilClose) {
            CloseConnection(Connection);
            return;
        }
    }
    Connection.Socket->flush();
}

void LoopbackHttpServer::CloseConnection(TConnection &Connection)
{
    Connection.Holding = false;
    Connection.Closing = true;
    QTcpSocket *socket = Connection.Socket;
    if (socket == nullptr)
        return;
    auto *tls = qobject_cast<QSslSocket *>(socket);
    // Plain TCP, or TLS with CloseNotify set, takes the ordinary close.
    if (tls == nullptr || Connection.CloseNotify) {
        socket->disconnectFromHost(); // over TLS: close_notify, then the TCP close
        return;
    }
    // The TCP connection ends under the TLS layer once every byte has left: the peer reads the
    // end of the stream without a close_notify.
    socket->flush();
    // The timer belongs to the socket and polls every millisecond until both the plain and the
    // encrypted queues are empty. Then it shuts down the descriptor in both directions and aborts,
    // so no close_notify is ever written.
    auto *drain = new QTimer(tls);
    drain->setInterval(1);
    connect(drain, &QTimer::timeout, tls, [tls, drain] {
        if (tls->bytesToWrite() > 0 || tls->encryptedBytesToWrite() > 0) {
            tls->flush();
            return;
        }
        drain->stop();
        ::shutdown(static_cast<int>(tls->socketDescriptor()), SHUT_RDWR);
        tls->abort();
    });
    drain->start();
}

void LoopbackHttpServer::Release(qint64 Bytes)
{
    for (const auto &connection : FConnections) {
        if (!connection->Holding || !connection->Socket || connection->Closing)
            continue;
        // A negative Bytes releases the whole rest of each held body.
        SendBody(*connection, Bytes < 0 ? connection->Pending.size() : Bytes);
        // Requests that arrived while the response was held are parsed now.
        if (!connection->Holding)
            ReadFrom(*connection);
    }
}

int LoopbackHttpServer::HeldResponses() const
{
    return static_cast<int>(std::count_if(FConnections.cbegin(), FConnections.cend(),
                                          [](const auto &connection) { return connection->Holding; }));
}
