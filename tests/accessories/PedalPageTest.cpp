// The Pedal page's handling of the reports the router hands it (live values and replies), and the
// page's own rules, without a device link: the queue steps are recorded.
#include "PageTestKit.h"

#include "accessories/CurveChart.h"
#include "accessories/PedalCommands.h"
#include "accessories/PedalPage.h"
#include "accessories/RangeSlider.h"
#include "core/Consts.h"
#include "device/Device.h"
#include "device/Pages.h"
#include "support/QtPrinters.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>

#include <memory>
#include <vector>

namespace {

using namespace PageTestKit;

constexpr std::uint16_t kPedals = 0xA3DF;
constexpr std::uint16_t kWheelBase = 0xA3D5;

// Drives a bare TPedalPage through a RecordingPageHost, so queue steps are only recorded and
// nothing is sent; Host.Page is pgPedal, so the page counts as the one on screen.
class PedalPageTest : public ::testing::Test
{
protected:
    // Shared state is reset before the page builds its record so InitDeviceRecord(30) starts from
    // fresh samplers and bars; PedalDev is then bound to Device, the device every Reply defaults
    // to and the key the shaping settings are checked under.
    void SetUp() override
    {
        ResetSharedState();
        Host.Page = pgPedal;
        Page = std::make_unique<TPedalPage>(Host);
        Page->InitDeviceRecord(30);
        Device = StandAloneDevice(kPedals);
        PedalDev.HidDev = Device.get();
    }
    // PedalDev is a program-wide record, so its raw pointer is cleared here, before the fixture's
    // Device is destroyed, and before the next test can see it.
    void TearDown() override
    {
        PedalDev.HidDev = nullptr;
        Page.reset();
        ResetSharedState();
    }

    // Report identifier 0x41 carries replies; From defaults to the bound device.
    void Reply(const Bytes &Data, THidDevice *From = nullptr)
    {
        Page->HandlePedalReport(From != nullptr ? From : Device.get(), 0x41, Data.data(),
                                static_cast<std::uint16_t>(Data.size()));
    }
    // Report identifier 1 carries live axis values; the sender must be given because its product
    // identifier decides where the axes start.
    void Input(const Bytes &Data, THidDevice *From)
    {
        Page->HandlePedalReport(From, 1, Data.data(), static_cast<std::uint16_t>(Data.size()));
    }
    // Index 0 is no axis; 1 to 4 are the throttle, brake, clutch and handbrake axis, as the cases
    // below use them.
    void ChooseAxis(int Axis) { Page->AxisCombo()->setCurrentIndex(Axis); }

    RecordingPageHost Host;
    std::unique_ptr<TPedalPage> Page;
    std::unique_ptr<THidDevice> Device;
};

// Four signed 32-bit axes go in as Z=70000, RX=-5, RY=32768, RZ=1000 and come out clamped to
// 0..65535. Bar 1 shows RX (0), bar 2 RY, bar 3 RZ and bar 4 Z (65535). The trace follows the
// chosen axis, so the throttle gives 0 and the handbrake axis 65535.
TEST_F(PedalPageTest, LiveValuesAreClampedToTheBarsAndTheChosenAxisTrace)
{
    struct TCase
    {
        const char *Name;
        std::uint16_t ProductID;
        std::size_t Offset; // where Z, RX, RY, RZ start in the report's data
        int Axis;
        double Trace;
    };
    const std::vector<TCase> cases = {
        {"own report, throttle", kPedals, 0, 1, 0.0},
        {"own report, handbrake axis", kPedals, 0, 4, 65535.0},
        {"through the wheel base, brake", kWheelBase, 12, 2, 32768.0},
        {"through the wheel base, clutch", kWheelBase, 12, 3, 1000.0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from empty samplers; a window left half-full by the previous case would
        // shift when its average appears.
        ResetSharedState();
        Page->InitDeviceRecord(30);
        Page->Chart()->ClearTrace();
        // Preset to 12345 so any bar the reports fail to update shows up as a mismatch.
        for (int axis = 1; axis <= 4; ++axis)
            Page->Bar(axis)->setValue(12345);
        ChooseAxis(c.Axis);
        const std::unique_ptr<THidDevice> from = StandAloneDevice(c.ProductID, QStringLiteral("/sim/live"));
        // Bytes before the axes are filled with a value that would show if read by mistake.
        Bytes data(c.Offset, 0x7F);
        PutLE32(data, 70000); // Z
        PutLE32(data, -5);    // RX
        PutLE32(data, 32768); // RY
        PutLE32(data, 1000);  // RZ
        // One window of the sampler (30 reports) gives one average.
        for (int i = 0; i < 30; ++i)
            Input(data, from.get());
        EXPECT_EQ(Page->Bar(1)->value(), 0);
        EXPECT_EQ(Page->Bar(2)->value(), 32768);
        EXPECT_EQ(Page->Bar(3)->value(), 1000);
        EXPECT_EQ(Page->Bar(4)->value(), 65535);
        ASSERT_EQ(Page->Chart()->Trace().size(), 1u);
        EXPECT_EQ(Page->Chart()->Trace()[0], c.Trace);
        // No rate is calculated here, so the statistics still read 0 after 30 reports.
        EXPECT_EQ(PedalDev.Stats.MsgRate(), 0);
    }
}

// The measured rate (1000 a second) must not resize the averaging window: with a window of 5, 20
// reports give 20 / 5 = 4 trace points.
TEST_F(PedalPageTest, TheAveragesKeepTheSettingsWindowWhateverRateIsMeasured)
{
    // A thousand reports a second measured (the statistics window measures it), a window of 5.
    VirtualClockHost clock;
    Page->InitDeviceRecord(5);
    PedalDev.Stats.Reset();
    for (int i = 0; i < 1000; ++i)
        PedalDev.Stats.IncCounter();
    // 1000 counted reports over 1000 virtual milliseconds make CalcRate report 1000.
    clock.Advance(1000);
    PedalDev.Stats.CalcRate();
    ASSERT_EQ(PedalDev.Stats.MsgRate(), 1000);

    ChooseAxis(2);
    Page->Chart()->ClearTrace();
    Bytes data;
    PutLE32(data, 0);
    PutLE32(data, 0);
    PutLE32(data, 30000); // RY: the brake
    PutLE32(data, 0);
    // Every fifth report gives an average, the window after the first as well as the first.
    for (int i = 0; i < 20; ++i)
        Input(data, Device.get());
    EXPECT_EQ(Page->Chart()->Trace().size(), 4u);
    EXPECT_EQ(Page->Bar(2)->value(), 30000);
}

// The cases run in order on one page, so the checks after the loop see the last reply of each
// kind. Both version replies step the queue with 241, and the curve replies with 244. Every step
// uses device code 8. The calibration-range reply and the unknown type step nothing.
TEST_F(PedalPageTest, RepliesShowTheirRecordAndStepTheQueueWithTheIdentifierTheyAnswer)
{
    ChooseAxis(2);
    const std::vector<std::uint16_t> curve = {0,     1000,  2000,  3000,  4000,  5000,  6000,
                                              7000,  8000,  9000,  10000, 20000, 30000, 40000,
                                              50000, 55000, 60000, 62000, 64000, 65000, 65535};
    struct TCase
    {
        const char *Name;
        Bytes Data;
        std::optional<int> Step; // the queue step's reply identifier, none for no step
    };
    Bytes deadZone;
    // Nine values, each a percentage p stored as p * 65535 / 100 with integer division: 655 for 1,
    // 32767 for 50, 64879 for 99, 21626 for 33, 43908 for 67, 32112 for 49 and 33422 for 51.
    for (std::uint16_t value : {655, 32767, 0, 65535, 64879, 21626, 43908, 32112, 33422})
        PutLE16(deadZone, value);
    const std::vector<TCase> cases = {
        {"version", ReplyData(0, 241, {1, 0, 3, 2}), 241},
        {"version, other type", ReplyData(25, 241, {1, 0, 3, 9}), 241},
        {"axes", ReplyData(192, 247, {0, 1, 0, 7}), 247},
        {"dead zones", ReplyData(193, 248, deadZone), 248},
        {"curve of the brake", ReplyData(1, 244, ShapingPayload(1200, 64000, curve, 50, 2000, 63000)), 244},
        {"curve, other type", ReplyData(38, 244, ShapingPayload(1300, 63000, curve, 60, 2100, 62000)), 244},
        {"calibration range", ReplyData(46, 252, {0x10, 0x27, 0x20, 0x4E}), std::nullopt},
        {"unknown type", ReplyData(99, 241, {1, 2, 3, 4}), std::nullopt},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Host.QueueSteps.clear();
        Reply(c.Data);
        if (c.Step) {
            ASSERT_EQ(Host.QueueSteps.size(), 1u);
            EXPECT_EQ(Host.QueueSteps[0], std::make_pair(*c.Step, 8));
        } else {
            EXPECT_TRUE(Host.QueueSteps.empty());
        }
    }
    // The type-25 reply came after the type-0 one, so its payload {1,0,3,9} is what remains.
    EXPECT_EQ(PedalDev.VersionString, QStringLiteral("1.0.3.9"));
    // The axes payload {0,1,0,7} ticks axes 2 and 4; the nonzero 7 counts as ticked.
    EXPECT_FALSE(Page->EnableCheck(1)->isChecked());
    EXPECT_TRUE(Page->EnableCheck(2)->isChecked());
    EXPECT_FALSE(Page->EnableCheck(3)->isChecked());
    EXPECT_TRUE(Page->EnableCheck(4)->isChecked());
    // Each value reads back as the percentage it was saved from.
    EXPECT_EQ(Page->DeadZone(1)->Lower(), 1);
    EXPECT_EQ(Page->DeadZone(1)->Upper(), 50);
    EXPECT_EQ(Page->DeadZone(2)->Lower(), 0);
    EXPECT_EQ(Page->DeadZone(2)->Upper(), 100);
    EXPECT_EQ(Page->BrakeLimit()->value(), 99);
    EXPECT_EQ(Page->DeadZone(3)->Lower(), 33);
    EXPECT_EQ(Page->DeadZone(3)->Upper(), 67);
    EXPECT_EQ(Page->DeadZone(4)->Lower(), 49);
    EXPECT_EQ(Page->DeadZone(4)->Upper(), 51);
    EXPECT_EQ(Page->Chart()->Curve(), std::vector<double>(curve.begin(), curve.end()));
    // The calibration range came last.
    EXPECT_EQ(Page->AxisMinLabel()->text(), QStringLiteral("10000"));
    EXPECT_EQ(Page->AxisMaxLabel()->text(), QStringLiteral("20000"));
    const std::optional<TShapingSettings> settings = Page->ShapingSettings().Get(Device.get());
    ASSERT_TRUE(settings.has_value());
    // The last curve reply (type 38) leaves read-buffer 60 and initial range 2100..62000 in the
    // store for the bound device.
    EXPECT_EQ(*settings, (TShapingSettings{60, 2100, 62000}));
}

// Only the chosen axis's curve is taken: drawn, its range shown and its settings kept for the
// Preferences. Any other curve reply changes nothing on the page; one for another axis still
// answers that axis's read.
TEST_F(PedalPageTest, OnlyTheCurveOfTheChosenAxisIsTakenAndAnotherAxissReadIsStillAnswered)
{
    // Each case first puts this 777 curve on the chart; seeing it unchanged afterwards proves the
    // reply was not drawn.
    const std::vector<double> dragged(21, 777.0);
    // Every reply carries range 1..2, read-buffer 70 and initial range 3..4, so any taken reply
    // would change the labels and the store.
    const auto reply = [](std::uint8_t Echo, std::uint16_t Point) {
        return ReplyData(1, Echo, ShapingPayload(1, 2, std::vector<std::uint16_t>(21, Point), 70, 3, 4));
    };
    struct TCase
    {
        const char *Name;
        int Axis;
        std::uint8_t Echo;
        std::optional<int> Step;
    };
    const TCase cases[] = {
        // The brake's curve was asked for, then the user chose the clutch.
        {"the brake's, with the clutch chosen", 3, 244, 244},
        {"the throttle's, with no axis chosen", 0, 243, 243},
        // No curve is asked for without an axis: 242 is the shifter's configuration read, through
        // the wheel base that serves both pages.
        {"echoing 242, with no axis chosen", 0, 242, std::nullopt},
        {"echoing 242, with the brake chosen", 2, 242, std::nullopt},
        {"answering no read of the page", 2, 241, std::nullopt},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ChooseAxis(c.Axis);
        Page->Chart()->SetCurve(dragged);
        Host.QueueSteps.clear();
        Reply(reply(c.Echo, 5000));
        EXPECT_EQ(Page->Chart()->Curve(), dragged);
        EXPECT_EQ(Page->AxisMinLabel()->text(), QStringLiteral("0"));
        EXPECT_EQ(Page->AxisMaxLabel()->text(), QStringLiteral("0"));
        EXPECT_FALSE(Page->ShapingSettings().Get(Device.get()).has_value());
        if (c.Step) {
            ASSERT_EQ(Host.QueueSteps.size(), 1u);
            EXPECT_EQ(Host.QueueSteps[0], std::make_pair(*c.Step, 8));
        } else {
            EXPECT_TRUE(Host.QueueSteps.empty());
        }
    }

    // The chosen axis's own curve is taken.
    ChooseAxis(4);
    Host.QueueSteps.clear();
    Reply(reply(246, 6000));
    EXPECT_EQ(Page->Chart()->Curve(), std::vector<double>(21, 6000.0));
    EXPECT_EQ(Page->AxisMinLabel()->text(), QStringLiteral("1"));
    EXPECT_EQ(Page->ShapingSettings().Get(Device.get()), (TShapingSettings{70, 3, 4}));
    // The chosen handbrake axis's read (246) is answered with the same device code 8 as the
    // others.
    EXPECT_EQ(Host.QueueSteps, (std::vector<std::pair<int, int>>{{246, 8}}));
}

// Each case is one byte too short for its kind: 4-byte payloads cut to 3, a 52-byte curve to 51,
// 18 dead-zone bytes to 17, and own input to 15 of the 16 bytes its four axes need. Input through
// the wheel base is cut to 27, against 12 + 16 = 28.
TEST_F(PedalPageTest, ShortReportsAreDroppedAndCountedWithoutAQueueStep)
{
    ChooseAxis(1);
    Page->Chart()->SetCurve(std::vector<double>(21, 1.0));
    const std::unique_ptr<THidDevice> wheelBase = StandAloneDevice(kWheelBase, QStringLiteral("/sim/wb"));
    struct TCase
    {
        const char *Name;
        std::uint8_t ReportID;
        Bytes Data;
        THidDevice *From;
    };
    const std::vector<TCase> cases = {
        {"reply without identifier", 0x41, {1}, nullptr},
        {"version", 0x41, ReplyData(0, 241, {1, 0, 3}), nullptr},
        {"curve", 0x41, ReplyData(1, 242, Bytes(51, 0)), nullptr},
        {"calibration", 0x41, ReplyData(46, 252, {1, 2, 3}), nullptr},
        {"axes", 0x41, ReplyData(192, 247, {1, 1, 1}), nullptr},
        {"dead zones", 0x41, ReplyData(193, 248, Bytes(17, 0xFF)), nullptr},
        {"own input", 1, Bytes(15, 0xFF), nullptr},
        {"input through the wheel base", 1, Bytes(27, 0xFF), wheelBase.get()},
    };
    // The count is checked with at-least because input cases send 30 reports each, and each one
    // may count.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TCase &c = cases[i];
        SCOPED_TRACE(c.Name);
        // A full window of short input reports would move the bars if any were read.
        for (int n = 0; n < (c.ReportID == 1 ? 30 : 1); ++n)
            Page->HandlePedalReport(c.From != nullptr ? c.From : Device.get(), c.ReportID, c.Data.data(),
                                    static_cast<std::uint16_t>(c.Data.size()));
        EXPECT_TRUE(Host.QueueSteps.empty());
        EXPECT_GE(Page->ShortReportCount(), i + 1);
    }
    EXPECT_EQ(PedalDev.VersionString, NoVersionText);
    EXPECT_EQ(Page->Chart()->Curve(), std::vector<double>(21, 1.0));
    EXPECT_TRUE(Page->Chart()->Trace().empty());
    for (int axis = 1; axis <= 4; ++axis) {
        EXPECT_FALSE(Page->EnableCheck(axis)->isChecked());
        EXPECT_EQ(Page->Bar(axis)->value(), 0);
    }
    EXPECT_EQ(Page->DeadZone(2)->Lower(), 0);
    EXPECT_EQ(Page->AxisMinLabel()->text(), QStringLiteral("0"));
}

// With the shared Suspended flag set, even a well-formed version reply changes nothing; TearDown's
// reset clears the flag again.
TEST_F(PedalPageTest, NothingIsHandledWhileSuspended)
{
    Suspended = true;
    Reply(ReplyData(0, 241, {1, 0, 3, 2}));
    EXPECT_TRUE(Host.QueueSteps.empty());
    EXPECT_EQ(PedalDev.VersionString, NoVersionText);
}

// Round trip over all nine fields at once for every percentage from 0 to 100. The edge list shows
// the field order: the first pair (50, 1) lands in RXMin and RXMax as 32767 and 655, the next pair
// (100, 0) in RYMin and RYMax as 65535 and 0, and the fifth value (99) in RYLimit as 64879.
TEST(PedalDeadZone, EveryPercentageReadsBackAsSaved)
{
    for (int percent = 0; percent <= 100; ++percent) {
        TDeadZonePercent saved;
        saved.fill(percent);
        const TDeadZone stored = DeadZoneFromPercent(saved);
        EXPECT_EQ(stored.RYLimit, percent * 65535 / 100);
        EXPECT_EQ(PercentFromDeadZone(stored), saved) << percent;
    }
    const TDeadZone edges = DeadZoneFromPercent({50, 1, 100, 0, 99, 33, 67, 49, 51});
    EXPECT_EQ(edges.RXMin, 32767);
    EXPECT_EQ(edges.RXMax, 655);
    EXPECT_EQ(edges.RYMin, 65535);
    EXPECT_EQ(edges.RYMax, 0);
    EXPECT_EQ(edges.RYLimit, 64879);
}

// Each case starts from the full 0..65535 range. When Min > Max the maximum is set first; raising
// the minimum past it then pushes the maximum to minimum + 1, so 500 gives 501. A minimum of 65535
// stops at 65534, leaving room for a maximum of 65535.
TEST_F(PedalPageTest, TheMaximumStaysAboveTheMinimum)
{
    struct TCase
    {
        const char *Name;
        int Min;
        int Max;
        int ShownMin;
        int ShownMax;
    };
    const std::vector<TCase> cases = {
        {"minimum raised past the maximum", 40000, 30000, 40000, 40001},
        {"maximum lowered below the minimum", 500, 100, 500, 501},
        {"in order", 100, 200, 100, 200},
        {"minimum at its top", 65535, 0, 65534, 65535},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Page->MinEdit()->setValue(0);
        Page->MaxEdit()->setValue(65535);
        if (c.Min > c.Max) {
            Page->MaxEdit()->setValue(c.Max);
            Page->MinEdit()->setValue(c.Min);
        } else {
            Page->MinEdit()->setValue(c.Min);
            Page->MaxEdit()->setValue(c.Max);
        }
        EXPECT_EQ(Page->MinEdit()->value(), c.ShownMin);
        EXPECT_EQ(Page->MaxEdit()->value(), c.ShownMax);
    }
}

} // namespace

namespace {

// The store is keyed by device instance, not by product: same product on another path, a null
// device and the same path with a new instance identifier all find nothing, and Forget drops the
// entry.
TEST(ShapingSettingsStore, EachDeviceKeepsItsOwnValues)
{
    const std::unique_ptr<THidDevice> first = StandAloneDevice(kPedals, QStringLiteral("/sim/1"));
    const std::unique_ptr<THidDevice> second = StandAloneDevice(kPedals, QStringLiteral("/sim/2"));
    TShapingSettingsStore store;
    EXPECT_FALSE(store.Get(first.get()).has_value());
    store.Set(first.get(), {90, 100, 200});
    EXPECT_EQ(store.Get(first.get()), (TShapingSettings{90, 100, 200}));
    EXPECT_FALSE(store.Get(second.get()).has_value()) << "same product, another device";
    EXPECT_FALSE(store.Get(nullptr).has_value());
    // The same path appearing anew is another device too.
    THidDeviceInfo info = first->Info();
    info.InstanceID = QStringLiteral("0003:0483:A3DF.0002");
    const THidDevice again(info);
    EXPECT_FALSE(store.Get(&again).has_value());
    store.Forget(first.get());
    EXPECT_FALSE(store.Get(first.get()).has_value());
}

} // namespace
