#pragma once
// The download client of the self-updater and the plugin store: a plain GET of one HTTP or HTTPS
// address into memory, handed to the owner on the GUI thread.
//
// Transfers speak HTTP/1.1 themselves over Qt's TCP and TLS sockets, so that status codes and byte
// counts are the server's: one request per connection, no redirect is followed (a redirect fails
// the transfer), no compression is asked for and none is taken (a body in a content coding fails
// the transfer, as does any status but 200), and certificates are always verified. A transfer
// that receives nothing for ReadTimeoutMs fails. One transfer at a time: Read while one is under
// way is refused.
//
// A body larger than MaxSize fails the transfer as soon as its length is announced or the bytes
// received pass it; a deadline, when set, bounds each transfer as a whole.
//
// A body counts as whole only when the server said where it ends and it got there: its
// Content-Length reached, its last chunk received, or (with neither) a TLS connection closed with
// close_notify. A connection that ends any other way is a cut, and the transfer fails with the
// reason; a client library that takes the end of the connection for the end of the body would
// hand a half file on as a whole one.
//
// The events are signals emitted on the GUI thread: Progress for every piece received, then
// either Done with the whole body, or AnyError followed by OutputFileError, or Aborted. The body
// handed to Done is released when Done returns (a handler that needs it later copies it); a handler
// may release it itself and start the next transfer from inside Done.

#include "update/HttpResponseReader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

class ITimer;
class QNetworkCookieJar;
class QTcpSocket;

class TauCustomHTTP : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultReadTimeoutMs = 12000;
    // Larger bodies fail the transfer rather than fill the memory.
    static constexpr qint64 DefaultMaxSize = qint64{512} * 1024 * 1024;

    explicit TauCustomHTTP(QObject *Owner = nullptr);
    ~TauCustomHTTP() override;

    // The address of the next transfer.
    QString URL() const { return FURL; }
    void SetURL(const QString &Url) { FURL = Url; }

    // Starts a transfer of URL from its first byte and returns at once. False, changing nothing,
    // while a transfer is under way or its data has not been released. May be called from any
    // thread; the transfer and its events stay on the GUI thread.
    bool Read(bool ForceWaitThread = false);
    // Frees the received data and clears both busy flags (a transfer still under way is dropped
    // without an event).
    void ReleaseTransferData();
    // Stops the transfer under way: its data is released and Aborted is emitted. Nothing happens
    // when no transfer runs. (The body is never written to a file, so DeleteOutputFile has nothing
    // to delete; a soft stop ends the transfer as a hard one does.)
    void Abort(bool DeleteOutputFile = false, bool HardTerminate = true);
    void Pause() { Abort(false, false); }

    // A transfer is under way.
    bool Busy() const { return FBusy; }
    // A transfer is under way or its data is still held.
    bool RealBusy() const { return FRealBusy; }

    // Certificate authorities trusted besides the system's (none by default).
    void AddCaCertificates(const QList<QSslCertificate> &Certificates);
    void SetReadTimeoutMs(int Ms) { FReadTimeoutMs = Ms; }
    int ReadTimeoutMs() const { return FReadTimeoutMs; }
    void SetMaxSize(qint64 Bytes) { FMaxSize = Bytes; }
    qint64 MaxSize() const { return FMaxSize; }
    // An overall deadline for each transfer started from now on, however steadily bytes come
    // (0: none): a transfer still under way when it passes fails. A server that sends a byte now
    // and then would otherwise keep a transfer alive for ever.
    void SetDeadlineMs(qint64 Ms) { FDeadlineMs = std::max<qint64>(0, Ms); }
    qint64 DeadlineMs() const { return FDeadlineMs; }

    // The transfer's figures (see Progress).
    qint64 HTTPFileSize = 0;         // announced length, 0 when none was announced
    qint64 HTTPBytesTransferred = 0; // received so far
    qint64 HTTPStartTime = 0;        // tick count at the start, ms
    qint64 HTTPInitStartRange = 0;   // always 0: every transfer starts at the first byte
    int HTTPErrorCode = -1;          // -1 until a response arrived, then its status code
    std::uint8_t ProgressPercentsDone = 0;
    std::uint32_t ProgressElapsedTime = 0;   // s
    std::uint32_t ProgressEstimatedTime = 0; // s; 0 while the length or the rate is unknown
    float ProgressTransferRate = 0;          // KB/s
    QString HTTPContentType;                 // never filled
    // The Content-Type the answer of the transfer under way (or just done) was sent with; empty when
    // it sent none. Done's content type stays empty: this is for who asks.
    QString ResponseContentType() const { return QString::fromLatin1(FReader.ContentType()); }
    // Why the last transfer failed ("HTTP/1.1 404 Not Found", "Read timed out."...).
    QString LastError() const { return FLastError; }

signals:
    void Done(const QString &ContentType, qint64 FileSize, const QByteArray &Data);
    void Progress(const QString &ContentType, qint64 DataSize, qint64 BytesRead, qint64 ElapsedTime,
                  qint64 EstimatedTimeLeft, std::uint8_t PercentsDone, float TransferRate);
    // The server answered with a status of 300 or above; AnyError follows.
    void HTTPError(int ErrorCode);
    void AnyError();
    void OutputFileError();
    void Aborted();

private:
    void Start(std::uint64_t Generation, const QString &Url);
    void SendRequest();
    void Received();
    void SocketError();
    // The connection has ended (closed by the server, or a TLS close_notify came).
    void EndOfStream();
    void TimedOut();
    void DeadlinePassed();
    // Acts on where the response stands after bytes or the end of the connection came: takes what
    // the head says, reports progress, or ends the transfer.
    void Advance();
    // The body is whole: Done.
    void Succeed();
    // The end of a transfer: Done with the data, or the two error events.
    void Complete(bool HasData);
    // Ends the transfer without data, with Message in the log (none when empty).
    void FailWith(const QString &Message);
    void Fail(const QString &Message);
    // Progress for the bytes that came since the last report.
    void ReportProgress();
    void CalcProgress();
    void DropSocket();

    QString FURL;
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FRealBusy{false};
    // Counts transfers, so that the end of one leaves a transfer started meanwhile alone.
    std::atomic<std::uint64_t> FGeneration{0};
    QNetworkCookieJar *FCookies = nullptr;
    QPointer<QTcpSocket> FSocket;
    QUrl FRequestUrl;
    bool FTls = false;
    // The server ended the TLS session with close_notify: what came before it is all it sent.
    bool FCleanTlsClose = false;
    // Why the server's certificate was refused.
    QString FSslErrors;
    // The response of the transfer under way, and its body.
    THttpResponseReader FReader{DefaultMaxSize};
    // What the answer's head says has been taken over.
    bool FHeadTaken = false;
    qint64 FReported = 0; // body bytes that Progress has told of
    QString FLastError;
    std::unique_ptr<ITimer> FTimeout;
    std::unique_ptr<ITimer> FDeadline;
    qint64 FDeadlineMs = 0;
    qint64 FTransferDeadlineMs = 0; // the running transfer's
    int FReadTimeoutMs = DefaultReadTimeoutMs;
    qint64 FMaxSize = DefaultMaxSize;
    QList<QSslCertificate> FExtraCa;
};
