#pragma once
// The download client's reader of one HTTP/1.1 response to a plain GET: fed the bytes as they come
// off the connection, in pieces of any size, and told how the connection ended. It knows nothing
// of sockets, timers or events, so that the very code the downloads run can be driven byte by byte
// (tests, the fuzz target).
//
// What it takes: interim answers (1xx) are skipped; the answer proper must be a 200, any other
// status fails (with its status line). A body in any content coding but identity fails: we ask for
// the file itself, and a coded body taken as it is would be handed on as the file. The body is
// framed by chunks ("Transfer-Encoding: chunked", no other transfer coding), by a Content-Length
// (repeated ones must agree), or by neither, and then ends with the connection.
//
// A body counts as whole only when the server said where it ends and it got there: its
// Content-Length reached, its last chunk and trailer received, or (with neither) a TLS connection
// closed with close_notify. Any other end of the connection is a cut, and the response fails with
// the reason.
//
// Caps, so that what a server sends cannot fill the memory: a head (status line and header fields)
// longer than MaxHeadBytes, a chunk-size or trailer line longer than MaxLineBytes (its line feed not
// counted), and a body longer than MaxBodyBytes fail the response. Between two feeds the reader
// holds at most the larger of MaxHeadBytes and MaxLineBytes of unparsed input, besides the body.
// The outcome never depends on how the bytes were cut into pieces.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class THttpResponseReader
{
public:
    static constexpr qsizetype DefaultMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype DefaultMaxLineBytes = 8 * 1024;

    enum class TState
    {
        Reading, // more bytes are needed
        Done,    // the body is whole
        Failed,  // see Error
    };
    // How the connection ended.
    enum class TEnd
    {
        Closed,         // a plain TCP connection: an end cannot be told from a cut
        TlsCloseNotify, // the server ended the TLS session: what came before is all it sent
        TlsCut,         // a TLS connection that ended without close_notify
    };

    explicit THttpResponseReader(qint64 MaxBodyBytes, qsizetype MaxHeadBytes = DefaultMaxHeadBytes,
                                 qsizetype MaxLineBytes = DefaultMaxLineBytes);

    // Takes the next bytes of the connection. Nothing changes once the response is done or failed.
    TState Feed(QByteArrayView Bytes);
    // The connection has ended after the bytes fed so far: a response still being read fails, or
    // (no length, TLS close_notify) is done.
    TState End(TEnd How);

    TState State() const { return FState; }
    // Why the response failed; empty otherwise.
    const QString &Error() const { return FError; }
    // The head of the answer proper has been read (the status and the fields below are known).
    bool HasHead() const { return FStatus >= 0; }
    // -1 until the head of the answer proper has come.
    int Status() const { return FStatus; }
    const QString &Reason() const { return FReason; }
    // The announced length of an accepted answer; -1 when none was announced.
    qint64 ContentLength() const { return FContentLength; }
    // The values of the answer's Set-Cookie fields, in order.
    const QList<QByteArray> &SetCookies() const { return FSetCookies; }
    // The answer's Content-Type as sent (repeated fields joined by ", "); empty when it sent none.
    const QByteArray &ContentType() const { return FContentType; }
    // The body received so far; whole once Done, empty once Failed.
    const QByteArray &Body() const { return FBody; }
    // Unparsed input held.
    qsizetype Buffered() const { return FInput.size() - FInputAt; }

    qint64 MaxBodyBytes() const { return FMaxBodyBytes; }
    qsizetype MaxHeadBytes() const { return FMaxHeadBytes; }
    qsizetype MaxLineBytes() const { return FMaxLineBytes; }

private:
    // Where the response stands.
    enum class TPhase
    {
        Head,      // status line and header fields
        Body,      // a body of Content-Length bytes, or one that ends with the connection
        ChunkSize, // the size line of the next chunk
        ChunkData, // the bytes of a chunk
        ChunkEnd,  // the line break after a chunk's bytes
        Trailer,   // the header fields after the last chunk
    };

    void Parse();
    // False while the rest of the head has not come or the response has failed.
    bool ParseHead();
    bool TakeBody(qint64 Bytes);
    // The next whole line (without its line break) into Line; false while it has not come, or when
    // it is longer than the line cap (then the response has failed).
    bool TakeLimitedLine(QByteArray &Line);
    void Succeed();
    void Fail(const QString &Message);
    qint64 Unparsed() const { return FInput.size() - FInputAt; }

    qint64 FMaxBodyBytes;
    qsizetype FMaxHeadBytes;
    qsizetype FMaxLineBytes;
    TState FState = TState::Reading;
    QString FError;
    QByteArray FInput; // received; parsed up to FInputAt
    qsizetype FInputAt = 0;
    // How much of the unparsed input a search for the head's end has been through.
    qsizetype FHeadSearched = 0;
    TPhase FPhase = TPhase::Head;
    int FStatus = -1;
    QString FReason;
    qint64 FContentLength = -1;
    bool FChunked = false;
    qint64 FChunkLeft = 0;
    QList<QByteArray> FSetCookies;
    QByteArray FContentType;
    QByteArray FBody;
};
