// The simulated devices as protocol peers: what they answer, what they keep, what they refuse, and
// what they stream. Requests and expected replies are written out byte by byte from the protocol.
#include "SimTestLink.h"

#include "device/USBCtl.h"
#include "device/sim/SimAdapter.h"
#include "device/sim/SimHandbrake.h"
#include "device/sim/SimPedals.h"
#include "device/sim/SimShifter.h"
#include "device/sim/SimWheelBase.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <ostream>

namespace {

using TMake = std::function<std::shared_ptr<TSimProtocolDevice>()>;

// Each factory returns a new model behind the common protocol-device pointer, so every
// parameterised case starts from the device's own configuration and an empty transcript.
std::shared_ptr<TSimProtocolDevice> MakeWheelBase()
{
    return std::make_shared<TSimWheelBase>();
}
std::shared_ptr<TSimProtocolDevice> MakeLegacyWheelBase()
{
    TSimWheelBaseOptions options;
    // The last byte 12 (0x0C) is what the LegacyWheelBase version case expects back, as "01 00 01
    // 0C".
    options.Identity.Version = {1, 0, 1, 12};
    options.SecondInterface = true;
    return std::make_shared<TSimWheelBase>(options);
}
// Default pedals: the version case expects "01 00 03 02", and the shaping tests start from a
// calibrated range of 1200..64000 on every axis.
std::shared_ptr<TSimProtocolDevice> MakePedals()
{
    return std::make_shared<TSimPedals>();
}
// Default handbrake, addressed by target code 7 in every request.
std::shared_ptr<TSimProtocolDevice> MakeHandbrake()
{
    return std::make_shared<TSimHandbrake>();
}
// Default shifter, addressed by target code 6; its default grid is X1 1000, X2 2000, X3 3000, Y1
// 1300, Y2 2700.
std::shared_ptr<TSimProtocolDevice> MakeShifter()
{
    return std::make_shared<TSimShifter>();
}
// Default adapter, target code 9; it answers requests but sends no live input.
std::shared_ptr<TSimProtocolDevice> MakeAdapter()
{
    return std::make_shared<TSimAdapter>();
}

// Writes low byte first. Example: 540 = 0x021C becomes "1C 02". at() throws on an offset past the
// end, so a wrong offset fails the test instead of writing past the buffer.
void Put16(Bytes &bytes, std::size_t at, std::uint16_t value)
{
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Byte i gets bits 8i..8i+7, so 4096 = 0x1000 becomes "00 10 00 00", the PPR bytes of the motor
// write.
void Put32(Bytes &bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutFloat(Bytes &bytes, std::size_t at, float value)
{
    Put32(bytes, at, std::bit_cast<std::uint32_t>(value));
}

// size zero bytes, with the given bytes at their offsets.
Bytes Payload(std::size_t size, std::initializer_list<std::pair<std::size_t, const char *>> parts)
{
    // Each part must fit inside size bytes. Example: Payload(50, {{8, "1C 02"}, {47, "58 1B"}})
    // puts 540 at offset 8 and 7000 (0x1B58) at offset 47 in 50 zero bytes.
    Bytes bytes(size, 0);
    for (const auto &[at, hex] : parts) {
        const Bytes part = Hex(hex);
        std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return bytes;
}

// Copies a record's raw bytes, so a record can be compared with the payload that filled it or sent
// back through WriteReport.
template <class R, std::size_t N> Bytes BytesOf(const TSimRecord<R, N> &record)
{
    return {record.Bytes().begin(), record.Bytes().end()};
}

// The 21 points of the "Linear" curve as the pedal page sends them.
const std::uint16_t LinearCurve[21] = {0,     3276,  6553,  9830,  13107, 16383, 19660,
                                       22937, 26214, 29490, 32767, 36044, 39321, 42597,
                                       45874, 49151, 52428, 55704, 58981, 62258, 65535};

} // namespace

// The checksum covers only the payload bytes. The adapter test computes it over the 48 pin bytes
// and stores it little-endian after them.
TEST(SimCrc32, MatchesTheProtocolsCheckValues)
{
    const Bytes abc{'a', 'b', 'c'};
    EXPECT_EQ(TSimProtocolDevice::Crc32(abc), 0xCA6598D0u);
    // 52 bytes is the payload of a full 64-byte report: 8 header bytes, 52 payload bytes and 4
    // checksum bytes.
    EXPECT_EQ(TSimProtocolDevice::Crc32(Bytes(52, 0)), 0u);
    EXPECT_EQ(TSimProtocolDevice::Crc32({}), 0u);
}

// ---------------------------------------------------------------------------------------------
// Firmware version

struct TVersionCase
{
    // Name doubles as the gtest case name through the naming lambda, so it must be a valid
    // identifier and unique.
    const char *Name;
    TMake Make;
    // A 12-byte read: report 0x14, total length 0x0C, profile, action, request type, request ID,
    // target code, payload length 0, then the checksum FF FF FF FF that reads carry.
    const char *Request;
    // Only the leading bytes of the reply; the test pads them before comparing.
    const char *Reply;
};

// gtest prints only the name. Without this overload it would dump the struct's bytes, including
// the std::function.
void PrintTo(const TVersionCase &c, std::ostream *out)
{
    *out << c.Name;
}

// Empty fixture; it only binds the parameter type for TEST_P.
class SimVersion : public ::testing::TestWithParam<TVersionCase>
{
};

// Every model must answer a version read with exactly one reply: 0x41, reply type 0, the request
// ID echoed (E0, F1 or 91), then four version bytes.
TEST_P(SimVersion, AnswersWithItsVersionEchoingTheRequestID)
{
    // A new backend for each case keeps devices from one case out of the next.
    TSimHidBackend sim;
    TSimLink link(sim, GetParam().Make());
    // Ask sends the request and returns the replies it drew. Anything other than one reply fails
    // the assertion below.
    const std::vector<Bytes> replies = link.Ask(Hex(GetParam().Request));
    ASSERT_EQ(replies.size(), 1u);
    // The whole padded report is compared, so stray bytes after the version bytes fail too.
    EXPECT_EQ(replies[0], Padded(Hex(GetParam().Reply)));
}

// The two wheel base cases differ only in target byte 6 (FF or 00) and expect the same reply, so
// the version read takes either. The peripherals use F1 with their own target codes 8, 7 and 6;
// the adapter uses 91 with code 9.
INSTANTIATE_TEST_SUITE_P(
    Models, SimVersion,
    ::testing::Values(
        TVersionCase{"WheelBaseFirstRequest", MakeWheelBase, "14 0C 0B 00 00 E0 FF 00 FF FF FF FF",
                     "41 00 E0 01 00 02 00"},
        TVersionCase{"WheelBaseSecondRequest", MakeWheelBase, "14 0C 0B 00 00 E0 00 00 FF FF FF FF",
                     "41 00 E0 01 00 02 00"},
        // Old firmware with its second interface puts one byte before the reply type.
        TVersionCase{"LegacyWheelBase", MakeLegacyWheelBase, "14 0C 0B 00 00 E0 FF 00 FF FF FF FF",
                     "41 00 00 E0 01 00 01 0C"},
        TVersionCase{"Pedals", MakePedals, "14 0C 00 00 00 F1 08 00 FF FF FF FF", "41 00 F1 01 00 03 02"},
        TVersionCase{"Handbrake", MakeHandbrake, "14 0C 00 00 00 F1 07 00 FF FF FF FF",
                     "41 00 F1 01 00 02 01"},
        TVersionCase{"Shifter", MakeShifter, "14 0C 00 00 00 F1 06 00 FF FF FF FF", "41 00 F1 02 00 01 00"},
        TVersionCase{"Adapter", MakeAdapter, "14 0C 00 00 00 91 09 00 FF FF FF FF", "41 00 91 01 00 00 04"}),
    [](const auto &test) { return std::string(test.param.Name); });

// ---------------------------------------------------------------------------------------------
// Writes: kept when the checksum holds, refused and counted when it does not

struct TWriteCase
{
    // The checksum tests flip the last byte of Write, so Write must end with a checksum that
    // holds.
    const char *Name;
    TMake Make;
    // Built inside a lambda at run time because most cases call WriteReport and Payload instead of
    // spelling out all 64 bytes.
    std::function<Bytes()> Write; // a good write
    // It must read back differently after the good write, or EXPECT_NE in the test fails. Every
    // case therefore writes values that differ from the device's own.
    const char *Read;             // the read that shows what the write changes
};

// Prints only the case name, as for the version cases.
void PrintTo(const TWriteCase &c, std::ostream *out)
{
    *out << c.Name;
}

// Empty fixture binding TWriteCase to TEST_P.
class SimWrite : public ::testing::TestWithParam<TWriteCase>
{
};

// The transcript order is fixed by the steps: 0 read before, 1 bad write, 2 read after it, 3 good
// write, 4 read after it. The indices below rely on that order.
TEST_P(SimWrite, KeepsAGoodWriteAndRefusesOneWithABadChecksum)
{
    // The test keeps its own pointer to the model, so checksum counters and the transcript can be
    // read after traffic through the link.
    const std::shared_ptr<TSimProtocolDevice> model = GetParam().Make();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    const Bytes read = Hex(GetParam().Read);
    const Bytes good = GetParam().Write();
    ASSERT_FALSE(good.empty());

    // Baseline reply, used to show that the bad write changed nothing and the good one changed
    // something.
    const std::vector<Bytes> before = link.Ask(read);
    ASSERT_EQ(before.size(), 1u);

    Bytes bad = good;
    bad.back() ^= 0x01; // the checksum's last byte
    // Write reports 64 bytes taken even for a refused report. The refusal shows only in the
    // counter and the transcript.
    EXPECT_EQ(link.Write(bad), 64);
    EXPECT_TRUE(link.Received().empty()) << "a write is never answered";
    // Exactly one refusal so far, from the flipped checksum.
    EXPECT_EQ(model->BadChecksumCount(), 1u);
    // The refused write left the record exactly as it was.
    EXPECT_EQ(link.Ask(read), before);

    // The same report with its checksum intact must now be kept, and still draws no reply.
    EXPECT_EQ(link.Write(good), 64);
    EXPECT_TRUE(link.Received().empty());
    const std::vector<Bytes> after = link.Ask(read);
    ASSERT_EQ(after.size(), 1u);
    // The read reply must differ now, proving the record really took the write.
    EXPECT_NE(after, before);
    // Still 1: the good write does not add to the bad-checksum count.
    EXPECT_EQ(model->BadChecksumCount(), 1u);

    // Five entries, one per read or write. The telemetry test shows that telemetry is the only
    // traffic left out.
    const std::vector<TSimRequest> transcript = model->Transcript();
    ASSERT_EQ(transcript.size(), 5u);
    EXPECT_EQ(transcript[1].Status, TSimRequestStatus::BadChecksum);
    // The good write, at index 3, is handled with action 1 (write).
    EXPECT_EQ(transcript[3].Status, TSimRequestStatus::Handled);
    EXPECT_EQ(transcript[3].Action, 1);
    // Byte 7 of a write holds the payload length and the payload starts at byte 8. For the base
    // configuration that is 50 bytes.
    EXPECT_EQ(transcript[3].Payload, Slice(good, 8, good[7]));
}

// WriteReport takes profile, request type, target code and payload. Each read names the same
// profile and request type with action 0, except the motor and joystick reads, which use profile
// 11.
INSTANTIATE_TEST_SUITE_P(
    Models, SimWrite,
    ::testing::Values(
        TWriteCase{"WheelBaseBaseConfigSlot6", MakeWheelBase,
                   // SteeringAngle 540, MaxForce 7000.
                   [] {
                       // Slot 6, request type 3 (base configuration): 0x021C = 540 at offset 8 and
                       // 0x1B58 = 7000 at the odd offset 47, in 50 bytes.
                       return WriteReport(6, 3, 0, Payload(50, {{8, "1C 02"}, {47, "58 1B"}}));
                   },
                   "14 0C 06 00 03 E3 00 00 FF FF FF FF"},
        TWriteCase{"WheelBaseUserEffectsSlot9", MakeWheelBase,
                   // EffectOffset 250.
                   [] {
                       // Slot 9, request type 5: 0x00FA = 250 at offset 16 of the 28-byte
                       // user-effects record.
                       return WriteReport(9, 5, 0, Payload(28, {{16, "FA 00"}}));
                   },
                   "14 0C 09 00 05 E4 00 00 FF FF FF FF"},
        TWriteCase{"WheelBaseMotor", MakeWheelBase,
                   // PPR 4096.
                   [] {
                       // Written under profile 6 but read under profile 11. The motor record is
                       // one per device, as model->Motor() takes no slot.
                       return WriteReport(6, 2, 0, Payload(33, {{6, "00 10 00 00"}}));
                   },
                   "14 0C 0B 00 02 E2 00 00 FF FF FF FF"},
        TWriteCase{"WheelBaseJoystick", MakeWheelBase,
                   // X from -50000 to 50000.
                   [] {
                       // "B0 3C FF FF" is 0xFFFF3CB0, which is -50000 in two's complement; "50 C3
                       // 00 00" is 50000.
                       return WriteReport(6, 1, 0, Payload(48, {{0, "B0 3C FF FF 50 C3 00 00"}}));
                   },
                   "14 0C 0B 00 01 E1 00 00 FF FF FF FF"},
        TWriteCase{"WheelBaseGeneral", MakeWheelBase,
                   // ForceGainMultiplier 2.5, EnableEncoderPosFix on.
                   [] {
                       // Six bytes: 2.5f (0x40200000) at offset 0 and the flag byte 1 at offset 4.
                       return WriteReport(6, 6, 0, Payload(6, {{0, "00 00 20 40 01"}}));
                   },
                   "14 0C 06 00 06 E6 00 00 FF FF FF FF"},
        // Only "Enable Brake" ticked, as the axis dialog sends it.
        TWriteCase{"PedalAxes", MakePedals,
                   [] { return Hex("14 10 00 01 C0 00 08 04 00 01 00 00 37 6A C2 01"); },
                   "14 0C 00 00 C0 F7 08 00 FF FF FF FF"},
        TWriteCase{"PedalDeadZones", MakePedals,
                   // 655..65535, 32767..65535 limited to 60000, 0..65535, 0..65535.
                   [] {
                       // Profile 0, request type 193 (0xC1), pedals code 8. The read uses C1 with
                       // ID F8. The values hold 0x028F = 655, 0x7FFF = 32767 and 0xEA60 = 60000.
                       return WriteReport(0, 193, 8,
                                          Hex("8F 02 FF FF FF 7F FF FF 60 EA 00 00 FF FF 00 00 FF FF"));
                   },
                   "14 0C 00 00 C1 F8 08 00 FF FF FF FF"},
        TWriteCase{"PedalMinMaxOfTheClutch", MakePedals,
                   // 300..60000.
                   [] { return WriteReport(3, 194, 8, Hex("2C 01 60 EA")); },
                   "14 0C 03 00 01 F5 08 00 FF FF FF FF"},
        // The preferences write: read-buffer size 90 and initial range 32767..32767.
        TWriteCase{"PedalSettings", MakePedals,
                   [] {
                       // Hand-built header: length 0x40 = 64, profile 0, action 1, request type
                       // 0xF9, ID 0, target 8, payload length 0x34 = 52. That gives 8 + 52 + 4 =
                       // 64 bytes.
                       Bytes report = Hex("14 40 00 01 F9 00 08 34");
                       Bytes payload(52, 0);
                       // The six setting bytes fill payload offsets 46..51, the last six: 0x5A =
                       // 90, then 32767 twice. The temporary from Hex lives until the end of the
                       // statement, so its data() stays valid for the copy.
                       std::memcpy(payload.data() + 46, Hex("5A 00 FF 7F FF 7F").data(), 6);
                       report.insert(report.end(), payload.begin(), payload.end());
                       // A fixed checksum for exactly this payload. Changing any value above needs
                       // a new one, for example from TSimProtocolDevice::Crc32 as in the adapter
                       // test.
                       const Bytes crc = Hex("D2 93 23 7F");
                       report.insert(report.end(), crc.begin(), crc.end());
                       return report;
                   },
                   "14 0C 01 00 01 F3 08 00 FF FF FF FF"},
        // The unchanged "Linear" curve of the brake.
        TWriteCase{"PedalLinearCurveOfTheBrake", MakePedals,
                   [] {
                       // Profile 2 (the brake axis), action 1, type 0, target 8, 52-byte payload.
                       // The first four zero bytes sit where the reply carries the calibrated
                       // range.
                       Bytes report = Hex("14 40 02 01 00 00 08 34 00 00 00 00");
                       // 21 points at two bytes each, low byte first: 42 bytes.
                       for (const std::uint16_t point : LinearCurve) {
                           report.push_back(static_cast<std::uint8_t>(point));
                           report.push_back(static_cast<std::uint8_t>(point >> 8));
                       }
                       // Six zero bytes close the 4 + 42 + 6 = 52-byte payload; the four bytes
                       // after them are its checksum.
                       const Bytes tail = Hex("00 00 00 00 00 00 C6 5E 4E 82");
                       report.insert(report.end(), tail.begin(), tail.end());
                       return report;
                   },
                   "14 0C 02 00 01 F4 08 00 FF FF FF FF"},
        TWriteCase{"HandbrakeCurve", MakeHandbrake,
                   // Point i at 3000 i.
                   [] {
                       // The 21 points go to offsets 4..44 of the 52-byte record. The largest,
                       // 3000 * 20 = 60000, still fits in 16 bits.
                       Bytes shaping(52, 0);
                       for (std::size_t i = 0; i < 21; ++i)
                           Put16(shaping, 4 + 2 * i, static_cast<std::uint16_t>(3000 * i));
                       return WriteReport(4, 0, 7, shaping);
                   },
                   "14 0C 00 00 01 F2 07 00 FF FF FF FF"},
        TWriteCase{"ShifterConfig", MakeShifter,
                   // Sequential, Y1 1000, Y2 3000, FadeColor 0x00123456.
                   [] {
                       // Mode byte 1 (Sequential) at 0, Y1 0x03E8 = 1000 at 7, Y2 0x0BB8 = 3000 at
                       // 9, FadeColor at 27 as "56 34 12 00", which is 0x00123456.
                       return WriteReport(0, 0, 6,
                                          Payload(34, {{0, "01"}, {7, "E8 03 B8 0B"}, {27, "56 34 12 00"}}));
                   },
                   "14 0C 00 00 01 F2 06 00 FF FF FF FF"},
        TWriteCase{"AdapterPins", MakeAdapter,
                   // Pin 18: input without pull.
                   [] {
                       // Index 17 is pin 18: pins are numbered from 1 at index 0. Value 3 is the
                       // only change.
                       return WriteReport(0, 0, 9, Payload(48, {{17, "03"}}));
                   },
                   "14 0C 00 00 01 92 09 00 FF FF FF FF"}),
    [](const auto &test) { return std::string(test.param.Name); });

// ---------------------------------------------------------------------------------------------
// What the devices make of the written fields, at the offsets of the protocol

TEST(SimWheelBase, ReadsEveryBaseConfigurationFieldAtItsOffsetAndAnswersWithTheSameBytes)
{
    // The model is kept alongside the link so BaseConfig can be read without going through the
    // protocol.
    auto model = std::make_shared<TSimWheelBase>();
    TSimHidBackend sim;
    TSimLink link(sim, model);

    // The full 50-byte base-configuration layout, one field per offset, each value distinct, so a
    // field read from the wrong offset shows up.
    Bytes payload(50, 0);
    // QFactor and PeakGain are floats at offsets 0 and 4.
    PutFloat(payload, 0, 0.5f);
    PutFloat(payload, 4, 1.0f);
    Put16(payload, 8, 540);
    Put16(payload, 10, 2000);
    Put16(payload, 12, 100);
    Put16(payload, 14, 10);
    Put16(payload, 16, 20);
    Put16(payload, 18, 30);
    Put16(payload, 20, 40);
    // The twelve gains at 22..45: i = 0 is TotalForceGain (1000), and i = 1..11 fill the eleven
    // effect gains, so EffectGains[k] is 1001 + k.
    for (std::size_t i = 0; i < 12; ++i)
        Put16(payload, 22 + 2 * i, static_cast<std::uint16_t>(1000 + i)); // TotalForceGain .. FrictionGain
    // Bytes 46 and 49 are not named by the assertions below; the whole-record comparison further
    // down still covers them.
    payload[46] = 0;
    Put16(payload, 47, 0x1234); // MaxForce at its odd offset
    payload[49] = 1;
    // Slot 7, so slot 6 can be checked as untouched.
    EXPECT_EQ(link.Write(WriteReport(7, 3, 0, payload)), 64);

    using R = TSimWheelBaseConfig;
    // BaseConfig returns an optional. Slots the device does not have, such as 5 in a later test,
    // have none.
    const std::optional<TSimWheelBaseConfig> kept = model->BaseConfig(7);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Get(R::QFactor), 0.5f);
    EXPECT_EQ(kept->Get(R::PeakGain), 1.0f);
    EXPECT_EQ(kept->Get(R::SteeringAngle), 540);
    EXPECT_EQ(kept->Get(R::StopForce), 2000);
    EXPECT_EQ(kept->Get(R::OverAllFilterFc), 10);
    EXPECT_EQ(kept->Get(R::DamperFilterFc), 20);
    EXPECT_EQ(kept->Get(R::InertiaFilterFc), 30);
    EXPECT_EQ(kept->Get(R::FrictionFilterFc), 40);
    EXPECT_EQ(kept->Get(R::TotalForceGain), 1000);
    const std::array<std::uint16_t, 11> gains = kept->Get(R::EffectGains);
    EXPECT_EQ(gains[0], 1001);  // ConstantGain
    EXPECT_EQ(gains[6], 1007);  // SawtoothDownGain
    EXPECT_EQ(gains[10], 1011); // FrictionGain
    EXPECT_EQ(kept->Get(R::MaxForce), 0x1234);
    // What the device does not act on (MinForce, ReverseForce) it keeps as written.
    EXPECT_EQ(BytesOf(*kept), payload);
    // The other slots keep the device's own configuration.
    EXPECT_EQ(model->BaseConfig(6)->Get(R::SteeringAngle), 900);

    // Reading slot 7 back: reply byte 1 is request type 03, byte 2 the echoed ID E3, and the 50
    // record bytes start at offset 3.
    const std::vector<Bytes> replies = link.Ask(Hex("14 0C 07 00 03 E3 00 00 FF FF FF FF"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Slice(replies[0], 0, 3), Hex("41 03 E3"));
    EXPECT_EQ(Slice(replies[0], 3, 50), payload);
}

TEST(SimWheelBase, ReadsTheMotorConfigurationAtItsOffsets)
{
    auto model = std::make_shared<TSimWheelBase>();
    TSimHidBackend sim;
    TSimLink link(sim, model);

    // The 33-byte motor record, with every field given a distinct value to catch offset mistakes.
    Bytes payload(33, 0);
    payload[0] = 2;
    Put16(payload, 1, 8400);
    payload[3] = 1;
    payload[4] = 0;
    payload[5] = 1;
    Put32(payload, 6, 4096);
    payload[10] = 1;
    payload[11] = 0;
    PutFloat(payload, 12, 12.5f);
    PutFloat(payload, 16, 3.0f);
    PutFloat(payload, 20, 0.25f);
    Put32(payload, 24, 2);
    Put16(payload, 28, 4000);
    payload[30] = 5;
    Put16(payload, 31, 199);
    // Profile 6 here, profile 11 in the read below; both reach the same single motor record.
    EXPECT_EQ(link.Write(WriteReport(6, 2, 0, payload)), 64);

    using R = TSimMotorConfig;
    // One motor record for the device, with no slot argument.
    const TSimMotorConfig motor = model->Motor();
    EXPECT_EQ(motor.Get(R::PWMMode), 2);
    EXPECT_EQ(motor.Get(R::PWMFrequency), 8400);
    EXPECT_FALSE(motor.Get(R::UseZIndex));
    EXPECT_EQ(motor.Get(R::PPR), 4096u);
    EXPECT_EQ(motor.Get(R::CtrlDirection), 0);
    EXPECT_EQ(motor.Get(R::Kp), 12.5f);
    EXPECT_EQ(motor.Get(R::Ki), 3.0f);
    EXPECT_EQ(motor.Get(R::Kd), 0.25f);
    EXPECT_EQ(motor.Get(R::SamplingDuration), 2u);
    EXPECT_EQ(motor.Get(R::FFBFrequency), 4000);
    EXPECT_EQ(motor.Get(R::Controller), 5);
    EXPECT_EQ(motor.Get(R::PWMPeriod), 199);
    // AbsEncoder, ReverseEncoder and PIDMode are kept as written.
    EXPECT_EQ(BytesOf(motor), payload);

    // Reply type 02 with ID E2, then the 33 record bytes from offset 3.
    const std::vector<Bytes> replies = link.Ask(Hex("14 0C 0B 00 02 E2 00 00 FF FF FF FF"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Slice(replies[0], 0, 3), Hex("41 02 E2"));
    EXPECT_EQ(Slice(replies[0], 3, 33), payload);
}

TEST(SimShifter, TakesTheWrittenConfigurationButKeepsItsOwnSensorBounds)
{
    // The shifter's own sensor bounds are 300, 3800, 250 and 3850; the write must not replace
    // them.
    auto model = std::make_shared<TSimShifter>();
    TSimHidBackend sim;
    TSimLink link(sim, model);

    // The 34-byte shifter record; bounds sit at 17..24 and are left zero, as the host sends them.
    Bytes payload(34, 0);
    payload[0] = 0;
    Put16(payload, 1, 947);
    Put16(payload, 3, 2119);
    Put16(payload, 5, 3195);
    Put16(payload, 7, 1108);
    Put16(payload, 9, 2553);
    payload[11] = 1;
    // 0x80200000 stored low byte first, so bytes 12..15 are "00 00 20 80".
    Put32(payload, 12, 0x80200000); // "Halloween Eyes" and "Static Color"
    payload[16] = 0;
    // The host always sends 0 as sensor bounds (17..24) and mode-changed flag (31).
    payload[25] = 3;
    payload[26] = 200;
    Put32(payload, 27, 0x00563412);
    payload[32] = 40;
    payload[33] = 9;
    // Profile 0, request type 0, shifter code 6.
    EXPECT_EQ(link.Write(WriteReport(0, 0, 6, payload)), 64);

    using R = TSimShifterConfig;
    const TSimShifterConfig config = model->Config();
    EXPECT_EQ(config.Get(R::Mode), 0);
    EXPECT_EQ(config.Get(R::X1), 947);
    EXPECT_EQ(config.Get(R::X2), 2119);
    EXPECT_EQ(config.Get(R::X3), 3195);
    EXPECT_EQ(config.Get(R::Y1), 1108);
    EXPECT_EQ(config.Get(R::Y2), 2553);
    EXPECT_TRUE(config.Get(R::EnableLED));
    EXPECT_EQ(config.Get(R::LEDEffects), 0x80200000u);
    EXPECT_FALSE(config.Get(R::AnalogMode));
    EXPECT_EQ(config.Get(R::InversionMode), 3);
    EXPECT_EQ(config.Get(R::FilterFactor), 200);
    EXPECT_EQ(config.Get(R::FadeColor), 0x00563412);
    EXPECT_EQ(config.Get(R::LEDBrightness), 40);
    EXPECT_EQ(config.Get(R::LEDSpeed), 9);
    // Its own calibration stays.
    EXPECT_EQ(config.Get(R::ASxmin), 300);
    EXPECT_EQ(config.Get(R::ASxmax), 3800);
    EXPECT_EQ(config.Get(R::ASymin), 250);
    EXPECT_EQ(config.Get(R::ASymax), 3850);

    const std::vector<Bytes> replies = link.Ask(Hex("14 0C 00 00 01 F2 06 00 FF FF FF FF"));
    ASSERT_EQ(replies.size(), 1u);
    // The reply equals the written payload with the device's bounds put back at 17..24: 300 =
    // 0x012C, 3800 = 0x0ED8, 250 = 0x00FA, 3850 = 0x0F0A.
    Bytes expected = payload;
    Put16(expected, 17, 300);
    Put16(expected, 19, 3800);
    Put16(expected, 21, 250);
    Put16(expected, 23, 3850);
    EXPECT_EQ(Slice(replies[0], 0, 3), Hex("41 01 F2"));
    EXPECT_EQ(Slice(replies[0], 3, 34), expected);
}

TEST(SimPedals, CurveAndSettingsWritesEachChangeOnlyTheirPartOfTheShapingRecord)
{
    // One pedal model whose four axes each hold a shaping record, numbered 1 to 4.
    auto model = std::make_shared<TSimPedals>();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    using R = TSimShapingConfig;
    // A copy of axis 2 taken before any write. It is later compared with axes 1 and 3, so the
    // assertions expect all axes to start with the same travel ranges.
    const TSimShapingConfig factory = *model->Shaping(2);

    // The "Linear" curve of the brake (axis 2).
    Bytes curve = Hex("14 40 02 01 00 00 08 34 00 00 00 00");
    for (const std::uint16_t point : LinearCurve) {
        curve.push_back(static_cast<std::uint8_t>(point));
        curve.push_back(static_cast<std::uint8_t>(point >> 8));
    }
    const Bytes tail = Hex("00 00 00 00 00 00 C6 5E 4E 82");
    curve.insert(curve.end(), tail.begin(), tail.end());
    // The same bytes as the PedalLinearCurveOfTheBrake case, sent to profile 2.
    EXPECT_EQ(link.Write(curve), 64);

    // Read of axis 2's shaping record: profile 2, type 1, ID F4, target 8.
    const std::vector<Bytes> replies = link.Ask(Hex("14 0C 02 00 01 F4 08 00 FF FF FF FF"));
    ASSERT_EQ(replies.size(), 1u);
    const Bytes &reply = replies[0];
    EXPECT_EQ(Slice(reply, 0, 3), Hex("41 01 F4"));
    // Calibrated range 1200..64000, read-buffer size 50, initial range 2000..63000: untouched.
    EXPECT_EQ(Slice(reply, 3, 4), Hex("B0 04 00 FA"));
    // Points start at reply offset 7: 3 bytes of reply header plus the 4-byte range that the curve
    // write leaves alone.
    for (std::size_t i = 0; i < 21; ++i)
        EXPECT_EQ(LE16(reply, 7 + 2 * i), LinearCurve[i]) << "point " << i;
    // From offset 49 (record offset 46): 0x0032 = 50, 0x07D0 = 2000 and 0xF618 = 63000. These are
    // the untouched settings.
    EXPECT_EQ(Slice(reply, 49, 6), Hex("32 00 D0 07 18 F6"));
    // The other axes keep their curves.
    EXPECT_EQ(model->Shaping(1)->Get(R::TravelRanges), factory.Get(R::TravelRanges));

    // The preferences write sets the three settings of every axis and nothing else.
    Bytes settings = Hex("14 40 00 01 F9 00 08 34");
    // 8 header bytes plus 46 zero payload bytes. The 10 bytes appended next are the 6 setting
    // bytes and the 4-byte checksum, 64 bytes in all.
    settings.resize(8 + 46, 0);
    const Bytes values = Hex("5A 00 FF 7F FF 7F D2 93 23 7F");
    settings.insert(settings.end(), values.begin(), values.end());
    EXPECT_EQ(link.Write(settings), 64);
    // The settings write carries no axis, yet all four axes take the three settings while keeping
    // their calibrated 1200..64000.
    for (int axis = 1; axis <= 4; ++axis) {
        const TSimShapingConfig shaping = *model->Shaping(axis);
        EXPECT_EQ(shaping.Get(R::RBuf_Count), 90) << axis;
        EXPECT_EQ(shaping.Get(R::InitAxisMin), 32767) << axis;
        EXPECT_EQ(shaping.Get(R::InitAxisMax), 32767) << axis;
        EXPECT_EQ(shaping.Get(R::AxisMin), 1200) << axis;
        EXPECT_EQ(shaping.Get(R::AxisMax), 64000) << axis;
    }
    // The brake curve written earlier is still there: its second point is 3276.
    EXPECT_EQ(model->Shaping(2)->Get(R::TravelRanges)[1], 3276);
    // Axis 3 got no curve write, so it still matches the starting copy.
    EXPECT_EQ(model->Shaping(3)->Get(R::TravelRanges), factory.Get(R::TravelRanges));
}

TEST(SimAdapter, KeepsThePinValuesAndAnswersWithThemByPin)
{
    // Adapter pins: a 48-byte record, one byte per pin.
    auto model = std::make_shared<TSimAdapter>();
    TSimHidBackend sim;
    TSimLink link(sim, model);

    // Total length 0x3C = 60: 8 header + 48 pin bytes + 4 checksum bytes. Write is still expected
    // to report 64.
    Bytes report = Hex("14 3C 00 01 00 00 09 30");
    Bytes pins(48, 0);
    pins[9] = 8;   // pin 10: encoder A
    pins[17] = 29; // pin 18: analog input
    pins[47] = 1;  // pin 48
    report.insert(report.end(), pins.begin(), pins.end());
    Bytes crc(4, 0);
    // The checksum is computed over the pin bytes alone and stored low byte first after them.
    Put32(crc, 0, TSimProtocolDevice::Crc32(pins));
    report.insert(report.end(), crc.begin(), crc.end());
    EXPECT_EQ(link.Write(report), 64);

    // Indexed by pin number minus one, as the write filled it.
    const std::array<std::uint8_t, 48> kept = model->Pins().Get(TSimPinData::Pins);
    EXPECT_EQ(kept[9], 8);
    EXPECT_EQ(kept[17], 29);
    EXPECT_EQ(kept[47], 1);
    // A pin the write left at 0 reads back 0.
    EXPECT_EQ(kept[1], 0);

    // Profile 0, type 1, ID 0x92, target 9: the reply is "41 01 92" followed by the 48 pin bytes.
    const std::vector<Bytes> replies = link.Ask(Hex("14 0C 00 00 01 92 09 00 FF FF FF FF"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Slice(replies[0], 0, 3), Hex("41 01 92"));
    EXPECT_EQ(Slice(replies[0], 3, 48), pins);
}

// ---------------------------------------------------------------------------------------------
// Reports the devices do not take

TEST(SimRequests, TranscriptHoldsTheDecodedFieldsAndMarksWhatWasNotTaken)
{
    // The pedals get every case, including ones meant for other devices, so each kind of refusal
    // can be recorded.
    auto model = std::make_shared<TSimPedals>();
    TSimHidBackend sim;
    TSimLink link(sim, model);

    struct TCase
    {
        // Report holds 12 bytes as text; the first case is an action (byte 3 = 6) that carries
        // checksum 0.
        const char *Report;
        TSimRequestStatus Status;
    };
    // One case per refusal kind: wrong length byte, wrong report ID, payload length above 52,
    // another device's code, and the wrong checksum form for a read or an action.
    const TCase cases[] = {
        // Calibration start of the clutch, as the pedal page sends it.
        {"14 0C 03 06 2E FC 08 00 00 00 00 00", TSimRequestStatus::Handled},
        {"14 0D 00 00 00 F1 08 00 FF FF FF FF", TSimRequestStatus::Malformed},    // length byte 13
        {"15 0C 00 00 00 F1 08 00 FF FF FF FF", TSimRequestStatus::Malformed},    // not a command report
        {"14 0C 00 00 00 F1 08 35 FF FF FF FF", TSimRequestStatus::Malformed},    // payload of 53 bytes
        {"14 0C 00 00 00 F1 07 00 FF FF FF FF", TSimRequestStatus::Misaddressed}, // the handbrake's code
        {"14 0C 00 00 00 F1 08 00 00 00 00 00", TSimRequestStatus::BadChecksum},  // a read carries FFFFFFFF
        {"14 0C 00 06 2E FC 08 00 FF FF FF FF", TSimRequestStatus::BadChecksum},  // an action carries 0
        {"14 0C 00 00 C5 F9 08 00 FF FF FF FF", TSimRequestStatus::Ignored},      // no such record
        {"14 0C 07 00 01 F3 08 00 FF FF FF FF", TSimRequestStatus::Ignored},      // no axis 7
    };
    // Write reports 64 for every report, including refused ones, so only the transcript tells them
    // apart.
    for (const TCase &c : cases)
        EXPECT_EQ(link.Write(Hex(c.Report)), 64);
    // Nothing here draws a reply: refused reports never do, and the calibration start streams only
    // on ticks, which this test never runs.
    EXPECT_TRUE(link.Replies().empty()) << "only the calibration start is taken, and it is not answered";

    const std::vector<TSimRequest> transcript = model->Transcript();
    // Every output report gets a transcript entry, refused or not.
    ASSERT_EQ(transcript.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(transcript[i].Status, cases[i].Status) << cases[i].Report;
    // The decoded fields follow the byte order 2..7: profile 3, action 6, type 0x2E, ID 0xFC,
    // target 8, payload length 0.
    const TSimRequest &calibrate = transcript[0];
    EXPECT_EQ(calibrate.ProfileID, 3);
    EXPECT_EQ(calibrate.Action, 6);
    EXPECT_EQ(calibrate.RequestType, 0x2E);
    EXPECT_EQ(calibrate.RequestID, 0xFC);
    EXPECT_EQ(calibrate.Obj, 8);
    EXPECT_TRUE(calibrate.Payload.empty());
    // An action's checksum field is 0, as sent.
    EXPECT_EQ(calibrate.Checksum, 0u);
    // The length byte, the report ID and the 53-byte payload.
    EXPECT_EQ(model->StatusCount(TSimRequestStatus::Malformed), 3u);
    // The output-report counter also counts all nine reports.
    EXPECT_EQ(model->OutputReportCount(), std::size(cases));
}

TEST(SimRequests, TelemetryReportIsTakenWithoutChecksumByTheWheelBaseAndTheAdapterOnly)
{
    // Telemetry header: length 64, profile 0, action 1, request type 4, ID 0, target 0, payload
    // length 52.
    Bytes report = Hex("14 40 00 01 04 00 00 34");
    Bytes payload(52, 0);
    payload[0] = 1;  // ReportID
    payload[1] = 2;  // GameID
    payload[16] = 4; // Gear
    report.insert(report.end(), payload.begin(), payload.end());
    // Growing to 64 leaves bytes 60..63, the checksum field, at 0: telemetry carries no checksum.
    report.resize(64, 0); // checksum 0

    // The wheel base and the adapter each get a fresh backend and link, so the counts below start
    // from zero each pass.
    for (const TMake &make : {TMake(MakeWheelBase), TMake(MakeAdapter)}) {
        const std::shared_ptr<TSimProtocolDevice> model = make();
        TSimHidBackend sim;
        TSimLink link(sim, model);
        // Sent twice, so the count must reach exactly 2 and the last payload must match.
        EXPECT_EQ(link.Write(report), 64);
        EXPECT_EQ(link.Write(report), 64);
        EXPECT_EQ(model->TelemetryCount(), 2u);
        EXPECT_EQ(model->LastTelemetry(), payload);
        EXPECT_TRUE(model->Transcript().empty()) << "the stream of telemetry stays out of the transcript";

        // A payload checksum where the telemetry report carries none.
        Bytes withCrc = report;
        // Puts the payload's real checksum in bytes 60..63. Telemetry takes only 0 there, so this
        // report is refused.
        Put32(withCrc, 60, TSimProtocolDevice::Crc32(payload));
        EXPECT_EQ(link.Write(withCrc), 64);
        // Refused, not counted: still 2, and one bad checksum.
        EXPECT_EQ(model->TelemetryCount(), 2u);
        EXPECT_EQ(model->BadChecksumCount(), 1u);
    }

    // The pedals take no telemetry. Target 0 is not their code 8, so the report counts as
    // misaddressed.
    auto pedals = std::make_shared<TSimPedals>();
    TSimHidBackend sim;
    TSimLink link(sim, pedals);
    EXPECT_EQ(link.Write(report), 64);
    EXPECT_EQ(pedals->TelemetryCount(), 0u);
    EXPECT_EQ(pedals->StatusCount(TSimRequestStatus::Misaddressed), 1u);
}

// ---------------------------------------------------------------------------------------------
// Wheel base: slots, save and restart, old firmware

TEST(SimWheelBase, SavedSlotSurvivesTheRestartThatFollowsASaveAndUnsavedWritesDoNot)
{
    auto model = std::make_shared<TSimWheelBase>();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    // Kept to show that the device returns under a different path after the restart.
    const QString firstPath = link.Path();

    using R = TSimWheelBaseConfig;
    // Slot 7 is saved below and slot 8 is not; their steering angles, 720 and 360, tell the two
    // apart after the restart.
    TSimWheelBaseConfig kept = *model->BaseConfig(7);
    kept.Set(R::SteeringAngle, 720);
    TSimWheelBaseConfig lost = *model->BaseConfig(8);
    lost.Set(R::SteeringAngle, 360);
    EXPECT_EQ(link.Write(WriteReport(7, 3, 0, BytesOf(kept))), 64);
    EXPECT_EQ(link.Write(WriteReport(8, 3, 0, BytesOf(lost))), 64);
    // An unsaved write still changes the active record immediately.
    EXPECT_EQ(model->BaseConfig(8)->Get(R::SteeringAngle), 360);

    // "Save-7" with identifier 254: answered with a slot reply echoing 254.
    std::vector<Bytes> replies = link.Ask(Hex("14 0C 07 03 07 FE 00 00 00 00 00 00"));
    // Reply type 07, the request ID FE echoed, then the slot number 7.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], Padded(Hex("41 07 FE 07")));
    // BaseConfig(slot, true) reads the saved copy. Only slot 7's was replaced; slot 8's saved
    // angle is still the device's 900.
    EXPECT_EQ(model->BaseConfig(7, true)->Get(R::SteeringAngle), 720);
    EXPECT_EQ(model->BaseConfig(8, true)->Get(R::SteeringAngle), 900);

    // "ARestart": the device leaves and comes back under a new path.
    EXPECT_EQ(link.Write(Hex("14 0C 07 FF 00 00 00 00 00 00 00 00")), 64);
    // The restart action (byte 3 = 0xFF) counts one restart.
    EXPECT_EQ(model->RestartCount(), 1);
    // -1: the handle from before the restart no longer writes.
    EXPECT_EQ(link.Write(Hex("14 0C 0B 00 00 E0 00 00 FF FF FF FF")), -1) << "the old handle is gone";
    // Exactly one device comes back, still product 0xA3D5 but under a new path.
    const std::vector<THidDeviceInfo> present = sim.Enumerate();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_NE(present[0].DevicePath, firstPath);
    EXPECT_EQ(present[0].ProductID, 0xA3D5);

    // After the restart each slot holds its saved copy: 720 survives, and slot 8's unsaved 360
    // falls back to 900.
    EXPECT_EQ(model->BaseConfig(7)->Get(R::SteeringAngle), 720);
    EXPECT_EQ(model->BaseConfig(8)->Get(R::SteeringAngle), 900);
    // The link is pointed at the new path so the version read goes to the device as it now is.
    link.Follow(present[0].DevicePath);
    replies = link.Ask(Hex("14 0C 0B 00 00 E0 FF 00 FF FF FF FF"));
    ASSERT_EQ(replies.size(), 1u);
    // Only the header is checked: reply type 0 with ID E0 echoed.
    EXPECT_EQ(Slice(replies[0], 0, 3), Hex("41 00 E0"));
}

TEST(SimWheelBase, LoadAndHardwareSaveAnswerWithTheirIdentifier)
{
    // Load (action 2) and save (action 3) both answer with reply type 07, the echoed ID and the
    // slot.
    auto model = std::make_shared<TSimWheelBase>();
    TSimHidBackend sim;
    TSimLink link(sim, model);

    // A write to slot 8 that is not saved is undone by loading the slot ("Load-8").
    TSimWheelBaseConfig changed = *model->BaseConfig(8);
    // 4000 instead of the slot's saved 1500, written without a save.
    changed.Set(TSimWheelBaseConfig::StopForce, 4000);
    EXPECT_EQ(link.Write(WriteReport(8, 3, 0, BytesOf(changed))), 64);
    // Profile 8, action 2, ID FE: load slot 8. The reply ends with slot byte 08.
    std::vector<Bytes> replies = link.Ask(Hex("14 0C 08 02 00 FE 00 00 00 00 00 00"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], Padded(Hex("41 07 FE 08")));
    // Loading also makes slot 8 the active slot.
    EXPECT_EQ(model->ActiveSlot(), 8);
    // The load replaced the unsaved 4000 with the saved 1500.
    EXPECT_EQ(model->BaseConfig(8)->Get(TSimWheelBaseConfig::StopForce), 1500);

    // The Preferences' hardware save: slot 11, identifier 253. EnableEncoderPosFix on.
    const Bytes general = Hex("00 00 80 3F 01 00");
    // Profile 8 here. General() takes no slot, so the general record is one per device, as the
    // calls below show.
    EXPECT_EQ(link.Write(WriteReport(8, 6, 0, general)), 64);
    EXPECT_EQ(BytesOf(model->General()), general);
    // Written but not yet saved: the saved copy still differs.
    EXPECT_NE(BytesOf(model->General(true)), general);
    // Profile 11, action 3, type 7, ID FD: the hardware save. The reply echoes FD and slot 0B.
    replies = link.Ask(Hex("14 0C 0B 03 07 FD 00 00 00 00 00 00"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], Padded(Hex("41 07 FD 0B")));
    EXPECT_EQ(BytesOf(model->General(true)), general);

    // No slot 5: not answered.
    EXPECT_TRUE(link.Ask(Hex("14 0C 05 03 07 FE 00 00 00 00 00 00")).empty());
    // Slot 5 does not exist. The save is ignored, not refused, and draws no reply.
    EXPECT_EQ(model->Transcript().back().Status, TSimRequestStatus::Ignored);
}

struct TTargetCase
{
    const char *Name;
    std::uint8_t Action;
    std::uint8_t RequestType;
    // Profile byte of the report: 11 for the joystick and motor reads, 6 for the rest.
    std::uint8_t Profile;
    // The target byte old firmware expects; current firmware expects 0.
    std::uint8_t LegacyTarget;
};

// Prints only the case name.
void PrintTo(const TTargetCase &c, std::ostream *out)
{
    *out << c.Name;
}

// Send builds a new model for every call, so each status below comes from a fresh device with the
// given version.
class SimWheelBaseTargets : public ::testing::TestWithParam<TTargetCase>
{
protected:
    // Sends the report with the given target byte; answers its fate.
    static TSimRequestStatus Send(const TVersionReport &version, std::uint8_t target)
    {
        // Only the version differs between calls; the second interface stays off.
        TSimWheelBaseOptions options;
        options.Identity.Version = version;
        auto model = std::make_shared<TSimWheelBase>(options);
        TSimHidBackend sim;
        TSimLink link(sim, model);
        const TTargetCase &c = GetParam();
        Bytes report;
        if (c.Action == 0) {
            // A 12-byte read with ID E5, the target byte under test, and the FF FF FF FF checksum
            // that reads carry.
            report = {0x14, 0x0C, c.Profile, 0x00, c.RequestType, 0xE5, target, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
        } else {
            // Payload sizes indexed by request type: joystick 48, motor 33, base 50, user effects
            // 28, general 6. Types 0 and 4 are never written here.
            const std::size_t sizes[] = {0, 48, 33, 50, 0, 28, 6};
            report = WriteReport(c.Profile, c.RequestType, target, Bytes(sizes[c.RequestType], 0));
        }
        // Write's result is not checked; the outcome is read from the last transcript entry.
        link.Write(report);
        const std::vector<Bytes> replies = link.Replies();
        const TSimRequestStatus status = model->Transcript().back().Status;
        // Only a handled read draws one reply; writes never do, and a misaddressed read draws
        // none.
        EXPECT_EQ(replies.size(), c.Action == 0 && status == TSimRequestStatus::Handled ? 1u : 0u);
        // Send must be called from within the test so GetParam() is valid.
        return status;
    }
};

TEST_P(SimWheelBaseTargets, OldFirmwareTakesOnlyItsRecordCodeAndCurrentFirmwareOnly0)
{
    const std::uint8_t legacy = GetParam().LegacyTarget;
    // Any byte other than the legacy one. 3 is used when the legacy byte is 0 because 3 is
    // nonzero.
    const std::uint8_t other = legacy == 0 ? 3 : 0;
    const TVersionReport oldFirmware{1, 0, 1, 12};
    // A version with major 0 is expected to behave as old firmware.
    const TVersionReport versionZero{0, 5, 0, 1};
    const TVersionReport current{1, 0, 1, 13};

    // Old firmware takes only its record code and refuses any other target.
    EXPECT_EQ(Send(oldFirmware, legacy), TSimRequestStatus::Handled);
    EXPECT_EQ(Send(oldFirmware, other), TSimRequestStatus::Misaddressed);
    EXPECT_EQ(Send(versionZero, legacy), TSimRequestStatus::Handled);
    // Current firmware takes 0 for every request.
    EXPECT_EQ(Send(current, 0), TSimRequestStatus::Handled);
    // When the legacy byte is 0, current firmware takes it too, so the refusal is checked only for
    // a nonzero byte.
    if (legacy != 0) {
        EXPECT_EQ(Send(current, legacy), TSimRequestStatus::Misaddressed);
    }
}

// For example, RBaseConf and WBaseConf have legacy byte 0, so every version takes 0 for them.
// WGeneralConf expects 5 from old firmware but 0 from current firmware.
INSTANTIATE_TEST_SUITE_P(
    Requests, SimWheelBaseTargets,
    ::testing::Values(TTargetCase{"RJoystick", 0, 1, 11, 1}, TTargetCase{"RMotorConf", 0, 2, 11, 2},
                      TTargetCase{"RBaseConf", 0, 3, 6, 0}, TTargetCase{"RTelemetry", 0, 4, 6, 4},
                      TTargetCase{"RUserEffects", 0, 5, 6, 3}, TTargetCase{"RGeneralConf", 0, 6, 6, 3},
                      TTargetCase{"WJoystickConf", 1, 1, 6, 1}, TTargetCase{"WMotorConf", 1, 2, 6, 2},
                      TTargetCase{"WBaseConf", 1, 3, 6, 0}, TTargetCase{"WUserEffect", 1, 5, 6, 3},
                      TTargetCase{"WGeneralConf", 1, 6, 6, 5}),
    [](const auto &test) { return std::string(test.param.Name); });

// The second interface shares vendor and product IDs, but its output reports are 32 bytes instead
// of 64.
TEST(SimWheelBase, SecondInterfaceOfOldFirmwareHasItsOwnOutputLength)
{
    TSimWheelBaseOptions options;
    options.Identity.Version = {1, 0, 1, 12};
    options.SecondInterface = true;
    auto model = std::make_shared<TSimWheelBase>(options);
    ASSERT_TRUE(model->SecondInterface());
    TSimHidBackend sim;
    TSimLink main(sim, model);
    // A second link on the same backend opens the data interface.
    TSimLink data(sim, model->SecondInterface());

    const THidDeviceInfo mainInfo = main.Info();
    const THidDeviceInfo dataInfo = data.Info();
    EXPECT_EQ(mainInfo.OutputReportByteLength, 64);
    EXPECT_EQ(dataInfo.OutputReportByteLength, 32);
    EXPECT_EQ(dataInfo.VendorID, mainInfo.VendorID);
    EXPECT_EQ(dataInfo.ProductID, mainInfo.ProductID);
    // Interface numbers 0 and 1 tell the two entries apart.
    EXPECT_EQ(mainInfo.InterfaceNumber, 0);
    EXPECT_EQ(dataInfo.InterfaceNumber, 1);

    // Replies move one byte later: base configuration of slot 6 read with the old code 0.
    const std::vector<Bytes> replies = main.Ask(Hex("14 0C 06 00 03 E3 00 00 FF FF FF FF"));
    ASSERT_EQ(replies.size(), 1u);
    // An extra 00 follows 0x41, so the record starts one byte later at offset 4.
    EXPECT_EQ(Slice(replies[0], 0, 4), Hex("41 00 03 E3"));
    // SteeringAngle is at record offset 8, so at reply offset 4 + 8 = 12; 900 is the device's own
    // value.
    EXPECT_EQ(LE16(replies[0], 4 + 8), 900); // SteeringAngle
    // Default options have no second interface.
    EXPECT_FALSE(TSimWheelBase(TSimWheelBaseOptions{}).SecondInterface());
}

// Pedals and a shifter plugged into the wheel base answer through it, by their own target codes,
// and ride in its input report; a wheel base with nothing plugged in takes no such command.
TEST(SimWheelBase, ServesThePedalsAndTheShifterPluggedIntoIt)
{
    // By default the wheel base also serves pedals and a shifter. Their requests go through its
    // link under their own target codes.
    auto wheel = std::make_shared<TSimWheelBase>();
    TSimHidBackend sim;
    TSimLink link(sim, wheel);
    // Input rate 0 stops live input, so ticks produce only replies.
    wheel->SetInputRate(0);

    // The pedals' version (target 8) and the shifter's position stream (target 6), which its
    // acknowledgement stops.
    EXPECT_EQ(link.Ask(Hex("14 0C 00 00 00 F1 08 00 FF FF FF FF")),
              std::vector<Bytes>{Padded(Hex("41 00 F1 01 00 03 02"))});
    // X 2048 and Y 2048 (0x0800), then the sensor bounds 300, 3800, 250 and 3850.
    const Bytes position = Padded(Hex("41 02 F3 00 08 00 08 2C 01 D8 0E FA 00 0A 0F"));
    EXPECT_EQ(link.Ask(Hex("14 0C 00 00 02 F3 06 00 FF FF FF FF")), std::vector<Bytes>{position});
    // While the stream runs, each tick sends one more position reply.
    sim.Tick();
    EXPECT_EQ(link.Replies(), std::vector<Bytes>{position});
    // Action 0x90, type 0x90, with request ID F3 and target 6: the acknowledgement that stops the
    // stream.
    EXPECT_EQ(link.Write(Hex("14 0C 00 90 90 F3 06 00 FF FF FF FF")), 64);
    EXPECT_FALSE(wheel->ServedShifter()->Streaming());
    sim.Tick();
    EXPECT_TRUE(link.Replies().empty());
    // The served devices keep their own transcripts: the pedals record the version read, and the
    // shifter records the stream request and the acknowledgement.
    EXPECT_TRUE(wheel->Transcript().empty()) << "theirs, not the wheel base's";
    EXPECT_EQ(wheel->ServedPedals()->Transcript().size(), 1u);
    EXPECT_EQ(wheel->ServedShifter()->Transcript().size(), 2u);
    // The wheel base's own version is still its own.
    EXPECT_EQ(link.Ask(Hex("14 0C 0B 00 00 E0 00 00 FF FF FF FF")),
              std::vector<Bytes>{Padded(Hex("41 00 E0 01 00 02 00"))});

    // Input: the shifter's button word at 1..2, the pedals' own Z, RX, RY, RZ from 13 on, in place
    // of the wheel base's.
    wheel->ServedShifter()->SetKnob(1500, 200);
    // Pedal Z, RX, RY, RZ: 11000 = 0x2AF8, 12000 = 0x2EE0, 13000 = 0x32C8, 14000 = 0x36B0.
    wheel->ServedPedals()->SetAxisValues(11000, 12000, 13000, 14000);
    // The wheel base's own axes. Its last four, 1000..4000, are the ones the pedal values replace
    // in the report.
    wheel->SetAxes(-2, 7, 1000, 2000, 3000, 4000);
    EXPECT_EQ(wheel->ServedPedals()->AxisValues(), (std::array<std::int32_t, 4>{11000, 12000, 13000, 14000}));
    // A nonzero rate turns live input back on; the next tick sends one report.
    wheel->SetInputRate(1000);
    sim.Tick();
    const std::vector<Bytes> input = link.Received();
    ASSERT_EQ(input.size(), 1u);
    // Buttons 0x0004 at 1..2 (the knob at 1500/200), -2 and 7 at 5 and 9, then the four pedal
    // values at 13, 17, 21 and 25.
    EXPECT_EQ(input[0], Padded(Hex("01 04 00 00 00 FE FF FF FF 07 00 00 00 F8 2A 00 00 E0 2E 00 00 "
                                   "C8 32 00 00 B0 36 00 00")));

    // Without served devices, the pedal and shifter codes are not the wheel base's own.
    TSimWheelBaseOptions bare;
    bare.ServesPedals = false;
    bare.ServesShifter = false;
    auto alone = std::make_shared<TSimWheelBase>(bare);
    // A second device on the same backend; only its own link is asked.
    TSimLink aloneLink(sim, alone);
    alone->SetInputRate(0);
    EXPECT_TRUE(aloneLink.Ask(Hex("14 0C 00 00 00 F1 08 00 FF FF FF FF")).empty());
    EXPECT_TRUE(aloneLink.Ask(Hex("14 0C 00 00 02 F3 06 00 FF FF FF FF")).empty());
    // Both requests are refused as misaddressed and none is answered.
    EXPECT_EQ(alone->StatusCount(TSimRequestStatus::Misaddressed), 2u);
}

TEST(SimWheelBase, CenterizeMovesTheReportedWheelToTheMiddle)
{
    auto model = std::make_shared<TSimWheelBase>();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    // The first axis, which the input report carries at offset 5.
    model->SetAxes(40000, 0, 0, 0, 0, 0);
    // "ACenterize" with device profile 1 selected.
    EXPECT_EQ(link.Write(Hex("14 0C 06 05 00 00 00 00 00 00 00 00")), 64);
    // Profile 6, action 5: centerize, taken with checksum 0.
    EXPECT_EQ(model->Transcript().back().Status, TSimRequestStatus::Handled);
    sim.Tick();
    // Received(0x01) keeps only input reports.
    const std::vector<Bytes> inputs = link.Received(0x01);
    ASSERT_EQ(inputs.size(), 1u);
    // The centred wheel reports 0 on its first axis.
    EXPECT_EQ(LE32(inputs[0], 5), 0u);
}

TEST(SimWheelBase, DebugModeSendsTheDiagnosticRepliesUnsolicited)
{
    auto model = std::make_shared<TSimWheelBase>();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    model->SetInputRate(0);

    // With debug off, a tick at input rate 0 sends nothing.
    sim.Tick();
    EXPECT_TRUE(link.Replies().empty());

    // Starts from the device's general record, so only EnableDebug changes.
    TSimGeneralConfig general = model->General();
    general.Set(TSimGeneralConfig::EnableDebug, true);
    // Profile 6, request type 6: the general record.
    EXPECT_EQ(link.Write(WriteReport(6, 6, 0, BytesOf(general))), 64);
    sim.Tick();
    const std::vector<Bytes> replies = link.Replies();
    std::vector<std::uint8_t> types;
    for (const Bytes &reply : replies) {
        // Byte 1 is the reply type.
        types.push_back(reply[1]);
        EXPECT_EQ(reply[2], 0xFF) << "diagnostics carry identifier 255";
    }
    // Every tick in debug mode sends eight diagnostic replies in this order: A0, A1, AF, four B0,
    // then FE.
    EXPECT_EQ(types, (std::vector<std::uint8_t>{0xA0, 0xA1, 0xAF, 0xB0, 0xB0, 0xB0, 0xB0, 0xFE}));
    // Guards the indexing below. In the PWM reply, "41 0F" is 0x0F41 = 3905 and "0F 27" is 0x270F
    // = 9999. The 16800 Hz in the comment below appears nowhere in the five checked bytes.
    ASSERT_EQ(replies.size(), 8u);
    // The PWM report tells the motor configuration: mode 1, 16800 Hz, period 9999.
    EXPECT_EQ(Slice(replies[1], 3, 5), Hex("01 A0 41 0F 27"));
    // The four filters, by ID.
    for (std::uint8_t filter = 0; filter < 4; ++filter)
        EXPECT_EQ(replies[3 + filter][3], filter);
}

// ---------------------------------------------------------------------------------------------
// Live input, manual delivery: one report per tick

struct TInputCase
{
    // Name is used as the gtest case name.
    const char *Name;
    // The factory also sets the live values the report must carry.
    std::function<std::shared_ptr<TSimProtocolDevice>()> Make; // sets the live values
    // Compared after padding, so the bytes after this prefix must be what Padded fills in.
    const char *Data; // the report's first bytes, identifier included
};

// Prints only the case name.
void PrintTo(const TInputCase &c, std::ostream *out)
{
    *out << c.Name;
}

// Empty fixture binding TInputCase.
class SimInput : public ::testing::TestWithParam<TInputCase>
{
};

// Live input is driven only by the backend's ticks: none before the first, one report per tick
// after it.
TEST_P(SimInput, EachTickSendsOneReportWithTheLiveValues)
{
    const std::shared_ptr<TSimProtocolDevice> model = GetParam().Make();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    // Nothing arrives before the first tick.
    EXPECT_TRUE(link.Received().empty()) << "nothing streams between ticks";

    sim.Tick();
    sim.Tick();
    const std::vector<Bytes> reports = link.Received();
    // Two ticks give exactly two reports, and both carry the same values.
    ASSERT_EQ(reports.size(), 2u);
    for (const Bytes &report : reports)
        EXPECT_EQ(report, Padded(Hex(GetParam().Data)));

    // Rate 0 stops the stream, so the next tick sends nothing.
    model->SetInputRate(0);
    sim.Tick();
    EXPECT_TRUE(link.Received().empty());
}

// Each device's report starts with identifier 01 and carries its values low byte first.
INSTANTIATE_TEST_SUITE_P(
    Models, SimInput,
    ::testing::Values(
        TInputCase{"WheelBase",
                   [] {
                       // Nothing plugged into it: its own axes fill the report.
                       TSimWheelBaseOptions bare;
                       // Without served pedals and shifter, the wheel base's own six axes fill the
                       // report.
                       bare.ServesPedals = false;
                       bare.ServesShifter = false;
                       auto m = std::make_shared<TSimWheelBase>(bare);
                       // -12345 is 0xFFFFCFC7, sent as "C7 CF FF FF" at offset 5, after the button
                       // bytes and two zero bytes. 0xFFFFFFFF fills the last axis.
                       m->SetAxes(-12345, 1, 2, 3, 4, 0xFFFFFFFF);
                       return m;
                   },
                   "01 00 00 00 00 C7 CF FF FF 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 FF FF FF FF"},
        TInputCase{"Pedals",
                   [] {
                       auto m = std::make_shared<TSimPedals>();
                       // -5 gives "FB FF FF FF". 70000 = 0x00011170 gives "70 11 01 00", sent as
                       // is without limiting. 1000 gives "E8 03 00 00".
                       m->SetAxisValues(-5, 70000, 1000, 0);
                       return m;
                   },
                   "01 FB FF FF FF 70 11 01 00 E8 03 00 00 00 00 00 00"},
        TInputCase{"Handbrake",
                   [] {
                       auto m = std::make_shared<TSimHandbrake>();
                       // The force goes out low byte first as "01 02 03 04".
                       m->SetForce(0x04030201);
                       return m;
                   },
                   "01 01 02 03 04"},
        // Knob in the top-left cell: gear 1.
        TInputCase{"Shifter",
                   [] {
                       auto m = std::make_shared<TSimShifter>();
                       // 500/200 is left of X1 and above Y1, so the button word is 0x0001.
                       m->SetKnob(500, 200);
                       return m;
                   },
                   "01 01 00"}),
    [](const auto &test) { return std::string(test.param.Name); });

// The adapter streams nothing, even on a tick.
TEST(SimAdapter, SendsNoLiveInput)
{
    auto model = std::make_shared<TSimAdapter>();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    // A tick at the default rate still brings nothing from the adapter.
    sim.Tick();
    EXPECT_TRUE(link.Received().empty());
}

// ---------------------------------------------------------------------------------------------
// Shifter

TEST(SimShifter, PositionStreamStartsWithRequest243AndStopsWhenItIsAcknowledged)
{
    // The stream request is answered at once and then repeated on every tick until it is
    // acknowledged.
    auto model = std::make_shared<TSimShifter>();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    // With input off, every report received below is a stream reply.
    model->SetInputRate(0);
    // X 2048, Y 2048, then the sensor bounds 300, 3800, 250, 3850.
    const Bytes position = Padded(Hex("41 02 F3 00 08 00 08 2C 01 D8 0E FA 00 0A 0F"));

    // Profile 0, action 0, type 2, ID F3, shifter code 6.
    std::vector<Bytes> replies = link.Ask(Hex("14 0C 00 00 02 F3 06 00 FF FF FF FF"));
    ASSERT_EQ(replies.size(), 1u) << "answered at once";
    EXPECT_EQ(replies[0], position);
    sim.Tick();
    sim.Tick();
    // Two ticks, two more copies of the same position.
    EXPECT_EQ(link.Replies(), (std::vector<Bytes>{position, position}));

    // Acknowledging the configuration reply does not stop it.
    EXPECT_EQ(link.Write(Hex("14 0C 00 90 90 F2 06 00 FF FF FF FF")), 64);
    // Acknowledging ID F2 leaves the stream running: one reply per tick.
    sim.Tick();
    EXPECT_EQ(link.Replies().size(), 1u);
    EXPECT_TRUE(model->Streaming());

    // Acknowledging F3 itself stops the stream.
    EXPECT_EQ(link.Write(Hex("14 0C 00 90 90 F3 06 00 FF FF FF FF")), 64);
    EXPECT_FALSE(model->Streaming());
    sim.Tick();
    EXPECT_TRUE(link.Replies().empty());
}

TEST(SimShifter, KnobClosesTheGearOfItsGridCell)
{
    // Used without a link at first; SetKnob updates Buttons directly.
    auto model = std::make_shared<TSimShifter>();
    // Default grid: X1 1000, X2 2000, X3 3000, Y1 1300, Y2 2700.
    struct TCase
    {
        // Knob position and the button word expected for it.
        std::uint16_t X, Y, Buttons;
    };
    // Each case fits column c (0..3, split at X1..X3) and row top (y below Y1) or bottom (y above
    // Y2). Gear is 2c + 1 on top and 2c + 2 below, and the bit is 1 << (gear - 1). Example:
    // 2500/3500 is column 2, bottom, gear 6, 0x0020. The centre 2048/2048 lies between the rows,
    // giving 0.
    for (const TCase &c : {TCase{500, 200, 0x0001}, TCase{500, 3500, 0x0002}, TCase{1500, 200, 0x0004},
                           TCase{2500, 3500, 0x0020}, TCase{3500, 200, 0x0040}, TCase{3500, 3500, 0x0080},
                           TCase{2048, 2048, 0x0000}}) {
        model->SetKnob(c.X, c.Y);
        EXPECT_EQ(model->Buttons(), c.Buttons) << c.X << "/" << c.Y;
    }

    // Sequential: button 9 forward, 10 back.
    TSimHidBackend sim;
    // The link is needed only to write the configuration.
    TSimLink link(sim, model);
    TSimShifterConfig sequential = model->Config();
    sequential.Set(TSimShifterConfig::Mode, 1);
    // Writing the record back with Mode 1 switches the shifter to sequential.
    EXPECT_EQ(link.Write(WriteReport(0, 0, 6, BytesOf(sequential))), 64);
    model->SetKnob(500, 200);
    // Top-left becomes button 9 (bit 8, 0x0100), bottom-right button 10 (0x0200).
    EXPECT_EQ(model->Buttons(), 0x0100);
    model->SetKnob(3500, 3500);
    EXPECT_EQ(model->Buttons(), 0x0200);
}

TEST(SimShifter, CalibrationWidensTheSensorBoundsAsTheKnobMoves)
{
    auto model = std::make_shared<TSimShifter>();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    // Position when calibration starts; it lies inside the final bounds either way.
    model->SetKnob(2000, 2100);
    // Action 6, target 6: calibration start. Action 7 below finishes it.
    EXPECT_EQ(link.Write(Hex("14 0C 00 06 00 00 06 00 00 00 00 00")), 64);
    model->SetKnob(100, 4000);
    model->SetKnob(3900, 50);
    EXPECT_EQ(link.Write(Hex("14 0C 00 07 00 00 06 00 00 00 00 00")), 64);
    model->SetKnob(4095, 4095); // after the finish: no longer counted

    using R = TSimShifterConfig;
    const TSimShifterConfig config = model->Config();
    // The bounds reach out to the furthest points seen while calibrating: 100 and 3900 on X, 50
    // and 4000 on Y. The 4095 sent after the finish is left out.
    EXPECT_EQ(config.Get(R::ASxmin), 100);
    EXPECT_EQ(config.Get(R::ASxmax), 3900);
    EXPECT_EQ(config.Get(R::ASymin), 50);
    EXPECT_EQ(config.Get(R::ASymax), 4000);
}

// ---------------------------------------------------------------------------------------------
// Pedal and handbrake calibration

TEST(SimPedals, CalibrationReportsTheRunningRangeUntilFinishedAndKeepsIt)
{
    // During calibration each tick sends the running minimum and maximum of the calibrated axis as
    // a reply.
    auto model = std::make_shared<TSimPedals>();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    // Ticks send only calibration replies.
    model->SetInputRate(0);

    // The fourth value, 5000, is the one the clutch calibration follows, as the replies show.
    model->SetAxisValues(0, 0, 0, 5000);
    // Start and finish of the clutch (axis 3) as the pedal page sends them.
    EXPECT_EQ(link.Write(Hex("14 0C 03 06 2E FC 08 00 00 00 00 00")), 64);
    // Profile byte 3 selects the axis to calibrate.
    EXPECT_EQ(model->CalibratingAxis(), 3);
    sim.Tick();
    model->SetAxisValues(0, 0, 0, 60000);
    sim.Tick();
    model->SetAxisValues(0, 0, 0, 100);
    sim.Tick();
    // Each reply echoes type 2E and ID FC, then the minimum and maximum: 5000 (0x1388) on both,
    // then the maximum rises to 60000 (0xEA60), then the minimum falls to 100 (0x64).
    EXPECT_EQ(link.Replies(),
              (std::vector<Bytes>{Padded(Hex("41 2E FC 88 13 88 13")), Padded(Hex("41 2E FC 88 13 60 EA")),
                                  Padded(Hex("41 2E FC 64 00 60 EA"))}));

    // Action 7 with target 8 finishes the calibration; no axis is calibrating after it.
    EXPECT_EQ(link.Write(Hex("14 0C 03 07 00 FC 08 00 00 00 00 00")), 64);
    EXPECT_FALSE(model->CalibratingAxis());
    sim.Tick();
    EXPECT_TRUE(link.Replies().empty());
    // The last running range becomes axis 3's calibrated range; axis 1 keeps 1200.
    EXPECT_EQ(model->Shaping(3)->Get(TSimShapingConfig::AxisMin), 100);
    EXPECT_EQ(model->Shaping(3)->Get(TSimShapingConfig::AxisMax), 60000);
    EXPECT_EQ(model->Shaping(1)->Get(TSimShapingConfig::AxisMin), 1200);
}

TEST(SimHandbrake, CalibrationReportsTheRunningRangeUntilFinishedAndKeepsIt)
{
    // The same calibration flow on the handbrake's single shaping record.
    auto model = std::make_shared<TSimHandbrake>();
    TSimHidBackend sim;
    TSimLink link(sim, model);
    model->SetInputRate(0);

    // 700 = 0x02BC, the first minimum and maximum.
    model->SetForce(700);
    // Action 6, type 0x1E, target 7: calibration start.
    EXPECT_EQ(link.Write(Hex("14 0C 00 06 1E 00 07 00 00 00 00 00")), 64);
    sim.Tick();
    model->SetForce(70000); // beyond the range: held at 65535
    sim.Tick();
    EXPECT_EQ(link.Replies(),
              (std::vector<Bytes>{Padded(Hex("41 1E 00 BC 02 BC 02")), Padded(Hex("41 1E 00 BC 02 FF FF"))}));
    // Action 7 finishes; further ticks send nothing.
    EXPECT_EQ(link.Write(Hex("14 0C 00 07 00 00 07 00 00 00 00 00")), 64);
    sim.Tick();
    EXPECT_TRUE(link.Replies().empty());
    // The kept range is 700..65535.
    EXPECT_EQ(model->Shaping().Get(TSimShapingConfig::AxisMin), 700);
    EXPECT_EQ(model->Shaping().Get(TSimShapingConfig::AxisMax), 65535);
}

// ---------------------------------------------------------------------------------------------
// Bootloader

struct TBootCase
{
    // Name is used as the gtest case name.
    const char *Name;
    TMake Make;
    // Byte 6 of the 0xEB action: the target code of the device under test.
    std::uint8_t Target;
};

// Prints only the case name.
void PrintTo(const TBootCase &c, std::ostream *out)
{
    *out << c.Name;
}

// Empty fixture binding TBootCase.
class SimBootloader : public ::testing::TestWithParam<TBootCase>
{
};

TEST_P(SimBootloader, CommandUnplugsTheDeviceAndAFirmwareUpdateDeviceAppears)
{
    // Every model leaves the HID list on its own bootloader command and shows up as a USB
    // firmware-update device.
    const std::shared_ptr<TSimProtocolDevice> model = GetParam().Make();
    TSimHidBackend sim;
    TSimLink link(sim, model);

    // Another device's code: not taken.
    const std::uint8_t wrong = GetParam().Target == 8 ? 6 : 8;
    // Action 0xEB with another device's code: logged as refused, and the device stays.
    EXPECT_EQ(link.Write({0x14, 0x0C, 0x00, 0xEB, 0x00, 0x00, wrong, 0x00, 0x00, 0x00, 0x00, 0x00}), 64);
    EXPECT_EQ(sim.Enumerate().size(), 1u);
    // No firmware-update device exists yet.
    EXPECT_EQ(CountDFUDevices(sim.UsbSource()), 0);

    // The same command with the device's own code is taken.
    EXPECT_EQ(
        link.Write({0x14, 0x0C, 0x00, 0xEB, 0x00, 0x00, GetParam().Target, 0x00, 0x00, 0x00, 0x00, 0x00}),
        64);
    EXPECT_EQ(model->BootloaderCount(), 1);
    // The HID entry is gone, and the old handle returns -1.
    EXPECT_TRUE(sim.Enumerate().empty());
    EXPECT_EQ(link.Write(Hex("14 0C 00 00 00 F1 08 00 FF FF FF FF")), -1);
    // Must be non-null before it is dereferenced below.
    ASSERT_NE(sim.UsbDeviceSource(), nullptr);
    EXPECT_EQ(CountDFUDevices(*sim.UsbDeviceSource()), 1);
    // Exactly one USB device appears, with vendor 0x0483 and product 0xDF11.
    const std::vector<TUsbDeviceInfo> usb = sim.UsbSource().PresentDevices();
    ASSERT_EQ(usb.size(), 1u);
    EXPECT_EQ(usb[0].VendorID, 0x0483);
    EXPECT_EQ(usb[0].ProductID, 0xDF11);
}

// The wheel base takes target 0 for this command; its wrong code in the test is 8.
INSTANTIATE_TEST_SUITE_P(Models, SimBootloader,
                         ::testing::Values(TBootCase{"WheelBase", MakeWheelBase, 0},
                                           TBootCase{"Shifter", MakeShifter, 6},
                                           TBootCase{"Handbrake", MakeHandbrake, 7},
                                           TBootCase{"Pedals", MakePedals, 8},
                                           TBootCase{"Adapter", MakeAdapter, 9}),
                         [](const auto &test) { return std::string(test.param.Name); });
