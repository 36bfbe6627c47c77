// The wheel base's report handler fed with hand-written reports: which replies are handled and
// acknowledged, what each shows, what goes to the debug log, the start-up count, the input report,
// and the end of a hardware save on a virtual clock. Reports are written as the wheel base sends
// them (data bytes after the report identifier) into buffers of exactly their length, so a read
// past the end shows up under the address sanitizer.
#include "wheelbase/WheelBaseDispatcher.h"

#include "FakeReplyHost.h"
#include "FakeWheelBaseView.h"
#include "WheelBaseRig.h"
#include "core/Consts.h"
#include "device/HidDevice.h"
#include "device/RateLimiter.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/VirtualTimerSource.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseSave.h"
#include "wheelbase/WheelBaseViewRecords.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

namespace {

using WheelBaseRig::Bytes;
using WheelBaseRig::Padded;
using WheelBaseRig::Put16;
using WheelBaseRig::Put32;
using WheelBaseRig::PutFloat;

Bytes Concat(Bytes Head, const Bytes &Tail)
{
    Head.insert(Head.end(), Tail.begin(), Tail.end());
    return Head;
}

// A base configuration: Q 0.5, steering 720, stop 2000, min 100, filters 0/300/400/500, overall
// gain 5099 (shown as 50), the eleven effect gains 10000, max force 8000, reverse on.
Bytes BaseConfigPayload()
{
    Bytes p{0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0xD0, 0x02, 0xD0, 0x07,
            0x64, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x90, 0x01, 0xF4, 0x01, 0xEB, 0x13};
    for (int i = 0; i < 11; ++i)
        Put16(p, 10000);
    p.insert(p.end(), {0x00, 0x40, 0x1F, 0x01});
    return p;
}

// The twelve joystick values in order (X min, X max, Y min, ... RZ max).
Bytes JoystickPayload(const std::vector<std::int32_t> &Values)
{
    Bytes p;
    for (const std::int32_t value : Values)
        Put32(p, static_cast<std::uint32_t>(value));
    return p;
}

Bytes Ack(std::uint8_t ID)
{
    return Padded({0x14, 0x0C, 0x00, 0x90, 0x90, ID, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
}

// "ARestart" with the first device profile selected (profile byte 6).
const Bytes kRestart = Padded({0x14, 0x0C, 0x06, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});

class DispatcherTest : public WheelBaseRig::WheelBaseFixture
{
protected:
    void SetUp() override
    {
        WheelBaseFixture::SetUp();
        QLocale::setDefault(QLocale::c());
        Closing = false;
        Suspended = false;
        CaptureRecvPkts = false;
        DataDevice.HidDev = nullptr;
        WheelBaseDev.VersionString = NoVersionText;
        Timers = std::make_unique<VirtualTimerSource>(Host);
        Profiles = std::make_unique<TWheelBaseProfiles>(View, *Settings);
        Save = std::make_unique<TWheelBaseSave>(View, Reply);
        Dispatcher = std::make_unique<TWheelBaseDispatcher>(View, Reply, *Profiles, *Save);
    }

    void TearDown() override
    {
        Dispatcher.reset();
        Save.reset();
        Profiles.reset();
        Timers.reset();
        DataDevice.HidDev = nullptr;
        CaptureRecvPkts = false;
        Suspended = false;
        QLocale::setDefault(QLocale::system());
        WheelBaseFixture::TearDown();
    }

    void Pend(int ID) { WheelBaseDev.RequestQ.SetValue(QString::number(ID), QStringLiteral("1")); }

    // A reply as the router passes it; the bytes live in a buffer of exactly their length.
    void Deliver(const Bytes &Data)
    {
        const auto buffer = std::make_unique<std::uint8_t[]>(Data.size());
        std::copy(Data.begin(), Data.end(), buffer.get());
        Dispatcher->HandleWheelBaseReport(WheelBaseDev.HidDev, 0x41, buffer.get(),
                                          static_cast<std::uint16_t>(Data.size()), true);
    }

    // An input report: X (signed) and Y..RZ at data bytes 4..27.
    void Input(std::int32_t X, std::uint32_t Y = 0, std::uint32_t Z = 0, std::uint32_t RX = 0,
               std::uint32_t RY = 0, std::uint32_t RZ = 0)
    {
        Bytes data{0x00, 0x00, 0x00, 0x00};
        Put32(data, static_cast<std::uint32_t>(X));
        for (const std::uint32_t value : {Y, Z, RX, RY, RZ})
            Put32(data, value);
        Dispatcher->HandleWheelBaseReport(WheelBaseDev.HidDev, 1, data.data(),
                                          static_cast<std::uint16_t>(data.size()), false);
    }

    QString DebugLog()
    {
        FlushLogs();
        QFile file(Dir.path() + QStringLiteral("/logs/debug.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    bool Posted(const QString &Text) const
    {
        return std::any_of(Log.Lines.begin(), Log.Lines.end(),
                           [&](const auto &line) { return line.Text == Text; });
    }

    std::unique_ptr<VirtualTimerSource> Timers;
    FakeWheelBaseView View;
    FakeReplyHost Reply;
    PostedLogRecorder Log;
    std::unique_ptr<TWheelBaseProfiles> Profiles;
    std::unique_ptr<TWheelBaseSave> Save;
    std::unique_ptr<TWheelBaseDispatcher> Dispatcher;
};

// --- Which replies are handled and acknowledged ---------------------------------------------------

TEST_F(DispatcherTest, PendingReplyIsShownAndAcknowledgedOnce)
{
    Pend(227);
    const Bytes reply = Concat({0x03, 0xE3}, BaseConfigPayload());
    Deliver(reply);

    EXPECT_EQ(View.Sliders[TWbSlider::MaxAngle], 720);
    EXPECT_EQ(View.Sliders[TWbSlider::StopForce], 2000);
    EXPECT_EQ(View.Sliders[TWbSlider::MinForce], 100);
    EXPECT_EQ(View.Sliders[TWbSlider::FrictionFilter], 500);
    EXPECT_EQ(View.Sliders[TWbSlider::Overall], 50);
    EXPECT_EQ(View.Sliders[TWbSlider::FrictionGain], 100);
    EXPECT_EQ(View.Sliders[TWbSlider::MaxForce], 8000);
    EXPECT_TRUE(View.Checks[TWbCheck::ReverseForce]);
    EXPECT_EQ(View.QFactor, QStringLiteral("0.5000"));
    EXPECT_EQ(RequestState(227), QStringLiteral("0"));

    // The same reply again (a duplicate, or late): neither shown nor acknowledged.
    View.Sliders[TWbSlider::MaxAngle] = 900;
    Deliver(reply);
    EXPECT_EQ(View.Sliders[TWbSlider::MaxAngle], 900);
    // Nor a reply to something never asked for.
    Deliver(Concat({0x03, 0xE4}, BaseConfigPayload()));
    EXPECT_EQ(View.Sliders[TWbSlider::MaxAngle], 900);

    EXPECT_EQ(Received(), std::vector<Bytes>{Ack(0xE3)});
}

TEST_F(DispatcherTest, UnsolicitedReplyIsShownButNeitherAcknowledgedNorCounted)
{
    Reply.Connecting = true;
    Deliver(Concat({0x03, 0xFF}, BaseConfigPayload()));

    EXPECT_EQ(View.Sliders[TWbSlider::MaxAngle], 720);
    EXPECT_EQ(Dispatcher->AckCount(), 0);
    EXPECT_TRUE(Received().empty());
}

TEST_F(DispatcherTest, ReplyOfUnknownTypeIsStillAcknowledged)
{
    Pend(229);
    Deliver({0x04, 0xE5});
    Pend(253);
    Deliver({0x07, 0xFD, 0x0A});
    EXPECT_EQ(Received(), (std::vector<Bytes>{Ack(0xE5), Ack(0xFD)}));
}

TEST_F(DispatcherTest, ShortReportsAreDroppedAndCounted)
{
    struct TCase
    {
        const char *Name;
        Bytes Data;
    };
    Bytes baseShort = BaseConfigPayload();
    baseShort.pop_back();
    const TCase cases[] = {
        {"empty", {}},
        {"type only", {0x03}},
        {"version one byte short", {0x00, 0xE0, 0x01, 0x00, 0x02}},
        {"joystick one byte short", Concat({0x01, 0xE1}, Bytes(47, 0x01))},
        {"motor one byte short", Concat({0x02, 0xE2}, Bytes(32, 0x01))},
        {"base one byte short", Concat({0x03, 0xE3}, baseShort)},
        {"user effects one byte short", Concat({0x05, 0xE4}, Bytes(27, 0x01))},
        {"general one byte short", Concat({0x06, 0xE6}, Bytes(5, 0x01))},
        {"encoder one byte short", Concat({0xA0, 0xFF}, Bytes(35, 0x01))},
        {"pwm one byte short", Concat({0xA1, 0xFF}, Bytes(4, 0x07))},
        {"calculated one byte short", Concat({0xAF, 0xFF}, Bytes(15, 0x01))},
        {"biquad one byte short", Concat({0xB0, 0xFF}, Bytes(44, 0x01))},
        {"forces one byte short", Concat({0xFE, 0xFF}, Bytes(47, 0x01))},
    };
    Reply.Connecting = true;
    std::uint64_t count = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        for (const int id : {224, 225, 226, 227, 228, 230})
            Pend(id);
        const FakeWheelBaseView before = View;
        Deliver(c.Data);
        EXPECT_EQ(Dispatcher->ShortReportCount(), ++count);
        EXPECT_EQ(View.Sliders, before.Sliders);
        EXPECT_EQ(View.Numbers, before.Numbers);
        EXPECT_TRUE(Reply.Labels.empty());
        EXPECT_FALSE(Reply.General.has_value());
        for (const int id : {224, 225, 226, 227, 228, 230})
            EXPECT_EQ(RequestState(id), QStringLiteral("1")) << id;
    }
    EXPECT_EQ(Dispatcher->AckCount(), 0);
    EXPECT_EQ(WheelBaseDev.VersionString, NoVersionText);

    // An input report without all its axes.
    const Bytes input(27, 0x01);
    Dispatcher->HandleWheelBaseReport(WheelBaseDev.HidDev, 1, input.data(), 27, false);
    EXPECT_EQ(Dispatcher->ShortReportCount(), ++count);
    EXPECT_TRUE(Reply.Labels.empty());

    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(DebugLog().contains(QStringLiteral("dropped")));
}

TEST_F(DispatcherTest, SecondInterfaceShiftsTheReplyByOneByte)
{
    THidDeviceInfo info;
    info.VendorID = WheelBaseRig::kVendor;
    info.ProductID = WheelBaseRig::kWheelBase;
    THidDevice secondInterface(info);
    struct TCase
    {
        const char *Name;
        int IntfNum;
        bool DataDevice;
        bool Shifted;
    };
    const TCase cases[] = {
        {"IntfNum 1, one interface", 1, false, false},
        {"IntfNum 2", 2, false, true},
        {"old firmware's second interface", 1, true, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Settings->WriteInteger(QStringLiteral("Base"), QStringLiteral("IntfNum"), c.IntfNum);
        DataDevice.HidDev = c.DataDevice ? &secondInterface : nullptr;
        Pend(227);
        View.Sliders[TWbSlider::MaxAngle] = 900;
        // 00 03 E3 + the base configuration: type 3 to request 227 one byte late, or type 0 to a
        // request 3 that nobody made.
        Deliver(Concat({0x00, 0x03, 0xE3}, BaseConfigPayload()));
        EXPECT_EQ(TWheelBaseDispatcher::ReplyOffset(true), c.Shifted ? 1 : 0);
        EXPECT_EQ(TWheelBaseDispatcher::ReplyOffset(false), 0);
        EXPECT_EQ(View.Sliders[TWbSlider::MaxAngle], c.Shifted ? 720 : 900);
        EXPECT_EQ(RequestState(227), c.Shifted ? QStringLiteral("0") : QStringLiteral("1"));
        EXPECT_EQ(WheelBaseDev.VersionString, NoVersionText);
        EXPECT_EQ(Received(), c.Shifted ? std::vector<Bytes>{Ack(0xE3)} : std::vector<Bytes>{});
    }
}

TEST_F(DispatcherTest, RateLimitedReplyIsNeitherHandledNorAcknowledged)
{
    TRateLimiter limiter;
    RateLimiter = &limiter;
    Settings->WriteBool(QStringLiteral("Packets"), QStringLiteral("Enabled"), true);
    Settings->WriteInteger(QStringLiteral("Packets"), QStringLiteral("Limit"), 2);
    std::vector<Bytes> acks;
    // With an allowance of 2 the first three of a kind pass within a window, the fourth does not.
    for (int i = 0; i < 4; ++i) {
        Pend(226);
        View.SetListIndex(TWbList::PWMMode, 0);
        Bytes motor{0x02, 0xE2, 0x03};
        motor.resize(2 + 33, 0x00);
        Deliver(motor);
        EXPECT_EQ(View.ListIndex(TWbList::PWMMode), i < 3 ? 3 : 0) << i;
        if (i < 3)
            acks.push_back(Ack(0xE2));
    }
    RateLimiter = nullptr;
    EXPECT_EQ(RequestState(226), QStringLiteral("1"));
    EXPECT_EQ(Received(), acks);
}

TEST_F(DispatcherTest, NothingIsHandledWhileSuspended)
{
    Pend(227);
    Suspended = true;
    Deliver(Concat({0x03, 0xE3}, BaseConfigPayload()));
    Input(50000);
    Suspended = false;
    EXPECT_EQ(View.Sliders[TWbSlider::MaxAngle], 900);
    EXPECT_TRUE(Reply.Labels.empty());
    EXPECT_EQ(WheelBaseDev.Stats.Counter(), 0);
    EXPECT_TRUE(Received().empty());
}

// --- What each reply shows -------------------------------------------------------------------------

TEST_F(DispatcherTest, JoystickReplySetsTheSwitchesFromTheRanges)
{
    // Y off but the device has a range; Z on but the device has none; RX on and stays on; X's
    // switch is never touched, even with no X range.
    Reply.Axes[TWbAxis::Z] = true;
    Reply.Axes[TWbAxis::RX] = true;
    View.Numbers[TWbNumber::MinZ] = 100;
    Pend(225);
    Deliver(Concat({0x01, 0xE1}, JoystickPayload({0, 0, 1000, 30000, 500, 0, 10, 20000, 0, 0, 0, 0})));

    EXPECT_TRUE(Reply.Axes[TWbAxis::X]);
    // Switched on by the reply: the device's own range, not 0..65535.
    EXPECT_TRUE(Reply.Axes[TWbAxis::Y]);
    EXPECT_EQ(View.Numbers[TWbNumber::MinY], 1000);
    EXPECT_EQ(View.Numbers[TWbNumber::MaxY], 30000);
    // Switched off: no range.
    EXPECT_FALSE(Reply.Axes[TWbAxis::Z]);
    EXPECT_EQ(View.Numbers[TWbNumber::MinZ], 0);
    EXPECT_EQ(View.Numbers[TWbNumber::MaxZ], 0);
    EXPECT_TRUE(Reply.Axes[TWbAxis::RX]);
    EXPECT_EQ(View.Numbers[TWbNumber::MinRX], 10);
    EXPECT_EQ(View.Numbers[TWbNumber::MaxRX], 20000);
    EXPECT_FALSE(Reply.Axes[TWbAxis::RY]);
    EXPECT_FALSE(Reply.Axes[TWbAxis::RZ]);
    EXPECT_EQ(View.Numbers[TWbNumber::MinX], 0);
    EXPECT_EQ(View.Numbers[TWbNumber::MaxX], 0);

    // What the next Apply writes is what the device has.
    TJoystickConfig written;
    ReadJoystickConfigFromUI(View, written);
    EXPECT_EQ(written.MinY, 1000);
    EXPECT_EQ(written.MaxY, 30000);
    EXPECT_EQ(written.MaxZ, 0);
}

TEST_F(DispatcherTest, MotorReplyFillsTheHardwarePage)
{
    // Mode 2, 5600 Hz, absolute encoder, no Z index, reverse, PPR 4096, manual PID, direct,
    // Kp 2.5, Ki 0.5, Kd 0.25, 3 ms, 4000 Hz, controller 5 (CANopen), period 624.
    Bytes payload{0x02, 0xE0, 0x15, 0x01, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x01, 0x00};
    for (const float value : {2.5f, 0.5f, 0.25f})
        PutFloat(payload, value);
    payload.insert(payload.end(), {0x03, 0x00, 0x00, 0x00, 0xA0, 0x0F, 0x05, 0x70, 0x02});
    ASSERT_EQ(payload.size(), 33u);
    Pend(226);
    Deliver(Concat({0x02, 0xE2}, payload));

    EXPECT_EQ(View.ListIndex(TWbList::PWMMode), 2);
    EXPECT_EQ(View.ListIndex(TWbList::PWMFrequency), 2);
    EXPECT_TRUE(View.Checks[TWbCheck::AbsEncoder]);
    EXPECT_FALSE(View.Checks[TWbCheck::UseZIndex]);
    EXPECT_TRUE(View.Checks[TWbCheck::ReverseEncoder]);
    EXPECT_EQ(View.Numbers[TWbNumber::PPR], 4096);
    EXPECT_EQ(View.ListIndex(TWbList::PIDMode), 1);
    EXPECT_EQ(View.ListIndex(TWbList::CtlDirection), 0);
    EXPECT_EQ(View.Numbers[TWbNumber::Kp], 2.5);
    EXPECT_EQ(View.Numbers[TWbNumber::Ki], 0.5);
    EXPECT_EQ(View.Numbers[TWbNumber::Kd], 0.25);
    EXPECT_EQ(View.Numbers[TWbNumber::SampleTime], 3);
    EXPECT_EQ(View.ListIndex(TWbList::FFBFrequency), 6);
    EXPECT_EQ(View.ListIndex(TWbList::MotorController), 4);
    EXPECT_EQ(View.ListIndex(TWbList::PWMPeriod), 6);
}

TEST_F(DispatcherTest, GeneralReplyGoesToThePreferencesAndEndsTheWait)
{
    Dispatcher->SetGeneralConfigPending(true);
    Bytes payload;
    PutFloat(payload, 2.5f);
    payload.insert(payload.end(), {0x01, 0x00});
    Pend(230);
    Deliver(Concat({0x06, 0xE6}, payload));

    ASSERT_TRUE(Reply.General.has_value());
    EXPECT_FLOAT_EQ(Reply.General->ForceGainMultiplier, 2.5f);
    EXPECT_TRUE(Reply.General->EnableEncoderPosFix);
    EXPECT_FALSE(Reply.General->EnableDebug);
    EXPECT_FALSE(Dispatcher->GeneralConfigPending());
}

TEST_F(DispatcherTest, PWMReportShowsItsModeTextOrItsNumber)
{
    struct TCase
    {
        std::uint8_t Mode;
        std::uint16_t Frequency;
        std::int16_t Period;
        const char *ModeText;
        const char *FrequencyText;
        const char *PeriodText;
    };
    const TCase cases[] = {
        {0, 16800, 9999, "None ", "16.8 kHz ", "9999 "},
        {2, 5600, 624, "Signal & Dir ", "5.6 kHz ", "624 "},
        {3, 2800, -1, "Signal 0..50..100 ", "2.8 kHz ", "-1 "},
        // Newer firmware's modes have no list item: the number is shown.
        {4, 8400, 199, "4 ", "8.4 kHz ", "199 "},
        {255, 1234, 0, "255 ", "16.8 kHz ", "0 "},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Mode));
        Bytes payload{c.Mode};
        Put16(payload, c.Frequency);
        Put16(payload, static_cast<std::uint16_t>(c.Period));
        Deliver(Concat({0xA1, 0xFF}, payload));
        EXPECT_EQ(Reply.Label(TWbDiagLabel::PWMMode), QString::fromUtf8(c.ModeText));
        EXPECT_EQ(Reply.Label(TWbDiagLabel::PWMFreq), QString::fromUtf8(c.FrequencyText));
        EXPECT_EQ(Reply.Label(TWbDiagLabel::PWMPeriod), QString::fromUtf8(c.PeriodText));
    }
}

TEST_F(DispatcherTest, DiagnosticRepliesFillTheFrame)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Bytes encoder;
    for (const std::int32_t value : {-1234, 8000})
        Put32(encoder, static_cast<std::uint32_t>(value));
    for (const float value : {nan, 12.345f, 0.5f})
        PutFloat(encoder, value);
    for (const std::int32_t value : {1000, -1000, 1000, 4000})
        Put32(encoder, static_cast<std::uint32_t>(value));
    Deliver(Concat({0xA0, 0xFF}, encoder));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::CurrentPos), QStringLiteral("-1234 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::MaxPos), QStringLiteral("8000 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::Speed), QStringLiteral("-1.00 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::MaxSpeed), QStringLiteral("12.35 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::MaxAccel), QStringLiteral("0.50 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::ZNegative), QStringLiteral("-1000 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::CPR), QStringLiteral("4000 "));

    Bytes calculated;
    for (const float value : {1.0f, 2.0f, 0.3f, -4.0f})
        PutFloat(calculated, value);
    Deliver(Concat({0xAF, 0xFF}, calculated));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::CalcTotalForce), QStringLiteral("1.00 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::CalcStopForce), QStringLiteral("2.00 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::CalcTotalForceGain), QStringLiteral("0.30 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::CalcUserForce), QStringLiteral("-4.00 "));

    Bytes forces;
    for (int i = 0; i < 11; ++i)
        PutFloat(forces, static_cast<float>(i));
    PutFloat(forces, 12.345f);
    Deliver(Concat({0xFE, 0xFF}, forces));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::TotalForce), QStringLiteral("12.35 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::ConstantForce), QStringLiteral("0.00 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::SawDownForce), QStringLiteral("10.00 "));

    // Filter 2 (inertia) with Fc not a number; the row of filter 7 does not exist.
    const auto biquad = [&](std::uint8_t ID, float Fc) {
        Bytes b{ID};
        Put32(b, 1);
        for (const float value : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, Fc, 0.7071f, 1.0f, 6.0f, 7.0f})
            PutFloat(b, value);
        return Concat({0xB0, 0xFF}, b);
    };
    Deliver(biquad(2, nan));
    EXPECT_EQ(Reply.Biquad(2, TWbBiquadColumn::Fc), QStringLiteral("-1.00"));
    EXPECT_EQ(Reply.Biquad(2, TWbBiquadColumn::a0), QStringLiteral("1.00"));
    EXPECT_EQ(Reply.Biquad(2, TWbBiquadColumn::Q), QStringLiteral("0.71"));
    EXPECT_EQ(Reply.Biquad(2, TWbBiquadColumn::z2), QStringLiteral("7.00"));
    EXPECT_EQ(Reply.Biquads.size(), 9u);
    Deliver(biquad(7, 100.0f));
    EXPECT_EQ(Reply.Biquads.size(), 9u);

    // Without the frame nothing is shown, and no diagnostic reply is acknowledged either way.
    Reply.HasDiagnostics = false;
    Reply.Labels.clear();
    Deliver(Concat({0xAF, 0xFF}, calculated));
    EXPECT_TRUE(Reply.Labels.empty());
    EXPECT_TRUE(Received().empty());
}

TEST_F(DispatcherTest, CaptureAndJsonDumpsGoToTheDebugLogOnlyWhileSwitchedOn)
{
    // Everything off: no lines.
    Pend(227);
    Deliver(Concat({0x03, 0xE3}, BaseConfigPayload()));
    EXPECT_FALSE(DebugLog().contains(QStringLiteral("[IN]")));
    EXPECT_FALSE(DebugLog().contains(QStringLiteral("[wheelbaseReport]")));

    CaptureRecvPkts = true;
    Dispatcher->SetDebugLogToFile(true);
    Settings->WriteBool(QStringLiteral("Packets"), QStringLiteral("CaptureRawRecvPkts"), true);
    Pend(227);
    // Two bytes after the record: the junk a 64-byte report carries.
    Deliver(Concat(Concat({0x03, 0xE3}, BaseConfigPayload()), {0x00, 0x00}));
    Bytes pwm{0xA1, 0xFF, 0x07};
    Put16(pwm, 8400);
    Put16(pwm, 999);
    Deliver(pwm);

    const QString log = DebugLog();
    const QString payload = QStringLiteral("00 00 00 3F 00 00 80 3F D0 02 D0 07 64 00 00 00 2C 01 90 01 F4 "
                                           "01 EB 13 10 27 10 27 10 27 10 27 10 27 "
                                           "10 27 10 27 10 27 10 27 10 27 10 27 00 40 1F 01");
    EXPECT_TRUE(log.contains(QStringLiteral("[IN][RPT-1]Header:[41 03 E3]Payload:[") + payload +
                             QStringLiteral(" 00 00]")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[IN][WBCONF]Header:[41 03 E3]Payload:[") + payload +
                             QStringLiteral("]Junk:[00 00]")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[wheelbaseReport]{\r\n \"QFactor\": 0.5,\r\n \"PeakGain\": 1,")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"MaxForce\": 8000,\r\n \"ReverseForce\": true\r\n}")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IN][WBPWM]Header:[41 A1 FF]Payload:[07 D0 20 E7 03]")));
    EXPECT_TRUE(log.contains(QStringLiteral("[pwmReport]{\r\n \"Mode\": 7,\r\n \"Frequency\": 8400,\r\n "
                                            "\"Period\": 999\r\n}")));
}

// --- The input report ---------------------------------------------------------------------------

TEST_F(DispatcherTest, InputReportShowsTheAxesAndTurnsTheWheelOnlyOnTheBasePage)
{
    Reply.Page = 2;
    Reply.Animate = true;
    Input(-50000, 1, 65535, 3, 4, 4000000000u);
    EXPECT_EQ(WheelBaseDev.Stats.Counter(), 1);
    EXPECT_EQ(Reply.Label(TWbDiagLabel::X), QStringLiteral("-50000 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::Z), QStringLiteral("65535 "));
    EXPECT_EQ(Reply.Label(TWbDiagLabel::RZ), QStringLiteral("4000000000 "));
    EXPECT_TRUE(Reply.Turns.empty());

    // On the Base page with animation: -50000 of 900 degrees is -225; the same angle is not
    // drawn twice; beyond the range the wheel stops at the lock.
    Reply.Page = 1;
    Input(-50000);
    Input(-50001);
    Input(250000);
    Reply.Animate = false;
    Input(0);
    EXPECT_EQ(Reply.Turns, (std::vector<int>{-225, 450}));
    EXPECT_EQ(Dispatcher->PrevWheelPos(), 450);
    EXPECT_TRUE(Received().empty());
}

TEST_F(DispatcherTest, WheelRotationMapsHalfTheSteeringAngleEachWay)
{
    struct TCase
    {
        int Position;
        int Angle;
        int Expected;
    };
    const TCase cases[] = {
        {100000, 900, 450},  {-100000, 900, -450}, {33333, 900, 149}, {-33333, 900, -149},
        {100000, 1081, 540}, {-999999, 180, -90},  {1, 1080, 0},
    };
    for (const TCase &c : cases) {
        Dispatcher->DoWheelRotation(7, 2); // back to 0 first
        Reply.Turns.clear();
        Dispatcher->DoWheelRotation(c.Position, c.Angle);
        EXPECT_EQ(Dispatcher->PrevWheelPos(), c.Expected) << c.Position << " of " << c.Angle;
    }
}

// --- The start-up count ---------------------------------------------------------------------------

TEST_F(DispatcherTest, ConnectEndsWithTheLastStartUpReplyInAnyOrderAndANewConnectStartsAgain)
{
    // The version asks for seven things in all: the slot load (254), the slot's three records
    // (227..229), the joystick ranges (225) and the motor settings (226), beside itself (224).
    const Bytes version{0x00, 0xE0, 0x01, 0x00, 0x02, 0x00};
    const std::vector<Bytes> startUp{
        Concat({0x03, 0xE3}, BaseConfigPayload()),
        {0x07, 0xFE, 0x06},
        {0x04, 0xE5},
        Concat({0x05, 0xE4}, Bytes(28, 0x00)),
        Concat({0x02, 0xE2}, Bytes(33, 0x00)),
        Concat({0x01, 0xE1}, JoystickPayload({-100000, 100000, 0, 65535, 0, 0, 0, 0, 0, 0, 0, 0})),
    };
    Reply.Connecting = true;
    Dispatcher->RequestWheelFirmwareVersion();
    Deliver(version);
    EXPECT_EQ(Dispatcher->AwaitedStartUpReplies(), (std::set<std::uint8_t>{225, 226, 227, 228, 229, 254}));
    // Something else asked for meanwhile is handled and counted, but ends nothing.
    Pend(230);
    Deliver(Concat({0x06, 0xE6}, Bytes(6, 0x00)));
    for (std::size_t i = 0; i + 1 < startUp.size(); ++i)
        Deliver(startUp[i]);
    // Six start-up replies in: the last one is still to come, and must reach us on any page.
    EXPECT_TRUE(Reply.Connecting);
    EXPECT_EQ(Dispatcher->AckCount(), 7);
    EXPECT_EQ(Dispatcher->AwaitedStartUpReplies(), std::set<std::uint8_t>{225});
    Deliver(startUp.back());
    EXPECT_FALSE(Reply.Connecting);
    EXPECT_EQ(Dispatcher->AckCount(), 0);
    EXPECT_EQ(PendingLoads.Value(QStringLiteral("Loading")), QStringLiteral("0"));

    // The wheel base leaves half way through the next connection and arrives again: the new
    // connection awaits its own replies from the start, and an answer of the old one ends nothing.
    Reply.Connecting = true;
    Dispatcher->RequestWheelFirmwareVersion();
    Deliver(version);
    Deliver(startUp[0]);
    EXPECT_EQ(Dispatcher->AckCount(), 2);
    Dispatcher->RequestWheelFirmwareVersion();
    EXPECT_EQ(Dispatcher->AckCount(), 0);
    EXPECT_EQ(Dispatcher->AwaitedStartUpReplies(), std::set<std::uint8_t>{224});
    Deliver(startUp[1]);
    EXPECT_TRUE(Reply.Connecting);
    Deliver(version);
    for (const Bytes &reply : startUp)
        Deliver(reply);
    EXPECT_FALSE(Reply.Connecting);
    // Later replies do not count.
    Pend(230);
    Deliver(Concat({0x06, 0xE6}, Bytes(6, 0x00)));
    EXPECT_EQ(Dispatcher->AckCount(), 0);
}

// --- The end of a hardware save --------------------------------------------------------------------

class SaveTest : public DispatcherTest
{
protected:
    // "WJoystickConf", "WMotorConf", then "Save-11" with identifier 254.
    void ExpectSaveReports()
    {
        const std::vector<Bytes> sent = Received();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0][3], 1);
        EXPECT_EQ(sent[0][4], 1);
        EXPECT_EQ(sent[1][4], 2);
        EXPECT_EQ(sent[2], Padded({0x14, 0x0C, 0x0B, 0x03, 0x07, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    }

    void SaveReply() { Deliver({0x07, 0xFE, 0x0B}); }

    int TimeoutLines() const
    {
        return static_cast<int>(std::count_if(Log.Lines.begin(), Log.Lines.end(), [](const auto &line) {
            return line.Text == QStringLiteral("Timeout while saving data");
        }));
    }
};

TEST_F(SaveTest, ReplyIsAcknowledgedAndTheRestartWaitsForTheSaveDelay)
{
    const qint64 clicked = Host.Now();
    Save->btnHardwareSaveClick();
    ExpectSaveReports();
    EXPECT_FALSE(Reply.HardwareSaveEnabled);
    EXPECT_FALSE(Save->SaveDelayElapsed());

    Host.Advance(1000);
    SaveReply();
    // The handler came back only once the delay was over: the acknowledgement went first, the
    // restart after the wait.
    EXPECT_GE(Host.Now() - clicked, TWheelBaseSave::SaveDelayMs);
    EXPECT_LT(Host.Now() - clicked, TWheelBaseSave::SaveDelayMs + 100);
    EXPECT_EQ(Received(), (std::vector<Bytes>{Ack(0xFE), kRestart}));
    EXPECT_TRUE(Reply.HardwareSaveEnabled);
    EXPECT_TRUE(Save->SaveDelayElapsed());

    // The timeout that follows has nothing left to do.
    Host.Advance(10000);
    EXPECT_EQ(TimeoutLines(), 0);
    EXPECT_TRUE(Received().empty());
}

TEST_F(SaveTest, ReplyAfterTheSaveDelayRestartsAtOnce)
{
    Save->btnHardwareSaveClick();
    ExpectSaveReports();
    Host.Advance(4000);
    const qint64 replied = Host.Now();
    SaveReply();
    EXPECT_EQ(Host.Now(), replied);
    EXPECT_EQ(Received(), (std::vector<Bytes>{Ack(0xFE), kRestart}));
    EXPECT_TRUE(Reply.HardwareSaveEnabled);
}

TEST_F(SaveTest, NoReplyTimesOutAfterFiveSeconds)
{
    Save->btnHardwareSaveClick();
    ExpectSaveReports();
    Host.Advance(4999);
    EXPECT_EQ(TimeoutLines(), 0);
    EXPECT_FALSE(Reply.HardwareSaveEnabled);
    Host.Advance(1);
    EXPECT_EQ(TimeoutLines(), 1);
    EXPECT_TRUE(Reply.HardwareSaveEnabled);
    Host.Advance(20000);
    EXPECT_EQ(TimeoutLines(), 1);
    EXPECT_TRUE(Received().empty());
}

TEST_F(SaveTest, SlotLoadReplySharingTheIdentifierRestartsNothing)
{
    // A save delay is running (a profile save just went out), then a slot load is answered.
    Save->StartSaveDelay();
    LoadDeviceProfile(6);
    ASSERT_EQ(Received().size(), 1u);
    const qint64 replied = Host.Now();
    Deliver({0x07, 0xFE, 0x06});
    EXPECT_EQ(Host.Now(), replied);
    EXPECT_EQ(Host.DelayCalls(), 0);
    EXPECT_EQ(Received(), std::vector<Bytes>{Ack(0xFE)});
    Host.Advance(10000);
    EXPECT_TRUE(Received().empty());
}

TEST_F(SaveTest, EverySaveGetsItsOwnTimeout)
{
    Save->btnHardwareSaveClick();
    ExpectSaveReports();
    Host.Advance(500);
    SaveReply();
    ASSERT_EQ(Received(), (std::vector<Bytes>{Ack(0xFE), kRestart}));
    // 3000 ms after the first save: the second one starts; the first one's timeout (due at
    // 5000 ms) must not end it.
    Save->btnHardwareSaveClick();
    ExpectSaveReports();
    Host.Advance(2500);
    EXPECT_EQ(TimeoutLines(), 0);
    EXPECT_FALSE(Reply.HardwareSaveEnabled);
    Host.Advance(2000);
    SaveReply();
    EXPECT_EQ(Received(), (std::vector<Bytes>{Ack(0xFE), kRestart}));
    EXPECT_EQ(TimeoutLines(), 0);
    EXPECT_TRUE(Reply.HardwareSaveEnabled);
}

TEST_F(SaveTest, ReplyOnALaterConnectionEndsNothing)
{
    Save->btnHardwareSaveClick();
    ExpectSaveReports();
    // The wheel base left and came back before answering: the new connection's slot load is
    // answered with 254 while the save still waits.
    Dispatcher->RequestWheelFirmwareVersion();
    LoadDeviceProfile(6);
    Received();
    Deliver({0x07, 0xFE, 0x06});
    EXPECT_EQ(Received(), std::vector<Bytes>{Ack(0xFE)});
    Host.Advance(5000);
    EXPECT_EQ(TimeoutLines(), 1);
    EXPECT_TRUE(Reply.HardwareSaveEnabled);
    EXPECT_TRUE(Received().empty());
}

TEST_F(SaveTest, WithoutAWheelBaseTheSaveSendsNothingAndStaysEnabled)
{
    Unplug();
    Save->btnHardwareSaveClick();
    EXPECT_TRUE(Reply.HardwareSaveEnabled);
    EXPECT_FALSE(Save->HardwareSaveOutstanding());
    // Still marked pending, as the slot commands always do.
    EXPECT_EQ(RequestState(254), QStringLiteral("1"));
    Host.Advance(6000);
    EXPECT_EQ(TimeoutLines(), 0);
    EXPECT_TRUE(Received().empty());
}

} // namespace
