/*
 * Builds the wheel base's Hardware tab: joystick axis ranges with enable switches, motor, encoder
 * and FFB choices, PID and PWM settings, and the Apply, Save and Reconnect buttons. Controls are
 * kept in arrays indexed by TWbNumber, TWbList and TWbAxis, so the accessors return them by enum
 * and other code reads or fills them without knowing the layout. Bind must come before Apply-style
 * sending or Save do anything: it supplies the view handed to SendJoystickConfig and
 * SendMotorConfig and the TWheelBaseSave that handles Save. Each axis switch asks its OnChanging
 * handler before its check state flips, and that handler may veto the change or adjust the axis's
 * edits first.
 */
#include "wheelbase/HardwarePage.h"

#include "ui/BrixGroupBox.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseLists.h"
#include "wheelbase/WheelBaseSave.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

// QAbstractButton calls this on a user click and on click() before the state changes. OnChanging
// gets the state about to be set, and a false return leaves the box as it is. Without a handler
// the box toggles normally.
void TAxisSwitch::nextCheckState()
{
    if (OnChanging && !OnChanging(!isChecked()))
        return;
    QCheckBox::nextCheckState();
}

namespace {

// Ties an axis to the TWbNumber slots of its minimum and maximum edits.
struct TAxisInfo
{
    TWbAxis Axis;
    const char *Name;
    TWbNumber Min;
    TWbNumber Max;
};

// X comes first. It is the only axis that gets the signed full-int range in the constructor.
constexpr TAxisInfo Axes[] = {
    {TWbAxis::X, "X", TWbNumber::MinX, TWbNumber::MaxX},       {TWbAxis::Y, "Y", TWbNumber::MinY, TWbNumber::MaxY},
    {TWbAxis::Z, "Z", TWbNumber::MinZ, TWbNumber::MaxZ},       {TWbAxis::RX, "RX", TWbNumber::MinRX, TWbNumber::MaxRX},
    {TWbAxis::RY, "RY", TWbNumber::MinRY, TWbNumber::MaxRY}, {TWbAxis::RZ, "RZ", TWbNumber::MinRZ, TWbNumber::MaxRZ},
};

QComboBox *NewList(const QString &Name, const QStringList &Items, int Index, QWidget *Parent)
{
    auto *list = new QComboBox(Parent);
    list->setObjectName(Name);
    list->addItems(Items);
    list->setCurrentIndex(Index);
    return list;
}

// The range is set before the value: QSpinBox starts at 0..99, so setting 1000 first would be
// clamped to 99.
QSpinBox *NewIntEdit(const QString &Name, int Min, int Max, int Value, QWidget *Parent)
{
    auto *edit = new QSpinBox(Parent);
    edit->setObjectName(Name);
    edit->setRange(Min, Max);
    edit->setValue(Value);
    return edit;
}

// Decimals and range come before the value, because the default 0..99.99 range would clamp values
// such as Kp 30 to something else or -5 to 0, and setDecimals rounds the current value.
QDoubleSpinBox *NewFloatEdit(const QString &Name, double Value, double Step, QWidget *Parent)
{
    auto *edit = new QDoubleSpinBox(Parent);
    edit->setObjectName(Name);
    edit->setDecimals(2);
    edit->setRange(-1000000.0, 1000000.0);
    edit->setSingleStep(Step);
    edit->setValue(Value);
    return edit;
}

QLabel *Caption(const QString &Text, QWidget *Parent)
{
    return new QLabel(Text, Parent);
}

} // namespace

THardwarePage::THardwarePage(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("TabHardware"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    auto *columns = new QHBoxLayout();
    // Stretch 1 gives the three columns all extra height, keeping the buttons at the bottom.
    outer->addLayout(columns, 1);

    // ---- Joystick
    {
        auto *group = new TBrixGroupBox(QStringLiteral("Joystick"), this);
        group->setObjectName(QStringLiteral("GroupJoystick"));
        auto *grid = new QGridLayout(group);
        int row = 0;
        for (const TAxisInfo &axis : Axes) {
            const QString name = QString::fromLatin1(axis.Name);
            const bool isX = axis.Axis == TWbAxis::X;
            // X gets -INT_MAX..INT_MAX with defaults ±100000 and starts checked. The other axes
            // get 0..65535 with both values 0 and start unchecked.
            const int limit = std::numeric_limits<int>::max();
            auto *minimum = NewIntEdit(QStringLiteral("eMin") + name, isX ? -limit : 0, isX ? limit : 65535,
                                       isX ? -100000 : 0, group);
            auto *maximum = NewIntEdit(QStringLiteral("eMax") + name, isX ? -limit : 0, isX ? limit : 65535,
                                       isX ? 100000 : 0, group);
            FIntEdits[static_cast<int>(axis.Min)] = minimum;
            FIntEdits[static_cast<int>(axis.Max)] = maximum;
            auto *toggle = new TAxisSwitch(group);
            toggle->setObjectName(QStringLiteral("Enable") + name);
            // setChecked does not go through nextCheckState, and OnChanging is only assigned
            // afterwards anyway, so the starting state is set without any handler running.
            toggle->setChecked(isX);
            FSwitches[static_cast<int>(axis.Axis)] = toggle;
            if (isX) {
                // The wheel's own axis cannot be switched off.
                toggle->OnChanging = [](bool) { return false; };
            } else {
                // The handler is called with the switch still in its old state. Switching on (box
                // unchecked) sets Max to 65535, switching off sets Min and Max to 0, and it always
                // lets the change go ahead. The captured pointers are children of the group and
                // live as long as the page.
                toggle->OnChanging = [toggle, minimum, maximum](bool) {
                    return SetAxisRange(toggle, minimum, maximum);
                };
            }
            grid->addWidget(toggle, row, 0);
            grid->addWidget(Caption(name + QStringLiteral(" Min."), group), row, 1);
            grid->addWidget(minimum, row, 2);
            grid->addWidget(Caption(name + QStringLiteral(" Max."), group), row, 3);
            grid->addWidget(maximum, row, 4);
            ++row;
        }
        grid->setRowStretch(row, 1);
        // Stretches 3, 2 and 2 give the joystick column the widest share of the width.
        columns->addWidget(group, 3);
    }

    // ---- Motor, Encoder, FFB
    auto *middle = new QVBoxLayout();
    {
        auto *group = new TBrixGroupBox(QStringLiteral("Motor"), this);
        group->setObjectName(QStringLiteral("GroupMotor"));
        auto *grid = new QGridLayout(group);
        FLists[static_cast<int>(TWbList::PWMMode)] =
            NewList(QStringLiteral("cPWMMode"), PWMModeItems(), DefaultPWMModeIndex, group);
        FLists[static_cast<int>(TWbList::MotorController)] = NewList(
            QStringLiteral("cMotorController"), MotorControllerItems(), DefaultMotorControllerIndex, group);
        grid->addWidget(Caption(QStringLiteral("Mode"), group), 0, 0);
        grid->addWidget(List(TWbList::PWMMode), 0, 1);
        grid->addWidget(Caption(QStringLiteral("Controller"), group), 1, 0);
        grid->addWidget(List(TWbList::MotorController), 1, 1);
        grid->setColumnStretch(1, 1);
        middle->addWidget(group);
    }
    {
        auto *group = new TBrixGroupBox(QStringLiteral("Encoder"), this);
        group->setObjectName(QStringLiteral("GroupEncoder"));
        auto *grid = new QGridLayout(group);
        FIntEdits[static_cast<int>(TWbNumber::PPR)] =
            NewIntEdit(QStringLiteral("PPR"), 0, std::numeric_limits<int>::max(), 1000, group);
        grid->addWidget(Caption(QStringLiteral("PPR"), group), 0, 0);
        grid->addWidget(IntEdit(TWbNumber::PPR), 0, 1);
        const struct
        {
            const char *Caption;
            const char *Name;
            bool On;
        } checks[] = {{"Absolute Encoder", "chkAbsEncoder", false},
                      {"Use Z Index", "chkUseZ", true},
                      {"Reverse Encoder", "chkReverseEncoder", false}};
        int row = 1;
        for (const auto &check : checks) {
            auto *box = new QCheckBox(QString::fromLatin1(check.Caption), group);
            box->setObjectName(QString::fromLatin1(check.Name));
            box->setChecked(check.On);
            // Slot = row-1: 0 Absolute Encoder, 1 Use Z Index, 2 Reverse Encoder, the mapping
            // Check() depends on.
            FChecks[static_cast<std::size_t>(row - 1)] = box;
            grid->addWidget(box, row++, 0, 1, 2);
        }
        grid->setColumnStretch(1, 1);
        middle->addWidget(group);
    }
    {
        auto *group = new TBrixGroupBox(QStringLiteral("FFB"), this);
        group->setObjectName(QStringLiteral("GroupFFB"));
        auto *grid = new QGridLayout(group);
        FLists[static_cast<int>(TWbList::FFBFrequency)] =
            NewList(QStringLiteral("cFFBFreq"), FFBFrequencyItems(), DefaultFFBFrequencyIndex, group);
        grid->addWidget(Caption(QStringLiteral("Refresh Rate"), group), 0, 0);
        grid->addWidget(List(TWbList::FFBFrequency), 0, 1);
        grid->setColumnStretch(1, 1);
        middle->addWidget(group);
    }
    middle->addStretch(1);
    columns->addLayout(middle, 2);

    // ---- PID Controller, PWM
    auto *right = new QVBoxLayout();
    {
        auto *group = new TBrixGroupBox(QStringLiteral("PID Controller"), this);
        group->setObjectName(QStringLiteral("GroupPID"));
        auto *grid = new QGridLayout(group);
        FLists[static_cast<int>(TWbList::PIDMode)] =
            NewList(QStringLiteral("cPIDMode"), PIDModeItems(), DefaultPIDModeIndex, group);
        FLists[static_cast<int>(TWbList::CtlDirection)] =
            NewList(QStringLiteral("cCtlDirection"), CtlDirectionItems(), DefaultCtlDirectionIndex, group);
        // Defaults Kp 30, Ki 10, Kd 1. Kd steps by 0.1, the others by 1.
        FFloatEdits[static_cast<int>(TWbNumber::Kp)] = NewFloatEdit(QStringLiteral("edtKp"), 30.0, 1.0, group);
        FFloatEdits[static_cast<int>(TWbNumber::Ki)] = NewFloatEdit(QStringLiteral("edtKi"), 10.0, 1.0, group);
        FFloatEdits[static_cast<int>(TWbNumber::Kd)] = NewFloatEdit(QStringLiteral("edtKd"), 1.0, 0.1, group);
        FIntEdits[static_cast<int>(TWbNumber::SampleTime)] =
            NewIntEdit(QStringLiteral("edtSampleTime"), 0, std::numeric_limits<int>::max(), 1, group);
        const std::pair<const char *, QWidget *> rows[] = {
            {"Mode", List(TWbList::PIDMode)},
            {"Direction", List(TWbList::CtlDirection)},
            {"Kp", FloatEdit(TWbNumber::Kp)},
            {"Ki", FloatEdit(TWbNumber::Ki)},
            {"Kd", FloatEdit(TWbNumber::Kd)},
            {"Sample Time (ms)", IntEdit(TWbNumber::SampleTime)},
        };
        int row = 0;
        // Each caption goes in column 0 with its control in column 1 of the same row.
        for (const auto &[caption, control] : rows) {
            grid->addWidget(Caption(QString::fromLatin1(caption), group), row, 0);
            grid->addWidget(control, row++, 1);
        }
        grid->setColumnStretch(1, 1);
        right->addWidget(group);
    }
    {
        auto *group = new TBrixGroupBox(QStringLiteral("PWM"), this);
        group->setObjectName(QStringLiteral("GroupPWM"));
        auto *grid = new QGridLayout(group);
        FLists[static_cast<int>(TWbList::PWMFrequency)] =
            NewList(QStringLiteral("cPWMFreq"), PWMFrequencyItems(), DefaultPWMFrequencyIndex, group);
        FLists[static_cast<int>(TWbList::PWMPeriod)] =
            NewList(QStringLiteral("cPWMPeriod"), PWMPeriodItems(), DefaultPWMPeriodIndex, group);
        grid->addWidget(Caption(QStringLiteral("PWM Freq"), group), 0, 0);
        grid->addWidget(List(TWbList::PWMFrequency), 0, 1);
        grid->addWidget(Caption(QStringLiteral("PWM Period"), group), 1, 0);
        grid->addWidget(List(TWbList::PWMPeriod), 1, 1);
        grid->setColumnStretch(1, 1);
        right->addWidget(group);
    }
    right->addStretch(1);
    columns->addLayout(right, 2);

    // ---- buttons
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    FApply = new QPushButton(QStringLiteral("Apply"), this);
    FApply->setObjectName(QStringLiteral("btnHardwareApply"));
    FSave = new QPushButton(QStringLiteral("Save"), this);
    FSave->setObjectName(QStringLiteral("btnHardwareSave"));
    FReconnect = new QPushButton(QStringLiteral("Reconnect"), this);
    FReconnect->setObjectName(QStringLiteral("btnReconnectWheelBase"));
    // One minimum width keeps the three buttons the same size regardless of their captions.
    for (QPushButton *button : {FApply, FSave, FReconnect}) {
        button->setMinimumWidth(100);
        buttons->addWidget(button);
    }
    outer->addLayout(buttons);
    connect(FApply, &QPushButton::clicked, this, &THardwarePage::btnHardwareApplyClick);
    connect(FSave, &QPushButton::clicked, this, &THardwarePage::btnHardwareSaveClick);
    // Reconnect only forwards to OnReconnect and does nothing when it is unset.
    connect(FReconnect, &QPushButton::clicked, this, [this] {
        if (OnReconnect)
            OnReconnect();
    });
}

// Neither pointer is owned. Null is allowed: ApplyHardwareConfig and btnHardwareSaveClick then do
// nothing.
void THardwarePage::Bind(IWheelBaseView *View, TWheelBaseSave *Save)
{
    FView = View;
    FSaveCode = Save;
}

// Returns the edit the constructor stored under this number. FloatEdit below works the same way
// over its own array.
QSpinBox *THardwarePage::IntEdit(TWbNumber Which) const
{
    return FIntEdits[static_cast<int>(Which)];
}

QDoubleSpinBox *THardwarePage::FloatEdit(TWbNumber Which) const
{
    return FFloatEdits[static_cast<int>(Which)];
}

// The cases mirror the order of the encoder check boxes in the constructor. Any other value gives
// nullptr.
QCheckBox *THardwarePage::Check(TWbCheck Which) const
{
    switch (Which) {
    case TWbCheck::AbsEncoder:
        return FChecks[0];
    case TWbCheck::UseZIndex:
        return FChecks[1];
    case TWbCheck::ReverseEncoder:
        return FChecks[2];
    default:
        return nullptr;
    }
}

// Sends the joystick configuration and then the motor configuration, both read from the bound
// view.
void THardwarePage::ApplyHardwareConfig()
{
    if (FView == nullptr)
        return;
    SendJoystickConfig(*FView);
    SendMotorConfig(*FView);
}

void THardwarePage::btnHardwareSaveClick()
{
    if (FSaveCode != nullptr)
        FSaveCode->btnHardwareSaveClick();
}

// click() goes through nextCheckState like a user click, so X's OnChanging refuses the change and
// the box stays checked.
void THardwarePage::EnableXClick()
{
    AxisSwitch(TWbAxis::X)->click();
}

// A missing control lets the change through untouched. Example: RY unchecked and clicked, so Max
// is set to 65535 and the box then becomes checked.
bool THardwarePage::SetAxisRange(QCheckBox *Switch, QSpinBox *MinEdit, QSpinBox *MaxEdit)
{
    if (Switch == nullptr || MinEdit == nullptr || MaxEdit == nullptr)
        return true;
    if (!Switch->isChecked()) {
        MaxEdit->setValue(65535);
    } else {
        MinEdit->setValue(0);
        MaxEdit->setValue(0);
    }
    return true;
}
