// The Base page while a wheel base connects, against the simulated wheel base: the filter cut-offs
// it holds come through the start-up synchronisation whole and are written back as they were, also
// when the page held the limit of another rate before, and the limit of half the rate holds once the
// wheel base's own rate is read. Time is virtual; only the hand-over of reports between the HID
// threads and this one is waited for.
#include "LiveDevicesKit.h"

#include "device/sim/SimPedals.h"
#include "device/sim/SimWheelBase.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/WheelBaseModule.h"

#include <gtest/gtest.h>

#include <QSlider>

#include <functional>
#include <memory>
#include <vector>

namespace {

using B = TSimWheelBaseConfig;

// Request type of the base configuration's write ("WBaseConf").
constexpr std::uint8_t WriteBaseConfig = 3;

const TWbSlider FilterSliders[] = {TWbSlider::OverallFilter, TWbSlider::DamperFilter, TWbSlider::InertiaFilter,
                                   TWbSlider::FrictionFilter};

// A wheel base that runs at 4 kHz with cut-offs that only that rate allows (the limit is half the
// rate: 2000), in the slot of the first device profile, which a connection loads.
std::shared_ptr<TSimWheelBase> FastWheelBase()
{
    auto wheel = std::make_shared<TSimWheelBase>();
    wheel->SetInputRate(0);
    TSimMotorConfig motor = wheel->Motor();
    motor.Set(TSimMotorConfig::FFBFrequency, 4000);
    wheel->Keep(motor);
    B base = *wheel->BaseConfig(TSimWheelBase::FirstSlot);
    base.Set(B::OverAllFilterFc, 2000);
    base.Set(B::DamperFilterFc, 1800);
    base.Set(B::InertiaFilterFc, 1500);
    base.Set(B::FrictionFilterFc, 1999);
    EXPECT_TRUE(wheel->Keep(TSimWheelBase::FirstSlot, base));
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
        EXPECT_EQ(held.Get(B::InertiaFilterFc), 1500);
        EXPECT_EQ(held.Get(B::FrictionFilterFc), 1999);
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
                     }}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
