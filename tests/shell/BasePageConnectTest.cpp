// The Base page while a wheel base connects, against the simulated wheel base: the filter cut-offs
// it holds come through the start-up synchronisation whole and are written back as they were, also
// when the page held the limit of another rate before, and the limit of half the rate holds once the
// wheel base's own rate is read. Time is virtual; only the hand-over of reports between the HID
// threads and this one is waited for.
#include "LiveDevicesKit.h"

#include "device/sim/SimPedals.h"
#include "device/sim/SimWheelBase.h"
#include "ui/BrixBalloonHint.h"
#include "ui/BrixCustomHintWindow.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/HardwarePage.h"
#include "wheelbase/WheelBaseModule.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSlider>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace {

using B = TSimWheelBaseConfig;

// Request type of the base configuration's write ("WBaseConf").
constexpr std::uint8_t WriteBaseConfig = 3;

const TWbSlider FilterSliders[] = {TWbSlider::OverallFilter, TWbSlider::DamperFilter, TWbSlider::InertiaFilter,
                                   TWbSlider::FrictionFilter};

// Wheel holds Rate (Hz) and the four cut-offs in the slot of the first device profile, which a
// connection loads.
void Hold(TSimWheelBase &Wheel, int Rate, std::array<std::uint16_t, 4> CutOffs)
{
    TSimMotorConfig motor = Wheel.Motor();
    motor.Set(TSimMotorConfig::FFBFrequency, static_cast<std::uint16_t>(Rate));
    Wheel.Keep(motor);
    B base = *Wheel.BaseConfig(TSimWheelBase::FirstSlot);
    base.Set(B::OverAllFilterFc, CutOffs[0]);
    base.Set(B::DamperFilterFc, CutOffs[1]);
    base.Set(B::InertiaFilterFc, CutOffs[2]);
    base.Set(B::FrictionFilterFc, CutOffs[3]);
    EXPECT_TRUE(Wheel.Keep(TSimWheelBase::FirstSlot, base));
}

// Cut-offs that only a rate of 4 kHz allows (the limit is half the rate: 2000), and the two ends of
// the sliders' own range (0 and 10000: no filtering).
constexpr std::array<std::uint16_t, 4> FastCutOffs{2000, 1800, 0, 10000};

// A wheel base that runs at 4 kHz with FastCutOffs.
std::shared_ptr<TSimWheelBase> FastWheelBase()
{
    auto wheel = std::make_shared<TSimWheelBase>();
    wheel->SetInputRate(0);
    Hold(*wheel, 4000, FastCutOffs);
    return wheel;
}

class BasePageConnectTest : public ::testing::Test, public LiveDevicesKit
{
public:
    // Not the test's own Run.
    using LiveDevicesKit::Run;

    TBasePage &Base() { return *Form->WheelBase()->BasePage(); }
    int FilterValue(TWbSlider Which) { return Base().Slider(Which)->value(); }

    // The wheel base took the connection's write-back of its base configuration, and still holds
    // the cut-offs it came with.
    void ExpectCutOffsKept(TSimWheelBase &Wheel)
    {
        std::vector<TSimRequest> writes;
        for (const TSimRequest &request : Commands(Wheel))
            if (request.Action == 1 && request.RequestType == WriteBaseConfig)
                writes.push_back(request);
        ASSERT_EQ(writes.size(), 1u) << "the connection's write-back";
        EXPECT_EQ(writes[0].Status, TSimRequestStatus::Handled);
        const B held = *Wheel.BaseConfig(TSimWheelBase::FirstSlot);
        EXPECT_EQ(held.Get(B::OverAllFilterFc), 2000);
        EXPECT_EQ(held.Get(B::DamperFilterFc), 1800);
        EXPECT_EQ(held.Get(B::InertiaFilterFc), 0);
        EXPECT_EQ(held.Get(B::FrictionFilterFc), 10000);
        EXPECT_EQ(FilterValue(TWbSlider::OverallFilter), 2000);
        EXPECT_EQ(FilterValue(TWbSlider::DamperFilter), 1800);
        // From then on the limit is half the rate it runs at.
        for (const TWbSlider filter : FilterSliders)
            EXPECT_EQ(Base().Slider(filter)->maximum(), 2000);
    }
};

struct TConnectCase
{
    const char *Name;
    // Brings the wheel base in, with the Base page shown, and runs until its synchronisation ended.
    std::function<void(BasePageConnectTest &Kit, const std::shared_ptr<TSimWheelBase> &Wheel)> Connect;
};

void PrintTo(const TConnectCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class FilterCutOffsOnConnect : public BasePageConnectTest, public ::testing::WithParamInterface<TConnectCase>
{
};

TEST_P(FilterCutOffsOnConnect, AreTheWheelBasesOwnAndAreWrittenBackAsTheyWere)
{
    auto wheel = FastWheelBase();
    GetParam().Connect(*this, wheel);
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    ASSERT_FALSE(Form->Link().WheelBaseConnecting()) << "the synchronisation ended";
    ExpectCutOffsKept(*wheel);
}

INSTANTIATE_TEST_SUITE_P(
    Connections, FilterCutOffsOnConnect,
    ::testing::Values(
        // The program ran a while without it: the device monitor limited the sliders to half the
        // rate the Hardware page starts with.
        TConnectCase{"PluggedInWhileTheProgramRuns",
                     [](BasePageConnectTest &Kit, const std::shared_ptr<TSimWheelBase> &Wheel) {
                         Kit.Start().ShowPage(pgBase);
                         Kit.Run(100);
                         Kit.Plug(Wheel);
                         Kit.Run(300);
                     }},
        // There at start, but its turn comes after the pedals' arrival: its connection waits for
        // the pedals' toast while the device monitor, running since the window came up, looks.
        TConnectCase{"PresentAtStartBehindAnotherDevice",
                     [](BasePageConnectTest &Kit, const std::shared_ptr<TSimWheelBase> &Wheel) {
                         TMainForm &form = Kit.Create();
                         form.ShowPage(pgBase);
                         auto pedals = std::make_shared<TSimPedals>();
                         pedals->SetInputRate(0);
                         Kit.Add(pedals);
                         Kit.Add(Wheel);
                         form.FormActivate();
                         form.HIDCtl()->Start();
                         Kit.Run(300);
                     }},
        // It went for a second (the monitor looked five times meanwhile) and came back: the second
        // connection is checked.
        TConnectCase{"UnpluggedForASecondAndPluggedInAgain",
                     [](BasePageConnectTest &Kit, const std::shared_ptr<TSimWheelBase> &Wheel) {
                         Kit.Start().ShowPage(pgBase);
                         Kit.Plug(Wheel);
                         Kit.Run(300);
                         ASSERT_NE(WheelBaseDev.HidDev, nullptr);
                         Kit.Unplug(Kit.FPaths.back());
                         Kit.Run(100);
                         ASSERT_EQ(WheelBaseDev.HidDev, nullptr);
                         Wheel->ClearTranscript();
                         Kit.Plug(Wheel);
                         Kit.Run(300);
                     }},
        // Read at 1 kHz (limit 500) before, set to 4 kHz elsewhere while it was unplugged: the rate
        // the page still shows is this wheel base's, but not what it runs at now.
        TConnectCase{"BackAtAnotherRateThanItWasReadAt",
                     [](BasePageConnectTest &Kit, const std::shared_ptr<TSimWheelBase> &Wheel) {
                         Hold(*Wheel, 1000, {400, 300, 200, 100});
                         Kit.Start().ShowPage(pgBase);
                         Kit.Plug(Wheel);
                         Kit.Run(300);
                         ASSERT_EQ(Kit.Base().Slider(TWbSlider::OverallFilter)->maximum(), 500);
                         Kit.Unplug(Kit.FPaths.back());
                         Kit.Run(100);
                         Hold(*Wheel, 4000, FastCutOffs);
                         Wheel->ClearTranscript();
                         Kit.Plug(Wheel);
                         Kit.Run(300);
                     }}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Reconnect binds the first wheel base it finds, without a connection of its own: one that has not
// told its rate. The configuration the Base page then reads from it is not cut by the rate of the
// wheel base read before.
TEST_F(BasePageConnectTest, AWheelBaseBoundByReconnectIsNotCutByTheRateOfTheOneBefore)
{
    TMainForm &form = Start();
    form.ShowPage(pgBase);
    auto fast = FastWheelBase();
    Plug(fast);
    Run(300);
    // A second wheel base arrives and takes over: the first stays plugged in, unbound.
    auto slow = std::make_shared<TSimWheelBase>();
    slow->SetInputRate(0);
    Hold(*slow, 1000, {400, 300, 200, 100});
    Plug(slow);
    Run(300);
    ASSERT_EQ(FilterValue(TWbSlider::OverallFilter), 400);
    ASSERT_EQ(Base().Slider(TWbSlider::OverallFilter)->maximum(), 500);
    form.ShowPage(pgHardware);
    Unplug(FPaths.back());
    Run(50);
    ASSERT_EQ(WheelBaseDev.HidDev, nullptr);

    form.WheelBase()->HardwarePage()->ReconnectButton()->click();
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    ASSERT_EQ(WheelBaseDev.HidDev->Path(), FPaths.front());
    form.ShowPage(pgBase);
    Run(100);
    EXPECT_EQ(FilterValue(TWbSlider::OverallFilter), 2000);
    EXPECT_EQ(FilterValue(TWbSlider::DamperFilter), 1800);
    EXPECT_EQ(FilterValue(TWbSlider::FrictionFilter), 10000);
}

// A slider that the wheel base's reply moves on the page on screen shows its value in the main
// window's balloon, as a drag does.
TEST_F(BasePageConnectTest, AReplyThatMovesASliderOnThePageOnScreenShowsItsBalloon)
{
    TMainForm &form = Start();
    form.show();
    form.ShowPage(pgBase);
    auto wheel = std::make_shared<TSimWheelBase>();
    wheel->SetInputRate(0);
    Plug(wheel);
    Run(300);
    ASSERT_FALSE(form.Link().WheelBaseConnecting()) << "the synchronisation ended";
    QSlider *overall = Base().Slider(TWbSlider::Overall);
    const int held = overall->value();
    Clock.Advance(5000); // the connection's balloons are gone

    // The user moves it away; the profile's Load reads the wheel base's value back onto it.
    overall->setSliderPosition(held == 10 ? 20 : 10);
    ASSERT_NE(overall->value(), held);
    Clock.Advance(5000);
    Base().LoadProfileButton()->click();
    Run(100);
    ASSERT_EQ(overall->value(), held);
    TBrixBalloonHint *hint = form.BalloonHint();
    ASSERT_NE(hint->Hint(), nullptr);
    EXPECT_EQ(hint->Hint()->Title(), QString::number(held));
    EXPECT_TRUE(hint->Hint()->isVisible());
}

} // namespace
