#pragma once
// The Base and Hardware pages without widgets: every control the wheel-base code reads or writes,
// starting at the page definition's values. Lists behave like pick lists (a position outside the
// list leaves no selection); selecting a profile from code fires nothing.

#include "wheelbase/WheelBaseLists.h"
#include "wheelbase/WheelBaseView.h"

#include <QString>
#include <QStringList>

#include <map>

class FakeWheelBaseView final : public IWheelBaseView
{
public:
    FakeWheelBaseView()
    {
        using S = TWbSlider;
        // Every slider the wheel-base code touches must be listed here, since reads and writes go
        // through at() and never add a key.
        Sliders = {{S::MaxAngle, 900},
                   {S::StopForce, 1500},
                   {S::MinForce, 0},
                   {S::OverallFilter, 0},
                   {S::DamperFilter, 200},
                   {S::InertiaFilter, 200},
                   {S::FrictionFilter, 200},
                   {S::Overall, 30},
                   {S::ConstantGain, 100},
                   {S::RampGain, 100},
                   {S::SquareGain, 100},
                   {S::SineGain, 100},
                   {S::TriangleGain, 100},
                   {S::SawtoothUpGain, 100},
                   {S::SawtoothDownGain, 100},
                   {S::SpringGain, 100},
                   {S::DamperGain, 100},
                   {S::InertiaGain, 100},
                   {S::FrictionGain, 100},
                   {S::MaxForce, 10000},
                   {S::UserDamperForce, 10000},
                   {S::UserDamperGain, 100},
                   {S::UserFrictionForce, 10000},
                   {S::UserFrictionGain, 100},
                   {S::UserInertiaForce, 10000},
                   {S::UserInertiaGain, 100},
                   {S::UserSpringForce, 10000},
                   {S::UserSpringGain, 100},
                   {S::UserEffectOffset, 0},
                   {S::UserEffectGain, 10000},
                   {S::UserEffectSaturation, 10000},
                   {S::UserEffectCoefficient, 10000}};
        using C = TWbCheck;
        Checks = {{C::ReverseForce, false}, {C::UserDamper, true},     {C::UserInertia, true},
                  {C::UserFriction, true},  {C::UserSpring, true},     {C::AbsEncoder, false},
                  {C::UseZIndex, true},     {C::ReverseEncoder, false}};
        using L = TWbList;
        // Each list keeps only its item count, taken from the matching item function, and its
        // default position; the items' texts are not stored.
        Lists = {{L::PWMMode, {PWMModeItems().size(), DefaultPWMModeIndex}},
                 {L::PWMFrequency, {PWMFrequencyItems().size(), DefaultPWMFrequencyIndex}},
                 {L::FFBFrequency, {FFBFrequencyItems().size(), DefaultFFBFrequencyIndex}},
                 {L::PIDMode, {PIDModeItems().size(), DefaultPIDModeIndex}},
                 {L::CtlDirection, {CtlDirectionItems().size(), DefaultCtlDirectionIndex}},
                 {L::MotorController, {MotorControllerItems().size(), DefaultMotorControllerIndex}},
                 {L::PWMPeriod, {PWMPeriodItems().size(), DefaultPWMPeriodIndex}}};
        using N = TWbNumber;
        Numbers = {{N::PPR, 1000},     {N::Kp, 30},       {N::Ki, 10},   {N::Kd, 1},    {N::SampleTime, 1},
                   {N::MinX, -100000}, {N::MaxX, 100000}, {N::MinY, 0},  {N::MaxY, 0},  {N::MinZ, 0},
                   {N::MaxZ, 0},       {N::MinRX, 0},     {N::MaxRX, 0}, {N::MinRY, 0}, {N::MaxRY, 0},
                   {N::MinRZ, 0},      {N::MaxRZ, 0}};
        Profiles = {QStringLiteral("Profile 1"), QStringLiteral("Profile 2"), QStringLiteral("Profile 3"),
                    QStringLiteral("Profile 4")};
    }

    int SliderPosition(TWbSlider Slider) const override { return Sliders.at(Slider); }
    void SetSliderPosition(TWbSlider Slider, int Position) override { Sliders.at(Slider) = Position; }
    bool Checked(TWbCheck Check) const override { return Checks.at(Check); }
    void SetChecked(TWbCheck Check, bool Value) override { Checks.at(Check) = Value; }
    int ListIndex(TWbList List) const override { return Lists.at(List).Index; }
    void SetListIndex(TWbList List, int Index) override
    {
        TList &list = Lists.at(List);
        // Count is the list's size, so with Count 4 an Index of 4 or -2 both become -1, matching a
        // pick list left with no selection.
        list.Index = Index >= 0 && Index < list.Count ? Index : -1;
    }
    double NumberValue(TWbNumber Number) const override { return Numbers.at(Number); }
    void SetNumberValue(TWbNumber Number, double Value) override { Numbers.at(Number) = Value; }
    QString QFactorText() const override { return QFactor; }
    void SetQFactorText(const QString &Text) override { QFactor = Text; }

    int ProfileCount() const override { return static_cast<int>(Profiles.size()); }
    int ProfileIndex() const override { return ProfileIdx; }
    void SetProfileIndex(int Index) override
    {
        // Checked against the current number of profile names, so the bound moves as items are
        // added or deleted.
        ProfileIdx = Index >= 0 && Index < ProfileCount() ? Index : -1;
    }
    // QStringList::value returns an empty string for an index outside the list.
    QString ProfileText(int Index) const override { return Profiles.value(Index); }
    void SetProfileText(int Index, const QString &Text) override { Profiles[Index] = Text; }
    void AddProfileItem(const QString &Text) override { Profiles.append(Text); }
    void DeleteProfileItem(int Index) override
    {
        // The selection is only cleared when it now lies past the end: with four profiles and
        // index 3, deleting one leaves index 3 against a count of 3, so it becomes -1, while
        // deleting item 0 with index 2 keeps index 2.
        Profiles.removeAt(Index);
        if (ProfileIdx >= ProfileCount())
            ProfileIdx = -1;
    }

    void SetSaveProfileEnabled(bool Enabled) override { SaveProfileEnabled = Enabled; }
    // Counts requests instead of running a timer, so a test can see how often a delayed save was
    // asked for.
    void StartSaveDelay() override { ++SaveDelayStarts; }

    // Stands in for a pick list's item count and current position, where -1 means nothing is
    // selected.
    struct TList
    {
        qsizetype Count;
        int Index;
    };

    std::map<TWbSlider, int> Sliders;
    std::map<TWbCheck, bool> Checks;
    std::map<TWbList, TList> Lists;
    std::map<TWbNumber, double> Numbers;
    QString QFactor = QStringLiteral("0.7071");
    QStringList Profiles;
    // Starts on the first profile, as a filled list shows by default.
    int ProfileIdx = 0;
    bool SaveProfileEnabled = true;
    int SaveDelayStarts = 0;
};
