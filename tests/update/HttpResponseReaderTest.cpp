// The download client's response reader, fed bytes as a server would send them: answers no loopback
// server writes (interim answers, several coding fields), each fed whole and a byte at a time, which
// must come out the same.
#include "update/HttpResponseReader.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using TState = THttpResponseReader::TState;

struct TOutcome
{
    TState State;
    QString Error;
    QByteArray Body;
    int Status;
};

// Feeds Response in pieces of Piece bytes (all at once when 0), then ends the connection as How
// says, unless the response has ended before.
TOutcome Read(const QByteArray &Response, qsizetype Piece, THttpResponseReader::TEnd How,
              qint64 MaxBody = 1 << 20)
{
    THttpResponseReader reader(MaxBody);
    const qsizetype step = Piece > 0 ? Piece : std::max<qsizetype>(1, Response.size());
    for (qsizetype at = 0; at < Response.size(); at += step)
        reader.Feed(QByteArrayView(Response).sliced(at, std::min(step, Response.size() - at)));
    reader.End(How);
    return {reader.State(), reader.Error(), reader.Body(), reader.Status()};
}

QString StateName(TState State)
{
    switch (State) {
    case TState::Reading:
        return QStringLiteral("Reading");
    case TState::Done:
        return QStringLiteral("Done");
    case TState::Failed:
        return QStringLiteral("Failed");
    }
    return {};
}

struct TCase
{
    const char *Name;
    QByteArray Response;
    QString Fails; // empty: done with Body
    QByteArray Body;
    int Status;
};

void ExpectOutcomes(const std::vector<TCase> &Cases)
{
    for (const TCase &c : Cases) {
        for (const qsizetype piece : {qsizetype{0}, qsizetype{1}, qsizetype{7}, qsizetype{1000}}) {
            SCOPED_TRACE(std::string(c.Name) + ", pieces of " + std::to_string(piece));
            const TOutcome got = Read(c.Response, piece, THttpResponseReader::TEnd::Closed);
            EXPECT_EQ(StateName(got.State).toStdString(), c.Fails.isEmpty() ? "Done" : "Failed");
            EXPECT_EQ(got.Error.toStdString(), c.Fails.toStdString());
            EXPECT_EQ(got.Body, c.Fails.isEmpty() ? c.Body : QByteArray());
            EXPECT_EQ(got.Status, c.Status);
        }
    }
}

// The answer proper, after any interim ones, must be a 200 with the file's own bytes: a part of the
// file, another success or a coded body is refused with what came named.
TEST(HttpResponseReaderTest, AnswerProperIsTheWholeFileAsItIsOrFailsNamingWhatCame)
{
    const QString partial =
        QStringLiteral("The server answered with HTTP/1.1 206 Partial Content instead of the whole file.");
    const auto coding = [](const char *Codings) {
        return QStringLiteral("The server sent the body in the content coding \"%1\", not as the file itself.")
            .arg(QLatin1String(Codings));
    };
    ExpectOutcomes({
        {"continue, then a part of the file",
         "HTTP/1.1 100 Continue\r\n\r\n"
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2/10\r\nContent-Length: 3\r\n\r\nabc",
         partial, {}, 206},
        {"two interim answers, then the file",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc",
         {}, "abc", 200},
        {"a success without a body, over HTTP/1.0 and bare line feeds",
         "HTTP/1.0 204 No Content\n\n",
         QStringLiteral("The server answered with HTTP/1.1 204 No Content instead of the whole file."), {},
         204},
        {"continue, then a coded body", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Encoding: X-Gzip\r\n"
                                         "Content-Length: 3\r\n\r\nabc",
         coding("x-gzip"), {}, 200},
        {"a coding in the second of two fields",
         "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\ncontent-encoding:  deflate \r\n"
         "Content-Length: 3\r\n\r\nabc",
         coding("identity, deflate"), {}, 200},
        {"a coded body in chunks",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: br\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         coding("br"), {}, 200},
        {"identity, and an empty coding field",
         "HTTP/1.1 200 OK\r\nContent-Encoding: IDENTITY\r\nContent-Encoding:\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3\r\nabc\r\n0\r\n\r\n",
         {}, "abc", 200},
    });
}

// A chunk-size or trailer line longer than the line cap is refused whether its line feed comes in
// the same piece or later; one at the cap is taken either way.
TEST(HttpResponseReaderTest, LineOverItsCapFailsHoweverTheBytesArrive)
{
    const qsizetype cap = THttpResponseReader::DefaultMaxLineBytes;
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // "5;eee...\r": Length bytes before the line feed.
    const auto sizeLine = [](qsizetype Length) { return "5;" + QByteArray(Length - 3, 'e') + "\r\n"; };
    const auto trailer = [](qsizetype Length) { return "X-Sum: " + QByteArray(Length - 8, '1') + "\r\n"; };
    const QString malformed = QStringLiteral("The server sent a malformed chunk.");
    ExpectOutcomes({
        {"size line at the cap", head + sizeLine(cap) + "hello\r\n0\r\n\r\n", {}, "hello", 200},
        {"size line over the cap", head + sizeLine(cap + 1) + "hello\r\n0\r\n\r\n", malformed, {}, 200},
        {"trailer line at the cap", head + "5\r\nhello\r\n0\r\n" + trailer(cap) + "\r\n", {}, "hello", 200},
        {"trailer line over the cap", head + "5\r\nhello\r\n0\r\n" + trailer(cap + 1) + "\r\n", malformed, {},
         200},
    });
}

} // namespace
