#include "update/HttpResponseReader.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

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

const QString MalformedChunk = QStringLiteral("The server sent a malformed chunk.");

} // namespace

THttpResponseReader::THttpResponseReader(qint64 MaxBodyBytes, qsizetype MaxHeadBytes, qsizetype MaxLineBytes)
    : FMaxBodyBytes(MaxBodyBytes), FMaxHeadBytes(MaxHeadBytes), FMaxLineBytes(MaxLineBytes)
{
}

THttpResponseReader::TState THttpResponseReader::Feed(QByteArrayView Bytes)
{
    if (FState != TState::Reading || Bytes.isEmpty())
        return FState;
    FInput.append(Bytes.data(), Bytes.size());
    Parse();
    if (FState != TState::Reading || FInputAt == FInput.size()) {
        FInput.clear();
    } else {
        // What was parsed goes at once per piece, not once per chunk or line.
        FInput.remove(0, FInputAt);
    }
    FInputAt = 0;
    return FState;
}

THttpResponseReader::TState THttpResponseReader::End(TEnd How)
{
    if (FState != TState::Reading)
        return FState;
    const qint64 got = FBody.size();
    switch (FPhase) {
    case TPhase::Head:
        Fail(FStatus < 0 && Unparsed() == 0
                 ? QStringLiteral("The connection closed before an answer came.")
                 : QStringLiteral("The connection closed in the middle of the answer's header."));
        break;
    case TPhase::Body:
        if (FContentLength >= 0) {
            Fail(QStringLiteral("The connection closed after %1 of %2 bytes.").arg(got).arg(FContentLength));
        } else if (How == TEnd::TlsCloseNotify) {
            Succeed(); // no length: the server's close_notify ends the body
        } else if (How == TEnd::TlsCut) {
            Fail(QStringLiteral("The server sent no length and the connection ended without a TLS "
                                "close_notify: the file may be cut short (%1 bytes came).")
                     .arg(got));
        } else {
            Fail(QStringLiteral("The server sent no length, and over plain HTTP a connection that "
                                "ends cannot be told from one cut short (%1 bytes came).")
                     .arg(got));
        }
        break;
    case TPhase::ChunkSize:
    case TPhase::ChunkData:
    case TPhase::ChunkEnd:
    case TPhase::Trailer:
        Fail(QStringLiteral("The connection closed before the last chunk (%1 bytes came).").arg(got));
        break;
    }
    FInput.clear();
    FInputAt = 0;
    return FState;
}

void THttpResponseReader::Parse()
{
    while (FState == TState::Reading) {
        switch (FPhase) {
        case TPhase::Head:
            if (!ParseHead())
                return;
            continue;
        case TPhase::Body: {
            if (Unparsed() == 0)
                return;
            qint64 take = Unparsed();
            if (FContentLength >= 0)
                take = std::min(take, FContentLength - FBody.size());
            if (!TakeBody(take))
                return;
            // Bytes beyond the announced length are not the file's.
            FInputAt = FInput.size();
            if (FContentLength >= 0 && FBody.size() == FContentLength)
                Succeed();
            return;
        }
        case TPhase::ChunkSize: {
            QByteArray line;
            if (!TakeLimitedLine(line))
                return;
            const std::optional<qint64> size = ChunkSize(line);
            if (!size) {
                Fail(MalformedChunk);
                return;
            }
            FChunkLeft = *size;
            FPhase = FChunkLeft == 0 ? TPhase::Trailer : TPhase::ChunkData;
            continue;
        }
        case TPhase::ChunkData: {
            if (Unparsed() == 0)
                return;
            const qint64 take = std::min<qint64>(Unparsed(), FChunkLeft);
            if (!TakeBody(take))
                return;
            FChunkLeft -= take;
            if (FChunkLeft == 0)
                FPhase = TPhase::ChunkEnd;
            continue;
        }
        case TPhase::ChunkEnd: {
            const std::optional<QByteArray> line = TakeLine(FInput, FInputAt);
            if (!line) {
                if (Unparsed() > 1)
                    Fail(MalformedChunk);
                return;
            }
            if (!line->isEmpty()) {
                Fail(MalformedChunk);
                return;
            }
            FPhase = TPhase::ChunkSize;
            continue;
        }
        case TPhase::Trailer: {
            QByteArray line;
            if (!TakeLimitedLine(line))
                return;
            if (line.isEmpty()) {
                Succeed(); // the last chunk and its trailer have come
                return;
            }
            continue; // trailer fields are not used
        }
        }
    }
}

bool THttpResponseReader::ParseHead()
{
    // A head that trickles in is searched from where the last search stopped (less the two bytes a
    // blank line may have begun with), not from its start for every piece.
    const qsizetype end = HeadEnd(FInput, FInputAt + std::max<qsizetype>(0, FHeadSearched - 2));
    if (end < 0 || end - FInputAt > FMaxHeadBytes) {
        if (end - FInputAt > FMaxHeadBytes || Unparsed() > FMaxHeadBytes)
            Fail(QStringLiteral("The response's header is longer than %1 bytes.").arg(FMaxHeadBytes));
        FHeadSearched = Unparsed();
        return false;
    }
    FHeadSearched = 0;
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
        Fail(QStringLiteral("The server's answer is not HTTP/1.x."));
        return false;
    }
    if (status >= 100 && status < 200)
        return true; // an interim answer; the real one follows
    QList<QByteArray> lengths;
    QList<QByteArray> codings;
    QList<QByteArray> contentCodings;
    QList<QByteArray> contentTypes;
    // "gzip, chunked": the codings of a list, lower case, empty ones left out.
    const auto addCodings = [](QList<QByteArray> &Into, const QByteArray &Value) {
        for (const QByteArray &coding : Value.split(',')) {
            if (!coding.trimmed().isEmpty())
                Into << coding.trimmed().toLower();
        }
    };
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
            addCodings(codings, value);
        } else if (name == "content-encoding") {
            addCodings(contentCodings, value);
        } else if (name == "set-cookie") {
            FSetCookies << value;
        } else if (name == "content-type") {
            contentTypes << value;
        }
    }
    FStatus = static_cast<int>(status);
    FReason = QString::fromLatin1(parts.mid(2).join(' '));
    FContentType = contentTypes.join(", ");
    const QString shownStatus = QStringLiteral("HTTP/1.1 %1 %2").arg(FStatus).arg(FReason).trimmed();
    if (FStatus >= 300) {
        // A redirect is not followed: it fails like an error status, with the status line.
        Fail(shownStatus);
        return false;
    }
    // We ask for the whole file without ranges or codings: a 206 is a part of it, any other success
    // is no file at all, and a coded body is not the file's bytes.
    if (FStatus != 200) {
        Fail(QStringLiteral("The server answered with %1 instead of the whole file.").arg(shownStatus));
        return false;
    }
    if (std::any_of(contentCodings.cbegin(), contentCodings.cend(),
                    [](const QByteArray &Coding) { return Coding != "identity"; })) {
        Fail(QStringLiteral("The server sent the body in the content coding \"%1\", not as the file itself.")
                 .arg(QString::fromLatin1(contentCodings.join(", "))));
        return false;
    }
    if (!codings.isEmpty()) {
        if (codings != QList<QByteArray>{"chunked"}) {
            Fail(QStringLiteral("The server sent the body in the transfer coding \"%1\".")
                     .arg(QString::fromLatin1(codings.join(", "))));
            return false;
        }
        FChunked = true;
    } else if (!lengths.isEmpty()) {
        const std::optional<qint64> length = DecimalLength(lengths.front());
        for (const QByteArray &other : std::as_const(lengths)) {
            if (!length || DecimalLength(other) != length) {
                Fail(QStringLiteral("The server sent an invalid Content-Length."));
                return false;
            }
        }
        FContentLength = *length;
    }
    if (FContentLength > FMaxBodyBytes) {
        // Refused before a byte of it is held.
        Fail(QStringLiteral("The response is larger than %1 bytes.").arg(FMaxBodyBytes));
        return false;
    }
    // One block of the announced size: growing by steps would hold the old and the new block at
    // once.
    if (FContentLength > 0)
        FBody.reserve(FContentLength);
    FPhase = FChunked ? TPhase::ChunkSize : TPhase::Body;
    if (FContentLength == 0) {
        Succeed();
        return false;
    }
    return true;
}

bool THttpResponseReader::TakeLimitedLine(QByteArray &Line)
{
    // The cap holds for the line as such, not for what is waiting when a piece ends: a line over it
    // fails the same way whether its line feed came in the same piece or a later one.
    const qsizetype feed = FInput.indexOf('\n', FInputAt);
    if ((feed < 0 ? FInput.size() : feed) - FInputAt > FMaxLineBytes) {
        Fail(MalformedChunk);
        return false;
    }
    std::optional<QByteArray> line = TakeLine(FInput, FInputAt);
    if (!line)
        return false;
    Line = std::move(*line);
    return true;
}

bool THttpResponseReader::TakeBody(qint64 Bytes)
{
    if (Bytes <= 0)
        return true;
    const qint64 needed = FBody.size() + Bytes;
    if (needed > FMaxBodyBytes) {
        Fail(QStringLiteral("The response is larger than %1 bytes.").arg(FMaxBodyBytes));
        return false;
    }
    // Grown by doubling through reserve, which can extend the block where it is; a growing append
    // copies it into a new one, and a body near the limit took twice the limit (measured).
    if (needed > FBody.capacity())
        FBody.reserve(std::min<qint64>(FMaxBodyBytes,
                                       std::max<qint64>({needed, 2 * FBody.capacity(), 64 * 1024})));
    FBody.append(FInput.constData() + FInputAt, Bytes);
    FInputAt += Bytes;
    return true;
}

void THttpResponseReader::Succeed()
{
    FState = TState::Done;
}

void THttpResponseReader::Fail(const QString &Message)
{
    FState = TState::Failed;
    FError = Message;
    FBody = QByteArray();
}
