#pragma once
// The controls of the Base and Hardware pages that the wheel-base commands and the profile code
// read and write. The pages implement it over their widgets; the commands, the profile files and
// the reply handling only ever see this interface, so they run (and are tested) without widgets.
//
// Setting a value from code must not fire the page's user-change handlers (the profile list in
// particular: selecting an item from code does not load it).

#include <QString>

// Sliders (positions as the slider shows them: gains in percent, forces and cut-offs raw).
enum class TWbSlider
{
    MaxAngle, // sMaxAngle
    StopForce,
    MinForce,
    OverallFilter, // cut-off frequencies
    DamperFilter,
    InertiaFilter,
    FrictionFilter,
    Overall, // sOverall: the total force gain
    ConstantGain,
    RampGain,
    SquareGain,
    SineGain,
    TriangleGain,
    SawtoothUpGain,
    SawtoothDownGain,
    SpringGain,
    DamperGain,
    InertiaGain,
    FrictionGain,
    MaxForce,
    UserDamperForce, // group "User Effects"
    UserDamperGain,
    UserFrictionForce,
    UserFrictionGain,
    UserInertiaForce,
    UserInertiaGain,
    UserSpringForce,
    UserSpringGain,
    UserEffectOffset,
    UserEffectGain,
    UserEffectSaturation,
    UserEffectCoefficient,
};

// Check boxes, and the checks in the captions of the user-effect group boxes.
enum class TWbCheck
{
    ReverseForce, // chkReverseForce
    UserDamper,   // GroupUserDamper
    UserInertia,
    UserFriction,
    UserSpring,
    AbsEncoder, // chkAbsEncoder
    UseZIndex,  // chkUseZ
    ReverseEncoder,
};

// Pick lists of the Hardware page; position -1 is "no selection".
enum class TWbList
{
    PWMMode,         // cPWMMode
    PWMFrequency,    // cPWMFreq
    FFBFrequency,    // cFFBFreq
    PIDMode,         // cPIDMode
    CtlDirection,    // cCtlDirection
    MotorController, // cMotorController
    PWMPeriod,       // cPWMPeriod
};

// Numeric edits of the Hardware page.
enum class TWbNumber
{
    PPR,
    Kp,
    Ki,
    Kd,
    SampleTime, // edtSampleTime, ms
    MinX,       // the joystick range edits eMinX .. eMaxRZ
    MaxX,
    MinY,
    MaxY,
    MinZ,
    MaxZ,
    MinRX,
    MaxRX,
    MinRY,
    MaxRY,
    MinRZ,
    MaxRZ,
};

class IWheelBaseView
{
public:
    virtual ~IWheelBaseView() = default;

    virtual int SliderPosition(TWbSlider Slider) const = 0;
    virtual void SetSliderPosition(TWbSlider Slider, int Position) = 0;
    virtual bool Checked(TWbCheck Check) const = 0;
    // A user-effect group's check also enables or disables the group's sliders.
    virtual void SetChecked(TWbCheck Check, bool Value) = 0;
    virtual int ListIndex(TWbList List) const = 0;
    // A position outside the list leaves it without a selection.
    virtual void SetListIndex(TWbList List, int Index) = 0;
    virtual double NumberValue(TWbNumber Number) const = 0;
    virtual void SetNumberValue(TWbNumber Number, double Value) = 0;
    // edtQFactor, as the user typed it (the user's locale number format).
    virtual QString QFactorText() const = 0;
    virtual void SetQFactorText(const QString &Text) = 0;

    // The profile list cProfiles: positions 0..3 the device profiles, 4 and above the user
    // profiles.
    virtual int ProfileCount() const = 0;
    virtual int ProfileIndex() const = 0;
    virtual void SetProfileIndex(int Index) = 0;
    virtual QString ProfileText(int Index) const = 0;
    virtual void SetProfileText(int Index, const QString &Text) = 0;
    virtual void AddProfileItem(const QString &Text) = 0;
    virtual void DeleteProfileItem(int Index) = 0;

    // The profile group's "Save" button.
    virtual void SetSaveProfileEnabled(bool Enabled) = 0;
    // A save went to the wheel base: SaveDelayElapsed is cleared and comes back when the page's
    // 3000-ms save-delay timer fires.
    virtual void StartSaveDelay() = 0;
};
