/*
 * Runs one HTTP/1.1 GET at a time over a raw QTcpSocket or QSslSocket, feeds the bytes to
 * THttpResponseReader and reports progress, completion and failure through signals. Read queues
 * Start. Start checks the address, builds the socket, arms the read timeout and the optional
 * overall deadline, and connects; SendRequest writes the request once the socket is connected or
 * encrypted. Received and EndOfStream feed the reader, and Advance acts on its state; every
 * outcome passes through Succeed or FailWith, which drop the socket before Complete emits.
 * FGeneration numbers the transfers, so a queued start or a step that follows a signal is skipped
 * once its transfer has been released or replaced.
 */
#include "update/auCustomHTTP.h"

#include "core/AppHost.h"
#include "core/Log.h"
#include "ui/TimerSource.h"

#include <QMetaObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Every failure text goes into the log behind this prefix.
const QString ErrorLinePrefix = QStringLiteral("[upgrader] Download error with: ");

} // namespace

TauCustomHTTP::TauCustomHTTP(QObject *Owner) : QObject(Owner)
{
    // The jar is owned by this object and lives as long as it does. Cookies set by one answer are
    // sent with the later requests of the same object.
    FCookies = new QNetworkCookieJar(this);
    FTimeout = TimerSource().CreateTimer();
    FTimeout->SetOnTimer([this] { TimedOut(); });
    FDeadline = TimerSource().CreateTimer();
    FDeadline->SetOnTimer([this] { DeadlinePassed(); });
}

TauCustomHTTP::~TauCustomHTTP()
{
    // Stops both timers and aborts any socket still open, so no event reaches the destroyed
    // object.
    DropSocket();
}

void TauCustomHTTP::AddCaCertificates(const QList<QSslCertificate> &Certificates)
{
    // Start reads the list when it builds the TLS configuration, so added certificates apply to
    // transfers started afterwards. They are added to the default authorities and do not replace
    // them.
    FExtraCa += Certificates;
}

bool TauCustomHTTP::Read(bool ForceWaitThread)
{
    Q_UNUSED(ForceWaitThread);
    bool expected = false;
    // The compare-and-swap lets exactly one caller win when several threads call at once. Read
    // returns false until the transfer is released, or until a failure clears FRealBusy.
    if (!FRealBusy.compare_exchange_strong(expected, true))
        return false;
    FBusy = true;
    HTTPInitStartRange = 0;
    // Moving the generation retires any start still queued from an earlier call.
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
    // Every counter of the previous transfer is cleared here, on the object's own thread, rather
    // than in Read.
    HTTPErrorCode = -1;
    HTTPStartTime = AppHost().TickCount64();
    HTTPFileSize = 0;
    HTTPBytesTransferred = 0;
    ProgressPercentsDone = 0;
    ProgressElapsedTime = 0;
    ProgressEstimatedTime = 0;
    ProgressTransferRate = 0;
    FReader = THttpResponseReader(FMaxSize);
    FHeadTaken = false;
    FLastError.clear();
    FSslErrors.clear();
    FCleanTlsClose = false;
    FReported = 0;

    const QUrl url(Url);
    const QString scheme = url.scheme().toLower();
    // An address that does not parse, has no host or uses another scheme fails at once with the
    // address in the message, through the same signals as a network failure.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        FailWith(QStringLiteral("Unsupported address: ") + Url);
        return;
    }
    FRequestUrl = url;
    FTls = scheme == QLatin1String("https");

    QTcpSocket *socket = nullptr;
    if (FTls) {
        auto *tls = new QSslSocket(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setProtocol(QSsl::SecureProtocols);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!FExtraCa.isEmpty())
            config.addCaCertificates(FExtraCa);
        tls->setSslConfiguration(config);
        connect(tls, &QSslSocket::encrypted, this, [this, tls] {
            if (tls == FSocket)
                SendRequest();
        });
        // The errors are only collected and never ignored, so verification still fails the
        // handshake; SocketError then reports these texts instead of the socket's generic one.
        connect(tls, &QSslSocket::sslErrors, this, [this, tls](const QList<QSslError> &Errors) {
            if (tls != FSocket)
                return;
            QStringList texts;
            for (const QSslError &error : Errors)
                texts << error.errorString();
            FSslErrors = texts.join(QStringLiteral("; "));
        });
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, [this, socket] {
            if (socket == FSocket)
                SendRequest();
        });
    }
    FSocket = socket;
    // Each handler checks that its socket is still the current one, so a socket already dropped or
    // replaced cannot drive the current transfer.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == FSocket)
            Received();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        if (socket == FSocket)
            SocketError();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == FSocket)
            EndOfStream();
    });
    // The read timeout measures silence and is restarted on every piece that arrives. The overall
    // deadline runs only when FDeadlineMs is positive, clamped to the int range the timer takes.
    FTimeout->SetInterval(FReadTimeoutMs);
    FTimeout->SetEnabled(true);
    FTransferDeadlineMs = FDeadlineMs;
    if (FTransferDeadlineMs > 0) {
        FDeadline->SetInterval(
            static_cast<int>(std::min<qint64>(FTransferDeadlineMs, std::numeric_limits<int>::max())));
        FDeadline->SetEnabled(true);
    }
    // Without an explicit port the scheme's default is used: 443 for HTTPS, 80 for HTTP.
    const quint16 port = static_cast<quint16>(url.port(FTls ? 443 : 80));
    if (FTls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
}

void TauCustomHTTP::SendRequest()
{
    // The request target is the encoded path and query without scheme, authority or fragment. An
    // address with an empty path asks for "/".
    QByteArray target =
        FRequestUrl.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = FRequestUrl.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal contains colons and must be bracketed in Host. The port is added only when
    // the address names one.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (FRequestUrl.port() >= 0)
        host += ':' + QByteArray::number(FRequestUrl.port());
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\n"
                         // Byte counts and progress are those of the body as sent.
                         "Accept-Encoding: identity\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\n"
                         "User-Agent: Mozilla/5.0\r\n"
                         "Connection: close\r\n";
    QByteArray cookies;
    // Every cookie the jar holds for this address goes on a single Cookie line, separated by "; ".
    for (const QNetworkCookie &cookie : FCookies->cookiesForUrl(FRequestUrl)) {
        if (!cookies.isEmpty())
            cookies += "; ";
        cookies += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    if (!cookies.isEmpty())
        request += "Cookie: " + cookies + "\r\n";
    request += "\r\n";
    FSocket->write(request);
}

void TauCustomHTTP::Received()
{
    QTcpSocket *socket = FSocket;
    if (socket == nullptr)
        return;
    const QByteArray piece = socket->readAll();
    // An empty read changes nothing and does not count as activity.
    if (piece.isEmpty())
        return;
    // Anything arriving counts as life: the wait for data starts anew.
    FTimeout->SetEnabled(false);
    FTimeout->SetEnabled(true);
    FReader.Feed(piece);
    Advance();
}

void TauCustomHTTP::Advance()
{
    if (!FHeadTaken && FReader.HasHead()) {
        // The head is taken once per transfer. A missing or negative Content-Length gives a size
        // of 0, which turns off percentages and time estimates.
        FHeadTaken = true;
        HTTPErrorCode = FReader.Status();
        HTTPFileSize = std::max<qint64>(0, FReader.ContentLength());
        for (const QByteArray &cookie : FReader.SetCookies())
            FCookies->setCookiesFromUrl(QNetworkCookie::parseCookies(cookie), FRequestUrl);
    }
    HTTPBytesTransferred = FReader.Body().size();
    switch (FReader.State()) {
    case THttpResponseReader::TState::Reading:
        // Progress is reported only when the body has grown since the last report, so reads that
        // bring only head bytes emit nothing.
        if (HTTPBytesTransferred > FReported)
            ReportProgress();
        return;
    case THttpResponseReader::TState::Done:
        Succeed();
        return;
    case THttpResponseReader::TState::Failed:
        // The error text is recorded and logged before HTTPError and the failure signals, so their
        // handlers can read it.
        if (FReader.Status() >= 300) {
            // An error status or a redirect (which is not followed): its status line is the reason.
            DropSocket();
            Fail(FReader.Error());
            emit HTTPError(FReader.Status());
            Complete(false);
            return;
        }
        FailWith(FReader.Error());
        return;
    }
}

void TauCustomHTTP::SocketError()
{
    QTcpSocket *socket = FSocket;
    if (socket == nullptr)
        return;
    const QAbstractSocket::SocketError error = socket->error();
    // The peer's close is not a failure in itself: the reader decides at the end of the stream
    // whether the body is complete.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // Qt tells a TLS session closed with close_notify from a TCP connection that just ended
        // only by this text; the end of a body that announced no length depends on it.
        if (FTls && socket->errorString() == QSslSocket::tr("The TLS/SSL connection has been closed"))
            FCleanTlsClose = true;
        EndOfStream();
        return;
    }
    // A failed handshake is reported with the certificate errors collected during it when there
    // are any.
    const QString message = error == QAbstractSocket::SslHandshakeFailedError && !FSslErrors.isEmpty()
                                ? FSslErrors
                                : socket->errorString();
    FailWith(message);
}

void TauCustomHTTP::EndOfStream()
{
    if (FSocket == nullptr)
        return;
    const std::uint64_t generation = FGeneration;
    // The generation is compared after draining because the last bytes may complete the transfer,
    // and a Done handler may already have started another.
    Received(); // what came before the end
    if (generation != FGeneration || FSocket == nullptr)
        return;
    // The reader is told how the stream ended: a plain TCP close, TLS with close_notify, or TLS
    // cut off without it.
    FReader.End(!FTls             ? THttpResponseReader::TEnd::Closed
                : FCleanTlsClose ? THttpResponseReader::TEnd::TlsCloseNotify
                                 : THttpResponseReader::TEnd::TlsCut);
    Advance();
}

void TauCustomHTTP::TimedOut()
{
    FTimeout->SetEnabled(false);
    if (FSocket == nullptr)
        return;
    // Reached when no data arrived for FReadTimeoutMs.
    FailWith(QStringLiteral("Read timed out."));
}

void TauCustomHTTP::DeadlinePassed()
{
    FDeadline->SetEnabled(false);
    if (FSocket == nullptr)
        return;
    // The seconds are rounded up: a deadline of 90,500 ms is reported as 91 s.
    FailWith(QStringLiteral("The download took longer than %1 s.").arg((FTransferDeadlineMs + 999) / 1000));
}

void TauCustomHTTP::Succeed()
{
    // The socket is dropped first so no more events arrive. A last report makes the handler see
    // the final count before Done.
    DropSocket();
    if (FReader.Body().size() > FReported) {
        const std::uint64_t generation = FGeneration;
        ReportProgress();
        if (generation != FGeneration)
            return; // the progress handler stopped or replaced the transfer
    }
    // The size is set again after that report, from what the reader took as the length.
    HTTPFileSize = std::max<qint64>(0, FReader.ContentLength());
    Complete(true);
}

void TauCustomHTTP::FailWith(const QString &Message)
{
    DropSocket();
    // An empty message records and logs nothing, and the failure signals are still emitted.
    if (!Message.isEmpty())
        Fail(Message);
    Complete(false);
}

void TauCustomHTTP::Fail(const QString &Message)
{
    FLastError = Message;
    AppLogger().Error(ErrorLinePrefix + Message);
}

void TauCustomHTTP::ReportProgress()
{
    FReported = FReader.Body().size();
    CalcProgress();
    // HTTPInitStartRange is 0 from Read, so the figures are those of this body.
    emit Progress(HTTPContentType, HTTPFileSize + HTTPInitStartRange,
                  HTTPBytesTransferred + HTTPInitStartRange, ProgressElapsedTime, ProgressEstimatedTime,
                  ProgressPercentsDone, ProgressTransferRate);
}

void TauCustomHTTP::Complete(bool HasData)
{
    FBusy = false;
    const std::uint64_t generation = FGeneration;
    // On failure the reader is reset and AnyError, then OutputFileError, is emitted. FRealBusy is
    // cleared only when no handler moved the generation; a handler that released and started
    // another transfer keeps it busy.
    if (!HasData) {
        FReader = THttpResponseReader(FMaxSize);
        emit AnyError();
        emit OutputFileError();
        if (generation == FGeneration)
            FRealBusy = false;
        return;
    }
    // The body is copied before Done. When the handler did not release the transfer, it is
    // released here, so the caller never has to.
    const QByteArray data = FReader.Body();
    emit Done(HTTPContentType, HTTPBytesTransferred + HTTPInitStartRange, data);
    // A handler that released the data and started the next transfer keeps that one.
    if (generation == FGeneration)
        ReleaseTransferData();
}

void TauCustomHTTP::ReleaseTransferData()
{
    DropSocket();
    // Moving the generation retires a start still in the queue and the checks that Complete and
    // EndOfStream make after their signals.
    ++FGeneration;
    FReader = THttpResponseReader(FMaxSize);
    FBusy = false;
    FRealBusy = false;
}

void TauCustomHTTP::Abort(bool DeleteOutputFile, bool HardTerminate)
{
    Q_UNUSED(DeleteOutputFile);
    Q_UNUSED(HardTerminate);
    // FBusy is already false while Complete emits, so an abort from a Done or error handler does
    // nothing. Both parameters are ignored.
    if (!FBusy)
        return;
    ReleaseTransferData();
    emit Aborted();
}

void TauCustomHTTP::DropSocket()
{
    if (FTimeout)
        FTimeout->SetEnabled(false);
    if (FDeadline)
        FDeadline->SetEnabled(false);
    QTcpSocket *socket = FSocket;
    FSocket = nullptr;
    if (socket == nullptr)
        return;
    // The socket is disconnected before the abort, so the abort's own disconnected or error
    // signals never reach this object. deleteLater keeps the socket alive when this runs inside
    // one of its own signals.
    socket->disconnect(this);
    // Without close_notify: the transfer is over whichever way it went.
    socket->abort();
    socket->deleteLater();
}

void TauCustomHTTP::CalcProgress()
{
    const qint64 total = HTTPFileSize + HTTPInitStartRange;
    const qint64 done = HTTPBytesTransferred + HTTPInitStartRange;
    // Example: 250 of 1000 bytes after 4 s gives 25%. Whole = 1000/250·4 = 16 s, so 12 s are left,
    // and the rate is 250/1024/4 ≈ 0.06 KB/s.
    ProgressPercentsDone =
        total > 0 ? static_cast<std::uint8_t>(std::min(100.0, std::nearbyint(done * 100.0 / total))) : 0;
    const qint64 elapsed = std::max<qint64>(0, (AppHost().TickCount64() - HTTPStartTime) / 1000);
    ProgressElapsedTime = static_cast<std::uint32_t>(elapsed);
    // Unknown while nothing came in or no length was announced; never below zero.
    if (HTTPFileSize > 0 && HTTPBytesTransferred > 0) {
        const double whole =
            std::nearbyint(static_cast<double>(HTTPFileSize) / HTTPBytesTransferred * elapsed);
        ProgressEstimatedTime = static_cast<std::uint32_t>(std::max(0.0, whole - elapsed));
    } else {
        ProgressEstimatedTime = 0;
    }
    // In the first second elapsed is 0, and the rate is then the kilobytes received so far,
    // undivided.
    double rate = HTTPBytesTransferred / 1024.0;
    if (elapsed != 0)
        rate /= elapsed;
    ProgressTransferRate = static_cast<float>(rate);
}
