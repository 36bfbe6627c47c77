#pragma once
// What the wheel base's reply handling needs of the main window beyond the Base and Hardware
// pages' controls (IWheelBaseView): the page on screen and the connecting flag, the wheel picture,
// the joystick axis switches, the Hardware page's "Save" button, the Preferences dialog's
// wheel-base controls and the diagnostics frame's read-out. The main window implements it over
// its widgets; tests use a recording fake.
//
// As with IWheelBaseView, a value set from code must not fire the controls' user-change handlers.

#include "wheelbase/WheelBaseRecords.h"

#include <QString>

// The joystick axes of the Hardware page's "Joystick" group (switches EnableX .. EnableRZ).
enum class TWbAxis
{
    X,
    Y,
    Z,
    RX,
    RY,
    RZ,
};

// The value labels of the diagnostics frame (groups "Wheel", "Encoder", "PWM", "Effects" and
// "Calculated Parameters"), each showing a text that the reply handling formats.
enum class TWbDiagLabel
{
    X, // group "Wheel": the input report's axes
    Y,
    Z,
    RX,
    RY,
    RZ,
    CurrentPos, // group "Encoder"
    MaxPos,
    Speed,
    MaxSpeed,
    MaxAccel,
    ZPositive, // "Z+"
    ZNegative, // "Z-"
    PPR,
    CPR,
    PWMMode, // group "PWM"
    PWMFreq,
    PWMPeriod,
    ConstantForce, // group "Effects"
    RampForce,
    SpringForce,
    DamperForce,
    InertiaForce,
    FrictionForce,
    SquareForce,
    TriangleForce,
    SineForce,
    SawUpForce,
    SawDownForce,
    TotalForce,
    CalcTotalForce, // group "Calculated Parameters"
    CalcTotalForceGain,
    CalcStopForce,
    CalcUserForce,
};

// The columns of the diagnostics frame's "Biquad" group; its rows are the filters 0..3
// ("OverallLPF", "DamperLPF", "InertiaLPF", "FrictionLPF").
enum class TWbBiquadColumn
{
    a0,
    a1,
    a2,
    b1,
    b2,
    z1,
    z2,
    Q,
    Fc,
};

class IWheelBaseReplyHost
{
public:
    virtual ~IWheelBaseReplyHost() = default;

    // The number of the page on screen (TPageNumber, device/Pages.h).
    virtual int ShownPage() const = 0;
    // Set by the wheel base's arrival until the start-up replies are in.
    virtual bool WheelBaseConnecting() const = 0;
    virtual void SetWheelBaseConnecting(bool Value) = 0;

    // The Base page's "Enable animation" check (chkAnimate).
    virtual bool AnimateChecked() const = 0;
    // Turns the wheel picture to Angle degrees, drawn from the source picture of the current
    // theme.
    virtual void RotateWheelPicture(int Angle) = 0;

    // The joystick axis switches. Setting one from code changes only the switch: the range edits
    // are the caller's business.
    virtual bool AxisEnabled(TWbAxis Axis) const = 0;
    virtual void SetAxisEnabled(TWbAxis Axis, bool Value) = 0;

    // The Hardware page's "Save" (btnHardwareSave).
    virtual void SetHardwareSaveEnabled(bool Enabled) = 0;

    // Shows the general configuration on the Preferences dialog's wheel-base tab (the force
    // multiplier and the two check boxes), when the dialog exists.
    virtual void ShowGeneralConfig(const TGeneralConfig &Config) = 0;

    // The diagnostics frame exists (it is created once at start; it need not be on screen).
    virtual bool DiagnosticsExist() const = 0;
    virtual void SetDiagnosticText(TWbDiagLabel Label, const QString &Text) = 0;
    // A value of the "Biquad" group: Filter 0..3 is the row.
    virtual void SetBiquadText(int Filter, TWbBiquadColumn Column, const QString &Text) = 0;
};
