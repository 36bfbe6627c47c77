/*
 * Moves values between the wheel-base records and an IWheelBaseView in both directions, so the
 * Base and Hardware pages can be filled from a record and read back into one. Small tables pair
 * each slider or check with a pointer to its record field, and the Read, Update and AsShown
 * functions all loop over the same tables, so a control added to a table is read, shown and
 * normalised alike. Gain sliders go through the percent conversion, the other sliders pass raw,
 * and the Q factor goes through locale text. The AsShown functions turn a record into what one
 * Update followed by a Read would give back.
 */
#include "wheelbase/WheelBaseViewRecords.h"

#include "core/Log.h"
#include "wheelbase/WheelBaseLists.h"

#include <QLocale>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A gain slider (0..100 %) as the wire value, computed in 16 bits as the firmware's tools do.
std::uint16_t GainToWire(int Percent)
{
    // For example, 75 % becomes 7500 and 100 % becomes 10000.
    return static_cast<std::uint16_t>(Percent * 100);
}

int GainFromWire(std::uint16_t Value)
{
    // Integer division drops the remainder, so 7500 and 7599 both show as 75 %.
    return Value / 100;
}

std::uint16_t Raw16(int Position)
{
    return static_cast<std::uint16_t>(Position);
}

// A spin edit's value truncated toward zero and held within the field's range (the edits' own
// limits keep it there; this only guards the conversion).
template <class T> T Truncated(double Value)
{
    // NaN has no ordering, so neither clamp below would catch it; it becomes 0.
    if (std::isnan(Value))
        return 0;
    // 2.9 becomes 2 and -1.5 becomes -1; for an unsigned T, -1 then meets the lower clamp and
    // gives 0.
    const double whole = std::trunc(Value);
    if (whole <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (whole >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(whole);
}

QLocale UserLocale()
{
    // A default-constructed QLocale is the application's default locale, so text typed and text
    // shown use the same decimal sign.
    QLocale locale;
    // A float as the user types it: no thousands separators, as FormatFloat writes it.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

struct TGainSlider
{
    TWbSlider Slider;
    std::uint16_t TWheelBaseConfig::*Field;
};

// The twelve gains of the base configuration, in the order the page shows them.
constexpr TGainSlider BaseGains[] = {
    {TWbSlider::Overall, &TWheelBaseConfig::TotalForceGain},
    {TWbSlider::ConstantGain, &TWheelBaseConfig::ConstantGain},
    {TWbSlider::RampGain, &TWheelBaseConfig::RampGain},
    {TWbSlider::SquareGain, &TWheelBaseConfig::SquareGain},
    {TWbSlider::SineGain, &TWheelBaseConfig::SineGain},
    {TWbSlider::TriangleGain, &TWheelBaseConfig::TriangleGain},
    {TWbSlider::SawtoothUpGain, &TWheelBaseConfig::SawtoothUpGain},
    {TWbSlider::SawtoothDownGain, &TWheelBaseConfig::SawtoothDownGain},
    {TWbSlider::SpringGain, &TWheelBaseConfig::SpringGain},
    {TWbSlider::DamperGain, &TWheelBaseConfig::DamperGain},
    {TWbSlider::InertiaGain, &TWheelBaseConfig::InertiaGain},
    {TWbSlider::FrictionGain, &TWheelBaseConfig::FrictionGain},
};

struct TBaseRaw
{
    TWbSlider Slider;
    std::uint16_t TWheelBaseConfig::*Field;
};

constexpr TBaseRaw BaseForcesAndFilters[] = {
    {TWbSlider::MaxAngle, &TWheelBaseConfig::SteeringAngle},
    {TWbSlider::StopForce, &TWheelBaseConfig::StopForce},
    {TWbSlider::MinForce, &TWheelBaseConfig::MinForce},
    {TWbSlider::OverallFilter, &TWheelBaseConfig::OverAllFilterFc},
    {TWbSlider::DamperFilter, &TWheelBaseConfig::DamperFilterFc},
    {TWbSlider::InertiaFilter, &TWheelBaseConfig::InertiaFilterFc},
    {TWbSlider::FrictionFilter, &TWheelBaseConfig::FrictionFilterFc},
};

struct TUserSlider
{
    TWbSlider Slider;
    std::uint16_t TUserEffectConfig::*Field;
    bool Gain; // percent on the slider, x 100 on the wire
};

constexpr TUserSlider UserSliders[] = {
    {TWbSlider::UserDamperForce, &TUserEffectConfig::DamperForce, false},
    {TWbSlider::UserDamperGain, &TUserEffectConfig::DamperGain, true},
    {TWbSlider::UserFrictionForce, &TUserEffectConfig::FrictionForce, false},
    {TWbSlider::UserFrictionGain, &TUserEffectConfig::FrictionGain, true},
    {TWbSlider::UserInertiaForce, &TUserEffectConfig::InertiaForce, false},
    {TWbSlider::UserInertiaGain, &TUserEffectConfig::InertiaGain, true},
    {TWbSlider::UserSpringForce, &TUserEffectConfig::SpringForce, false},
    {TWbSlider::UserSpringGain, &TUserEffectConfig::SpringGain, true},
    {TWbSlider::UserEffectOffset, &TUserEffectConfig::EffectOffset, false},
    {TWbSlider::UserEffectGain, &TUserEffectConfig::EffectGain, false},
    {TWbSlider::UserEffectSaturation, &TUserEffectConfig::EffectSaturation, false},
    {TWbSlider::UserEffectCoefficient, &TUserEffectConfig::EffectCoefficent, false},
};

struct TUserCheck
{
    TWbCheck Check;
    bool TUserEffectConfig::*Field;
};

// The enable bytes run damper, inertia, friction, spring.
constexpr TUserCheck UserChecks[] = {
    {TWbCheck::UserDamper, &TUserEffectConfig::EnableDamper},
    {TWbCheck::UserInertia, &TUserEffectConfig::EnableInertia},
    {TWbCheck::UserFriction, &TUserEffectConfig::EnableFriction},
    {TWbCheck::UserSpring, &TUserEffectConfig::EnableSpring},
};


} // namespace

std::optional<float> QFactorFromText(const QString &Text)
{
    bool ok = false;
    // Reading through UserLocale means "0,5" parses under a comma-decimal locale and fails under a
    // dot-decimal one.
    const double value = UserLocale().toDouble(Text, &ok);
    // Values that are infinite, NaN or beyond the float range, such as "1e39", are rejected here,
    // so the float cast below is never out of range.
    if (!ok || !std::isfinite(value) ||
        std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(value);
}

QString QFactorToText(float Value)
{
    // Four fixed decimals: 1.23456 shows as "1.2346", or "1,2346" under a comma-decimal locale.
    return UserLocale().toString(static_cast<double>(Value), 'f', 4);
}

bool ReadWheelBaseConfigFromUI(const IWheelBaseView &View, TWheelBaseConfig &Config)
{
    // The Q factor is parsed before any slider is read, so on failure Config is still entirely
    // zero.
    Config = TWheelBaseConfig{};
    const QString text = View.QFactorText();
    const std::optional<float> qFactor = QFactorFromText(text);
    if (!qFactor) {
        LogMessage(etError, QStringLiteral("'%1' is not a valid floating point value").arg(text), true);
        return false;
    }
    Config.QFactor = *qFactor;
    // These two fields come from no control; the page always produces the same values for them.
    Config.PeakGain = 1.0f;
    for (const TBaseRaw &raw : BaseForcesAndFilters)
        Config.*raw.Field = Raw16(View.SliderPosition(raw.Slider));
    for (const TGainSlider &gain : BaseGains)
        Config.*gain.Field = GainToWire(View.SliderPosition(gain.Slider));
    Config.EnableTelemetryFFB = false;
    Config.MaxForce = Raw16(View.SliderPosition(TWbSlider::MaxForce));
    Config.ReverseForce = View.Checked(TWbCheck::ReverseForce);
    return true;
}

void ReadUserEffectConfigFromUI(const IWheelBaseView &View, TUserEffectConfig &Config)
{
    Config = TUserEffectConfig{};
    for (const TUserSlider &slider : UserSliders) {
        const int position = View.SliderPosition(slider.Slider);
        // The table's flag chooses the conversion: UserDamperGain at 50 stores 5000,
        // UserDamperForce at 50 stores 50. UserEffectGain is flagged false, so it is stored raw.
        Config.*slider.Field = slider.Gain ? GainToWire(position) : Raw16(position);
    }
    for (const TUserCheck &check : UserChecks)
        Config.*check.Field = View.Checked(check.Check);
}

void ReadMotorConfigFromUI(const IWheelBaseView &View, TMotorConfig &Config)
{
    Config = TMotorConfig{};
    // The list positions of these lists go through the mapping functions in WheelBaseLists;
    // PIDMode and CtlDirection below store the position itself.
    Config.PWMMode = IndexToPWMMode(View.ListIndex(TWbList::PWMMode));
    Config.PWMFrequency = IndexToPWMFrequency(View.ListIndex(TWbList::PWMFrequency));
    Config.AbsEncoder = View.Checked(TWbCheck::AbsEncoder);
    Config.UseZIndex = View.Checked(TWbCheck::UseZIndex);
    Config.ReverseEncoder = View.Checked(TWbCheck::ReverseEncoder);
    Config.PPR = Truncated<std::uint32_t>(View.NumberValue(TWbNumber::PPR));
    // One-byte fields take the low byte of the list position.
    Config.PIDMode = static_cast<std::uint8_t>(View.ListIndex(TWbList::PIDMode));
    Config.CtrlDirection = static_cast<std::uint8_t>(View.ListIndex(TWbList::CtlDirection));
    // The edits hold doubles; the record keeps floats, so precision beyond a float's is lost.
    Config.Kp = static_cast<float>(View.NumberValue(TWbNumber::Kp));
    Config.Ki = static_cast<float>(View.NumberValue(TWbNumber::Ki));
    Config.Kd = static_cast<float>(View.NumberValue(TWbNumber::Kd));
    Config.SamplingDuration = Truncated<std::uint32_t>(View.NumberValue(TWbNumber::SampleTime));
    Config.FFBFrequency = IndexToFFBFrequency(View.ListIndex(TWbList::FFBFrequency));
    Config.Controller = IndexToController(View.ListIndex(TWbList::MotorController));
    Config.PWMPeriod = IndexToPWMPeriod(View.ListIndex(TWbList::PWMPeriod));
}

void ReadJoystickConfigFromUI(const IWheelBaseView &View, TJoystickConfig &Config)
{
    Config = TJoystickConfig{};
    // JoystickEdits in the header pairs each range edit with its field, so all twelve are read in
    // one loop.
    for (const TJoystickEdit &edit : JoystickEdits)
        Config.*edit.Field = Truncated<std::int32_t>(View.NumberValue(edit.Edit));
}

TWheelBaseConfig WheelBaseConfigAsShown(const TWheelBaseConfig &Config)
{
    TWheelBaseConfig shown = Config;
    // The value is formatted and parsed again exactly as the page would do, so 1.23456 comes back
    // as the float nearest 1.2346. If the text does not parse back, 0 is used.
    shown.QFactor = QFactorFromText(QFactorToText(Config.QFactor)).value_or(0.0F);
    shown.PeakGain = 1.0F;
    shown.EnableTelemetryFFB = false;
    // Each gain loses what is below a whole percent: 1234 becomes 12 and then 1200. The raw
    // sliders pass through a Read unchanged, so they are kept as they are.
    for (const TGainSlider &gain : BaseGains)
        shown.*gain.Field = GainToWire(GainFromWire(Config.*gain.Field));
    return shown;
}

TUserEffectConfig UserEffectConfigAsShown(const TUserEffectConfig &Config)
{
    TUserEffectConfig shown = Config;
    for (const TUserSlider &slider : UserSliders)
        if (slider.Gain)
            shown.*slider.Field = GainToWire(GainFromWire(Config.*slider.Field));
    return shown;
}

void UpdateWheelBaseUI(IWheelBaseView &View, const TWheelBaseConfig &Config)
{
    for (const TBaseRaw &raw : BaseForcesAndFilters)
        View.SetSliderPosition(raw.Slider, Config.*raw.Field);
    View.SetQFactorText(QFactorToText(Config.QFactor));
    for (const TGainSlider &gain : BaseGains)
        View.SetSliderPosition(gain.Slider, GainFromWire(Config.*gain.Field));
    View.SetSliderPosition(TWbSlider::MaxForce, Config.MaxForce);
    View.SetChecked(TWbCheck::ReverseForce, Config.ReverseForce);
}

void UpdateUserEffectUI(IWheelBaseView &View, const TUserEffectConfig &Config)
{
    for (const TUserSlider &slider : UserSliders) {
        const std::uint16_t value = Config.*slider.Field;
        // The flag from the table is used again, so a gain shows in percent and every other slider
        // shows its raw value.
        View.SetSliderPosition(slider.Slider, slider.Gain ? GainFromWire(value) : value);
    }
    for (const TUserCheck &check : UserChecks)
        View.SetChecked(check.Check, Config.*check.Field);
}

void UpdateMotorUI(IWheelBaseView &View, const TMotorConfig &Config)
{
    // PWMMode, PIDMode and CtlDirection are shown with the stored value as the list position,
    // matching how they are read; the other lists go through the mapping functions.
    View.SetListIndex(TWbList::PWMMode, Config.PWMMode);
    View.SetListIndex(TWbList::PWMFrequency, PWMFrequencyToIndex(Config.PWMFrequency));
    View.SetChecked(TWbCheck::AbsEncoder, Config.AbsEncoder);
    View.SetChecked(TWbCheck::UseZIndex, Config.UseZIndex);
    View.SetChecked(TWbCheck::ReverseEncoder, Config.ReverseEncoder);
    View.SetNumberValue(TWbNumber::PPR, Config.PPR);
    View.SetListIndex(TWbList::PIDMode, Config.PIDMode);
    View.SetListIndex(TWbList::CtlDirection, Config.CtrlDirection);
    View.SetNumberValue(TWbNumber::Kp, static_cast<double>(Config.Kp));
    View.SetNumberValue(TWbNumber::Ki, static_cast<double>(Config.Ki));
    View.SetNumberValue(TWbNumber::Kd, static_cast<double>(Config.Kd));
    View.SetNumberValue(TWbNumber::SampleTime, Config.SamplingDuration);
    View.SetListIndex(TWbList::FFBFrequency, FFBFrequencyToIndex(Config.FFBFrequency));
    View.SetListIndex(TWbList::MotorController, ControllerToIndex(Config.Controller));
    View.SetListIndex(TWbList::PWMPeriod, PWMPeriodToIndex(Config.PWMPeriod));
}
