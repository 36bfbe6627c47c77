/*
 * Runs one HTTP or HTTPS GET at a time and reports it by signals. Read claims the busy flag and
 * queues Start, which builds the request and connects the reply to Received and Finished. Received
 * appends the body and emits Progress; Finished sorts out the outcome and calls Complete, which
 * emits Done with the data, or AnyError. A generation counter ties queued starts and completions
 * to their transfer, so ReleaseTransferData and Abort cancel them. One timer, restarted whenever
 * data arrives, aborts a reply that stays silent for FReadTimeoutMs.
 */
#include "shell/auCustomHTTP.h"

#include "core/AppHost.h"
#include "core/Log.h"
#include "ui/TimerSource.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString ErrorLinePrefix = QStringLiteral("[upgrader] Download error with: ");

int StatusOf(const QNetworkReply &Reply)
{
    const QVariant status = Reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // -1 when the reply carries no HTTP status, as when the connection failed.
    return status.isValid() ? status.toInt() : -1;
}

qint64 AnnouncedLength(const QNetworkReply &Reply)
{
    const QVariant length = Reply.header(QNetworkRequest::ContentLengthHeader);
    // A missing length reads as 0 and a negative one is raised to 0.
    return length.isValid() ? std::max<qint64>(0, length.toLongLong()) : 0;
}

} // namespace

TauCustomHTTP::TauCustomHTTP(QObject *Owner) : QObject(Owner)
{
    FManager = new QNetworkAccessManager(this);
    // The jar belongs to the manager, so cookies carry over between the requests of this object.
    FManager->setCookieJar(new QNetworkCookieJar(FManager));
    FManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    FTimeout = TimerSource().CreateTimer();
    FTimeout->SetOnTimer([this] { TimedOut(); });
}

TauCustomHTTP::~TauCustomHTTP()
{
    DropReply();
}

void TauCustomHTTP::AddCaCertificates(const QList<QSslCertificate> &Certificates)
{
    FExtraCa += Certificates;
    // Connections are kept for the next request to the same server, with the trust they were made
    // under.
    FManager->clearConnectionCache();
}

bool TauCustomHTTP::Read(bool ForceWaitThread)
{
    Q_UNUSED(ForceWaitThread);
    bool expected = false;
    // The compare-exchange lets only one caller win, even from two threads at once; any other gets
    // false and no transfer.
    if (!FRealBusy.compare_exchange_strong(expected, true))
        return false;
    FBusy = true;
    // The start offset is reset to 0, so the byte counts and progress refer to this body alone.
    HTTPInitStartRange = 0;
    const std::uint64_t generation = ++FGeneration;
    // Always through the event queue: the events of this transfer never run inside Read, and a
    // caller on another thread gets its transfer started on the GUI thread. The address is the one
    // set now, whatever is set before the transfer begins.
    QMetaObject::invokeMethod(
        this, [this, generation, url = FURL] { Start(generation, url); }, Qt::QueuedConnection);
    return true;
}

void TauCustomHTTP::Start(std::uint64_t Generation, const QString &Url)
{
    if (Generation != FGeneration)
        return; // released or aborted before it began
    HTTPErrorCode = -1;
    HTTPStartTime = AppHost().TickCount64();
    HTTPFileSize = 0;
    HTTPBytesTransferred = 0;
    ProgressPercentsDone = 0;
    ProgressElapsedTime = 0;
    ProgressEstimatedTime = 0;
    ProgressTransferRate = 0;
    FData.clear();
    FLastError.clear();
    FTimedOut = false;
    FTooLarge = false;

    const QUrl url(Url);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        Fail(QStringLiteral("Unsupported address: ") + Url);
        Complete(false);
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Automatic);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Automatic);
    // Byte counts and progress are those of the body as sent.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    if (scheme == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::SecureProtocols);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // The extra certificates are added to the default ones, not used in their place.
        if (!FExtraCa.isEmpty())
            tls.addCaCertificates(FExtraCa);
        request.setSslConfiguration(tls);
    }

    QNetworkReply *reply = FManager->get(request);
    // FReply marks the current reply; Received and Finished compare against it and drop anything
    // else.
    FReply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &TauCustomHTTP::Received);
    connect(reply, &QNetworkReply::finished, this, &TauCustomHTTP::Finished);
    FTimeout->SetInterval(FReadTimeoutMs);
    FTimeout->SetEnabled(true);
}

void TauCustomHTTP::Received()
{
    QNetworkReply *reply = FReply;
    if (reply == nullptr)
        return;
    // Anything arriving counts as life: the wait for data starts anew.
    FTimeout->SetEnabled(false);
    FTimeout->SetEnabled(true);
    const QByteArray piece = reply->readAll();
    // The piece is read before the status test so the buffer is always drained, and the timer is
    // restarted for error pages too.
    if (StatusOf(*reply) != 200 || piece.isEmpty())
        return; // an error page's body is not kept
    // The announced length is taken from the first kept piece and not read again during the
    // transfer.
    if (HTTPFileSize == 0)
        HTTPFileSize = AnnouncedLength(*reply);
    // Once the body would pass FMaxSize the reply is aborted; its finished signal then reaches
    // Finished, which reports the size.
    if (FData.size() + piece.size() > FMaxSize) {
        FTooLarge = true;
        reply->abort();
        return;
    }
    FData += piece;
    HTTPBytesTransferred = FData.size();
    CalcProgress();
    emit Progress(HTTPContentType, HTTPFileSize + HTTPInitStartRange,
                  HTTPBytesTransferred + HTTPInitStartRange, ProgressElapsedTime, ProgressEstimatedTime,
                  ProgressPercentsDone, ProgressTransferRate);
}

void TauCustomHTTP::Finished()
{
    QNetworkReply *reply = FReply;
    if (reply == nullptr || sender() != reply)
        return;
    // Bytes still buffered are taken in before the outcome is judged, except after a timeout or an
    // oversize abort.
    if (!FTimedOut && !FTooLarge && reply->bytesAvailable() > 0)
        Received();
    if (FReply != reply)
        return; // a progress handler stopped or replaced the transfer
    FTimeout->SetEnabled(false);
    const int status = StatusOf(*reply);
    // Every value is read before DropReply hands the reply to deleteLater.
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const qint64 announced = AnnouncedLength(*reply);
    DropReply();

    // Timeout and oversize are tested first, because the abort behind each also leaves a network
    // error on the reply.
    if (FTimedOut) {
        Fail(QStringLiteral("Read timed out."));
        Complete(false);
        return;
    }
    if (FTooLarge) {
        Fail(QStringLiteral("The response is larger than %1 bytes.").arg(FMaxSize));
        Complete(false);
        return;
    }
    // HTTPErrorCode keeps the last status, successful or not.
    if (status >= 0)
        HTTPErrorCode = status;
    if (status >= 300) {
        // A redirect is not followed: it fails like an error status, with the status line.
        Fail(QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(reason).trimmed());
        emit HTTPError(status);
        Complete(false);
        return;
    }
    if (error != QNetworkReply::NoError) {
        Fail(errorText);
        Complete(false);
        return;
    }
    if (status < 0) {
        Fail(QStringLiteral("No response (%1)").arg(errorText));
        Complete(false);
        return;
    }
    // Any other success status, such as 204, fails without a message, so LastError stays empty.
    if (status != 200) {
        Complete(false);
        return;
    }
    HTTPFileSize = announced;
    Complete(true);
}

void TauCustomHTTP::TimedOut()
{
    FTimeout->SetEnabled(false);
    QNetworkReply *reply = FReply;
    if (reply == nullptr)
        return;
    FTimedOut = true;
    reply->abort(); // finishes the reply at once
}

void TauCustomHTTP::Fail(const QString &Message)
{
    FLastError = Message;
    AppLogger().Error(ErrorLinePrefix + Message);
}

void TauCustomHTTP::Complete(bool HasData)
{
    FBusy = false;
    // The generation is taken before the signals, since a handler may release this transfer or
    // start the next.
    const std::uint64_t generation = FGeneration;
    if (!HasData) {
        FData.clear();
        emit AnyError();
        emit OutputFileError();
        // The busy flag is cleared only when no handler has already released this transfer.
        if (generation == FGeneration)
            FRealBusy = false;
        return;
    }
    // A copy is passed so a handler that clears FData does not empty its own argument.
    const QByteArray data = FData;
    emit Done(HTTPContentType, HTTPBytesTransferred + HTTPInitStartRange, data);
    // A handler that released the data and started the next transfer keeps that one.
    if (generation == FGeneration)
        ReleaseTransferData();
}

void TauCustomHTTP::ReleaseTransferData()
{
    DropReply();
    // The bump makes a queued Start of this transfer return early and stops Complete from
    // releasing a newer one.
    ++FGeneration;
    FData.clear();
    FBusy = false;
    FRealBusy = false;
}

void TauCustomHTTP::Abort(bool DeleteOutputFile, bool HardTerminate)
{
    Q_UNUSED(DeleteOutputFile);
    Q_UNUSED(HardTerminate);
    // Nothing happens without a transfer in progress, and Aborted is emitted only after a release.
    if (!FBusy)
        return;
    ReleaseTransferData();
    emit Aborted();
}

void TauCustomHTTP::DropReply()
{
    if (FTimeout)
        FTimeout->SetEnabled(false);
    QNetworkReply *reply = FReply;
    FReply = nullptr;
    if (reply == nullptr)
        return;
    // Disconnecting first keeps the abort's finished signal from reaching Finished; deleteLater is
    // used because this may run inside one of the reply's own signals.
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void TauCustomHTTP::CalcProgress()
{
    const qint64 total = HTTPFileSize + HTTPInitStartRange;
    const qint64 done = HTTPBytesTransferred + HTTPInitStartRange;
    // Example: 500 of an announced 2000 bytes gives 25; more bytes than announced are capped at
    // 100.
    ProgressPercentsDone =
        total > 0 ? static_cast<std::uint8_t>(std::min(100.0, std::nearbyint(done * 100.0 / total))) : 0;
    const qint64 elapsed = std::max<qint64>(0, (AppHost().TickCount64() - HTTPStartTime) / 1000);
    ProgressElapsedTime = static_cast<std::uint32_t>(elapsed);
    // Unknown while nothing came in or no length was announced; never below zero.
    if (HTTPFileSize > 0 && HTTPBytesTransferred > 0) {
        // Example: 500 of 2000 bytes after 10 gives a whole of 40, so 30 remain.
        const double whole =
            std::nearbyint(static_cast<double>(HTTPFileSize) / HTTPBytesTransferred * elapsed);
        ProgressEstimatedTime = static_cast<std::uint32_t>(std::max(0.0, whole - elapsed));
    } else {
        ProgressEstimatedTime = 0;
    }
    // Kilobytes of 1024 bytes per elapsed unit: 512000 bytes after 10 gives 50; while elapsed is 0
    // the rate is just the kilobytes received.
    double rate = HTTPBytesTransferred / 1024.0;
    if (elapsed != 0)
        rate /= elapsed;
    ProgressTransferRate = static_cast<float>(rate);
}
