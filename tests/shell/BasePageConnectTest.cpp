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
#include <cstddef>
#include <string>
#include <type_traits>
#include <functional>
#include <memory>
#include <vector>

namespace {

using B = TSimWheelBaseConfig;

// Request types of the base configuration's and the user effects' writes ("WBaseConf",
// "WUserEffect").
constexpr std::uint8_t WriteBaseConfig = 3;
constexpr std::uint8_t WriteUserEffects = 5;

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

// ---- every field at an end of its range ----------------------------------------------------------

using U = TSimUserEffectConfig;

// A field of the base configuration or the user effects at the low and the high end of what the
// Base page shows (a gain is the slider's 0..100 % times 100; the filters' page range is 0..10000,
// which holds while the wheel base has not told its rate; the steering range ends at 1080 unless
// changed in the Preferences). The Q factor has no range: its ends are 0 and a value with the four
// decimals the page shows. Each field is set on the record by Set.
struct TFieldEnds
{
    const char *Name;
    std::function<void(B &Base, U &Effects, bool High)> Set;
};

template <class T, class R> TFieldEnds Word(const char *Name, TSimField<T, R> Field, T Low, T High)
{
    return {Name, [=](B &Base, U &Effects, bool AtHigh) {
                if constexpr (std::is_same_v<R, B>)
                    Base.Set(Field, AtHigh ? High : Low);
                else
                    Effects.Set(Field, AtHigh ? High : Low);
            }};
}

TFieldEnds EffectGain(const char *Name, std::size_t Index)
{
    return {Name, [=](B &Base, U &, bool High) {
                std::array<std::uint16_t, 11> gains = Base.Get(B::EffectGains);
                gains[Index] = High ? 10000 : 0;
                Base.Set(B::EffectGains, gains);
            }};
}

const std::vector<TFieldEnds> &FieldEnds()
{
    static const std::vector<TFieldEnds> fields{
        Word("QFactor", B::QFactor, 0.0F, 99.9999F),
        Word<std::uint16_t>("SteeringAngle", B::SteeringAngle, 180, 1080),
        Word<std::uint16_t>("StopForce", B::StopForce, 0, 10000),
        Word<std::uint16_t>("MinForce", B::MinForce, 0, 10000),
        Word<std::uint16_t>("OverAllFilterFc", B::OverAllFilterFc, 0, 10000),
        Word<std::uint16_t>("DamperFilterFc", B::DamperFilterFc, 0, 10000),
        Word<std::uint16_t>("InertiaFilterFc", B::InertiaFilterFc, 0, 10000),
        Word<std::uint16_t>("FrictionFilterFc", B::FrictionFilterFc, 0, 10000),
        Word<std::uint16_t>("TotalForceGain", B::TotalForceGain, 0, 10000),
        EffectGain("ConstantGain", 0),
        EffectGain("RampGain", 1),
        EffectGain("SquareGain", 2),
        EffectGain("SineGain", 3),
        EffectGain("TriangleGain", 4),
        EffectGain("SawtoothUpGain", 5),
        EffectGain("SawtoothDownGain", 6),
        EffectGain("SpringGain", 7),
        EffectGain("DamperGain", 8),
        EffectGain("InertiaGain", 9),
        EffectGain("FrictionGain", 10),
        Word<std::uint16_t>("MaxForce", B::MaxForce, 0, 10000),
        Word("ReverseForce", B::ReverseForce, false, true),
        Word<std::uint16_t>("User DamperForce", U::DamperForce, 0, 10000),
        Word<std::uint16_t>("User DamperGain", U::DamperGain, 0, 10000),
        Word<std::uint16_t>("User FrictionForce", U::FrictionForce, 0, 10000),
        Word<std::uint16_t>("User FrictionGain", U::FrictionGain, 0, 10000),
        Word<std::uint16_t>("User InertiaForce", U::InertiaForce, 0, 10000),
        Word<std::uint16_t>("User InertiaGain", U::InertiaGain, 0, 10000),
        Word<std::uint16_t>("User SpringForce", U::SpringForce, 0, 10000),
        Word<std::uint16_t>("User SpringGain", U::SpringGain, 0, 10000),
        Word<std::uint16_t>("User EffectOffset", U::EffectOffset, 0, 10000),
        Word<std::uint16_t>("User EffectGain", U::EffectGain, 0, 10000),
        Word<std::uint16_t>("User EffectSaturation", U::EffectSaturation, 0, 10000),
        Word<std::uint16_t>("User EffectCoefficent", U::EffectCoefficent, 0, 10000),
        Word("User EnableDamper", U::EnableDamper, false, true),
        Word("User EnableInertia", U::EnableInertia, false, true),
        Word("User EnableFriction", U::EnableFriction, false, true),
        Word("User EnableSpring", U::EnableSpring, false, true),
    };
    return fields;
}

// Which fields are at their high end: by the field's place in FieldEnds. All low and all high
// give every field both ends; the bit patterns give any two fields different ends in one case at
// least, so that a value going to the wrong field shows.
struct TEndsCase
{
    const char *Name;
    std::function<bool(std::size_t Field)> High;
};

void PrintTo(const TEndsCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

// The device's records as they travel, for the message of a failed comparison.
template <class R, std::size_t N> std::string Hex(const TSimRecord<R, N> &Record)
{
    std::string text;
    for (const std::uint8_t byte : Record.Bytes())
        text += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0')).toStdString();
    return text;
}

class EveryFieldAtAnEndOfItsRange : public BasePageConnectTest, public ::testing::WithParamInterface<TEndsCase>
{
public:
    // The wheel base holds its factory configuration with each field of the table at the end the
    // case gives it, in the slot of the first device profile (the one a connection loads).
    void Hold(TSimWheelBase &Wheel)
    {
        FBase = *Wheel.BaseConfig(TSimWheelBase::FirstSlot);
        FEffects = *Wheel.UserEffects(TSimWheelBase::FirstSlot);
        const std::vector<TFieldEnds> &fields = FieldEnds();
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i].Set(FBase, FEffects, GetParam().High(i));
        ASSERT_TRUE(Wheel.Keep(TSimWheelBase::FirstSlot, FBase));
        ASSERT_TRUE(Wheel.Keep(TSimWheelBase::FirstSlot, FEffects));
    }

    // The wheel base took the write-back of both records (when one came) and holds what it held
    // before, byte for byte.
    void ExpectHeldAsBefore(TSimWheelBase &Wheel, std::size_t WriteBacks, const char *After)
    {
        SCOPED_TRACE(After);
        int baseWrites = 0;
        int effectWrites = 0;
        for (const TSimRequest &request : Commands(Wheel)) {
            if (request.Action != 1)
                continue;
            EXPECT_EQ(request.Status, TSimRequestStatus::Handled);
            baseWrites += request.RequestType == WriteBaseConfig ? 1 : 0;
            effectWrites += request.RequestType == WriteUserEffects ? 1 : 0;
        }
        EXPECT_EQ(baseWrites, WriteBacks);
        EXPECT_EQ(effectWrites, WriteBacks);
        const B base = *Wheel.BaseConfig(TSimWheelBase::FirstSlot);
        const U effects = *Wheel.UserEffects(TSimWheelBase::FirstSlot);
        // Field by field, so that a failure names it; the field set on the copy of what is held
        // must change nothing in what was held before.
        const std::vector<TFieldEnds> &fields = FieldEnds();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            B expectedBase = base;
            U expectedEffects = effects;
            fields[i].Set(expectedBase, expectedEffects, GetParam().High(i));
            EXPECT_TRUE(expectedBase == base && expectedEffects == effects)
                << fields[i].Name << " is no longer at its " << (GetParam().High(i) ? "high" : "low") << " end";
        }
        EXPECT_TRUE(base == FBase) << "held " << Hex(base) << "\nbefore " << Hex(FBase);
        EXPECT_TRUE(effects == FEffects) << "held " << Hex(effects) << "\nbefore " << Hex(FEffects);
    }

    B FBase;
    U FEffects;
};

// Plugged in while the program runs, plugged in again, and bound again by Reconnect: whatever the
// program writes unasked carries back exactly what the wheel base holds.
TEST_P(EveryFieldAtAnEndOfItsRange, IsWrittenBackAsTheWheelBaseHoldsIt)
{
    auto wheel = std::make_shared<TSimWheelBase>();
    wheel->SetInputRate(0);
    Hold(*wheel);
    TMainForm &form = Start();
    form.ShowPage(pgBase);
    Run(100);
    Plug(wheel);
    Run(300);
    ASSERT_FALSE(form.Link().WheelBaseConnecting()) << "the synchronisation ended";
    ExpectHeldAsBefore(*wheel, 1, "the connection");

    Unplug(FPaths.back());
    Run(100);
    ASSERT_EQ(WheelBaseDev.HidDev, nullptr);
    ExpectHeldAsBefore(*wheel, 0, "the departure");
    Plug(wheel);
    Run(300);
    ASSERT_FALSE(form.Link().WheelBaseConnecting()) << "the second synchronisation ended";
    ExpectHeldAsBefore(*wheel, 1, "plugged in again");

    form.ShowPage(pgHardware);
    Run(100);
    form.WheelBase()->HardwarePage()->ReconnectButton()->click();
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    form.ShowPage(pgBase);
    Run(300);
    ExpectHeldAsBefore(*wheel, 0, "Reconnect");
}

INSTANTIATE_TEST_SUITE_P(
    BasePageConnectTest, EveryFieldAtAnEndOfItsRange,
    ::testing::Values(TEndsCase{"AllLow", [](std::size_t) { return false; }},
                      TEndsCase{"AllHigh", [](std::size_t) { return true; }},
                      TEndsCase{"Bit0High", [](std::size_t i) { return (i & 1) != 0; }},
                      TEndsCase{"Bit1High", [](std::size_t i) { return (i & 2) != 0; }},
                      TEndsCase{"Bit2High", [](std::size_t i) { return (i & 4) != 0; }},
                      TEndsCase{"Bit3High", [](std::size_t i) { return (i & 8) != 0; }},
                      TEndsCase{"Bit4High", [](std::size_t i) { return (i & 16) != 0; }},
                      TEndsCase{"Bit5High", [](std::size_t i) { return (i & 32) != 0; }}),
    [](const auto &Info) { return std::string(Info.param.Name); });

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
