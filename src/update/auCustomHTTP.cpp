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
#include <optional>

namespace {

const QString ErrorLinePrefix = QStringLiteral("[upgrader] Download error with: ");

// A response head longer than this is no answer to a plain GET.
constexpr qsizetype MaxHeadBytes = 64 * 1024;
// Chunk size lines and trailer fields.
constexpr qsizetype MaxLineBytes = 8 * 1024;

// The first whole line of Input from At on (without its line break), At moved past it; nothing
// while no line feed has come.
std::optional<QByteArray> TakeLine(const QByteArray &Input, qsizetype &At)
{
    const qsizetype feed = Input.indexOf('\n', At);
    if (feed < 0)
        return std::nullopt;
    QByteArray line = Input.mid(At, feed - At);
    At = feed + 1;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A decimal number of at most 18 digits, nothing else.
std::optional<qint64> DecimalLength(const QByteArray &Text)
{
    if (Text.isEmpty() || Text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A chunk size: hexadecimal digits, optionally followed by ";" and extensions.
std::optional<qint64> ChunkSize(const QByteArray &Line)
{
    QByteArray digits = Line;
    const qsizetype semicolon = digits.indexOf(';');
    if (semicolon >= 0)
        digits.truncate(semicolon);
    digits = digits.trimmed();
    if (digits.isEmpty() || digits.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// Where a head that starts at From ends: just past the empty line after the header fields; -1
// while it has not come.
qsizetype HeadEnd(const QByteArray &Input, qsizetype From)
{
    const qsizetype crlf = Input.indexOf("\n\r\n", From);
    const qsizetype lf = Input.indexOf("\n\n", From);
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 3;
    return lf >= 0 ? lf + 2 : -1;
}

} // namespace

TauCustomHTTP::TauCustomHTTP(QObject *Owner) : QObject(Owner)
{
    FCookies = new QNetworkCookieJar(this);
    FTimeout = TimerSource().CreateTimer();
    FTimeout->SetOnTimer([this] { TimedOut(); });
    FDeadline = TimerSource().CreateTimer();
    FDeadline->SetOnTimer([this] { DeadlinePassed(); });
}

TauCustomHTTP::~TauCustomHTTP()
{
    DropSocket();
}

void TauCustomHTTP::AddCaCertificates(const QList<QSslCertificate> &Certificates)
{
    FExtraCa += Certificates;
}

bool TauCustomHTTP::Read(bool ForceWaitThread)
{
    Q_UNUSED(ForceWaitThread);
    bool expected = false;
    if (!FRealBusy.compare_exchange_strong(expected, true))
        return false;
    FBusy = true;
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
    FInput.clear();
    FInputAt = 0;
    FLastError.clear();
    FSslErrors.clear();
    FPhase = TPhase::Head;
    FStatus = -1;
    FReason.clear();
    FContentLength = -1;
    FChunked = false;
    FChunkLeft = 0;
    FCleanTlsClose = false;
    FReported = 0;

    const QUrl url(Url);
    const QString scheme = url.scheme().toLower();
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
    FTimeout->SetInterval(FReadTimeoutMs);
    FTimeout->SetEnabled(true);
    FTransferDeadlineMs = FDeadlineMs;
    if (FTransferDeadlineMs > 0) {
        FDeadline->SetInterval(
            static_cast<int>(std::min<qint64>(FTransferDeadlineMs, std::numeric_limits<int>::max())));
        FDeadline->SetEnabled(true);
    }
    const quint16 port = static_cast<quint16>(url.port(FTls ? 443 : 80));
    if (FTls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
}

void TauCustomHTTP::SendRequest()
{
    QByteArray target =
        FRequestUrl.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = FRequestUrl.host(QUrl::FullyEncoded).toLatin1();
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
    if (piece.isEmpty())
        return;
    // Anything arriving counts as life: the wait for data starts anew.
    FTimeout->SetEnabled(false);
    FTimeout->SetEnabled(true);
    FInput += piece;
    const std::uint64_t generation = FGeneration;
    if (!Parse())
        return;
    // What was parsed goes at once per piece received, not once per chunk or line.
    FInput.remove(0, FInputAt);
    FInputAt = 0;
    if (generation == FGeneration && FData.size() > FReported)
        ReportProgress();
}

bool TauCustomHTTP::Parse()
{
    const std::uint64_t generation = FGeneration;
    const auto ended = [&] { return generation != FGeneration || FSocket == nullptr; };
    for (;;) {
        switch (FPhase) {
        case TPhase::Head: {
            const qsizetype at = FInputAt;
            if (!ParseHead() || ended())
                return false;
            if (FPhase == TPhase::Head && FInputAt == at)
                return true; // the rest of the head has not come
            continue;
        }
        case TPhase::Body: {
            if (Unparsed() == 0)
                return true;
            qint64 take = Unparsed();
            if (FContentLength >= 0)
                take = std::min(take, FContentLength - FData.size());
            if (!TakeBody(take))
                return false;
            // Bytes beyond the announced length are not the file's.
            FInputAt = FInput.size();
            if (FContentLength >= 0 && FData.size() == FContentLength) {
                Succeed();
                return false;
            }
            return true;
        }
        case TPhase::ChunkSize: {
            const std::optional<QByteArray> line = TakeLine(FInput, FInputAt);
            if (!line) {
                if (Unparsed() > MaxLineBytes) {
                    FailWith(QStringLiteral("The server sent a malformed chunk."));
                    return false;
                }
                return true;
            }
            const std::optional<qint64> size = ChunkSize(*line);
            if (!size) {
                FailWith(QStringLiteral("The server sent a malformed chunk."));
                return false;
            }
            FChunkLeft = *size;
            FPhase = FChunkLeft == 0 ? TPhase::Trailer : TPhase::ChunkData;
            continue;
        }
        case TPhase::ChunkData: {
            if (Unparsed() == 0)
                return true;
            const qint64 take = std::min<qint64>(Unparsed(), FChunkLeft);
            if (!TakeBody(take))
                return false;
            FChunkLeft -= take;
            if (FChunkLeft == 0)
                FPhase = TPhase::ChunkEnd;
            continue;
        }
        case TPhase::ChunkEnd: {
            const std::optional<QByteArray> line = TakeLine(FInput, FInputAt);
            if (!line) {
                if (Unparsed() > 1) {
                    FailWith(QStringLiteral("The server sent a malformed chunk."));
                    return false;
                }
                return true;
            }
            if (!line->isEmpty()) {
                FailWith(QStringLiteral("The server sent a malformed chunk."));
                return false;
            }
            FPhase = TPhase::ChunkSize;
            continue;
        }
        case TPhase::Trailer: {
            const std::optional<QByteArray> line = TakeLine(FInput, FInputAt);
            if (!line) {
                if (Unparsed() > MaxLineBytes) {
                    FailWith(QStringLiteral("The server sent a malformed chunk."));
                    return false;
                }
                return true;
            }
            if (line->isEmpty()) {
                Succeed(); // the last chunk and its trailer have come
                return false;
            }
            continue; // trailer fields are not used
        }
        }
    }
}

bool TauCustomHTTP::ParseHead()
{
    const qsizetype end = HeadEnd(FInput, FInputAt);
    if (end < 0 || end - FInputAt > MaxHeadBytes) {
        if (end - FInputAt > MaxHeadBytes || Unparsed() > MaxHeadBytes) {
            FailWith(QStringLiteral("The response's header is longer than %1 bytes.").arg(MaxHeadBytes));
            return false;
        }
        return true;
    }
    const QByteArray head = FInput.mid(FInputAt, end - FInputAt);
    FInputAt = end;
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // "HTTP/1.1 200 OK"
    const QByteArray &statusLine = lines.front();
    const QList<QByteArray> parts = statusLine.split(' ');
    const qint64 status =
        parts.size() >= 2 && parts[1].size() == 3 ? DecimalLength(parts[1]).value_or(-1) : -1;
    if (!statusLine.startsWith("HTTP/1.") || status < 0) {
        FailWith(QStringLiteral("The server's answer is not HTTP/1.x."));
        return false;
    }
    if (status >= 100 && status < 200)
        return true; // an interim answer; the real one follows
    QList<QByteArray> lengths;
    QList<QByteArray> codings;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            lengths << value;
        } else if (name == "transfer-encoding") {
            for (const QByteArray &coding : value.split(',')) {
                if (!coding.trimmed().isEmpty())
                    codings << coding.trimmed().toLower();
            }
        } else if (name == "set-cookie") {
            FCookies->setCookiesFromUrl(QNetworkCookie::parseCookies(value), FRequestUrl);
        }
    }
    FStatus = static_cast<int>(status);
    FReason = QString::fromLatin1(parts.mid(2).join(' '));
    HTTPErrorCode = FStatus;
    if (FStatus >= 300) {
        // A redirect is not followed: it fails like an error status, with the status line.
        DropSocket();
        Fail(QStringLiteral("HTTP/1.1 %1 %2").arg(FStatus).arg(FReason).trimmed());
        emit HTTPError(FStatus);
        Complete(false);
        return false;
    }
    if (FStatus != 200) {
        FailWith(QString());
        return false;
    }
    if (!codings.isEmpty()) {
        if (codings != QList<QByteArray>{"chunked"}) {
            FailWith(QStringLiteral("The server sent the body in the transfer coding \"%1\".")
                         .arg(QString::fromLatin1(codings.join(", "))));
            return false;
        }
        FChunked = true;
    } else if (!lengths.isEmpty()) {
        const std::optional<qint64> length = DecimalLength(lengths.front());
        for (const QByteArray &other : std::as_const(lengths)) {
            if (!length || DecimalLength(other) != length) {
                FailWith(QStringLiteral("The server sent an invalid Content-Length."));
                return false;
            }
        }
        FContentLength = *length;
    }
    if (FContentLength > FMaxSize) {
        // Refused before a byte of it is held.
        FailWith(QStringLiteral("The response is larger than %1 bytes.").arg(FMaxSize));
        return false;
    }
    HTTPFileSize = std::max<qint64>(0, FContentLength);
    // One block of the announced size: growing by steps would hold the old and the new block at
    // once.
    if (FContentLength > 0)
        FData.reserve(FContentLength);
    FPhase = FChunked ? TPhase::ChunkSize : TPhase::Body;
    if (FContentLength == 0) {
        Succeed();
        return false;
    }
    return true;
}

bool TauCustomHTTP::TakeBody(qint64 Bytes)
{
    if (Bytes <= 0)
        return true;
    const qint64 needed = FData.size() + Bytes;
    if (needed > FMaxSize) {
        FailWith(QStringLiteral("The response is larger than %1 bytes.").arg(FMaxSize));
        return false;
    }
    // Grown by doubling through reserve, which can extend the block where it is; a growing append
    // copies it into a new one, and a body near the limit took twice the limit (measured).
    if (needed > FData.capacity())
        FData.reserve(
            std::min<qint64>(FMaxSize, std::max<qint64>({needed, 2 * FData.capacity(), 64 * 1024})));
    FData.append(FInput.constData() + FInputAt, Bytes);
    FInputAt += Bytes;
    HTTPBytesTransferred = FData.size();
    return true;
}

void TauCustomHTTP::SocketError()
{
    QTcpSocket *socket = FSocket;
    if (socket == nullptr)
        return;
    const QAbstractSocket::SocketError error = socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // Qt tells a TLS session closed with close_notify from a TCP connection that just ended
        // only by this text; the end of a body that announced no length depends on it.
        if (FTls && socket->errorString() == QSslSocket::tr("The TLS/SSL connection has been closed"))
            FCleanTlsClose = true;
        EndOfStream();
        return;
    }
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
    Received(); // what came before the end
    if (generation != FGeneration || FSocket == nullptr)
        return;
    const qint64 got = FData.size();
    switch (FPhase) {
    case TPhase::Head:
        FailWith(FStatus < 0 && Unparsed() == 0
                     ? QStringLiteral("The connection closed before an answer came.")
                     : QStringLiteral("The connection closed in the middle of the answer's header."));
        return;
    case TPhase::Body:
        if (FContentLength >= 0) {
            FailWith(
                QStringLiteral("The connection closed after %1 of %2 bytes.").arg(got).arg(FContentLength));
        } else if (FTls && FCleanTlsClose) {
            Succeed(); // no length: the server's close_notify ends the body
        } else if (FTls) {
            FailWith(QStringLiteral("The server sent no length and the connection ended without a TLS "
                                    "close_notify: the file may be cut short (%1 bytes came).")
                         .arg(got));
        } else {
            FailWith(QStringLiteral("The server sent no length, and over plain HTTP a connection that "
                                    "ends cannot be told from one cut short (%1 bytes came).")
                         .arg(got));
        }
        return;
    case TPhase::ChunkSize:
    case TPhase::ChunkData:
    case TPhase::ChunkEnd:
    case TPhase::Trailer:
        FailWith(QStringLiteral("The connection closed before the last chunk (%1 bytes came).").arg(got));
        return;
    }
}

void TauCustomHTTP::TimedOut()
{
    FTimeout->SetEnabled(false);
    if (FSocket == nullptr)
        return;
    FailWith(QStringLiteral("Read timed out."));
}

void TauCustomHTTP::DeadlinePassed()
{
    FDeadline->SetEnabled(false);
    if (FSocket == nullptr)
        return;
    FailWith(QStringLiteral("The download took longer than %1 s.").arg((FTransferDeadlineMs + 999) / 1000));
}

void TauCustomHTTP::Succeed()
{
    DropSocket();
    if (FData.size() > FReported) {
        const std::uint64_t generation = FGeneration;
        ReportProgress();
        if (generation != FGeneration)
            return; // the progress handler stopped or replaced the transfer
    }
    HTTPFileSize = std::max<qint64>(0, FContentLength);
    Complete(true);
}

void TauCustomHTTP::FailWith(const QString &Message)
{
    DropSocket();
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
    FReported = FData.size();
    CalcProgress();
    emit Progress(HTTPContentType, HTTPFileSize + HTTPInitStartRange,
                  HTTPBytesTransferred + HTTPInitStartRange, ProgressElapsedTime, ProgressEstimatedTime,
                  ProgressPercentsDone, ProgressTransferRate);
}

void TauCustomHTTP::Complete(bool HasData)
{
    FBusy = false;
    const std::uint64_t generation = FGeneration;
    if (!HasData) {
        FData.clear();
        emit AnyError();
        emit OutputFileError();
        if (generation == FGeneration)
            FRealBusy = false;
        return;
    }
    const QByteArray data = FData;
    emit Done(HTTPContentType, HTTPBytesTransferred + HTTPInitStartRange, data);
    // A handler that released the data and started the next transfer keeps that one.
    if (generation == FGeneration)
        ReleaseTransferData();
}

void TauCustomHTTP::ReleaseTransferData()
{
    DropSocket();
    ++FGeneration;
    FData.clear();
    FInput.clear();
    FInputAt = 0;
    FBusy = false;
    FRealBusy = false;
}

void TauCustomHTTP::Abort(bool DeleteOutputFile, bool HardTerminate)
{
    Q_UNUSED(DeleteOutputFile);
    Q_UNUSED(HardTerminate);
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
    socket->disconnect(this);
    // Without close_notify: the transfer is over whichever way it went.
    socket->abort();
    socket->deleteLater();
}

void TauCustomHTTP::CalcProgress()
{
    const qint64 total = HTTPFileSize + HTTPInitStartRange;
    const qint64 done = HTTPBytesTransferred + HTTPInitStartRange;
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
    double rate = HTTPBytesTransferred / 1024.0;
    if (elapsed != 0)
        rate /= elapsed;
    ProgressTransferRate = static_cast<float>(rate);
}
