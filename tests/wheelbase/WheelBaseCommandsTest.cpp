// The wheel-base commands as the wheel base receives them. Expected reports are written out from
// the protocol: header 0x14, total length, profile byte, action, request type, request identifier,
// target byte, payload size, payload, checksum field.
#include "wheelbase/WheelBaseCommands.h"

#include "FakeWheelBaseView.h"
#include "WheelBaseRig.h"
#include "support/FakeDialogs.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>
#include <vector>

namespace {

using namespace WheelBaseRig;

// Each test sends through the real command code against the rig's fake wheel base and compares
// what the device received; View is the page the commands read their values and selected profile
// from, and Dialogs answers their confirmations.
class WheelBaseCommandsTest : public WheelBaseFixture
{
protected:
    void SetUp() override
    {
        WheelBaseFixture::SetUp();
        // The C locale is set for the whole test so number text reads and prints the same on every
        // machine; TearDown restores the system locale before the rig's own TearDown.
        QLocale::setDefault(QLocale::c());
        // Device profile 2: its slot (7) differs from the user-profile slot and the hardware's.
        View.ProfileIdx = 1;
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        WheelBaseFixture::TearDown();
    }

    FakeWheelBaseView View;
    FakeDialogs Dialogs;
};

TEST(WheelBaseFirmware, OldFirmwareIsVersionByteZeroOrBelow1_0_1_13)
{
    struct TCase
    {
        TVersionReport Version;
        bool Legacy;
    };
    const std::vector<TCase> cases = {
        {{0, 0, 0, 0}, true}, // never read
        {{0, 5, 0, 1}, true},   {{0, 9, 9, 99}, true},   {{1, 0, 1, 0}, true},  {{1, 0, 1, 12}, true},
        {{1, 0, 1, 13}, false}, {{1, 0, 1, 200}, false}, {{1, 0, 2, 0}, false}, {{1, 1, 1, 5}, false},
        {{1, 0, 0, 5}, false},  {{2, 0, 1, 5}, false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsLegacyWheelFirmware(c.Version), c.Legacy) << c.Version.Text().toStdString();
}

// Positions 0 to 3 map to slots 6 to 9; every position from 4 on shares slot 10, as 6 and 40 show.
TEST(WheelBaseFirmware, SelectedProfileSlotIsSixPlusPositionForDeviceProfilesAndTenForUserProfiles)
{
    const std::vector<std::pair<int, int>> cases = {{0, 6},  {1, 7},  {2, 8},  {3, 9},
                                                    {4, 10}, {6, 10}, {40, 10}};
    for (const auto &[position, slot] : cases)
        EXPECT_EQ(SelectedProfileSlot(position), slot) << position;
}

// Current and Legacy list every report one call must produce, in order, for the two kinds of
// firmware.
struct TReportCase
{
    const char *Name;
    std::function<void(const IWheelBaseView &)> Send;
    std::vector<Bytes> Current; // as firmware 1.0.1.13 receives it
    std::vector<Bytes> Legacy;  // as firmware 1.0.1.12 and 0.x receive it
};

// Reads, slot commands and actions: whole 12-byte reports.
TEST_F(WheelBaseCommandsTest, RequestsSlotCommandsAndActionsForCurrentAndOldFirmware)
{
    // A read request: profile byte, action 0, the record type, the request identifier and the
    // target byte, payload size 0, and 0xFF in all four checksum bytes.
    const auto req = [](std::uint8_t profile, std::uint8_t type, std::uint8_t id, std::uint8_t obj) {
        return Bytes{0x14, 0x0C, profile, 0x00, type, id, obj, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    };
    // A slot command or action: only profile, action, type and identifier are set, and every later
    // byte is 0.
    const auto cmd = [](std::uint8_t profile, std::uint8_t action, std::uint8_t type, std::uint8_t id) {
        return Bytes{0x14, 0x0C, profile, action, type, id, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    };
    // Reads differ between the firmwares only in the target byte, 0 for current firmware and a
    // per-record value for old; RFWVer sends two reports, and the base read, slot commands and
    // actions are the same for both. RGeneralConf and the actions take slot 7 from View.
    const std::vector<TReportCase> cases = {
        {"RFWVer",
         [](const IWheelBaseView &) { RequestWheelFirmwareVersion(); },
         {req(0x0B, 0x00, 0xE0, 0xFF), req(0x0B, 0x00, 0xE0, 0x00)},
         {req(0x0B, 0x00, 0xE0, 0xFF), req(0x0B, 0x00, 0xE0, 0x00)}},
        {"RJoystick",
         [](const IWheelBaseView &) { RequestJoystickConfig(); },
         {req(0x0B, 0x01, 0xE1, 0x00)},
         {req(0x0B, 0x01, 0xE1, 0x01)}},
        {"RMotorConf",
         [](const IWheelBaseView &) { RequestMotorConfig(); },
         {req(0x0B, 0x02, 0xE2, 0x00)},
         {req(0x0B, 0x02, 0xE2, 0x02)}},
        {"RBaseConf",
         [](const IWheelBaseView &) { RequestBaseConfig(8); },
         {req(0x08, 0x03, 0xE3, 0x00)},
         {req(0x08, 0x03, 0xE3, 0x00)}},
        {"RUserEffects",
         [](const IWheelBaseView &) { RequestUserEffects(8); },
         {req(0x08, 0x05, 0xE4, 0x00)},
         {req(0x08, 0x05, 0xE4, 0x03)}},
        {"RTelemetry",
         [](const IWheelBaseView &) { RequestTelemetryConfig(10); },
         {req(0x0A, 0x04, 0xE5, 0x00)},
         {req(0x0A, 0x04, 0xE5, 0x04)}},
        {"RGeneralConf",
         [](const IWheelBaseView &v) { RequestGeneralConfig(v); },
         {req(0x07, 0x06, 0xE6, 0x00)},
         {req(0x07, 0x06, 0xE6, 0x03)}},
        {"Save-9",
         [](const IWheelBaseView &) { SaveDeviceProfile(9, 253); },
         {cmd(0x09, 0x03, 0x07, 0xFD)},
         {cmd(0x09, 0x03, 0x07, 0xFD)}},
        {"Save-11",
         [](const IWheelBaseView &) { SaveDeviceProfile(11, 254); },
         {cmd(0x0B, 0x03, 0x07, 0xFE)},
         {cmd(0x0B, 0x03, 0x07, 0xFE)}},
        {"Load-6",
         [](const IWheelBaseView &) { LoadDeviceProfile(6); },
         {cmd(0x06, 0x02, 0x00, 0xFE)},
         {cmd(0x06, 0x02, 0x00, 0xFE)}},
        {"ACalibrate",
         [](const IWheelBaseView &v) { CalibrateWheelBase(v); },
         {cmd(0x07, 0x06, 0x00, 0x00)},
         {cmd(0x07, 0x06, 0x00, 0x00)}},
        {"ACenterize",
         [](const IWheelBaseView &v) { CenterizeWheelBase(v); },
         {cmd(0x07, 0x05, 0x00, 0x00)},
         {cmd(0x07, 0x05, 0x00, 0x00)}},
        {"ARestart",
         [](const IWheelBaseView &v) { RestartWheelBase(v); },
         {cmd(0x07, 0xFF, 0x00, 0x00)},
         {cmd(0x07, 0xFF, 0x00, 0x00)}},
    };
    const std::vector<std::pair<TVersionReport, bool>> firmwares = {
        {{1, 0, 1, 13}, false}, {{1, 0, 1, 12}, true}, {{0, 7, 3, 20}, true}};
    // Each firmware is set on the fake device before its cases, and Received() is taken after
    // every case so each comparison holds that case's reports alone.
    for (const auto &[version, legacy] : firmwares) {
        WheelBaseDev.Version = version;
        for (const TReportCase &c : cases) {
            c.Send(View);
            std::vector<Bytes> expected;
            // Padded brings the expected reports to the length the rig delivers them in.
            for (const Bytes &report : legacy ? c.Legacy : c.Current)
                expected.push_back(Padded(report));
            EXPECT_EQ(Received(), expected) << c.Name << " to " << version.Text().toStdString();
        }
    }
}

// Writes: the eight header bytes for each firmware, behind them the payload and its CRC.
TEST_F(WheelBaseCommandsTest, WritesCarryTheSelectedSlotAndOldFirmwareRecordCodes)
{
    // Current holds the eight header bytes for current firmware; old firmware differs only in byte
    // 6, which becomes LegacyObj.
    struct TWriteCase
    {
        const char *Name;
        std::function<void(const IWheelBaseView &)> Send;
        Bytes Current;
        std::uint8_t LegacyObj;
    };
    // The length byte counts header, payload and four CRC bytes: base 0x3E is 8 + 50 + 4 = 62,
    // motor 0x2D is 8 + 33 + 4 = 45, and each payload size in byte 7 matches the record's wire
    // size. Byte 2 is slot 7 from View and byte 3 is action 1.
    const std::vector<TWriteCase> cases = {
        {"WJoystickConf",
         [](const IWheelBaseView &v) { SendJoystickConfig(v); },
         {0x14, 0x3C, 0x07, 0x01, 0x01, 0x00, 0x00, 0x30},
         0x01},
        {"WMotorConf",
         [](const IWheelBaseView &v) { SendMotorConfig(v); },
         {0x14, 0x2D, 0x07, 0x01, 0x02, 0x00, 0x00, 0x21},
         0x02},
        {"WBaseConf",
         [](const IWheelBaseView &v) { SendWheelBaseConfig(v); },
         {0x14, 0x3E, 0x07, 0x01, 0x03, 0x00, 0x00, 0x32},
         0x00},
        {"WUserEffect",
         [](const IWheelBaseView &v) { SendUserEffectConfig(v); },
         {0x14, 0x28, 0x07, 0x01, 0x05, 0x00, 0x00, 0x1C},
         0x03},
        {"WGeneralConf",
         [](const IWheelBaseView &v) {
             SendGeneralConfig(v, TGeneralConfig{1.0f, true, false});
         },
         {0x14, 0x12, 0x07, 0x01, 0x06, 0x00, 0x00, 0x06},
         0x05},
    };
    for (const bool legacy : {false, true}) {
        WheelBaseDev.Version = legacy ? TVersionReport{1, 0, 1, 12} : TVersionReport{1, 0, 1, 13};
        for (const TWriteCase &c : cases) {
            c.Send(View);
            const std::vector<Bytes> reports = Received();
            ASSERT_EQ(reports.size(), 1u) << c.Name;
            Bytes expected = c.Current;
            if (legacy)
                expected[6] = c.LegacyObj;
            // Only the header is compared here; the payload and CRC are covered byte for byte in
            // the next test.
            EXPECT_EQ(Bytes(reports[0].begin(), reports[0].begin() + 8), expected)
                << c.Name << " legacy " << legacy;
            // Nothing after the checksum field.
            EXPECT_TRUE(std::all_of(reports[0].begin() + expected[1], reports[0].end(), [](auto b) {
                return b == 0;
            })) << c.Name;
        }
    }
}

TEST_F(WheelBaseCommandsTest, BaseUserEffectAndGeneralWritesByteForByte)
{
    // The page as defined: Q 0.7071, angle 900, stop force 1500, filters 0/200/200/200, overall
    // 30 %, every other gain 100 %, max force 10000.
    SendWheelBaseConfig(View);
    // The three calls must give exactly three reports, in call order, built from the page's
    // default values.
    SendUserEffectConfig(View);
    SendGeneralConfig(View, TGeneralConfig{1.0f, true, false});
    // clang-format off
    const std::vector<Bytes> expected = {
        Padded({0x14, 0x3E, 0x07, 0x01, 0x03, 0x00, 0x00, 0x32,
                0x81, 0x04, 0x35, 0x3F,                         // QFactor 0.7071
                0x00, 0x00, 0x80, 0x3F,                         // PeakGain 1.0
                0x84, 0x03, 0xDC, 0x05, 0x00, 0x00,             // angle 900, stop 1500, min 0
                0x00, 0x00, 0xC8, 0x00, 0xC8, 0x00, 0xC8, 0x00, // filters
                0xB8, 0x0B,                                     // total gain 3000
                0x10, 0x27, 0x10, 0x27, 0x10, 0x27, 0x10, 0x27, 0x10, 0x27, 0x10, 0x27,
                0x10, 0x27, 0x10, 0x27, 0x10, 0x27, 0x10, 0x27, 0x10, 0x27, // eleven gains 10000
                0x00,                                           // EnableTelemetryFFB
                0x10, 0x27,                                     // MaxForce 10000
                0x00,                                           // ReverseForce
                0x4A, 0x1B, 0x80, 0x87}),                       // CRC-32 of the 50 payload bytes
        Padded({0x14, 0x28, 0x07, 0x01, 0x05, 0x00, 0x00, 0x1C,
                0x10, 0x27, 0x10, 0x27, 0x10, 0x27, 0x10, 0x27, // damper, friction force & gain
                0x10, 0x27, 0x10, 0x27, 0x10, 0x27, 0x10, 0x27, // inertia, spring
                0x00, 0x00, 0x10, 0x27, 0x10, 0x27, 0x10, 0x27, // offset 0, gain, saturation, coefficient
                0x01, 0x01, 0x01, 0x01,                         // the four enables
                0x83, 0xB5, 0xD8, 0x1C}),                       // CRC-32
        Padded({0x14, 0x12, 0x07, 0x01, 0x06, 0x00, 0x00, 0x06,
                0x00, 0x00, 0x80, 0x3F, 0x01, 0x00,             // multiplier 1.0, position fix on, debug off
                0xD7, 0x25, 0x75, 0xDB}),                       // CRC-32
    };
    // clang-format on
    EXPECT_EQ(Received(), expected);
}

TEST_F(WheelBaseCommandsTest, CentreExampleAndUserProfileSlot)
{
    // Position 0 puts slot 6 in the profile byte, with centring's action 5 in byte 3.
    View.ProfileIdx = 0;
    CenterizeWheelBase(View);
    EXPECT_EQ(Received(), std::vector<Bytes>{Padded({0x14, 0x0C, 0x06, 0x05, 0, 0, 0, 0, 0, 0, 0, 0})});

    // The third user profile: writes and actions carry slot 10.
    View.Profiles << QStringLiteral("User 1") << QStringLiteral("User 2") << QStringLiteral("User 3");
    // Four device positions come first, so position 6 is the third added name and maps to slot 10
    // (0x0A), both in the write's profile byte and in the restart action.
    View.ProfileIdx = 6;
    SendWheelBaseConfig(View);
    RestartWheelBase(View);
    const std::vector<Bytes> reports = Received();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0][2], 0x0A);
    EXPECT_EQ(reports[1], Padded({0x14, 0x0C, 0x0A, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(WheelBaseCommandsTest, MotorWriteWithEmptyListsCarriesTheMapsDefaults)
{
    // An index of -1 leaves both lists with nothing chosen; the write still goes out with fixed
    // values for them.
    View.SetListIndex(TWbList::FFBFrequency, -1);
    View.SetListIndex(TWbList::PWMPeriod, -1);
    SendMotorConfig(View);
    const std::vector<Bytes> reports = Received();
    ASSERT_EQ(reports.size(), 1u);
    const Bytes &r = reports[0];
    // Offsets count from the payload start, after the eight header bytes: 2500 is 0x09C4, sent low
    // byte first at 28 and 29.
    EXPECT_EQ(r[8 + 28], 0xC4); // FFBFrequency 2500
    EXPECT_EQ(r[8 + 29], 0x09);
    EXPECT_EQ(r[8 + 31], 0x00); // PWMPeriod 0
    EXPECT_EQ(r[8 + 32], 0x00);
    EXPECT_EQ(r[8 + 30], 0x01); // Controller "PWM"
}

TEST_F(WheelBaseCommandsTest, QFactorThatIsNoNumberSendsNothing)
{
    // A QFactor that is not a number stops both the single write and the combined one before
    // anything is sent, so not even the user effects go out.
    View.QFactor = QStringLiteral("seven");
    EXPECT_FALSE(SendWheelBaseConfig(View));
    EXPECT_FALSE(SendWheelBaseAndUserEffects(View));
    EXPECT_TRUE(Received().empty());
}

TEST_F(WheelBaseCommandsTest, CalibrationOnlyAfterOk)
{
    // Cancel and no answer both stop the calibration; the third call finds no answer queued, which
    // the test takes as OK.
    Dialogs.QueueConfirmation(IDialogs::mrCancel);
    Dialogs.QueueConfirmation(IDialogs::mrNone);
    CalibrateWheelBase(View);
    CalibrateWheelBase(View);
    EXPECT_TRUE(Received().empty());
    CalibrateWheelBase(View); // OK
    EXPECT_EQ(Received(), std::vector<Bytes>{Padded({0x14, 0x0C, 0x07, 0x06, 0, 0, 0, 0, 0, 0, 0, 0})});

    // Every call asks, so three confirmations are recorded; the first one's text, offsets and left
    // alignment are checked.
    ASSERT_EQ(Dialogs.Calls().size(), 3u);
    const FakeDialogs::TCall &call = Dialogs.Calls()[0];
    EXPECT_EQ(call.Kind, FakeDialogs::TKind::Confirmation);
    EXPECT_EQ(call.Text,
              QStringLiteral("Please be careful with calibration function. The wheel may spin with high "
                             "speed and may cause serious injury. Tell your children to stay away from "
                             "the wheel before continuing. Are you sure you want to continue?"));
    EXPECT_EQ(call.HOffset, 25);
    EXPECT_EQ(call.WOffset, 45);
    EXPECT_TRUE(call.AlignLeft);
}

TEST_F(WheelBaseCommandsTest, SlotCommandsAndReadsMarkTheirIdentifiersPending)
{
    // A read and a slot command each leave their identifier pending with state 1: 227 for the base
    // read, 253 as passed to the save.
    RequestBaseConfig(6);
    SaveDeviceProfile(6, 253);
    SendWheelBaseConfig(View);
    CenterizeWheelBase(View);
    EXPECT_EQ(RequestState(227), QStringLiteral("1"));
    EXPECT_EQ(RequestState(253), QStringLiteral("1"));
    // Writes and actions are not tracked.
    EXPECT_EQ(WheelBaseDev.RequestQ.Count(), 2);
}

TEST_F(WheelBaseCommandsTest, WithoutWheelBaseReadsAreDroppedAndSlotCommandsStillMarked)
{
    // With no device, reads are not queued at all, so their identifiers never turn pending.
    Unplug();
    RequestJoystickConfig();
    RequestWheelFirmwareVersion();
    EXPECT_FALSE(WheelBaseDev.RequestQ.Contains(QStringLiteral("225")));
    EXPECT_FALSE(WheelBaseDev.RequestQ.Contains(QStringLiteral("224")));

    // Slot commands are still marked pending when the send fails, as 254 shows, and the write
    // sends nothing; the status messages must then hold exactly three send failures.
    LoadDeviceProfile(7);
    SaveDeviceProfile(11, 254);
    EXPECT_EQ(RequestState(254), QStringLiteral("1"));
    SendWheelBaseConfig(View);
    EXPECT_TRUE(Received().empty());

    int failures = 0;
    for (const auto &[level, text] : Host.StatusMessages())
        failures += text.contains(QStringLiteral("Failed to send data to device")) ? 1 : 0;
    EXPECT_EQ(failures, 3);
}

TEST_F(WheelBaseCommandsTest, CompletedProfileLoadWritesThePageBack)
{
    // The write-back is hooked to View, whose StopForce is set so its value can be found in the
    // written base record.
    InstallProfileLoadWriteBack(&View);
    View.Sliders[TWbSlider::StopForce] = 4660; // 0x1234
    // The Loading flag and the three part flags mark a profile load as running; Received() then
    // discards the three read requests.
    PendingLoads.SetValue(QStringLiteral("Loading"), QStringLiteral("1"));
    RequestBaseConfig(7);
    RequestUserEffects(7);
    RequestTelemetryConfig(7);
    for (const char *flag : {"WheelBase", "UserEffect", "Telemetry"})
        PendingLoads.SetValue(QString::fromLatin1(flag), QStringLiteral("1"));
    Received();

    // The acknowledgements come in the order telemetry, base, user effects (229, 227, 228), and
    // the two writes follow only after the third.
    SendAck(WheelBaseDev, 229, 0);
    SendAck(WheelBaseDev, 227, 0);
    SendAck(WheelBaseDev, 228, 0);
    const std::vector<Bytes> reports = Received();
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports[2][5], 0xE4); // the last acknowledgement
    EXPECT_EQ(Bytes(reports[3].begin(), reports[3].begin() + 8),
              Bytes({0x14, 0x3E, 0x07, 0x01, 0x03, 0x00, 0x00, 0x32}));
    // StopForce sits at payload offset 10, after QFactor, PeakGain and the angle, low byte first.
    EXPECT_EQ(reports[3][8 + 10], 0x34); // StopForce from the page
    EXPECT_EQ(reports[3][8 + 11], 0x12);
    EXPECT_EQ(Bytes(reports[4].begin(), reports[4].begin() + 8),
              Bytes({0x14, 0x28, 0x07, 0x01, 0x05, 0x00, 0x00, 0x1C}));
    // Once the page is written back the load is over, so Loading is set to 0.
    EXPECT_EQ(PendingLoads.Value(QStringLiteral("Loading")), QStringLiteral("0"));
}

} // namespace
