#pragma once
// The Hardware page (page number 2): the joystick ranges with their axis switches, motor, encoder,
// FFB, PID and PWM settings, and the Apply, Save and Reconnect buttons.

#include "wheelbase/WheelBaseReplyHost.h"
#include "wheelbase/WheelBaseView.h"

#include <QCheckBox>
#include <QWidget>

#include <array>
#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class TWheelBaseSave;

// A joystick axis switch. The page decides about every change the user asks for before the switch
// changes state (OnChanging gets the state asked for; false refuses the change). Changes made from
// code (setChecked) are not asked about.
class TAxisSwitch : public QCheckBox
{
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
    std::function<bool(bool NewState)> OnChanging;

protected:
    void nextCheckState() override;
};

class THardwarePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int AxisCount = 6;

    explicit THardwarePage(QWidget *Parent = nullptr);

    // What the buttons act on; both must outlive the page's use of them.
    void Bind(IWheelBaseView *View, TWheelBaseSave *Save);
    // The "Reconnect" button's handler (the device link's reconnect).
    std::function<void()> OnReconnect;

    // ---- controls
    QComboBox *List(TWbList Which) const { return FLists[static_cast<int>(Which)]; }
    // The PPR and sample-time edits and the twelve range edits are whole numbers; Kp, Ki and Kd
    // are not.
    QSpinBox *IntEdit(TWbNumber Which) const;
    QDoubleSpinBox *FloatEdit(TWbNumber Which) const;
    QCheckBox *Check(TWbCheck Which) const;
    TAxisSwitch *AxisSwitch(TWbAxis Axis) const { return FSwitches[static_cast<int>(Axis)]; }
    QPushButton *ApplyButton() const { return FApply; }
    QPushButton *SaveButton() const { return FSave; }
    QPushButton *ReconnectButton() const { return FReconnect; }

    // ---- handlers
    // TMainForm.ApplyHardwareConfig: the joystick ranges, then the motor settings.
    void ApplyHardwareConfig();
    void btnHardwareApplyClick() { ApplyHardwareConfig(); }
    void btnHardwareSaveClick();
    // Asks the X switch to turn off, which it refuses.
    void EnableXClick();
    // TMainForm.SetAxisRange, before Switch changes state: switching on proposes the full range
    // (maximum 65535, the minimum kept), switching off clears both edits. The change is allowed.
    static bool SetAxisRange(QCheckBox *Switch, QSpinBox *MinEdit, QSpinBox *MaxEdit);

private:
    IWheelBaseView *FView = nullptr;
    TWheelBaseSave *FSaveCode = nullptr;
    std::array<QComboBox *, static_cast<int>(TWbList::PWMPeriod) + 1> FLists{};
    std::array<QSpinBox *, static_cast<int>(TWbNumber::MaxRZ) + 1> FIntEdits{};
    std::array<QDoubleSpinBox *, static_cast<int>(TWbNumber::MaxRZ) + 1> FFloatEdits{};
    std::array<QCheckBox *, 3> FChecks{}; // AbsEncoder, UseZIndex, ReverseEncoder
    std::array<TAxisSwitch *, AxisCount> FSwitches{};
    QPushButton *FApply = nullptr;
    QPushButton *FSave = nullptr;
    QPushButton *FReconnect = nullptr;
};
