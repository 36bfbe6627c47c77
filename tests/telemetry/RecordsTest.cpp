/*
 * Checks the telemetry HID report record in three ways. It round-trips through JSON and wire form
 * with the shared test kit. It matches a fixed byte image, and a short buffer is refused. It
 * prints as the exact text Trec4Json produces.
 */
#include "telemetry/TelemetryReport.h"

#include "support/QtPrinters.h"
#include "support/RecordRoundTrip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Gives most fields a distinct value so each one can be spotted in the byte image and the JSON
// below. The GameID enum value shows up there as 2.
TmHidReport RaceReport()
{
    TmHidReport report;
    report.ReportID = 1;
    report.GameID = static_cast<std::uint8_t>(GAME_ID::ASSETTO_CORSA_COMPETIZIONE);
    report.FinalFFB = -1.0f;
    report.Fuel = 50.0f;
    report.MaxFuel = 100.0f;
    report.Gear = 3;
    report.Clutch = 0.5f;
    report.RPM = 7500.0f;
    report.MaxRPM = 8000.0f;
    report.SpeedKmh = 250.0f;
    report.TC = 2.0f;
    report.abs = 0.3f;
    report.BrakeBias = 0.25f;
    report.PitLimiterOn = 1;
    report.IsInPitLane = 0;
    return report;
}

TEST(TelemetryReport, RoundTripsThroughJsonAndWire)
{
    RecordTestKit::ExpectJsonAndWireRoundTrip<TmHidReport>();
}

// The report keeps natural alignment: 52 bytes with zero gaps at 2-3, 17-19 and 50-51.
TEST(TelemetryReport, WireImageWithGaps)
{
    // Each float is an IEEE-754 single in little-endian byte order. For example, -1.0f is
    // 0xBF800000, stored as 00 00 80 BF, and 7500.0f is 0x45EA6000. Every alignment gap must be a
    // zero byte.
    const std::vector<std::uint8_t> expected = {
        0x01, 0x02, 0x00, 0x00, // ReportID, GameID, gap
        0x00, 0x00, 0x80, 0xBF, // FinalFFB -1
        0x00, 0x00, 0x48, 0x42, // Fuel 50
        0x00, 0x00, 0xC8, 0x42, // MaxFuel 100
        0x03, 0x00, 0x00, 0x00, // Gear, gap
        0x00, 0x00, 0x00, 0x3F, // Clutch 0.5
        0x00, 0x60, 0xEA, 0x45, // RPM 7500
        0x00, 0x00, 0xFA, 0x45, // MaxRPM 8000
        0x00, 0x00, 0x7A, 0x43, // SpeedKmh 250
        0x00, 0x00, 0x00, 0x40, // TC 2
        0x9A, 0x99, 0x99, 0x3E, // abs 0.3
        0x00, 0x00, 0x80, 0x3E, // BrakeBias 0.25
        0x01, 0x00, 0x00, 0x00, // PitLimiterOn, IsInPitLane, gap
    };
    // EncodeWire has to write the padding as zeros, or this byte-for-byte comparison fails.
    EXPECT_EQ(EncodeWire(RaceReport()), expected);

    // Decoding the same image must give back a report that the test kit counts as equal to
    // RaceReport().
    TmHidReport decoded;
    ASSERT_TRUE(DecodeWire(expected, decoded));
    EXPECT_TRUE(RecordTestKit::Same(decoded, RaceReport()));

    // Cut to 50 of the 52 bytes.
    std::vector<std::uint8_t> truncated(expected.begin(),
                                        expected.begin() + 50); // the packed length is not enough
    TmHidReport untouched;
    EXPECT_FALSE(DecodeWire(truncated, untouched));
    // Relies on a fresh report holding ReportID 0, so the 0 shows that the refused decode left the
    // target unwritten.
    EXPECT_EQ(untouched.ReportID, 0);
}

TEST(TelemetryReport, TextForTheTestWindow)
{
    // The JSON uses CRLF line ends and a one-space indent. abs reads 0.300000011920929 because
    // 0.3f, widened to double, keeps its float rounding error. The other values are exact in
    // binary.
    EXPECT_EQ(Trec4Json<TmHidReport>::Rec2J(RaceReport()), QStringLiteral("{\r\n"
                                                                          " \"ReportID\": 1,\r\n"
                                                                          " \"GameID\": 2,\r\n"
                                                                          " \"FinalFFB\": -1,\r\n"
                                                                          " \"Fuel\": 50,\r\n"
                                                                          " \"MaxFuel\": 100,\r\n"
                                                                          " \"Gear\": 3,\r\n"
                                                                          " \"Clutch\": 0.5,\r\n"
                                                                          " \"RPM\": 7500,\r\n"
                                                                          " \"MaxRPM\": 8000,\r\n"
                                                                          " \"SpeedKmh\": 250,\r\n"
                                                                          " \"TC\": 2,\r\n"
                                                                          " \"abs\": 0.300000011920929,\r\n"
                                                                          " \"BrakeBias\": 0.25,\r\n"
                                                                          " \"PitLimiterOn\": 1,\r\n"
                                                                          " \"IsInPitLane\": 0\r\n"
                                                                          "}"));
}

} // namespace
