// The records as the pages fill them and as the pages show them.
#include "wheelbase/WheelBaseViewRecords.h"

#include "FakeWheelBaseView.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Puts the user's locale back after a test that changes it.
class LocaleGuard
{
public:
    // Sets the process default, so every QLocale() and default-locale conversion in the test sees
    // this locale until the guard is destroyed.
    explicit LocaleGuard(const QLocale &Locale) { QLocale::setDefault(Locale); }
    ~LocaleGuard() { QLocale::setDefault(FSaved); }

private:
    // Default-constructed before the constructor body runs setDefault, so it holds the locale that
    // was in force before the guard.
    QLocale FSaved;
};

// Fields the record held before the call must not survive it: PeakGain starts at 3.0 and
// EnableTelemetryFFB at true, yet 1.0 and false are expected.
TEST(WheelBaseViewRecords, BaseConfigFromThePage)
{
    LocaleGuard locale(QLocale::c());
    FakeWheelBaseView view;
    // Gain sliders are whole percent and the record hundredths: Overall 100 becomes TotalForceGain
    // 10000, SineGain 37 becomes 3700, while MaxForce and FrictionFilter pass through unscaled.
    view.Sliders[TWbSlider::Overall] = 100;
    view.Sliders[TWbSlider::SineGain] = 37;
    view.Sliders[TWbSlider::MaxForce] = 8000;
    view.Sliders[TWbSlider::FrictionFilter] = 1250;
    view.Checks[TWbCheck::ReverseForce] = true;
    // The surrounding blanks are accepted, and in the C locale the dot is the decimal separator,
    // so the text reads as 0.5.
    view.QFactor = QStringLiteral(" 0.5 ");

    TWheelBaseConfig config;
    config.PeakGain = 3.0f;
    config.EnableTelemetryFFB = true;
    ASSERT_TRUE(ReadWheelBaseConfigFromUI(view, config));
    EXPECT_FLOAT_EQ(config.QFactor, 0.5f);
    EXPECT_FLOAT_EQ(config.PeakGain, 1.0f);
    EXPECT_FALSE(config.EnableTelemetryFFB);
    EXPECT_EQ(config.SteeringAngle, 900);
    EXPECT_EQ(config.StopForce, 1500);
    EXPECT_EQ(config.FrictionFilterFc, 1250);
    EXPECT_EQ(config.DamperFilterFc, 200);
    EXPECT_EQ(config.TotalForceGain, 10000);
    EXPECT_EQ(config.SineGain, 3700);
    EXPECT_EQ(config.RampGain, 10000);
    EXPECT_EQ(config.MaxForce, 8000);
    EXPECT_TRUE(config.ReverseForce);
}

TEST(WheelBaseViewRecords, QFactorFollowsTheUserLocaleAndRefusesWhatIsNoNumber)
{
    struct TCase
    {
        QLocale::Language Language;
        const char *Text;
        bool Converts;
        float Value;
    };
    // Only the locale's own decimal separator converts; a group separator, a value beyond float
    // range, a NaN text, letters or an empty text give no value.
    const std::vector<TCase> cases = {
        {QLocale::C, "0.7071", true, 0.7071f},
        {QLocale::German, "0,7071", true, 0.7071f},
        {QLocale::German, "0.7071", false, 0},
        {QLocale::C, "abc", false, 0},
        {QLocale::C, "", false, 0},
        {QLocale::C, "1,000.5", false, 0},
        {QLocale::C, "1e39", false, 0}, // no float holds it
        {QLocale::C, "nan", false, 0},
    };
    for (const TCase &c : cases) {
        LocaleGuard locale{QLocale(c.Language)};
        const std::optional<float> value = QFactorFromText(QString::fromLatin1(c.Text));
        EXPECT_EQ(value.has_value(), c.Converts) << c.Text;
        // Comparing only when both sides hold a value reports a mismatch once, through the
        // has_value check, and never dereferences an empty optional.
        if (value && c.Converts) {
            EXPECT_FLOAT_EQ(*value, c.Value) << c.Text;
        }
    }
    LocaleGuard german{QLocale(QLocale::German)};
    // Four decimals, the locale's separator and no group separator: 1234.5 gives 1234,5000.
    EXPECT_EQ(QFactorToText(0.7071f), QStringLiteral("0,7071"));
    EXPECT_EQ(QFactorToText(1234.5f), QStringLiteral("1234,5000"));
}

TEST(WheelBaseViewRecords, PageWithoutANumberAsQFactorGivesNoRecord)
{
    LocaleGuard locale(QLocale::c());
    FakeWheelBaseView view;
    // Trailing letters make the whole text no number, and the reader then refuses the whole
    // record.
    view.QFactor = QStringLiteral("0.7x");
    TWheelBaseConfig config;
    EXPECT_FALSE(ReadWheelBaseConfigFromUI(view, config));
}

TEST(WheelBaseViewRecords, UserEffectsFromThePage)
{
    FakeWheelBaseView view;
    // DamperGain is scaled from percent like the base gains, 55 to 5500; FrictionForce,
    // EffectOffset and EffectCoefficient are taken as they stand.
    view.Sliders[TWbSlider::UserDamperGain] = 55;
    view.Sliders[TWbSlider::UserFrictionForce] = 1234;
    view.Sliders[TWbSlider::UserEffectOffset] = 77; // raw, not x 100
    view.Sliders[TWbSlider::UserEffectCoefficient] = 9000;
    view.Checks[TWbCheck::UserInertia] = false;

    TUserEffectConfig config;
    ReadUserEffectConfigFromUI(view, config);
    EXPECT_EQ(config.DamperForce, 10000);
    EXPECT_EQ(config.DamperGain, 5500);
    EXPECT_EQ(config.FrictionForce, 1234);
    EXPECT_EQ(config.SpringGain, 10000);
    EXPECT_EQ(config.EffectOffset, 77);
    EXPECT_EQ(config.EffectCoefficent, 9000);
    EXPECT_TRUE(config.EnableDamper);
    EXPECT_FALSE(config.EnableInertia);
    EXPECT_TRUE(config.EnableFriction);
    EXPECT_TRUE(config.EnableSpring);
}

TEST(WheelBaseViewRecords, MotorConfigFromTheHardwarePage)
{
    FakeWheelBaseView view;
    // List indexes go through maps: PWMMode keeps index 2, PWMFrequency index 4 gives 3360,
    // MotorController index 4 gives 5.
    view.SetListIndex(TWbList::PWMMode, 2);
    view.SetListIndex(TWbList::PWMFrequency, 4);
    view.SetListIndex(TWbList::MotorController, 4);
    view.SetListIndex(TWbList::PIDMode, 1);
    // Spin box numbers are truncated: PPR 4096.9 gives 4096, SampleTime 2.7 gives SamplingDuration
    // 2.
    view.Numbers[TWbNumber::PPR] = 4096.9;
    view.Numbers[TWbNumber::Kd] = 0.5;
    view.Numbers[TWbNumber::SampleTime] = 2.7;
    view.Checks[TWbCheck::AbsEncoder] = true;

    TMotorConfig config;
    ReadMotorConfigFromUI(view, config);
    EXPECT_EQ(config.PWMMode, 2);
    EXPECT_EQ(config.PWMFrequency, 3360);
    EXPECT_EQ(config.Controller, 5);
    EXPECT_EQ(config.PIDMode, 1);
    EXPECT_EQ(config.CtrlDirection, 1);
    EXPECT_EQ(config.PPR, 4096u);
    EXPECT_FLOAT_EQ(config.Kp, 30.0f);
    EXPECT_FLOAT_EQ(config.Kd, 0.5f);
    EXPECT_EQ(config.SamplingDuration, 2u);
    EXPECT_TRUE(config.AbsEncoder);
    EXPECT_TRUE(config.UseZIndex);
    EXPECT_EQ(config.FFBFrequency, 2500);
    EXPECT_EQ(config.PWMPeriod, 9999);

    // Lists left without a selection by a reply fall back to the forward maps' defaults.
    view.SetListIndex(TWbList::FFBFrequency, 99);
    // An index of -1 is no selection; PWMPeriod then falls to 0 and Controller to 0.
    view.SetListIndex(TWbList::PWMPeriod, -1);
    view.SetListIndex(TWbList::MotorController, -1);
    ReadMotorConfigFromUI(view, config);
    EXPECT_EQ(config.FFBFrequency, 2500);
    EXPECT_EQ(config.PWMPeriod, 0);
    EXPECT_EQ(config.Controller, 0);
}

TEST(WheelBaseViewRecords, JoystickRangesAreTruncatedAndHeldInRange)
{
    FakeWheelBaseView view;
    view.Numbers[TWbNumber::MinX] = -2147483647.0;
    view.Numbers[TWbNumber::MaxX] = 2147483647.0;
    view.Numbers[TWbNumber::MaxY] = 65535.9;
    // Truncation goes toward zero: -0.7 gives 0, not -1, and 65535.9 gives 65535.
    view.Numbers[TWbNumber::MinRZ] = -0.7;
    view.Numbers[TWbNumber::MaxRZ] = 1e12; // beyond any int32: held at the top
    TJoystickConfig config;
    ReadJoystickConfigFromUI(view, config);
    EXPECT_EQ(config.MinX, -2147483647);
    EXPECT_EQ(config.MaxX, 2147483647);
    EXPECT_EQ(config.MaxY, 65535);
    EXPECT_EQ(config.MinZ, 0);
    EXPECT_EQ(config.MinRZ, 0);
    EXPECT_EQ(config.MaxRZ, std::numeric_limits<std::int32_t>::max());
}

TEST(WheelBaseViewRecords, RepliesShowGainsInWholePercent)
{
    LocaleGuard locale(QLocale::c());
    FakeWheelBaseView view;
    TWheelBaseConfig config;
    config.QFactor = 0.5f;
    config.SteeringAngle = 540;
    config.MinForce = 12;
    config.InertiaFilterFc = 300;
    // Hundredths go back to percent by truncating division: 10099 shows 100, 50 shows 0, 4250
    // shows 42.
    config.TotalForceGain = 10099;
    config.ConstantGain = 50;
    config.FrictionGain = 4250;
    config.MaxForce = 9000;
    config.ReverseForce = true;
    UpdateWheelBaseUI(view, config);
    EXPECT_EQ(view.QFactor, QStringLiteral("0.5000"));
    EXPECT_EQ(view.Sliders[TWbSlider::MaxAngle], 540);
    EXPECT_EQ(view.Sliders[TWbSlider::MinForce], 12);
    EXPECT_EQ(view.Sliders[TWbSlider::InertiaFilter], 300);
    EXPECT_EQ(view.Sliders[TWbSlider::Overall], 100);
    EXPECT_EQ(view.Sliders[TWbSlider::ConstantGain], 0);
    EXPECT_EQ(view.Sliders[TWbSlider::FrictionGain], 42);
    EXPECT_EQ(view.Sliders[TWbSlider::MaxForce], 9000);
    EXPECT_TRUE(view.Checks[TWbCheck::ReverseForce]);

    TUserEffectConfig user;
    // User gains divide the same way, 9999 showing 99, while SpringForce and EffectSaturation are
    // shown unscaled.
    user.DamperGain = 9999;
    user.SpringForce = 321;
    user.EffectSaturation = 4321;
    user.EnableDamper = false;
    user.EnableInertia = true;
    user.EnableFriction = false;
    user.EnableSpring = true;
    UpdateUserEffectUI(view, user);
    EXPECT_EQ(view.Sliders[TWbSlider::UserDamperGain], 99);
    EXPECT_EQ(view.Sliders[TWbSlider::UserSpringForce], 321);
    EXPECT_EQ(view.Sliders[TWbSlider::UserEffectSaturation], 4321);
    EXPECT_FALSE(view.Checks[TWbCheck::UserDamper]);
    EXPECT_TRUE(view.Checks[TWbCheck::UserInertia]);
    EXPECT_FALSE(view.Checks[TWbCheck::UserFriction]);
    EXPECT_TRUE(view.Checks[TWbCheck::UserSpring]);
}

} // namespace
