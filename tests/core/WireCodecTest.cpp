/*
 * Checks the wire codec that turns records described with XQZ_DESCRIBE_RECORD into byte images and
 * back. By default fields are packed back to back, little-endian, in the listed order, with nested
 * records and arrays laid out element by element. XQZ_WIRE_NATURAL_LAYOUT switches a record to
 * natural alignment with zeroed gaps. static_asserts fix sizes and offsets at compile time, and
 * the tests match EncodeWire output against hand-written images and run DecodeWire on short, long
 * and altered input.
 */
#include "core/WireCodec.h"
#include "support/RecordTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The 16-bit underlying type makes F take two bytes; lvHigh, 300, is 0x012C and goes out as 2C 01.
enum class TLevel : std::int16_t
{
    lvLow = -2,
    lvHigh = 300
};

struct TPair
{
    std::uint8_t Tag{};
    std::uint16_t Value{};
};
// The field list, not the declaration, gives the order on the wire.
XQZ_DESCRIBE_RECORD(TPair, (Tag, Value));

// Mixed widths at odd offsets, as the device records have them.
struct TMixed
{
    std::uint8_t A{};                // 0
    std::uint16_t B{};               // 1
    bool C{};                        // 3
    std::int32_t D{};                // 4
    float E{};                       // 8
    TLevel F{};                      // 12
    std::array<TPair, 2> G{};        // 14
    std::int8_t H{};                 // 20
    double I{};                      // 21
    std::uint64_t J{};               // 29
    std::array<std::int16_t, 2> K{}; // 37
};
XQZ_DESCRIBE_RECORD(TMixed, (A, B, C, D, E, F, G, H, I, J, K));

// 1 + 2 = 3 bytes, with no padding after Tag.
static_assert(WireSize<TPair>() == 3);
// 1+2+1+4+4+2+6+1+8+8+4 = 41, where G is two 3-byte TPairs and K two 2-byte values.
static_assert(WireSize<TMixed>() == 41);
static_assert(WireOffset<TMixed>("B") == 1);
static_assert(WireOffset<TMixed>("G") == 14);
static_assert(WireOffset<TMixed>("I") == 21);
static_assert(WireOffset<TMixed>("K") == 37);
// An unknown name gives NoWireOffset instead of failing to compile.
static_assert(WireOffset<TMixed>("Nope") == NoWireOffset);

// A record that keeps natural alignment on the wire: gaps after Id, after Flag and at the end.
struct TAligned
{
    std::uint8_t Id{};
    float Level{};
    std::uint8_t Flag{};
    std::uint16_t Count{};
    std::uint8_t Last{};
};
XQZ_DESCRIBE_RECORD(TAligned, (Id, Level, Flag, Count, Last));
XQZ_WIRE_NATURAL_LAYOUT(TAligned);

// Id sits at 0, and Level is aligned to 4, so it lands at 4. Flag is at 8, Count is aligned to 2
// and lands at 10, and Last is at 12. Thirteen bytes round up to the largest alignment, 4, giving
// 16.
static_assert(WireSize<TAligned>() == 16);
static_assert(WireOffset<TAligned>("Level") == 4);
static_assert(WireOffset<TAligned>("Count") == 10);
static_assert(WireOffset<TAligned>("Last") == 12);

TMixed MakeMixed()
{
    TMixed m;
    m.A = 0x81;
    m.B = 0x1234;
    m.C = true;
    m.D = -2;             // FE FF FF FF
    m.E = -1.5f;          // 0xBFC00000
    m.F = TLevel::lvHigh; // 0x012C
    // Each pair is Tag then Value in little-endian order: 01 CD AB and FF 02 00.
    m.G = {TPair{0x01, 0xABCD}, TPair{0xFF, 0x0002}};
    m.H = -128;
    m.I = 1.0; // 0x3FF0000000000000
    m.J = 0x0102030405060708ULL;
    // -1 goes out as FF FF and 0x7F00 as 00 7F.
    m.K = {-1, 0x7F00};
    return m;
}

const std::vector<std::uint8_t> MixedBytes = {
    0x81,                                           // A
    0x34, 0x12,                                     // B
    0x01,                                           // C
    0xFE, 0xFF, 0xFF, 0xFF,                         // D
    0x00, 0x00, 0xC0, 0xBF,                         // E
    0x2C, 0x01,                                     // F
    0x01, 0xCD, 0xAB, 0xFF, 0x02, 0x00,             // G
    0x80,                                           // H
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // I
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // J
    0xFF, 0xFF, 0x00, 0x7F,                         // K
};

TEST(WireCodec, MixedWidthsArePackedLittleEndian)
{
    EXPECT_EQ(EncodeWire(MakeMixed()), MixedBytes);

    TMixed decoded;
    // The hand-written image decodes back to the record it was written from.
    ASSERT_TRUE(DecodeWire(MixedBytes, decoded));
    EXPECT_TRUE(RecordTestKit::Same(decoded, MakeMixed()));
}

TEST(WireCodec, RoundTripOfDistinctValues)
{
    const auto original = RecordTestKit::Distinct<TMixed>();
    TMixed back;
    // A record of other values survives encode then decode unchanged.
    ASSERT_TRUE(DecodeWire(EncodeWire(original), back));
    EXPECT_TRUE(RecordTestKit::Same(back, original));
}

TEST(WireCodec, NaturalLayoutWritesZeroGapsAndSkipsThemOnReading)
{
    TAligned a{0x11, 2.0f, 0x22, 0x3344, 0x55};
    const std::vector<std::uint8_t> expected = {
        0x11, 0x00, 0x00, 0x00, // Id, gap
        0x00, 0x00, 0x00, 0x40, // Level
        0x22, 0x00,             // Flag, gap
        0x44, 0x33,             // Count
        0x55, 0x00, 0x00, 0x00, // Last, gap to the record's alignment
    };
    EXPECT_EQ(EncodeWire(a), expected);

    std::vector<std::uint8_t> dirty = expected;
    // The gap bytes 1 to 3, 9 and 13 are dirtied. Reading skips the gaps, so b still equals a.
    dirty[1] = dirty[2] = dirty[3] = dirty[9] = dirty[13] = 0xEE;
    TAligned b;
    ASSERT_TRUE(DecodeWire(dirty, b));
    EXPECT_TRUE(RecordTestKit::Same(b, a));
}

TEST(WireCodec, AnyNonZeroByteReadsAsTrue)
{
    std::vector<std::uint8_t> bytes = MixedBytes;
    // Byte 3 is C; 2 is neither 0 nor 1.
    bytes[3] = 0x02;
    TMixed m;
    ASSERT_TRUE(DecodeWire(bytes, m));
    EXPECT_TRUE(m.C);
    // and is written back as 1
    EXPECT_EQ(EncodeWire(m)[3], 0x01);
}

TEST(WireCodec, ShortInputIsRefusedAndLongInputReadsItsPrefix)
{
    const TMixed before = RecordTestKit::Distinct<TMixed>(7);
    // Sizes 0, 1 and 40, which is one byte short of the 41-byte image.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, WireSize<TMixed>() - 1}) {
        SCOPED_TRACE(size);
        // A buffer of exactly the short length, so the sanitizer sees any read past its end.
        std::vector<std::uint8_t> shortBytes(MixedBytes.begin(),
                                             MixedBytes.begin() + static_cast<std::ptrdiff_t>(size));
        TMixed rec = before;
        // Refused, and rec keeps every field it had: nothing is decoded in part.
        EXPECT_FALSE(DecodeWire(shortBytes, rec));
        EXPECT_TRUE(RecordTestKit::Same(rec, before));
    }

    std::vector<std::uint8_t> longBytes = MixedBytes;
    // Two extra bytes after the image are ignored.
    longBytes.insert(longBytes.end(), {0xAA, 0xBB});
    TMixed rec;
    ASSERT_TRUE(DecodeWire(longBytes, rec));
    EXPECT_TRUE(RecordTestKit::Same(rec, MakeMixed()));
}

TEST(WireCodec, EncodeIntoASpanNeedsRoomAndTouchesOnlyTheImage)
{
    std::vector<std::uint8_t> small(WireSize<TMixed>() - 1, 0xEE);
    // A 40-byte span is refused, and none of its bytes change.
    EXPECT_FALSE(EncodeWire(MakeMixed(), std::span<std::uint8_t>(small)));
    EXPECT_EQ(small, std::vector<std::uint8_t>(WireSize<TMixed>() - 1, 0xEE));

    std::vector<std::uint8_t> big(WireSize<TMixed>() + 3, 0xEE);
    ASSERT_TRUE(EncodeWire(MakeMixed(), std::span<std::uint8_t>(big)));
    EXPECT_TRUE(std::equal(MixedBytes.begin(), MixedBytes.end(), big.begin()));
    // In a 44-byte span only the first 41 bytes are written; the byte at the end keeps EE.
    EXPECT_EQ(big.back(), 0xEE);
}

} // namespace
