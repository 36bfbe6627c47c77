#pragma once
// The wheel-base records filled from the Base and Hardware pages, and shown back on them.
//
// Gains travel as the slider's percent times 100 and come back divided by 100 with the remainder
// dropped. PeakGain is always 1.0 and EnableTelemetryFFB always 0 in what the page produces.

#include "wheelbase/WheelBaseRecords.h"
#include "wheelbase/WheelBaseView.h"

#include <QString>

#include <cstdint>
#include <optional>

// The joystick range edits of the Hardware page and the record fields they show.
struct TJoystickEdit
{
    TWbNumber Edit;
    std::int32_t TJoystickConfig::*Field;
};

inline constexpr TJoystickEdit JoystickEdits[] = {
    {TWbNumber::MinX, &TJoystickConfig::MinX},   {TWbNumber::MaxX, &TJoystickConfig::MaxX},
    {TWbNumber::MinY, &TJoystickConfig::MinY},   {TWbNumber::MaxY, &TJoystickConfig::MaxY},
    {TWbNumber::MinZ, &TJoystickConfig::MinZ},   {TWbNumber::MaxZ, &TJoystickConfig::MaxZ},
    {TWbNumber::MinRX, &TJoystickConfig::MinRX}, {TWbNumber::MaxRX, &TJoystickConfig::MaxRX},
    {TWbNumber::MinRY, &TJoystickConfig::MinRY}, {TWbNumber::MaxRY, &TJoystickConfig::MaxRY},
    {TWbNumber::MinRZ, &TJoystickConfig::MinRZ}, {TWbNumber::MaxRZ, &TJoystickConfig::MaxRZ},
};

// The Q factor as the user typed it, in the user's locale number format (no group separators,
// blanks around it allowed). Empty when it is not a number a float can hold.
std::optional<float> QFactorFromText(const QString &Text);
// The Q factor as the page shows it: four decimals in the user's locale.
QString QFactorToText(float Value);

// Zeroes Config and fills it from the Base page. False, with Config left zeroed apart from the
// fields read so far, when the Q-factor text is not a number: the caller then sends nothing.
bool ReadWheelBaseConfigFromUI(const IWheelBaseView &View, TWheelBaseConfig &Config);
void ReadUserEffectConfigFromUI(const IWheelBaseView &View, TUserEffectConfig &Config);
// The Hardware page's motor, encoder, PID and PWM controls (lists through the list maps).
void ReadMotorConfigFromUI(const IWheelBaseView &View, TMotorConfig &Config);
// The twelve joystick range edits, truncated.
void ReadJoystickConfigFromUI(const IWheelBaseView &View, TJoystickConfig &Config);

// The records as the Base page shows them and gives them back (ReadWheelBaseConfigFromUI after
// UpdateWheelBaseUI, the sliders' ranges apart): gains in whole percents, the Q factor to four
// decimals, PeakGain 1.0 and EnableTelemetryFFB 0.
TWheelBaseConfig WheelBaseConfigAsShown(const TWheelBaseConfig &Config);
TUserEffectConfig UserEffectConfigAsShown(const TUserEffectConfig &Config);

// Shows a base configuration on the Base page: steering angle, stop and minimum force, the four
// filters, the Q factor, the twelve gains, the maximum force and "Reverse Force", in that order.
void UpdateWheelBaseUI(IWheelBaseView &View, const TWheelBaseConfig &Config);
// Shows the user effects: forces and gains, the four effect sliders raw, the group checks.
void UpdateUserEffectUI(IWheelBaseView &View, const TUserEffectConfig &Config);
// Shows the motor, encoder, PID and PWM settings on the Hardware page. A value that no list item
// stands for leaves that list without a selection.
void UpdateMotorUI(IWheelBaseView &View, const TMotorConfig &Config);
