// Report bytes, checksum and packet dumps, written out by hand from the report layout; the
// simulated devices read the same bytes back into the fields they were built from.
#include "SimTestLink.h"

#include "device/Command.h"
#include "device/Crc32.h"
#include "device/FormatPacket.h"
#include "device/sim/SimPedals.h"
#include "device/sim/SimWheelBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks the report builders, the CRC routine and the packet dump formatter against byte tables
// written out by hand. It then writes each built report to a simulated device and compares the
// fields the device parses with those the report was built from. The tables follow one layout:
// 0x14, total size, profile, action, request type, request identifier, object and payload size,
// then the payload and four checksum bytes. Three parameterised suites carry named cases, and each
// device test builds its device through a factory, so every case starts with an empty transcript.
Bytes Ascii(const std::string &Text)
{
    return Bytes(Text.begin(), Text.end());
}

Bytes Of(const TCommand &Report)
{
    // View covers only the report's used bytes, and these are what the tables are compared with.
    return Bytes(Report.View().begin(), Report.View().end());
}

// One table row: Data is run through CRC32Update from Start and must leave Expected.
struct CrcCase
{
    const char *Name;
    Bytes Data;
    std::uint32_t Start;
    std::uint32_t Expected;
};

// Cases print as their names in test listings.
void PrintTo(const CrcCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class Crc32Cases : public ::testing::TestWithParam<CrcCase>
{
};

TEST_P(Crc32Cases, UpdatesFromTheCallersStartWithoutFinalInversion)
{
    const CrcCase &c = GetParam();
    std::uint32_t crc = c.Start;
    // The register is updated in place with no final inversion: 52 zero bytes from 0 stay 0, and
    // an empty run leaves any start value as it was.
    CRC32Update(c.Data.data(), static_cast<std::uint32_t>(c.Data.size()), crc);
    EXPECT_EQ(crc, c.Expected);
}

// The generator makes each case name the test name; gtest accepts only letters, digits and
// underscores there, which is why the names use underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Crc32Cases,
    ::testing::Values(CrcCase{"abc", Ascii("abc"), 0, 0xCA6598D0U},
                      CrcCase{"zero_payload_52", Bytes(52, 0), 0, 0},
                      CrcCase{"empty_keeps_start", {}, 0x12345678U, 0x12345678U},
                      // The common CRC-32 is this routine started from all ones and inverted at the
                      // end: its well-known check value pins the whole table.
                      CrcCase{"common_check_before_inversion", Ascii("123456789"), 0xFFFFFFFFU,
                              ~0xCBF43926U}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(Crc32, RunsInPiecesAsInOne)
{
    const Bytes data = Ascii("abc");
    std::uint32_t crc = 0;
    // Splitting "abc" into "a" and "bc" gives the same 0xCA6598D0 as one call, so the register
    // alone carries the state between pieces.
    CRC32Update(std::span(data).first(1), crc);
    CRC32Update(std::span(data).subspan(1), crc);
    EXPECT_EQ(crc, 0xCA6598D0U);
}

// Factories rather than instances: the case table is built once, while each test calls the factory
// and gets a device with an empty transcript.
std::shared_ptr<TSimProtocolDevice> WheelBase()
{
    return std::make_shared<TSimWheelBase>();
}
std::shared_ptr<TSimProtocolDevice> Pedals()
{
    return std::make_shared<TSimPedals>();
}

struct ReportCase
{
    const char *Name;
    // Built when the table is instantiated, so both tests of a case see the same report.
    TCommand Report;
    Bytes Expected;
    // The fields the report was built from, as a device must read them back, and a device that
    // takes the report.
    TCommandFields Fields;
    std::function<std::shared_ptr<TSimProtocolDevice>()> Device;
};

// Cases print as their names in test listings.
void PrintTo(const ReportCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class ReportForms : public ::testing::TestWithParam<ReportCase>
{
};

TEST_P(ReportForms, LayOutTheirTwelveBytes)
{
    const ReportCase &c = GetParam();
    // Every row here is 12 bytes: 8 header bytes, no payload and 4 checksum bytes.
    EXPECT_EQ(Of(c.Report), c.Expected);
    // Nothing is left behind after the report's end.
    for (std::size_t i = c.Report.Size; i < MaxReportSize; ++i)
        ASSERT_EQ(c.Report.Bytes[i], 0) << "byte " << i;
}

TEST_P(ReportForms, AreReadFieldByFieldByTheDevice)
{
    const ReportCase &c = GetParam();
    const std::shared_ptr<TSimProtocolDevice> model = c.Device();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    // The link reports 64 bytes written for the 12 it is given.
    EXPECT_EQ(link.Write(c.Expected), 64);
    const std::vector<TSimRequest> transcript = model->Transcript();
    // Exactly one request is parsed, so the report is neither split nor repeated.
    ASSERT_EQ(transcript.size(), 1u);
    const TSimRequest &read = transcript[0];
    EXPECT_EQ(read.Status, TSimRequestStatus::Handled);
    EXPECT_EQ(read.ProfileID, c.Fields.ProfileID);
    EXPECT_EQ(read.Action, c.Fields.Action);
    EXPECT_EQ(read.RequestType, c.Fields.RequestType);
    EXPECT_EQ(read.RequestID, c.Fields.RequestID);
    EXPECT_EQ(read.Obj, c.Fields.Obj);
    // No payload, because byte 7 of every row is 0.
    EXPECT_TRUE(read.Payload.empty());
}

// The read request and the acknowledgement end in FF FF FF FF, and the slot and action commands
// end in zeros. BuildReadRequest(11, 0, 224, 255) puts 224 (0xE0) at byte 5 as the identifier and
// 255 at byte 6 as the object.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportForms,
    ::testing::Values(
        // The wheel base's first firmware-version request.
        ReportCase{"read_request",
                   BuildReadRequest(11, 0, 224, 255),
                   {0x14, 0x0C, 0x0B, 0x00, 0x00, 0xE0, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
                   {11, 0, 0, 224, 255},
                   WheelBase},
        // Acknowledgement of reply 227 from the pedals.
        ReportCase{"acknowledgement",
                   BuildAck(227, 8),
                   {0x14, 0x0C, 0x00, 0x90, 0x90, 0xE3, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
                   {0, 0x90, 0x90, 227, 8},
                   Pedals},
        ReportCase{"load_slot",
                   BuildLoadSlotCommand(7),
                   {0x14, 0x0C, 0x07, 0x02, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                   {7, 2, 0, 254, 0},
                   WheelBase},
        ReportCase{"save_slot",
                   BuildSaveSlotCommand(11, 253),
                   {0x14, 0x0C, 0x0B, 0x03, 0x07, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                   {11, 3, 7, 253, 0},
                   WheelBase},
        // Bootloader command to the pedals.
        ReportCase{"action",
                   BuildActionCommand(0, actEnterBootloader, 0, 0, objPedal),
                   {0x14, 0x0C, 0x00, 0xEB, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00},
                   {0, 0xEB, 0, 0, 8},
                   Pedals}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(CommandReport, CarriesThePayloadAndItsCrcLittleEndian)
{
    const Bytes payload = Ascii("abc");
    // Byte 1 is the total, 15 (8 + 3 + 4), and byte 7 the payload size, 3. The CRC 0xCA6598D0
    // follows low byte first, as D0 98 65 CA.
    const auto report = BuildWriteCommand(6, 1, objWheelBase, payload);
    ASSERT_TRUE(report.has_value());
    const Bytes expected{0x14, 0x0F, 0x06, 0x01, 0x01, 0x00, 0x00, 0x03,
                         0x61, 0x62, 0x63, 0xD0, 0x98, 0x65, 0xCA};
    EXPECT_EQ(Of(*report), expected);
}

TEST(CommandReport, FullPayloadFillsSixtyFourBytesAndLongerIsRefused)
{
    // A 52-byte all-zero payload: Psize 64, Size 52, CRC 0.
    const auto full = BuildWriteCommand(11, 4, objWheelBase, Bytes(52, 0));
    ASSERT_TRUE(full.has_value());
    // 8 + 52 + 4 = 64, the largest report, so byte 1 holds 0x40 and byte 7 holds 0x34.
    EXPECT_EQ(full->Size, 64);
    EXPECT_EQ(full->Bytes[1], 0x40);
    EXPECT_EQ(full->Bytes[7], 0x34);
    EXPECT_EQ(Bytes(full->Bytes.begin() + 60, full->Bytes.end()), Bytes(4, 0));

    // 53 payload bytes would make 65, one past the maximum, so no report is built.
    EXPECT_FALSE(BuildWriteCommand(11, 4, objWheelBase, Bytes(53, 1)).has_value());
}

TEST(CommandReport, TelemetryFormHasZeroChecksum)
{
    Bytes payload(52, 0);
    payload[0] = 0x7F;
    // Byte 3 is 1 for actWrite and byte 4 is the request type 4; the 0x7F at byte 8 shows where
    // the payload starts.
    const auto report = BuildCommand({0, actWrite, 4, 0, objWheelBase}, payload, TChecksumKind::Zero);
    ASSERT_TRUE(report.has_value());
    const Bytes head{0x14, 0x40, 0x00, 0x01, 0x04, 0x00, 0x00, 0x34, 0x7F};
    EXPECT_EQ(Bytes(report->Bytes.begin(), report->Bytes.begin() + 9), head);
    EXPECT_EQ(Bytes(report->Bytes.begin() + 60, report->Bytes.end()), Bytes(4, 0));
}

// Arguments for FormatPacket and its expected text; Bracketed selects the sent-report form,
// otherwise the labelled received form is used.
struct DumpCase
{
    const char *Name;
    std::int32_t Header;
    Bytes Data;
    std::int32_t HeaderLen;
    std::int32_t PayloadLen;
    bool Bracketed;
    const char *Expected;
};

// Cases print as their names in test listings.
void PrintTo(const DumpCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class PacketDumps : public ::testing::TestWithParam<DumpCase>
{
};

TEST_P(PacketDumps, FormatAsLogged)
{
    const DumpCase &c = GetParam();
    EXPECT_EQ(FormatPacket(c.Header, c.Data, c.HeaderLen, c.PayloadLen, c.Bracketed).toStdString(),
              std::string(c.Expected));
}

// Bracketed dumps show byte 0, the next seven header bytes, a payload group as long as byte 7
// gives (left out when it is 0), and then the rest. Received dumps print Header, then HeaderLen
// data bytes, then PayloadLen bytes as Payload, and anything left as Junk. Hex is always upper
// case, so 0xbb prints as BB.
INSTANTIATE_TEST_SUITE_P(
    Table, PacketDumps,
    ::testing::Values(
        DumpCase{"sent_request",
                 0,
                 {0x14, 0x0C, 0x0B, 0x00, 0x00, 0xE0, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
                 1,
                 11,
                 true,
                 "[14][0C 0B 00 00 E0 FF 00][FF FF FF FF]"},
        DumpCase{"sent_command_with_payload",
                 0,
                 {0x14, 0x0F, 0x06, 0x01, 0x01, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63, 0xD0, 0x98, 0x65, 0xCA},
                 1,
                 14,
                 true,
                 "[14][0F 06 01 01 00 00 03][61 62 63][D0 98 65 CA]"},
        // Shorter than a header: the Size byte is not there to be read.
        DumpCase{"sent_short", 0, {0x14, 0x0C, 0x0B, 0x00, 0x00}, 1, 4, true, "[14][0C 0B 00 00]"},
        DumpCase{"sent_empty", 0, {}, 1, 0, true, "[]"},
        DumpCase{"received_with_junk",
                 0x41,
                 {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
                 2,
                 4,
                 false,
                 "Header:[41 01 02]Payload:[03 04 05 06]Junk:[07 08]"},
        DumpCase{
            "received_without_junk", 1, {0xAA, 0xbb, 0xCC}, 0, 3, false, "Header:[01]Payload:[AA BB CC]"},
        DumpCase{"received_empty", 0x41, {}, 2, 4, false, "Header:[41]"}),
    [](const auto &Info) { return std::string(Info.param.Name); });
} // namespace
