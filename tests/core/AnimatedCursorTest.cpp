/*
 * Tests the animated-cursor reader against .ani files built in memory and against the cursors in
 * the program's resources. TCurBuilder writes one .cur image field by field and TAniBuilder wraps
 * such images in RIFF chunks. Each test changes a few builder fields, builds the bytes and parses
 * them through ParseExact. It then checks the decoded frames, or that the result is empty. A table
 * of corruptions must each be rejected, and a real resource file is cut at every length and
 * damaged byte by byte to show that the parser either rejects the input or yields frames that are
 * still valid.
 */
#include "core/AnimatedCursor.h"

#include "core/Unpack.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPixmap>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Low byte first, so 0x1234 becomes the bytes 34 12.
QByteArray LE16(std::uint16_t v)
{
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    return QByteArray(b, 2);
}

QByteArray LE32(std::uint32_t v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    return QByteArray(b, 4);
}

// The size field counts only the data, while a pad byte keeps the next chunk on an even offset: 3
// data bytes give 4 + 4 + 3 + 1 = 12 bytes with a size of 3.
QByteArray Chunk(const char *tag, const QByteArray &data)
{
    QByteArray out = QByteArray(tag, 4) + LE32(std::uint32_t(data.size())) + data;
    if (data.size() % 2)
        out += '\0';
    return out;
}

// One .cur file written field by field; the defaults give a valid 2x2 cursor.
struct TCurBuilder
{
    // Type 2 marks a cursor; the rejection table sets 1 and expects nothing back.
    std::uint16_t Reserved = 0, Type = 2, Count = 1;
    std::uint16_t HotX = 1, HotY = 0;
    std::uint32_t HeaderSize = 40;
    // DoubleHeight is the bitmap height covering both pixels and mask, so 4 means a 2-row image,
    // and the directory entry gets DoubleHeight / 2.
    std::int32_t Width = 2, DoubleHeight = 4;
    std::uint16_t Planes = 1, BitCount = 32;
    std::uint32_t Compression = 0;
    // Both deltas move the directory's image offset and size away from their true values, for
    // corruption cases only.
    std::int64_t OffsetDelta = 0, SizeDelta = 0;
    // Bottom row first, B G R A per pixel: bottom-left blue, bottom-right clear, top-left red,
    // top-right half-transparent green.
    QByteArray Pixels = QByteArray::fromHex("ff0000ff"
                                            "00000000"
                                            "0000ffff"
                                            "00ff0080");
    // Bottom row first, 4 bytes per row: bottom-right transparent.
    QByteArray Mask = QByteArray::fromHex("40000000"
                                          "00000000");

    QByteArray Build() const
    {
        // The header is always written as 40 bytes in this layout, whatever HeaderSize claims,
        // followed by five zero words.
        QByteArray dib = LE32(HeaderSize) + LE32(std::uint32_t(Width)) + LE32(std::uint32_t(DoubleHeight)) +
                         LE16(Planes) + LE16(BitCount) + LE32(Compression) + LE32(0) + LE32(0) + LE32(0) +
                         LE32(0) + LE32(0);
        dib += Pixels + Mask;
        // One directory entry, whatever Count claims.
        const std::uint32_t offset = std::uint32_t(6 + 16 + OffsetDelta);
        // Width and half the height are cut to one byte each, and the hot spot fills the two
        // 16-bit fields after the two zero bytes.
        QByteArray entry = QByteArray(1, char(Width)) + QByteArray(1, char(DoubleHeight / 2)) +
                           QByteArray(2, '\0') + LE16(HotX) + LE16(HotY) +
                           LE32(std::uint32_t(dib.size() + SizeDelta)) + LE32(offset);
        return LE16(Reserved) + LE16(Type) + LE16(Count) + entry + dib;
    }
};

// An .ani file written chunk by chunk; the defaults give one valid frame shown for 6 jiffies.
struct TAniBuilder
{
    // Flags bit 1 marks icon frames, and the rejection table turns it off to get raw bitmap
    // frames. Bit 2 calls for a "seq " chunk, so Flags 3 without Seq must be refused.
    std::uint32_t AnihSize = 36, Frames = 1, Steps = 1, DisplayRate = 6, Flags = 1;
    std::optional<std::vector<std::uint32_t>> Rate, Seq;
    std::vector<QByteArray> Icons{TCurBuilder().Build()};
    QByteArray Extra; // chunks inserted before the frame list
    const char *Form = "ACON";
    std::int64_t RiffSizeDelta = 0;

    QByteArray Build() const
    {
        QByteArray anih;
        for (std::uint32_t v : {AnihSize, Frames, Steps, 0u, 0u, 0u, 0u, DisplayRate, Flags})
            anih += LE32(v);
        // AnihSize 32 leaves a 32-byte header and 0 leaves an empty chunk; a larger value keeps
        // all 36 bytes and still writes the larger size into the first word.
        anih.truncate(std::min<qsizetype>(anih.size(), AnihSize));
        QByteArray body = QByteArray(Form, 4) + Chunk("anih", anih) + Extra;
        auto list = [](const std::vector<std::uint32_t> &values) {
            QByteArray out;
            for (std::uint32_t v : values)
                out += LE32(v);
            return out;
        };
        if (Rate)
            body += Chunk("rate", list(*Rate));
        if (Seq)
            body += Chunk("seq ", list(*Seq));
        QByteArray frames("fram");
        for (const QByteArray &icon : Icons)
            frames += Chunk("icon", icon);
        body += Chunk("LIST", frames);
        // RiffSizeDelta makes the declared RIFF size disagree with the body that follows: +2
        // claims bytes past the end, -10 cuts into the frame list.
        QByteArray out = QByteArray("RIFF") + LE32(std::uint32_t(body.size() + RiffSizeDelta)) + body;
        return out;
    }
};

// Parses from a heap buffer of exactly the input's size, so that the sanitizer build catches any
// read past the end.
TAnimatedCursor ParseExact(const QByteArray &bytes)
{
    // A QByteArray keeps a terminating zero after its data, so a one-byte overread of it would go
    // unseen; the vector has no such slack.
    std::vector<char> exact(bytes.begin(), bytes.end());
    return ParseAnimatedCursor(QByteArrayView(exact.data(), qsizetype(exact.size())));
}

QByteArray Resource(const QString &name)
{
    // An empty array comes back when the resource cannot be opened, so callers assert on the parse
    // or size.
    InitCoreResources();
    QFile file(QStringLiteral(":/cursors/") + name + QStringLiteral(".ani"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AnimatedCursorReader, DecodesPixelsBottomUpWithStraightAlphaAndHotSpot)
{
    const TAnimatedCursor cursor = ParseExact(TAniBuilder().Build());
    ASSERT_EQ(cursor.Frames.size(), 1u);
    const TCursorFrame &frame = cursor.Frames[0];
    ASSERT_EQ(frame.Image.size(), QSize(2, 2));
    // Row 0 is the top, which is the bitmap's second row: "0000ffff" read as B G R A is opaque
    // red, and "00ff0080" keeps its alpha of 128 unscaled.
    EXPECT_EQ(frame.Image.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(frame.Image.pixel(1, 0), qRgba(0, 255, 0, 128));
    EXPECT_EQ(frame.Image.pixel(0, 1), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(frame.Image.pixel(1, 1)), 0);
    EXPECT_EQ(frame.HotSpot, QPoint(1, 0));
    // 6 jiffies times 1000 / 60 ms gives 100 ms.
    EXPECT_EQ(frame.DurationMs, 100); // 6 jiffies of 1/60 s
}

TEST(AnimatedCursorReader, ImageWithoutAlphaTakesTransparencyFromTheMask)
{
    TCurBuilder cur;
    // Every alpha byte is zero, so the only transparency left comes from the mask, whose single
    // set bit clears the bottom-right pixel and leaves the white there invisible.
    cur.Pixels = QByteArray::fromHex("ff000000"
                                     "ffffff00"
                                     "0000ff00"
                                     "00ff0000");
    TAniBuilder ani;
    ani.Icons = {cur.Build()};
    const TAnimatedCursor cursor = ParseExact(ani.Build());
    ASSERT_EQ(cursor.Frames.size(), 1u);
    const QImage &image = cursor.Frames[0].Image;
    EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgba(0, 255, 0, 255));
    EXPECT_EQ(image.pixel(0, 1), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
}

TEST(AnimatedCursorReader, SequenceAndRatesOrderTheSteps)
{
    TCurBuilder second;
    second.HotX = 0;
    second.HotY = 1;
    TAniBuilder ani;
    ani.Frames = 2;
    ani.Steps = 3;
    // Flags 1 | 2 means icon frames plus a sequence, and the three steps reuse two icons.
    ani.Flags = 1 | 2;
    ani.Icons = {TCurBuilder().Build(), second.Build()};
    ani.Seq = std::vector<std::uint32_t>{1, 0, 1};
    ani.Rate = std::vector<std::uint32_t>{3, 0, 60};

    const TAnimatedCursor cursor = ParseExact(ani.Build());
    ASSERT_EQ(cursor.Frames.size(), 3u);
    EXPECT_EQ(cursor.Frames[0].HotSpot, QPoint(0, 1));
    EXPECT_EQ(cursor.Frames[1].HotSpot, QPoint(1, 0));
    EXPECT_EQ(cursor.Frames[2].HotSpot, QPoint(0, 1));
    // Steps follow the sequence 1 0 1, so hot spots alternate, and rates map 3 to 50 ms, 0 to one
    // jiffy (about 17 ms) and 60 to 1000 ms.
    EXPECT_EQ(cursor.Frames[0].DurationMs, 50);
    EXPECT_EQ(cursor.Frames[1].DurationMs, 17) << "a zero rate is shown for one jiffy, not skipped";
    EXPECT_EQ(cursor.Frames[2].DurationMs, 1000);
}

struct TCorruption
{
    const char *Name;
    // Apply changes a default TAniBuilder into one malformed variant.
    std::function<void(TAniBuilder &)> Apply;
};

// Lets gtest print a row by its name rather than by the bytes of the function object it holds.
void PrintTo(const TCorruption &c, std::ostream *os)
{
    *os << c.Name;
}

class AnimatedCursorRejects : public ::testing::TestWithParam<TCorruption>
{
};

TEST_P(AnimatedCursorRejects, MalformedInput)
{
    TAniBuilder ani;
    GetParam().Apply(ani);
    // Every corruption must yield an empty cursor rather than a partial one.
    EXPECT_TRUE(ParseExact(ani.Build()).IsEmpty());
}

// Builds a fresh default cursor, applies the change and makes it the only icon; the change is
// captured by value because the lambda runs after this returns.
TCorruption Cur(const char *name, std::function<void(TCurBuilder &)> change)
{
    return {name, [change](TAniBuilder &ani) {
                TCurBuilder cur;
                change(cur);
                ani.Icons = {cur.Build()};
            }};
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnimatedCursorRejects,
    ::testing::Values(
        TCorruption{"not ACON", [](TAniBuilder &a) { a.Form = "WAVE"; }},
        TCorruption{"RIFF size past the end", [](TAniBuilder &a) { a.RiffSizeDelta = 2; }},
        TCorruption{"RIFF size cuts the frame list", [](TAniBuilder &a) { a.RiffSizeDelta = -10; }},
        TCorruption{"no header", [](TAniBuilder &a) { a.AnihSize = 0; }},
        TCorruption{"short header", [](TAniBuilder &a) { a.AnihSize = 32; }},
        TCorruption{"two headers", [](TAniBuilder &a) { a.Extra = Chunk("anih", QByteArray(36, '\0')); }},
        TCorruption{"no frames", [](TAniBuilder &a) { a.Frames = 0; }},
        TCorruption{"more frames than icons", [](TAniBuilder &a) { a.Frames = a.Steps = 2; }},
        TCorruption{"fewer frames than icons", [](TAniBuilder &a) { a.Icons.push_back(a.Icons[0]); }},
        TCorruption{"huge frame count", [](TAniBuilder &a) { a.Frames = a.Steps = 0xFFFFFFFF; }},
        TCorruption{"raw bitmap frames", [](TAniBuilder &a) { a.Flags = 0; }},
        TCorruption{"steps without sequence", [](TAniBuilder &a) { a.Steps = 2; }},
        TCorruption{"sequence flag without chunk", [](TAniBuilder &a) { a.Flags = 3; }},
        TCorruption{"sequence too short",
                    [](TAniBuilder &a) {
                        // The header asks for two steps while the sequence lists only one.
                        a.Flags = 3;
                        a.Steps = 2;
                        a.Seq = std::vector<std::uint32_t>{0};
                    }},
        TCorruption{"sequence names a missing frame",
                    [](TAniBuilder &a) {
                        // Index 1 names a second frame, but the header and icons give only one.
                        a.Flags = 3;
                        a.Seq = std::vector<std::uint32_t>{1};
                    }},
        TCorruption{"rates too short", [](TAniBuilder &a) { a.Rate = std::vector<std::uint32_t>{}; }},
        TCorruption{"chunk longer than its list",
                    [](TAniBuilder &a) { a.Extra = QByteArray("junk") + LE32(0x7FFFFFF0); }},
        TCorruption{"empty icon", [](TAniBuilder &a) { a.Icons = {QByteArray()}; }},
        Cur("icon, not cursor", [](TCurBuilder &c) { c.Type = 1; }),
        Cur("reserved set", [](TCurBuilder &c) { c.Reserved = 1; }),
        Cur("no images", [](TCurBuilder &c) { c.Count = 0; }),
        Cur("directory past the end", [](TCurBuilder &c) { c.Count = 200; }),
        Cur("image before the directory", [](TCurBuilder &c) { c.OffsetDelta = -4; }),
        Cur("image past the end", [](TCurBuilder &c) { c.OffsetDelta = 1000; }),
        Cur("image size past the end", [](TCurBuilder &c) { c.SizeDelta = 1; }),
        Cur("header size past the image", [](TCurBuilder &c) { c.HeaderSize = 4000; }),
        Cur("header too small", [](TCurBuilder &c) { c.HeaderSize = 12; }),
        Cur("8-bit image", [](TCurBuilder &c) { c.BitCount = 8; }),
        Cur("compressed image", [](TCurBuilder &c) { c.Compression = 1; }),
        Cur("two planes", [](TCurBuilder &c) { c.Planes = 2; }),
        Cur("no width", [](TCurBuilder &c) { c.Width = 0; }),
        Cur("negative width", [](TCurBuilder &c) { c.Width = -2; }),
        Cur("odd double height", [](TCurBuilder &c) { c.DoubleHeight = 3; }),
        Cur("top-down height", [](TCurBuilder &c) { c.DoubleHeight = -4; }),
        Cur("huge image", [](TCurBuilder &c) { c.Width = c.DoubleHeight = 0x40000000; }),
        Cur("pixels cut short", [](TCurBuilder &c) { c.Pixels.chop(4); c.Mask.clear(); }),
        Cur("mask cut short", [](TCurBuilder &c) { c.Mask.chop(1); }),
        Cur("hot spot outside", [](TCurBuilder &c) { c.HotY = 2; })),
    [](const ::testing::TestParamInfo<TCorruption> &param) {
        // Test names must be identifiers, so "not ACON" becomes "not_ACON".
        QString name = QString::fromLatin1(param.param.Name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return name.toStdString();
    });

struct TThemeCursor
{
    const char *Name;
    // One expected duration per step, in step order; its length is also the expected frame count.
    std::vector<int> DurationsMs;
    // Steps that show the same frame (the "seq " chunk); other steps all differ.
    std::vector<std::pair<int, int>> SameFrame;
};

class ThemeCursors : public ::testing::TestWithParam<TThemeCursor>
{
};

TEST_P(ThemeCursors, LoadFromTheResources)
{
    const TThemeCursor &expected = GetParam();
    // Loads by resource name rather than from bytes, the path the program itself takes.
    const TAnimatedCursor cursor = LoadAnimatedCursor(QString::fromLatin1(expected.Name));
    ASSERT_EQ(cursor.Frames.size(), expected.DurationsMs.size());
    for (std::size_t i = 0; i < cursor.Frames.size(); ++i) {
        const TCursorFrame &frame = cursor.Frames[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(frame.Image.size(), QSize(32, 32));
        EXPECT_EQ(frame.HotSpot, QPoint(1, 1)) << "the pointer's tip";
        EXPECT_EQ(frame.DurationMs, expected.DurationsMs[i]);
        EXPECT_EQ(qAlpha(frame.Image.pixel(3, 8)), 255) << "inside the pointer";
        EXPECT_EQ(qAlpha(frame.Image.pixel(31, 0)), 0) << "top-right corner is clear";
    }
    // Compares every pair of steps: images must be equal exactly for the pairs listed in SameFrame
    // and different for all others.
    for (std::size_t i = 0; i < cursor.Frames.size(); ++i)
        for (std::size_t j = i + 1; j < cursor.Frames.size(); ++j) {
            const bool same = std::find(expected.SameFrame.begin(), expected.SameFrame.end(),
                                        std::pair<int, int>(int(i), int(j))) != expected.SameFrame.end();
            EXPECT_EQ(cursor.Frames[i].Image == cursor.Frames[j].Image, same)
                << "steps " << i << " and " << j;
        }

    // The frame's QCursor must carry the same hot spot and a 32x32 pixmap.
    const QCursor shown = cursor.Frames[0].Cursor();
    EXPECT_EQ(shown.hotSpot(), QPoint(1, 1));
    EXPECT_EQ(shown.pixmap().size(), QSize(32, 32));
}

// For METAL, 12 jiffies give 200 ms, 5 give 83 ms and 9 give 150 ms; steps 1 to 3 repeat as steps
// 7 to 5.
INSTANTIATE_TEST_SUITE_P(
    Resources, ThemeCursors,
    ::testing::Values(
        // Eight frames of a turning tyre, 6 jiffies each.
        TThemeCursor{"HELLYEAH", {100, 100, 100, 100, 100, 100, 100, 100}, {}},
        // Five light levels played up and down: 0 1 2 3 4 3 2 1, rates
        // 12 5 5 5 9 5 5 5 jiffies.
        TThemeCursor{"METAL", {200, 83, 83, 83, 150, 83, 83, 83}, {{1, 7}, {2, 6}, {3, 5}}}),
    [](const ::testing::TestParamInfo<TThemeCursor> &param) { return std::string(param.param.Name); });

TEST(AnimatedCursorReader, UnknownResourceGivesNothing)
{
    EXPECT_TRUE(LoadAnimatedCursor(QStringLiteral("NOSUCHCURSOR")).IsEmpty());
    // An empty name is handled like an unknown one.
    EXPECT_TRUE(LoadAnimatedCursor(QString()).IsEmpty());
}

TEST(AnimatedCursorReader, EveryTruncationOfARealFileIsRejected)
{
    const QByteArray full = Resource(QStringLiteral("METAL"));
    ASSERT_FALSE(ParseExact(full).IsEmpty());
    // Every prefix shorter than the whole file, including the empty one, must be rejected.
    for (qsizetype n = 0; n < full.size(); ++n) {
        QByteArray cut = full.left(n);
        // Once with the RIFF size still claiming the whole file, once with it made to fit, so that
        // the inner chunks are walked too.
        ASSERT_TRUE(ParseExact(cut).IsEmpty()) << "cut to " << n;
        // The RIFF size sits in bytes 4 to 7, so only cuts of 8 bytes or more have a field to
        // rewrite; n - 8 is the body left after tag and size.
        if (n >= 8) {
            cut.replace(4, 4, LE32(std::uint32_t(n - 8)));
            ASSERT_TRUE(ParseExact(cut).IsEmpty()) << "cut to " << n << ", size fixed";
        }
    }
}

TEST(AnimatedCursorReader, DamagedBytesNeverGiveAnInvalidFrame)
{
    const QByteArray full = Resource(QStringLiteral("METAL"));
    ASSERT_FALSE(full.isEmpty());
    int rejected = 0;
    // Every byte of the first 512 is damaged, then every 37th, each set to 0x00, to 0xFF and to
    // itself with the top bit flipped.
    for (qsizetype at = 0; at < full.size(); at += (at < 512 ? 1 : 37)) {
        for (const char value : {char(0x00), char(0xFF), char(full[at] ^ 0x80)}) {
            QByteArray damaged = full;
            damaged[at] = value;
            const TAnimatedCursor cursor = ParseExact(damaged);
            if (cursor.IsEmpty()) {
                ++rejected;
                continue;
            }
            // Accepted damage must still give frames with an image, a hot spot inside it and a
            // duration of at least 1 ms.
            for (const TCursorFrame &frame : cursor.Frames) {
                ASSERT_FALSE(frame.Image.isNull()) << "byte " << at;
                ASSERT_TRUE(frame.Image.rect().contains(frame.HotSpot)) << "byte " << at;
                ASSERT_GE(frame.DurationMs, 1) << "byte " << at;
            }
        }
    }
    // Proves the damage reaches checks that reject it, so the loop did not pass only by accepting
    // everything.
    EXPECT_GT(rejected, 0);
}

} // namespace
