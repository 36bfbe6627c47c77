#pragma once
// A real HTTP/1.1 server on 127.0.0.1 for the download tests, over plain TCP or over TLS with the
// certificate and key the test gives. It answers GET requests on the test's own thread: each path
// answers as its route says (404 for a path without one). A route may hold part of its body back
// until the test releases it, which is how a test shows progress piece by piece, a stalled
// transfer or an abort in the middle of one.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>

class QTcpServer;
class QTcpSocket;

class LoopbackHttpServer : public QObject
{
public:
    struct TRoute
    {
        int Status = 200;
        QByteArray Reason = "OK";
        QList<QPair<QByteArray, QByteArray>> Headers;
        QByteArray Body;
        // Transfer-Encoding: chunked, without Content-Length.
        bool Chunked = false;
        // Body bytes sent at once; the rest waits for Release. -1: all of it.
        qint64 SendFirst = -1;
        // Neither Content-Length nor chunks but "Connection: close": the body ends where the server
        // closes the connection.
        bool UntilClose = false;
        // The server closes the connection once this many body bytes are out (-1: only at the end
        // of an UntilClose body). Less than the body cuts it short: a Content-Length that lies, a
        // chunked body without its last chunk.
        qint64 CloseAfter = -1;
        // How a TLS server closes: with the close_notify alert, or by dropping the TCP connection
        // without one (a cut, not an end).
        bool CloseNotify = true;
        // Sent as Content-Length instead of the body's size (-1: the size).
        qint64 AnnouncedLength = -1;
    };

    struct TRequest
    {
        QByteArray Method;
        QByteArray Path;
        QByteArray Version;
        QHash<QByteArray, QByteArray> Headers; // names in lower case
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    // Listens on 127.0.0.1 on a free port. False when it cannot.
    bool Listen();
    bool ListenTls(const QSslCertificate &Certificate, const QSslKey &Key);

    // "http://127.0.0.1:<port>" + Path (https for a TLS server). Path starts with "/".
    QString Url(const QString &Path) const;

    void SetRoute(const QByteArray &Path, TRoute Route);
    // A 200 answer with Body and its length.
    void SetBody(const QByteArray &Path, const QByteArray &Body);
    void RemoveRoute(const QByteArray &Path);

    // Sends the next Bytes (all when -1) of every held-back response; a response sent whole ends
    // (chunked: with its last chunk).
    void Release(qint64 Bytes = -1);
    // Responses waiting for Release.
    int HeldResponses() const;

    // Every request received so far, in order.
    const QList<TRequest> &Requests() const { return FRequests; }
    // Connections closed by the peer (or failed in the handshake) so far.
    int ClosedConnections() const { return FClosed; }

private:
    struct TConnection;
    void Accept();
    void ReadFrom(TConnection &Connection);
    void Respond(TConnection &Connection, const TRequest &Request);
    void SendBody(TConnection &Connection, qint64 Bytes);
    // Closes the connection once everything written has left: with close_notify or without.
    void CloseConnection(TConnection &Connection);

    std::unique_ptr<QTcpServer> FServer;
    bool FTls = false;
    QHash<QByteArray, TRoute> FRoutes;
    QList<TRequest> FRequests;
    QList<std::shared_ptr<TConnection>> FConnections;
    int FClosed = 0;
};
