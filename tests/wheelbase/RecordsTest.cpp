/*
 * Checks the wheel-base records: each record type in the list must survive a trip through JSON
 * text and through wire bytes, each wire size must equal the size written out by hand, the base
 * config must put its fields at fixed byte offsets, and the JSON reader must demand the exact key
 * spelling. The typed suite runs the shared round-trip helper once per listed type, so a new
 * record type joins the round-trip checks by joining that list.
 */
#include "wheelbase/WheelBaseRecords.h"

#include "support/QtPrinters.h"
#include "support/RecordRoundTrip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

template <class T> class WheelBaseRecord : public ::testing::Test
{
};
using WheelBaseRecordTypes =
    ::testing::Types<TWheelBaseConfig, TUserEffectConfig, TMotorConfig, TGeneralConfig, TJoystickConfig,
                     TEncoderReport, TPWMReport, TCalculatedData, TBiquadReport, TFFBReport>;
TYPED_TEST_SUITE(WheelBaseRecord, WheelBaseRecordTypes);

TYPED_TEST(WheelBaseRecord, RoundTripsThroughJsonAndWire)
{
    RecordTestKit::ExpectJsonAndWireRoundTrip<TypeParam>();
}

TEST(WheelBaseRecords, WireSizesAreTheDeviceSizes)
{
    // One row per record: the name printed on a failure, the computed wire size and the size
    // written out by hand.
    struct TSizeCase
    {
        const char *record;
        std::size_t wire;
        std::size_t stated;
    };
    const std::vector<TSizeCase> cases = {
        {"TWheelBaseConfig", WireSize<TWheelBaseConfig>(), 50},
        {"TUserEffectConfig", WireSize<TUserEffectConfig>(), 28},
        {"TMotorConfig", WireSize<TMotorConfig>(), 33},
        {"TGeneralConfig", WireSize<TGeneralConfig>(), 6},
        {"TJoystickConfig", WireSize<TJoystickConfig>(), 48},
        {"TEncoderReport", WireSize<TEncoderReport>(), 36},
        {"TPWMReport", WireSize<TPWMReport>(), 5},
        {"TCalculatedData", WireSize<TCalculatedData>(), 16},
        {"TBiquadReport", WireSize<TBiquadReport>(), 45},
        {"TFFBReport", WireSize<TFFBReport>(), 48},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.wire, c.stated) << c.record;
    }
}

TEST(WheelBaseRecords, WheelBaseConfigKeepsMaxForceAtItsOddOffset)
{
    TWheelBaseConfig config;
    config.QFactor = 0.7071f;
    config.PeakGain = 1.0f;
    config.EnableTelemetryFFB = false;
    config.MaxForce = 10000;
    config.ReverseForce = true;
    const std::vector<std::uint8_t> bytes = EncodeWire(config);
    ASSERT_EQ(bytes.size(), 50u);
    // The two floats set above fill the first eight bytes, low byte first.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<std::uint8_t>{0x81, 0x04, 0x35, 0x3F, 0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 46, bytes.end()),
              (std::vector<std::uint8_t>{0x00, 0x10, 0x27, 0x01}));

    std::vector<std::uint8_t> reply = bytes;
    // DecodeWire must refuse a reply shorter than the record and leave the target as it was, so
    // MaxForce keeps its starting 0.
    reply.resize(49); // one byte short of the record
    TWheelBaseConfig untouched;
    EXPECT_FALSE(DecodeWire(reply, untouched));
    EXPECT_EQ(untouched.MaxForce, 0);
}

// Profile files carry the firmware's spelling of the key; the dictionary spelling is not accepted.
TEST(WheelBaseRecords, UserEffectKeyIsEffectCoefficent)
{
    const QString text = QStringLiteral(
        R"({"DamperForce": 10000, "DamperGain": 10000, "FrictionForce": 10000, "FrictionGain": 10000,
            "InertiaForce": 10000, "InertiaGain": 10000, "SpringForce": 10000, "SpringGain": 10000,
            "EffectOffset": 0, "EffectGain": 10000, "EffectSaturation": 10000, "%1": 9000,
            "EnableDamper": true, "EnableInertia": true, "EnableFriction": false, "EnableSpring": true})");
    TUserEffectConfig effects;
    ASSERT_TRUE(Trec4Json<TUserEffectConfig>::J2Rec(text.arg(QStringLiteral("EffectCoefficent")), effects));
    EXPECT_EQ(effects.EffectCoefficent, 9000);
    EXPECT_FALSE(effects.EnableFriction);

    QString error;
    TUserEffectConfig other;
    // The dictionary spelling leaves the firmware key missing: decoding fails, the error names
    // that key, and other keeps its starting 0.
    EXPECT_FALSE(
        Trec4Json<TUserEffectConfig>::J2Rec(text.arg(QStringLiteral("EffectCoefficient")), other, &error));
    EXPECT_EQ(error, QStringLiteral("missing key EffectCoefficent"));
    EXPECT_EQ(other.EffectCoefficent, 0);
}

TEST(WheelBaseRecords, GeneralConfigText)
{
    TGeneralConfig general{1.5f, true, false};
    // Rec2J writes CRLF line ends, a one-space indent, the fields in declaration order and 1.5
    // with no trailing zeros.
    EXPECT_EQ(Trec4Json<TGeneralConfig>::Rec2J(general),
              QStringLiteral("{\r\n \"ForceGainMultiplier\": 1.5,\r\n \"EnableEncoderPosFix\": true,\r\n"
                             " \"EnableDebug\": false\r\n}"));
}

} // namespace
