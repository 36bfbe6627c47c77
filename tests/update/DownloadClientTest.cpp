// The download client against a real HTTP server on the loopback interface, and a TLS server whose
// certificate only the test's own authority vouches for. Time is virtual: the read timeout runs on
// the tests' clock, while the bytes travel through real sockets.
#include "update/auCustomHTTP.h"

#include "support/LoopbackHttpServer.h"
#include "support/TempAppFolder.h"
#include "support/TestCertificates.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Only guards against a hang: every wait ends as soon as what it waits for has happened.
constexpr int kGuardMs = 20000;

struct TProgressEvent
{
    qint64 DataSize;
    qint64 BytesRead;
    qint64 Elapsed;
    qint64 Estimated;
    int Percent;
    float Rate;
};

// Fixture giving each test a fresh temporary app folder, a virtual clock, a loopback server and a
// new client. Members are constructed in declaration order, so Clock exists before Timers is built
// from it. Events records the order of the client's outcome signals as strings, while Progress and
// the Done fields keep their payloads.
class DownloadClientTest : public ::testing::Test
{
protected:
    // A fatal assertion here makes gtest skip the test body. Record is connected before the
    // Progress and Done lambdas, and Qt calls slots in connection order, so "Done" is pushed
    // first. The Done slots run synchronously in one emission, so once a wait sees Events
    // non-empty, DoneData is already set. Using Client.get() as the context object drops these
    // connections when the client is destroyed.
    void SetUp() override
    {
        ASSERT_TRUE(OpenTempAppFolder(FDir, FSettings));
        Client = std::make_unique<TauCustomHTTP>();
        Record(*Client, Events);
        // Percent arrives as std::uint8_t and is widened into the int field, so EXPECT_EQ against
        // plain integers compares numbers rather than characters.
        QObject::connect(Client.get(), &TauCustomHTTP::Progress, Client.get(),
                         [this](const QString &, qint64 DataSize, qint64 BytesRead, qint64 Elapsed,
                                qint64 Estimated, std::uint8_t Percent, float Rate) {
                             Progress.push_back({DataSize, BytesRead, Elapsed, Estimated, Percent, Rate});
                         });
        // DoneType is optional, so a test can tell Done emitted with an empty content type
        // (engaged, empty) from Done never emitted (nullopt).
        QObject::connect(Client.get(), &TauCustomHTTP::Done, Client.get(),
                         [this](const QString &ContentType, qint64 FileSize, const QByteArray &Data) {
                             DoneType = ContentType;
                             DoneSize = FileSize;
                             DoneData = Data;
                         });
    }

    // The client is destroyed first, while the log files are still open and Config is still set,
    // and only then are the logs closed and Config cleared.
    void TearDown() override
    {
        Client.reset();
        CloseLogFiles();
        Config = nullptr;
    }

    // Turns each of the five outcome signals into a string in Into, in emission order, so a whole
    // sequence such as {"HTTPError 404", "AnyError", "OutputFileError"} is checked with one
    // EXPECT_EQ. Into is captured by reference, so it must outlive Http; the fixture's Events
    // does, because Client is reset in TearDown.
    static void Record(TauCustomHTTP &Http, Strings &Into)
    {
        QObject::connect(&Http, &TauCustomHTTP::Done, &Http, [&Into] { Into.push_back("Done"); });
        QObject::connect(&Http, &TauCustomHTTP::HTTPError, &Http,
                         [&Into](int Code) { Into.push_back("HTTPError " + std::to_string(Code)); });
        QObject::connect(&Http, &TauCustomHTTP::AnyError, &Http, [&Into] { Into.push_back("AnyError"); });
        QObject::connect(&Http, &TauCustomHTTP::OutputFileError, &Http,
                         [&Into] { Into.push_back("OutputFileError"); });
        QObject::connect(&Http, &TauCustomHTTP::Aborted, &Http, [&Into] { Into.push_back("Aborted"); });
    }

    // Reads Url and waits until the transfer has ended one way or another.
    void Fetch(const QString &Url)
    {
        Client->SetURL(Url);
        // ASSERT_TRUE inside a helper returns only from Fetch, not from the calling test, so a
        // failure here is reported and the test carries on.
        ASSERT_TRUE(Client->Read());
        // qWaitFor spins the event loop, which is what lets the socket traffic happen. The wait
        // ends at the first recorded event.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Events.empty(); }, kGuardMs));
    }

    // Looks only at the latest progress event, for example WaitForBytes(1000) succeeds once
    // BytesRead reaches 1000 or more. It returns false after the guard time, and every caller
    // wraps it in ASSERT_TRUE.
    bool WaitForBytes(qint64 Bytes)
    {
        return QTest::qWaitFor([&] { return !Progress.empty() && Progress.back().BytesRead >= Bytes; },
                               kGuardMs);
    }

    QStringList ErrorLines()
    {
        // Flushes first, so lines still buffered reach the file before it is read.
        FlushLogs();
        QFile file(FDir.path() + QStringLiteral("/logs/application.log"));
        // A log file that cannot be opened counts as no error lines, the same as a clean run.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The log is never truncated within a test, so the filtered count is cumulative, and each
        // failed transfer must add exactly one line; the tests' lines counters depend on that.
        return QString::fromUtf8(file.readAll())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .filter(QStringLiteral("Download error with"));
    }

    // QTemporaryDir removes its directory when the fixture is destroyed, so no log or settings
    // file carries over between tests.
    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FSettings;
    VirtualClockHost Clock;
    // The timer source runs on Clock, so client timers fire only when a test calls Clock.Advance,
    // never from real time passing.
    VirtualTimerSource Timers{Clock};
    LoopbackHttpServer Server;
    std::unique_ptr<TauCustomHTTP> Client;
    Strings Events;
    std::vector<TProgressEvent> Progress;
    std::optional<QString> DoneType;
    // -1 means no Done was seen. Tests reset it before each case so a stray Done would show up.
    qint64 DoneSize = -1;
    QByteArray DoneData;
};

// Byte i is 'a' + i % 26, so Pattern(28) ends in "zab". A dropped, repeated or shifted run of
// bytes changes the comparison unless the shift is a multiple of 26.
QByteArray Pattern(int Size)
{
    QByteArray bytes(Size, '\0');
    for (int i = 0; i < Size; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

TEST_F(DownloadClientTest, BodyArrivesWholeAndTheClientIsFreeAgainWhenDoneReturns)
{
    ASSERT_TRUE(Server.Listen());
    Server.SetBody("/file.bin", Pattern(1000));
    Client->SetURL(Server.Url(QStringLiteral("/file.bin")));
    ASSERT_TRUE(Client->Read());
    // Busy is already true when Read returns, before the event loop has run at all.
    EXPECT_TRUE(Client->Busy());
    // A second read while the first runs is refused and leaves the first alone.
    Client->SetURL(Server.Url(QStringLiteral("/other.bin")));
    // The refused Read also leaves the URL change without effect: the single recorded request
    // below is for /file.bin, not /other.bin.
    EXPECT_FALSE(Client->Read());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Events.empty(); }, kGuardMs));

    EXPECT_EQ(Events, (Strings{"Done"}));
    // Done was emitted, with an empty content type.
    EXPECT_EQ(DoneType, QString());
    EXPECT_EQ(DoneSize, 1000);
    EXPECT_EQ(DoneData, Pattern(1000));
    // HTTPErrorCode also holds the status of a successful transfer, here 200.
    EXPECT_EQ(Client->HTTPErrorCode, 200);
    EXPECT_FALSE(Client->Busy());
    EXPECT_FALSE(Client->RealBusy());
    // Exactly one request shows that the refused second Read sent nothing.
    ASSERT_EQ(Server.Requests().size(), 1);
    const LoopbackHttpServer::TRequest &request = Server.Requests().front();
    EXPECT_EQ(request.Method, "GET");
    EXPECT_EQ(request.Path, "/file.bin");
    EXPECT_EQ(request.Version, "HTTP/1.1");
    // Header names are looked up in lower case. The client asks for the body without any content
    // coding.
    EXPECT_EQ(request.Headers.value("accept-encoding"), "identity");
    EXPECT_TRUE(ErrorLines().isEmpty());

    Events.clear();
    // A second fetch on the same client shows it is reusable after Done.
    Fetch(Server.Url(QStringLiteral("/file.bin")));
    EXPECT_EQ(Events, (Strings{"Done"}));
}

// Every way a transfer fails ends without data: the error line in the application log, the two
// error events in order, and never Done.
TEST_F(DownloadClientTest, FailuresEndWithoutDataAndSayWhyInTheLog)
{
    ASSERT_TRUE(Server.Listen());
    Server.SetBody("/target", "the redirect's target");
    LoopbackHttpServer::TRoute moved;
    moved.Status = 302;
    moved.Reason = "Found";
    moved.Headers = {{"Location", Server.Url(QStringLiteral("/target")).toUtf8()}};
    Server.SetRoute("/moved", moved);
    LoopbackHttpServer::TRoute empty;
    empty.Status = 204;
    empty.Reason = "No Content";
    Server.SetRoute("/empty", empty);
    LoopbackHttpServer::TRoute broken;
    broken.Status = 500;
    broken.Reason = "Internal Server Error";
    broken.Body = "oops";
    Server.SetRoute("/broken", broken);
    // Port 0 lets the system pick a free port. Closing the server right away leaves a port with
    // nobody listening, so connecting to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    struct TCase
    {
        QString Url;
        QString Line;
        Strings Events;
    };
    // Statuses carrying an error code emit HTTPError before AnyError. The 204 answer, the refused
    // connection and the unsupported ftp scheme emit no HTTPError. The ftp case fails before any
    // network traffic.
    const std::vector<TCase> cases{
        {Server.Url(QStringLiteral("/missing")),
         QStringLiteral("HTTP/1.1 404 Not Found"),
         {"HTTPError 404", "AnyError", "OutputFileError"}},
        {Server.Url(QStringLiteral("/moved")),
         QStringLiteral("HTTP/1.1 302 Found"),
         {"HTTPError 302", "AnyError", "OutputFileError"}},
        {Server.Url(QStringLiteral("/broken")),
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         {"HTTPError 500", "AnyError", "OutputFileError"}},
        {Server.Url(QStringLiteral("/empty")),
         QStringLiteral("The server answered with HTTP/1.1 204 No Content instead of the whole file."),
         {"AnyError", "OutputFileError"}},
        {QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort),
         QStringLiteral("Connection refused"),
         {"AnyError", "OutputFileError"}},
        {QStringLiteral("ftp://127.0.0.1/x"),
         QStringLiteral("Unsupported address: ftp://127.0.0.1/x"),
         {"AnyError", "OutputFileError"}},
    };
    // Counts the error lines expected so far, because ErrorLines reads the whole log and earlier
    // cases' lines stay in it.
    int lines = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Url.toStdString());
        Events.clear();
        DoneSize = -1;
        Fetch(c.Url);
        EXPECT_EQ(Events, c.Events);
        EXPECT_EQ(DoneSize, -1);
        EXPECT_FALSE(Client->RealBusy());
        const QStringList logged = ErrorLines();
        // Each case must add exactly one error line, no more and no fewer.
        ASSERT_EQ(logged.size(), ++lines);
        EXPECT_TRUE(logged.back().contains(QStringLiteral("[upgrader] Download error with: ") + c.Line))
            << logged.back().toStdString();
        // The error is logged under the upgrader tag only, never under main.
        EXPECT_FALSE(logged.back().contains(QStringLiteral("[main]")));
    }
    // The redirect was not followed.
    for (const auto &request : Server.Requests())
        EXPECT_NE(request.Path, "/target");
}

// We ask for the whole file, without ranges or content codings: a success status other than 200
// (after interim answers) or a body in any content coding but identity is not that file. The
// transfer fails with what the server sent named, and nothing is handed on.
TEST_F(DownloadClientTest, AnswerThatIsNotTheWholeFileAsItIsFailsAndSaysWhatCame)
{
    ASSERT_TRUE(Server.Listen());
    const QByteArray body = Pattern(1000);
    // Builds a route with only a status and reason, so no headers and no body.
    const auto status = [](int Code, const QByteArray &Reason) {
        LoopbackHttpServer::TRoute route;
        route.Status = Code;
        route.Reason = Reason;
        return route;
    };
    // Builds a 200 route carrying the full body with one Content-Encoding header, optionally sent
    // in chunks.
    const auto coded = [&](const QByteArray &Coding, bool Chunked = false) {
        LoopbackHttpServer::TRoute route;
        route.Headers = {{"Content-Encoding", Coding}};
        route.Body = body;
        route.Chunked = Chunked;
        return route;
    };
    LoopbackHttpServer::TRoute partial = status(206, "Partial Content");
    // The Content-Range says bytes 0-999 of 5000, so the 1000 bytes sent are a part of the file.
    partial.Headers = {{"Content-Range", "bytes 0-999/5000"}};
    const auto answered = [](const QString &Line) {
        return QStringLiteral("The server answered with %1 instead of the whole file.").arg(Line);
    };
    const auto coding = [](const QString &Codings) {
        return QStringLiteral("The server sent the body in the content coding \"%1\", not as the file itself.")
            .arg(Codings);
    };
    struct TCase
    {
        const char *Name;
        LoopbackHttpServer::TRoute Route;
        QString Fails; // empty: the body arrives as it was sent
    };
    // The expected error names the codings lowercased but otherwise as sent: "GZIP" becomes gzip,
    // and "gzip, identity" is refused as a whole. Identity alone is accepted in any letter case
    // and any number of times.
    std::vector<TCase> cases{
        {"201", status(201, "Created"), answered(QStringLiteral("HTTP/1.1 201 Created"))},
        {"203", status(203, "Non-Authoritative Information"),
         answered(QStringLiteral("HTTP/1.1 203 Non-Authoritative Information"))},
        {"204", status(204, "No Content"), answered(QStringLiteral("HTTP/1.1 204 No Content"))},
        {"206", partial, answered(QStringLiteral("HTTP/1.1 206 Partial Content"))},
        {"299 without a reason", status(299, ""), answered(QStringLiteral("HTTP/1.1 299"))},
        {"gzip", coded("gzip"), coding(QStringLiteral("gzip"))},
        {"br over chunks", coded("br", true), coding(QStringLiteral("br"))},
        {"GZIP in capitals", coded("GZIP"), coding(QStringLiteral("gzip"))},
        {"gzip, identity", coded("gzip, identity"), coding(QStringLiteral("gzip, identity"))},
        {"identity", coded("identity"), {}},
        {"Identity in capitals, twice", coded("Identity, IDENTITY"), {}},
    };
    // Bodies for the statuses that may carry one: only a 200 makes them the file.
    for (TCase &c : cases) {
        // Only routes from status() lack a body. Every status except 204 gets the 1000 bytes, so
        // the client is refused while a body is actually on the wire.
        if (c.Route.Status != 204 && c.Route.Body.isEmpty())
            c.Route.Body = body;
    }
    int lines = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Server.SetRoute("/file.bin", c.Route);
        Events.clear();
        Progress.clear();
        DoneData.clear();
        DoneSize = -1;
        Fetch(Server.Url(QStringLiteral("/file.bin")));
        EXPECT_FALSE(Client->RealBusy());
        if (c.Fails.isEmpty()) {
            EXPECT_EQ(Events, (Strings{"Done"}));
            EXPECT_EQ(DoneData, body);
            continue;
        }
        // Unlike the 404 case, these answers emit no HTTPError, yet HTTPErrorCode still records
        // the status received.
        EXPECT_EQ(Events, (Strings{"AnyError", "OutputFileError"}));
        EXPECT_EQ(DoneSize, -1);
        // Progress staying empty means the refused body's bytes were never reported as download
        // progress.
        EXPECT_TRUE(Progress.empty()) << "no byte of such a body is counted as the file's";
        EXPECT_EQ(Client->HTTPErrorCode, c.Route.Status);
        EXPECT_EQ(Client->LastError(), c.Fails);
        const QStringList logged = ErrorLines();
        ASSERT_EQ(logged.size(), ++lines);
        EXPECT_TRUE(logged.back().contains(QStringLiteral("[upgrader] Download error with: ") + c.Fails))
            << logged.back().toStdString();
    }
    // Nothing we send invites either: no range, and no coding but identity.
    ASSERT_EQ(Server.Requests().size(), static_cast<qsizetype>(cases.size()));
    for (const LoopbackHttpServer::TRequest &request : Server.Requests()) {
        EXPECT_EQ(request.Headers.value("accept-encoding"), "identity");
        EXPECT_FALSE(request.Headers.contains("range"));
    }
}

TEST_F(DownloadClientTest, ProgressFollowsTheBytesAndTheClock)
{
    ASSERT_TRUE(Server.Listen());
    LoopbackHttpServer::TRoute route;
    route.Body = Pattern(2000);
    // SendFirst 0 makes the server hold the whole response until Release.
    route.SendFirst = 0;
    Server.SetRoute("/two.bin", route);
    Client->SetURL(Server.Url(QStringLiteral("/two.bin")));
    ASSERT_TRUE(Client->Read());
    // Waiting until the server holds the response places the first clock advance after the request
    // has started.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Server.HeldResponses() == 1; }, kGuardMs));

    // Elapsed is reported in whole seconds, so 4000 ms of virtual time shows as 4.
    Clock.Advance(4000);
    Server.Release(1000);
    ASSERT_TRUE(WaitForBytes(1000));
    // 1000 of 2000 bytes after 4 s: half done, 4 s to go, 1000 / 1024 / 4 KB/s.
    const TProgressEvent half = Progress.back();
    EXPECT_EQ(half.DataSize, 2000);
    EXPECT_EQ(half.BytesRead, 1000);
    EXPECT_EQ(half.Percent, 50);
    EXPECT_EQ(half.Elapsed, 4);
    EXPECT_EQ(half.Estimated, 4);
    // 1000 bytes / 1024 / 4 s = 0.244140625 KB/s. The remaining 1000 bytes at 250 B/s give the 4 s
    // estimate above.
    EXPECT_FLOAT_EQ(half.Rate, 0.244140625f);

    Clock.Advance(2000);
    Server.Release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Events.empty(); }, kGuardMs));
    const TProgressEvent whole = Progress.back();
    EXPECT_EQ(whole.BytesRead, 2000);
    EXPECT_EQ(whole.Percent, 100);
    EXPECT_EQ(whole.Elapsed, 6);
    EXPECT_EQ(whole.Estimated, 0);
    // After 6 s in total, 2000 / 1024 / 6 KB/s, with nothing left to estimate.
    EXPECT_FLOAT_EQ(whole.Rate, 2000.0f / 1024 / 6);
    // Percent never goes backwards across all progress events.
    for (std::size_t i = 1; i < Progress.size(); ++i)
        EXPECT_GE(Progress[i].Percent, Progress[i - 1].Percent);
    EXPECT_EQ(Events, (Strings{"Done"}));
    EXPECT_EQ(DoneSize, 2000);
}

TEST_F(DownloadClientTest, ChunkedBodyWithoutLengthKeepsPercentAndEstimateAtZero)
{
    ASSERT_TRUE(Server.Listen());
    LoopbackHttpServer::TRoute route;
    route.Body = Pattern(3000);
    // A chunked body announces no length, so DataSize stays 0.
    route.Chunked = true;
    // The first 1200 bytes go out at once; the rest wait for Release.
    route.SendFirst = 1200;
    Server.SetRoute("/chunked", route);
    Client->SetURL(Server.Url(QStringLiteral("/chunked")));
    ASSERT_TRUE(Client->Read());
    ASSERT_TRUE(WaitForBytes(1200));
    Clock.Advance(3000);
    Server.Release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Events.empty(); }, kGuardMs));

    EXPECT_EQ(Events, (Strings{"Done"}));
    EXPECT_EQ(DoneData, Pattern(3000));
    // The size handed on is the count of bytes received, 3000, even though no length was
    // announced.
    EXPECT_EQ(DoneSize, 3000);
    ASSERT_FALSE(Progress.empty());
    for (const TProgressEvent &event : Progress) {
        EXPECT_EQ(event.DataSize, 0);
        EXPECT_EQ(event.Percent, 0);
        EXPECT_EQ(event.Estimated, 0);
    }
    // 3000 ms of virtual time show as 3 s in the last event.
    EXPECT_EQ(Progress.back().Elapsed, 3);
}

// The timeout counts from the last byte received, not from the start.
TEST_F(DownloadClientTest, StalledTransferFailsAfterTwelveSecondsWithoutData)
{
    ASSERT_TRUE(Server.Listen());
    LoopbackHttpServer::TRoute route;
    route.Body = Pattern(2000);
    route.SendFirst = 500;
    Server.SetRoute("/stall", route);
    Client->SetURL(Server.Url(QStringLiteral("/stall")));
    ASSERT_TRUE(Client->Read());
    ASSERT_TRUE(WaitForBytes(500));

    // 8 s pass before the next 500 bytes, which is below the timeout, and their arrival restarts
    // the count.
    Clock.Advance(8000);
    Server.Release(500);
    ASSERT_TRUE(WaitForBytes(1000));
    // 20 s have now passed since the start in total, yet nothing has failed, because only 11999 ms
    // have passed since the last byte.
    Clock.Advance(11999);
    EXPECT_TRUE(Events.empty());
    EXPECT_TRUE(Client->Busy());
    // The events are checked straight after Advance with no wait, so the timeout handler runs
    // inside Advance on the virtual clock.
    Clock.Advance(1);
    EXPECT_EQ(Events, (Strings{"AnyError", "OutputFileError"}));
    EXPECT_FALSE(Client->RealBusy());
    ASSERT_EQ(ErrorLines().size(), 1);
    EXPECT_TRUE(
        ErrorLines().front().contains(QStringLiteral("[upgrader] Download error with: Read timed out.")));
}

TEST_F(DownloadClientTest, AbortInTheMiddleEndsWithAbortedOnly)
{
    ASSERT_TRUE(Server.Listen());
    LoopbackHttpServer::TRoute route;
    route.Body = Pattern(4000);
    route.SendFirst = 1000;
    Server.SetRoute("/long", route);
    Server.SetBody("/short", "short");
    Client->SetURL(Server.Url(QStringLiteral("/long")));
    ASSERT_TRUE(Client->Read());
    ASSERT_TRUE(WaitForBytes(1000));

    // Aborted is checked right after the call, with no wait, so it is emitted synchronously and is
    // the only event.
    Client->Abort(false, true);
    EXPECT_EQ(Events, (Strings{"Aborted"}));
    EXPECT_FALSE(Client->Busy());
    EXPECT_FALSE(Client->RealBusy());
    // The rest of the body finds nobody listening; the timeout is off too.
    Server.Release();
    // 20 s is past the 12 s read timeout. The short real wait lets the released bytes reach the
    // socket; neither produces a further event or a logged error.
    Clock.Advance(20000);
    QTest::qWait(50);
    EXPECT_EQ(Events, (Strings{"Aborted"}));
    EXPECT_TRUE(ErrorLines().isEmpty());

    Events.clear();
    // A fresh transfer after an abort succeeds on the same client.
    Fetch(Server.Url(QStringLiteral("/short")));
    EXPECT_EQ(Events, (Strings{"Done"}));
    EXPECT_EQ(DoneData, "short");
}

// Both owners fetch their next file from inside Done: the end of the first transfer leaves the
// second one's data and flags alone.
TEST_F(DownloadClientTest, ReadFromInsideDoneStartsTheNextTransfer)
{
    ASSERT_TRUE(Server.Listen());
    Server.SetBody("/first", "first");
    LoopbackHttpServer::TRoute held;
    held.Body = "second";
    held.SendFirst = 0;
    Server.SetRoute("/second", held);
    std::vector<QByteArray> bodies;
    // Connected after SetUp's slots, so it runs after Record has pushed "Done" and after DoneData
    // is set. The transfer data is released before the next Read, and that Read succeeds from
    // inside the slot.
    QObject::connect(Client.get(), &TauCustomHTTP::Done, Client.get(),
                     [&](const QString &, qint64, const QByteArray &Data) {
                         bodies.push_back(Data);
                         if (bodies.size() == 1) {
                             Client->ReleaseTransferData();
                             Client->SetURL(Server.Url(QStringLiteral("/second")));
                             EXPECT_TRUE(Client->Read());
                         }
                     });
    Client->SetURL(Server.Url(QStringLiteral("/first")));
    ASSERT_TRUE(Client->Read());
    // The second request being held at the server shows that the Read from inside Done actually
    // started a transfer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Server.HeldResponses() == 1; }, kGuardMs));
    // The first transfer has ended; the second is under way and keeps its flags.
    EXPECT_EQ(bodies, (std::vector<QByteArray>{"first"}));
    EXPECT_TRUE(Client->Busy());
    EXPECT_TRUE(Client->RealBusy());
    // The second transfer's busy state survived the end of the first, so a third Read is refused.
    EXPECT_FALSE(Client->Read());

    Server.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bodies.size() == 2; }, kGuardMs));
    EXPECT_EQ(bodies.back(), "second");
    EXPECT_EQ(Events, (Strings{"Done", "Done"}));
    EXPECT_FALSE(Client->RealBusy());
}

// An announced length over the limit is refused before a byte of the body is held; a body without
// one fails as soon as what came passes the limit.
TEST_F(DownloadClientTest, BodyLargerThanTheLimitFails)
{
    ASSERT_TRUE(Server.Listen());
    // Limit of 4096 bytes, checked against a 50000-byte body in both framings.
    Client->SetMaxSize(4096);
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "length announced" : "chunked");
        LoopbackHttpServer::TRoute route;
        route.Body = Pattern(50000);
        route.Chunked = !announced;
        // With a length announced, the whole body is sent at once and is refused from the header
        // alone. Chunked, 3000 bytes come first (under the limit), then 2000 more bring the total
        // to 5000, past it.
        route.SendFirst = announced ? 50000 : 3000;
        Server.SetRoute("/big", route);
        Events.clear();
        Progress.clear();
        Client->SetURL(Server.Url(QStringLiteral("/big")));
        ASSERT_TRUE(Client->Read());
        if (!announced) {
            ASSERT_TRUE(WaitForBytes(3000));
            Server.Release(2000);
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Events.empty(); }, kGuardMs));
        EXPECT_EQ(Events, (Strings{"AnyError", "OutputFileError"}));
        EXPECT_EQ(Client->LastError(), QStringLiteral("The response is larger than 4096 bytes."));
        if (announced) {
            // No progress event at all: the announced length failed the transfer before any body
            // byte was counted.
            EXPECT_TRUE(Progress.empty());
        }
        for (const TProgressEvent &event : Progress)
            EXPECT_LE(event.BytesRead, 4096);
        // Frees anything the server still holds before the next iteration replaces the route.
        Server.Release();
    }
}

// However steadily bytes trickle in, the transfer ends at its deadline; the read timeout alone
// would wait for ever.
TEST_F(DownloadClientTest, DeadlineEndsATransferThatTrickles)
{
    ASSERT_TRUE(Server.Listen());
    LoopbackHttpServer::TRoute route;
    route.Body = Pattern(100);
    // Nothing is sent up front; the loop releases one byte at a time.
    route.SendFirst = 0;
    Server.SetRoute("/trickle", route);
    Client->SetDeadlineMs(30000);
    Client->SetURL(Server.Url(QStringLiteral("/trickle")));
    ASSERT_TRUE(Client->Read());
    ASSERT_TRUE(QTest::qWaitFor([this] { return Server.HeldResponses() == 1; }, kGuardMs));
    // One byte every 5 s keeps the 12 s read timeout from ever firing: at 5, 10, 15, 20 and 25 s,
    // WaitForBytes sees 1 to 5 bytes.
    for (int second = 5; second < 30; second += 5) {
        Clock.Advance(5000);
        Server.Release(1);
        ASSERT_TRUE(WaitForBytes(second / 5));
        EXPECT_TRUE(Events.empty()) << second;
    }
    // This brings the clock to 30 s since the Read, reaching the deadline.
    Clock.Advance(5000);
    EXPECT_EQ(Events, (Strings{"AnyError", "OutputFileError"}));
    EXPECT_EQ(Client->LastError(), QStringLiteral("The download took longer than 30 s."));

    // The next transfer has the whole deadline again.
    Server.SetBody("/short", "short");
    Events.clear();
    Fetch(Server.Url(QStringLiteral("/short")));
    EXPECT_EQ(Events, (Strings{"Done"}));
}

// A body is whole only where the server said it ends: its length reached, its last chunk come, or
// (with neither) the TLS session closed with close_notify. Any other end of the connection is a cut
// and fails the transfer with the reason; a half file is never handed on as the whole one.
TEST_F(DownloadClientTest, BodyCutShortFailsWithItsReason)
{
    const TTestCertificates &tls = TestCertificates();
    ASSERT_TRUE(tls.Ok) << tls.Error.toStdString();
    // The fixture's server speaks TLS; plain serves the case over plain HTTP.
    ASSERT_TRUE(Server.ListenTls(tls.Server, tls.ServerKey));
    LoopbackHttpServer plain;
    ASSERT_TRUE(plain.Listen());
    // Trusting the test authority lets the TLS cases get past the handshake.
    Client->AddCaCertificates({tls.Authority});

    const QString noLengthOverTls = QStringLiteral(
        "The server sent no length and the connection ended without a TLS close_notify: the file may "
        "be cut short (%1 bytes came).");
    struct TCase
    {
        const char *Name;
        bool Tls;
        bool UntilClose;
        bool Chunked;
        qint64 CloseAfter;
        bool CloseNotify;
        QString Fails; // empty: the whole body arrives
    };
    // CloseAfter -1 sends the whole body and anything else cuts it after that many bytes.
    // UntilClose sends no length, so only the connection's end marks the body's end. A
    // close_notify after an announced length or chunks that stopped short does not make the body
    // whole.
    const std::vector<TCase> cases{
        {"length reached", true, false, false, -1, true, {}},
        {"length announced, half sent, close_notify", true, false, false, 1000, true,
         QStringLiteral("The connection closed after 1000 of 2000 bytes.")},
        {"length announced, half sent, connection dropped", true, false, false, 1000, false,
         QStringLiteral("The connection closed after 1000 of 2000 bytes.")},
        {"last chunk came", true, false, true, -1, true, {}},
        {"chunks cut before the last one, close_notify", true, false, true, 1000, true,
         QStringLiteral("The connection closed before the last chunk (1000 bytes came).")},
        {"chunks cut before the last one, connection dropped", true, false, true, 1000, false,
         QStringLiteral("The connection closed before the last chunk (1000 bytes came).")},
        {"no length, close_notify after the body", true, true, false, -1, true, {}},
        {"no length, half sent, connection dropped", true, true, false, 1000, false,
         noLengthOverTls.arg(1000)},
        {"no length, all sent, connection dropped", true, true, false, -1, false, noLengthOverTls.arg(2000)},
        {"no length over plain HTTP", false, true, false, -1, true,
         QStringLiteral("The server sent no length, and over plain HTTP a connection that ends cannot "
                        "be told from one cut short (2000 bytes came).")},
    };
    int lines = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        LoopbackHttpServer &server = c.Tls ? Server : plain;
        LoopbackHttpServer::TRoute route;
        route.Body = Pattern(2000);
        route.UntilClose = c.UntilClose;
        route.Chunked = c.Chunked;
        route.CloseAfter = c.CloseAfter;
        route.CloseNotify = c.CloseNotify;
        server.SetRoute("/xqz-config", route);
        Events.clear();
        DoneData.clear();
        Fetch(server.Url(QStringLiteral("/xqz-config")));
        // Whatever the outcome, the client is no longer busy once Fetch returns.
        EXPECT_FALSE(Client->RealBusy());
        if (c.Fails.isEmpty()) {
            EXPECT_EQ(Events, (Strings{"Done"}));
            EXPECT_EQ(DoneData, Pattern(2000));
            continue;
        }
        EXPECT_EQ(Events, (Strings{"AnyError", "OutputFileError"}));
        EXPECT_EQ(Client->LastError(), c.Fails);
        const QStringList logged = ErrorLines();
        ASSERT_EQ(logged.size(), ++lines);
        EXPECT_TRUE(logged.back().contains(QStringLiteral("[upgrader] Download error with: ") + c.Fails))
            << logged.back().toStdString();
    }
}

TEST_F(DownloadClientTest, CertificateIsTrustedOnlyThroughTheTestsAuthority)
{
    const TTestCertificates &tls = TestCertificates();
    ASSERT_TRUE(tls.Ok) << tls.Error.toStdString();
    ASSERT_TRUE(Server.ListenTls(tls.Server, tls.ServerKey));
    Server.SetBody("/secure.txt", "over TLS");

    // Without the authority the server's certificate is refused before any request is made.
    Fetch(Server.Url(QStringLiteral("/secure.txt")));
    EXPECT_EQ(Events, (Strings{"AnyError", "OutputFileError"}));
    EXPECT_TRUE(Server.Requests().isEmpty());
    ASSERT_EQ(ErrorLines().size(), 1);
    // Only the prefix is checked, since the TLS failure text comes from outside the client.
    EXPECT_TRUE(ErrorLines().front().contains(QStringLiteral("[upgrader] Download error with: ")));

    Events.clear();
    // Once the test authority is added, the same URL succeeds over TLS.
    Client->AddCaCertificates({tls.Authority});
    Fetch(Server.Url(QStringLiteral("/secure.txt")));
    EXPECT_EQ(Events, (Strings{"Done"}));
    EXPECT_EQ(DoneData, "over TLS");
    // One request in total: the refused first attempt never reached the server as a request.
    EXPECT_EQ(Server.Requests().size(), 1);
}

} // namespace
