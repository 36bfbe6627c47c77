// The download client's HTTP/1.1 response reader (the very one the update and plugin store
// transfers run): a response head, a body framed by Content-Length, by chunks with extensions and
// trailers, or by the end of the connection, fed in pieces of random sizes and then ended as a TLS
// close_notify, a cut or a plain close would end it (or not ended at all).
//
// Besides "no crash" (ASan, UBSan):
// - the outcome (state, reason, status, body) is the same whether the bytes come in one piece or
//   in the random pieces;
// - a body is handed on as whole only when it is exactly what the framing says: a reference decoder
//   written apart from the reader (one pass over the whole input, no pieces) must agree on the
//   state and the body; a whole body of an announced length has that length, and only a 200
//   without a content coding gives one;
// - memory stays within the caps: after every piece the reader holds no more unparsed input than
//   its head and line caps, and never a body longer than its body cap; a failed response holds none.
//
// Input (bytes, front to back):
//   flags   bits 0-1: the end (0 plain close, 1 TLS close_notify, 2 TLS cut, 3 none);
//           bits 2-3: the largest piece (1, 7, 64 or 4096 bytes)
//   seed    2 bytes: where the pieces are cut
//   caps    bits 0-1: head cap (64, 256, 4096, the client's); bits 2-3: line cap (8, 32, 256, the
//           client's); bits 4-5: body cap (0, 16, 1000, 1 MB)
//   the response's bytes

#include "FuzzSupport.h"

#include "update/HttpResponseReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using TReader = THttpResponseReader;
using TState = TReader::TState;

struct TCaps
{
    qsizetype Head;
    qsizetype Line;
    qint64 Body;
};

struct TOutcome
{
    TState State = TState::Reading;
    QString Error;
    int Status = -1;
    qint64 ContentLength = -1;
    QByteArray Body;
    QList<QByteArray> Cookies;

    bool operator==(const TOutcome &) const = default;
};

// Cuts the response into pieces of 1..Largest bytes, from a small generator of its own.
std::vector<std::size_t> Pieces(std::size_t Size, std::uint16_t Seed, std::size_t Largest)
{
    std::vector<std::size_t> pieces;
    std::uint32_t state = 0x9E3779B9u ^ Seed;
    for (std::size_t done = 0; done < Size;) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t piece = std::min<std::size_t>(Size - done, 1 + state % Largest);
        pieces.push_back(piece);
        done += piece;
    }
    return pieces;
}

void CheckHeld(const TReader &Reader, const TCaps &Caps)
{
    XQZ_FUZZ_CHECK(Reader.Body().size() <= Caps.Body, "a body longer than its cap is held");
    if (Reader.State() == TState::Reading) {
        XQZ_FUZZ_CHECK(Reader.Buffered() <= std::max(Caps.Head, Caps.Line),
                       "more unparsed input is held than the head and line caps allow");
    } else {
        XQZ_FUZZ_CHECK(Reader.Buffered() == 0, "an ended response still holds input");
    }
    if (Reader.State() == TState::Failed)
        XQZ_FUZZ_CHECK(Reader.Body().isEmpty(), "a failed response still holds a body");
}

TOutcome Run(const QByteArray &Response, const std::vector<std::size_t> &Pieces, const TCaps &Caps,
             std::optional<TReader::TEnd> End)
{
    TReader reader(Caps.Body, Caps.Head, Caps.Line);
    qsizetype at = 0;
    for (const std::size_t piece : Pieces) {
        const TState before = reader.State();
        const QByteArray bodyBefore = reader.Body();
        reader.Feed(QByteArrayView(Response).sliced(at, static_cast<qsizetype>(piece)));
        at += static_cast<qsizetype>(piece);
        CheckHeld(reader, Caps);
        if (before != TState::Reading) {
            XQZ_FUZZ_CHECK(reader.State() == before && reader.Body() == bodyBefore,
                           "bytes after the end changed the outcome");
        } else if (reader.State() == TState::Reading) {
            XQZ_FUZZ_CHECK(reader.Body().startsWith(bodyBefore), "the body received so far changed");
        }
    }
    if (End) {
        reader.End(*End);
        XQZ_FUZZ_CHECK(reader.State() != TState::Reading, "the end of the connection left the response open");
        CheckHeld(reader, Caps);
    }
    return {reader.State(), reader.Error(), reader.Status(), reader.ContentLength(), reader.Body(),
            reader.SetCookies()};
}

// ---- the reference: the same rules, on the whole input at once --------------------------------

enum class TRefState
{
    NeedMore,
    Done,
    Failed,
};

struct TReference
{
    TRefState State = TRefState::NeedMore;
    int Status = -1;
    std::string Body;
};

bool IsSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\v' || C == '\f' || C == '\r';
}

std::string_view Trim(std::string_view Text)
{
    while (!Text.empty() && IsSpace(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsSpace(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

std::string Lower(std::string_view Text)
{
    std::string lower(Text);
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::vector<std::string_view> Split(std::string_view Text, char Separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = Text.find(Separator);
        parts.push_back(Text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        Text.remove_prefix(at + 1);
    }
}

std::string_view ChopCr(std::string_view Line)
{
    if (!Line.empty() && Line.back() == '\r')
        Line.remove_suffix(1);
    return Line;
}

// 1 to MaxDigits digits of Base, nothing else.
std::optional<std::int64_t> Number(std::string_view Text, int Base, std::size_t MaxDigits)
{
    if (Text.empty() || Text.size() > MaxDigits)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : Text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (Base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (Base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * Base + digit;
    }
    return value;
}

// The lower-case, non-empty codings of every field called Name.
std::vector<std::string> Codings(const std::vector<std::pair<std::string, std::string_view>> &Fields,
                                 std::string_view Name)
{
    std::vector<std::string> codings;
    for (const auto &[name, value] : Fields) {
        if (name != Name)
            continue;
        for (const std::string_view coding : Split(value, ',')) {
            if (!Trim(coding).empty())
                codings.push_back(Lower(Trim(coding)));
        }
    }
    return codings;
}

TReference Reference(std::string_view In, const TCaps &Caps, std::optional<TReader::TEnd> End)
{
    TReference ref;
    const auto cut = [&] {
        ref.State = End ? TRefState::Failed : TRefState::NeedMore;
        ref.Body.clear();
        return ref;
    };
    const auto fail = [&] {
        ref.State = TRefState::Failed;
        ref.Body.clear();
        return ref;
    };
    // A whole line from At (its line break left out), At moved past it; nothing while it has not
    // come. Over the line cap it fails.
    std::size_t at = 0;
    bool tooLong = false;
    const auto line = [&]() -> std::optional<std::string_view> {
        const std::size_t feed = In.find('\n', at);
        if (feed == std::string_view::npos) {
            tooLong = In.size() - at > static_cast<std::size_t>(Caps.Line);
            return std::nullopt;
        }
        const std::string_view raw = In.substr(at, feed - at);
        tooLong = raw.size() > static_cast<std::size_t>(Caps.Line);
        at = feed + 1;
        return tooLong ? std::nullopt : std::optional(ChopCr(raw));
    };

    std::vector<std::pair<std::string, std::string_view>> fields;
    for (;;) {
        // The head ends at the first line feed that a line feed, or a CR LF, follows.
        std::size_t end = std::string_view::npos;
        for (std::size_t i = at; i < In.size(); ++i) {
            if (In[i] != '\n')
                continue;
            if (i + 1 < In.size() && In[i + 1] == '\n') {
                end = i + 2;
                break;
            }
            if (i + 2 < In.size() && In[i + 1] == '\r' && In[i + 2] == '\n') {
                end = i + 3;
                break;
            }
        }
        if (end == std::string_view::npos)
            return In.size() - at > static_cast<std::size_t>(Caps.Head) ? fail() : cut();
        if (end - at > static_cast<std::size_t>(Caps.Head))
            return fail();
        const std::vector<std::string_view> lines = Split(In.substr(at, end - at), '\n');
        at = end;
        const std::string_view statusLine = ChopCr(lines.front());
        const std::vector<std::string_view> words = Split(statusLine, ' ');
        const std::optional<std::int64_t> code =
            words.size() >= 2 && words[1].size() == 3 ? Number(words[1], 10, 3) : std::nullopt;
        if (statusLine.substr(0, 7) != "HTTP/1." || !code)
            return fail();
        if (*code >= 100 && *code < 200)
            continue;
        ref.Status = static_cast<int>(*code);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::string_view field = ChopCr(lines[i]);
            const std::size_t colon = field.find(':');
            if (colon == std::string_view::npos || colon == 0)
                continue;
            fields.emplace_back(Lower(Trim(field.substr(0, colon))), Trim(field.substr(colon + 1)));
        }
        break;
    }
    if (ref.Status != 200)
        return fail();
    for (const std::string &coding : Codings(fields, "content-encoding")) {
        if (coding != "identity")
            return fail();
    }
    const std::vector<std::string> transfer = Codings(fields, "transfer-encoding");
    if (!transfer.empty() && transfer != std::vector<std::string>{"chunked"})
        return fail();
    std::optional<std::int64_t> length;
    if (transfer.empty()) {
        for (const auto &[name, value] : fields) {
            if (name != "content-length")
                continue;
            const std::optional<std::int64_t> announced = Number(value, 10, 18);
            if (!announced || (length && *length != *announced))
                return fail();
            length = announced;
        }
    }
    const std::size_t cap = static_cast<std::size_t>(Caps.Body);

    if (length) {
        if (static_cast<std::uint64_t>(*length) > cap)
            return fail();
        if (In.size() - at < static_cast<std::uint64_t>(*length))
            return cut();
        ref.Body = std::string(In.substr(at, static_cast<std::size_t>(*length)));
        ref.State = TRefState::Done;
        return ref;
    }
    if (transfer.empty()) {
        // Up to the end of the connection, which only a close_notify makes the end of the body.
        ref.Body = std::string(In.substr(at));
        if (ref.Body.size() > cap)
            return fail();
        if (End && *End == TReader::TEnd::TlsCloseNotify) {
            ref.State = TRefState::Done;
            return ref;
        }
        return cut();
    }
    for (;;) {
        const std::optional<std::string_view> sizeLine = line();
        if (!sizeLine)
            return tooLong ? fail() : cut();
        const std::optional<std::int64_t> size =
            Number(Trim(sizeLine->substr(0, sizeLine->find(';'))), 16, 15);
        if (!size)
            return fail();
        if (*size == 0)
            break;
        const std::size_t have = std::min<std::size_t>(In.size() - at, static_cast<std::size_t>(*size));
        ref.Body.append(In.substr(at, have));
        at += have;
        if (ref.Body.size() > cap)
            return fail();
        if (have < static_cast<std::size_t>(*size))
            return cut();
        // The chunk's own line break, and nothing before it.
        if (at < In.size() && In[at] == '\n') {
            at += 1;
        } else if (at + 1 < In.size() && In[at] == '\r' && In[at + 1] == '\n') {
            at += 2;
        } else if (at == In.size() || (at + 1 == In.size() && In[at] == '\r')) {
            return cut();
        } else {
            return fail();
        }
    }
    for (;;) { // the trailer, up to its empty line
        const std::optional<std::string_view> field = line();
        if (!field)
            return tooLong ? fail() : cut();
        if (field->empty()) {
            ref.State = TRefState::Done;
            return ref;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size < 4)
        return 0;
    const std::uint8_t flags = Data[0];
    const auto seed = static_cast<std::uint16_t>(Data[1] | Data[2] << 8);
    const std::uint8_t caps = Data[3];
    static constexpr qsizetype HeadCaps[] = {64, 256, 4096, TReader::DefaultMaxHeadBytes};
    static constexpr qsizetype LineCaps[] = {8, 32, 256, TReader::DefaultMaxLineBytes};
    static constexpr qint64 BodyCaps[] = {0, 16, 1000, 1 << 20};
    static constexpr std::size_t Largest[] = {1, 7, 64, 4096};
    const TCaps limits{HeadCaps[caps & 3], LineCaps[(caps >> 2) & 3], BodyCaps[(caps >> 4) & 3]};
    static constexpr TReader::TEnd Ends[] = {TReader::TEnd::Closed, TReader::TEnd::TlsCloseNotify,
                                             TReader::TEnd::TlsCut};
    const std::optional<TReader::TEnd> end =
        (flags & 3) == 3 ? std::nullopt : std::optional(Ends[flags & 3]);

    const QByteArray response(reinterpret_cast<const char *>(Data) + 4, static_cast<qsizetype>(Size - 4));
    const std::size_t size = static_cast<std::size_t>(response.size());
    const TOutcome whole =
        Run(response, size == 0 ? std::vector<std::size_t>{} : std::vector<std::size_t>{size}, limits, end);
    const TOutcome pieces = Run(response, Pieces(size, seed, Largest[(flags >> 2) & 3]), limits, end);
    XQZ_FUZZ_CHECK(whole == pieces, "the outcome depends on how the bytes were cut into pieces");

    if (whole.State == TState::Done) {
        XQZ_FUZZ_CHECK(whole.Status == 200, "a body from an answer other than 200");
        XQZ_FUZZ_CHECK(whole.ContentLength < 0 || whole.Body.size() == whole.ContentLength,
                       "a whole body of another length than announced");
    }
    if (whole.State == TState::Failed)
        XQZ_FUZZ_CHECK(!whole.Error.isEmpty(), "a failure without a reason");

    const TReference ref =
        Reference(std::string_view(response.constData(), static_cast<std::size_t>(response.size())), limits, end);
    XQZ_FUZZ_CHECK((whole.State == TState::Done) == (ref.State == TRefState::Done),
                   "the reference and the reader disagree on whether the body is whole");
    if (whole.State == TState::Done) {
        XQZ_FUZZ_CHECK(std::string_view(whole.Body.constData(), static_cast<std::size_t>(whole.Body.size())) ==
                           ref.Body,
                       "the body is not the one the framing gives");
    }
    // Without an end, the reader may wait for bytes that only confirm a fault the reference sees.
    if (whole.State == TState::Failed)
        XQZ_FUZZ_CHECK(ref.State == TRefState::Failed, "the reader refused what the reference takes");
    if (end)
        XQZ_FUZZ_CHECK(ref.State != TRefState::NeedMore, "the reference waits after the end");
    else if (whole.State == TState::Reading)
        XQZ_FUZZ_CHECK(ref.State != TRefState::Done, "the reader waits for a body that is whole");
    XQZ_FUZZ_CHECK(whole.Status == ref.Status, "the reference and the reader read another status");
    return 0;
}
