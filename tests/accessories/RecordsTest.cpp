/*
 * Checks the accessory records. Every record type round-trips through JSON text and the wire
 * encoding, and each wire size equals a fixed byte count. The shaping config's writer and reader
 * are compared against exact text. Presets come from PresetText, with their members in a shuffled
 * order, and are read into a record prefilled by Kept, so any field a read leaves alone, or a
 * refused preset that still wrote something, shows up as a mismatch. Axis-state decoding from wire
 * bytes and the pin-data text are checked as well.
 */
#include "accessories/PedalRecords.h"
#include "accessories/PinRecords.h"
#include "accessories/ShapingRecords.h"
#include "accessories/ShifterRecords.h"

#include "support/QtPrinters.h"
#include "support/RecordRoundTrip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// An empty typed fixture: TYPED_TEST_SUITE runs every test of this suite once for each type in
// AccessoryRecordTypes.
template <class T> class AccessoryRecord : public ::testing::Test
{
};
using AccessoryRecordTypes =
    ::testing::Types<TCalibrationReport, TShapingConfig, TAxesState, TDeadZone, TPedalCalibrationValue,
                     TShifterReport, TShifterConfig, TPinData>;
TYPED_TEST_SUITE(AccessoryRecord, AccessoryRecordTypes);

TYPED_TEST(AccessoryRecord, RoundTripsThroughJsonAndWire)
{
    RecordTestKit::ExpectJsonAndWireRoundTrip<TypeParam>();
}

TEST(AccessoryRecords, WireSizesAreTheDeviceSizes)
{
    struct TSizeCase
    {
        const char *record;
        std::size_t wire;
        std::size_t stated;
    };
    // Each stated count is pinned here, so any change to a record's layout that alters its
    // WireSize fails, and the failure names the record.
    const std::vector<TSizeCase> cases = {
        {"TCalibrationReport", WireSize<TCalibrationReport>(), 4},
        {"TShapingConfig", WireSize<TShapingConfig>(), 52},
        {"TAxesState", WireSize<TAxesState>(), 4},
        {"TDeadZone", WireSize<TDeadZone>(), 18},
        {"TPedalCalibrationValue", WireSize<TPedalCalibrationValue>(), 4},
        {"TShifterReport", WireSize<TShifterReport>(), 2},
        {"TShifterConfig", WireSize<TShifterConfig>(), 34},
        {"TPinData", WireSize<TPinData>(), 48},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.wire, c.stated) << c.record;
    }
}

// The 21 points are floor(i * 65535 / 20) for i = 0..20. For example, i = 1 gives 3276.75,
// truncated to 3276, and i = 10 gives 32767.5, truncated to 32767.
const TTravelRange LinearCurve = {0,     3276,  6553,  9830,  13107, 16383, 19660, 22937, 26214, 29490, 32767,
                                  36044, 39321, 42597, 45874, 49151, 52428, 55704, 58981, 62258, 65535};

TEST(ShapingConfig, TextOfALinearCurve)
{
    TShapingConfig shaping;
    shaping.TravelRanges = LinearCurve;
    // The writer uses CRLF line ends, one space of indent per level and members in declaration
    // order, and it puts the whole array on one line after the bracket.
    const QString expected = QStringLiteral(
        "{\r\n"
        " \"CalRpt\": {\r\n"
        "  \"AxisMin\": 0,\r\n"
        "  \"AxisMax\": 0\r\n"
        " },\r\n"
        " \"TravelRanges\": [\r\n"
        "  0,3276,6553,9830,13107,16383,19660,22937,26214,29490,32767,36044,39321,42597,45874,49151,52428,"
        "55704,58981,62258,65535],\r\n"
        " \"RBuf_Count\": 0,\r\n"
        " \"InitAxisMin\": 0,\r\n"
        " \"InitAxisMax\": 0\r\n"
        "}");
    EXPECT_EQ(Trec4Json<TShapingConfig>::Rec2J(shaping), expected);
}

const char *const LinearText = "0,3276,6553,9830,13107,16383,19660,22937,26214,29490,32767,36044,39321,42597,"
                               "45874,49151,52428,55704,58981,62258,65535";

// A preset as written by other versions of the program, with its members in another order.
QString PresetText(const QString &travelRanges = QString::fromLatin1(LinearText),
                   const QString &rbufCount = QStringLiteral("0"), bool withInitAxisMin = true)
{
    return QStringLiteral("{\r\n"
                          " \"RBuf_Count\": %1,\r\n"
                          " \"CalRpt\": {\r\n"
                          "  \"AxisMin\": 0,\r\n"
                          "  \"AxisMax\": 0\r\n"
                          " },\r\n"
                          "%2"
                          " \"InitAxisMax\": 0,\r\n"
                          " \"TravelRanges\": [\r\n"
                          "  %3]\r\n"
                          "}")
        .arg(rbufCount, withInitAxisMin ? QStringLiteral(" \"InitAxisMin\": 0,\r\n") : QString(),
             travelRanges);
}

// Every field gets a distinct non-zero value, so a read that sets everything to 0 proves each
// member was overwritten, and a refused read can be compared with a fresh Kept().
TShapingConfig Kept()
{
    TShapingConfig kept;
    kept.CalRpt = {11, 22};
    kept.TravelRanges.fill(7);
    kept.RBuf_Count = 33;
    kept.InitAxisMin = 44;
    kept.InitAxisMax = 55;
    return kept;
}

TEST(ShapingConfig, PresetInAnyMemberOrderIsRead)
{
    TShapingConfig shaping = Kept();
    // The preset lists RBuf_Count first and TravelRanges last, so this passes only if members are
    // matched by name rather than by position.
    ASSERT_TRUE(Trec4Json<TShapingConfig>::J2Rec(PresetText(), shaping));
    EXPECT_EQ(shaping.TravelRanges, LinearCurve);
    EXPECT_EQ(shaping.CalRpt.AxisMin, 0);
    EXPECT_EQ(shaping.CalRpt.AxisMax, 0);
    EXPECT_EQ(shaping.RBuf_Count, 0);
    EXPECT_EQ(shaping.InitAxisMin, 0);
    EXPECT_EQ(shaping.InitAxisMax, 0);
}

TEST(ShapingConfig, BrokenPresetsAreRefused)
{
    const QString twenty = QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19");
    struct TCase
    {
        const char *what;
        QString text;
        QString error;
    };
    // The cases cover a missing key, an array one short or one long of 21, and both ends just
    // outside the u16 range, each with its exact error text.
    const std::vector<TCase> cases = {
        {"InitAxisMin missing", PresetText(QString::fromLatin1(LinearText), QStringLiteral("0"), false),
         "missing key InitAxisMin"},
        {"20 curve points", PresetText(twenty), "wrong array length of TravelRanges: 20 instead of 21"},
        {"22 curve points", PresetText(twenty + QStringLiteral(",20,21")),
         "wrong array length of TravelRanges: 22 instead of 21"},
        {"65536 in a u16", PresetText(QString::fromLatin1(LinearText), QStringLiteral("65536")),
         "value out of range for RBuf_Count"},
        {"-1 in a u16", PresetText(QString::fromLatin1(LinearText), QStringLiteral("-1")),
         "value out of range for RBuf_Count"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TShapingConfig shaping = Kept();
        QString error;
        EXPECT_FALSE(Trec4Json<TShapingConfig>::J2Rec(c.text, shaping, &error));
        EXPECT_EQ(error, c.error);
        // A refused preset must leave the record exactly as Kept built it, even when the fault,
        // such as a bad TravelRanges length, comes after members that would have been read.
        EXPECT_TRUE(RecordTestKit::Same(shaping, Kept()));
    }
}

TEST(ShapingConfig, EdgeValuesAreAccepted)
{
    // 0 and 65535 are the u16 bounds, so both must be accepted, in RBuf_Count and in the last
    // curve point.
    for (const QString &value : {QStringLiteral("0"), QStringLiteral("65535")}) {
        TShapingConfig shaping = Kept();
        ASSERT_TRUE(Trec4Json<TShapingConfig>::J2Rec(
            PresetText(QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,65535"), value),
            shaping));
        EXPECT_EQ(shaping.RBuf_Count, value.toUShort());
        EXPECT_EQ(shaping.TravelRanges[20], 65535);
    }
}

TEST(PedalRecords, AxesReplyTicksEveryNonZeroByte)
{
    // The bytes map in order to RX, RY, RZ and Z. Any non-zero byte, 0x01, 0x02 or 0xFF, reads as
    // true, and only 0x00 reads as false.
    const std::vector<std::uint8_t> payload = {0x00, 0x01, 0x02, 0xFF};
    TAxesState axes;
    ASSERT_TRUE(DecodeWire(payload, axes));
    EXPECT_FALSE(axes.RX);
    EXPECT_TRUE(axes.RY);
    EXPECT_TRUE(axes.RZ);
    EXPECT_TRUE(axes.Z);
    EXPECT_EQ(
        Trec4Json<TAxesState>::Rec2J(axes),
        QStringLiteral("{\r\n \"RX\": false,\r\n \"RY\": true,\r\n \"RZ\": true,\r\n \"Z\": true\r\n}"));
}

TEST(PinRecords, PinDataText)
{
    TPinData pins;
    // Array index is pin number minus one, and the JSON lists all 48 entries, unset ones as 0.
    pins.Pins[1] = 1;   // pin 2
    pins.Pins[9] = 9;   // pin 10
    pins.Pins[47] = 29; // pin 48
    EXPECT_EQ(Trec4Json<TPinData>::Rec2J(pins),
              QStringLiteral("{\r\n"
                             " \"Pins\": [\r\n"
                             "  0,1,0,0,0,0,0,0,0,9,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                             "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,29]\r\n"
                             "}"));
}

} // namespace
