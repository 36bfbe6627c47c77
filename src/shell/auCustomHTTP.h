#pragma once
// The download client of the self-updater and the plugin store: a plain GET of one HTTP or HTTPS
// address into memory, handed to the owner on the GUI thread.
//
// Transfers run over Qt Network, set up so that status codes and byte counts are the server's:
// HTTP/1.1 only, no redirect is followed (a redirect fails the transfer), no compression is asked
// for, and certificates are always verified. A transfer that receives nothing for ReadTimeoutMs
// fails. One transfer at a time: Read while one is under way is refused.
//
// The events are signals emitted on the GUI thread: Progress for every piece received, then
// either Done with the whole body, or AnyError followed by OutputFileError, or Aborted. The body
// handed to Done is released when Done returns (a handler that needs it later copies it); a handler
// may release it itself and start the next transfer from inside Done.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class ITimer;
class QNetworkAccessManager;
class QNetworkReply;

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
    void Received();
    void Finished();
    void TimedOut();
    // The end of a transfer: Done with the data, or the two error events.
    void Complete(bool HasData);
    void Fail(const QString &Message);
    void CalcProgress();
    void DropReply();

    QString FURL;
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FRealBusy{false};
    // Counts transfers, so that the end of one leaves a transfer started meanwhile alone.
    std::atomic<std::uint64_t> FGeneration{0};
    QNetworkAccessManager *FManager = nullptr;
    QPointer<QNetworkReply> FReply;
    QByteArray FData;
    QString FLastError;
    bool FTimedOut = false;
    bool FTooLarge = false;
    std::unique_ptr<ITimer> FTimeout;
    int FReadTimeoutMs = DefaultReadTimeoutMs;
    qint64 FMaxSize = DefaultMaxSize;
    QList<QSslCertificate> FExtraCa;
};
