/*
 * Implements the wheel base's view interface over the Base and Hardware pages' widgets, so the
 * profile and reply code reads and sets values without knowing the widgets. Each kind of value is
 * looked up on the page that owns it; a value that neither page knows reads as false or 0 and
 * ignores writes. Most setters block the widget's signals around the change, which keeps the
 * pages' user-change handlers from running for values set from code. The slider setter does not
 * block, and a save delay is started only through the OnStartSaveDelay callback.
 */
#include "wheelbase/WheelBasePageView.h"

#include "ui/BrixGroupBox.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/HardwarePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

TWheelBasePageView::TWheelBasePageView(TBasePage &Base, THardwarePage &Hardware) : FBase(Base), FHardware(Hardware)
{
}

int TWheelBasePageView::SliderPosition(TWbSlider Slider) const
{
    return FBase.Slider(Slider)->value();
}

void TWheelBasePageView::SetSliderPosition(TWbSlider Slider, int Position)
{
    QSlider *slider = FBase.Slider(Slider);
    // Not silenced: the main window's value balloon shows a position a reply or a profile sets as
    // it shows a drag.
    slider->setValue(Position);
    // Only the steering range slider has a mirror edit. The edit takes the value read back from
    // the slider, so a position outside the slider's range shows as the slider clamped it.
    if (Slider == TWbSlider::MaxAngle) {
        // The angle edit shows the steering range as the slider holds it.
        const QSignalBlocker block(FBase.AngleInput());
        FBase.AngleInput()->setValue(slider->value());
    }
}

bool TWheelBasePageView::Checked(TWbCheck Check) const
{
    // The lookup order is the reverse-force box, then a Base page user group, then a Hardware page
    // check box; the first page that knows the check answers.
    if (Check == TWbCheck::ReverseForce)
        return FBase.ReverseForceCheck()->isChecked();
    if (TBrixGroupBox *group = FBase.UserGroup(Check))
        return group->isChecked();
    if (QCheckBox *box = FHardware.Check(Check))
        return box->isChecked();
    return false;
}

void TWheelBasePageView::SetChecked(TWbCheck Check, bool Value)
{
    if (Check == TWbCheck::ReverseForce) {
        const QSignalBlocker block(FBase.ReverseForceCheck());
        FBase.ReverseForceCheck()->setChecked(Value);
    } else if (TBrixGroupBox *group = FBase.UserGroup(Check)) {
        {
            const QSignalBlocker block(group);
            group->setChecked(Value);
        }
        // This runs after the blocker's scope has closed, so the Base page's follow-up to a group
        // change still happens for a value set from code.
        FBase.GroupUserCheckBoxChanged(Check);
    } else if (QCheckBox *box = FHardware.Check(Check)) {
        const QSignalBlocker block(box);
        box->setChecked(Value);
    }
}

int TWheelBasePageView::ListIndex(TWbList List) const
{
    return FHardware.List(List)->currentIndex();
}

void TWheelBasePageView::SetListIndex(TWbList List, int Index)
{
    QComboBox *list = FHardware.List(List);
    const QSignalBlocker block(list);
    // An index outside the list clears the selection rather than leaving the old item: with 3
    // items, index 5 or -2 gives -1.
    list->setCurrentIndex(Index >= 0 && Index < list->count() ? Index : -1);
}

double TWheelBasePageView::NumberValue(TWbNumber Number) const
{
    // An integer edit is tried before a floating edit, so a number known to both pages' lookups
    // reads from the integer edit.
    if (const QSpinBox *edit = FHardware.IntEdit(Number))
        return edit->value();
    if (const QDoubleSpinBox *edit = FHardware.FloatEdit(Number))
        return edit->value();
    return 0.0;
}

void TWheelBasePageView::SetNumberValue(TWbNumber Number, double Value)
{
    if (QSpinBox *edit = FHardware.IntEdit(Number)) {
        const QSignalBlocker block(edit);
        // The edit's own limits hold the value.
        const double clamped = std::isnan(Value) ? 0.0 : std::clamp(Value, double(edit->minimum()), double(edit->maximum()));
        edit->setValue(static_cast<int>(std::trunc(clamped)));
    } else if (QDoubleSpinBox *floatEdit = FHardware.FloatEdit(Number)) {
        const QSignalBlocker block(floatEdit);
        // Unlike the integer edit, no clamping is done here apart from turning NaN into 0.
        floatEdit->setValue(std::isnan(Value) ? 0.0 : Value);
    }
}

QString TWheelBasePageView::QFactorText() const
{
    return FBase.QFactorEdit()->text();
}

void TWheelBasePageView::SetQFactorText(const QString &Text)
{
    const QSignalBlocker block(FBase.QFactorEdit());
    FBase.QFactorEdit()->setText(Text);
}

int TWheelBasePageView::ProfileCount() const
{
    return FBase.Profiles()->count();
}

int TWheelBasePageView::ProfileIndex() const
{
    return FBase.Profiles()->currentIndex();
}

void TWheelBasePageView::SetProfileIndex(int Index)
{
    QComboBox *list = FBase.Profiles();
    const QSignalBlocker block(list);
    // The same rule as SetListIndex: an out-of-range index clears the profile list's selection,
    // and blocking keeps a selection from code from loading the profile.
    list->setCurrentIndex(Index >= 0 && Index < list->count() ? Index : -1);
}

QString TWheelBasePageView::ProfileText(int Index) const
{
    return FBase.Profiles()->itemText(Index);
}

void TWheelBasePageView::SetProfileText(int Index, const QString &Text)
{
    FBase.Profiles()->setItemText(Index, Text);
}

void TWheelBasePageView::AddProfileItem(const QString &Text)
{
    // Adding to an empty combo box makes the new item current; without the blocker that change
    // would reach the page's selection handler.
    const QSignalBlocker block(FBase.Profiles());
    FBase.Profiles()->addItem(Text);
}

void TWheelBasePageView::DeleteProfileItem(int Index)
{
    const QSignalBlocker block(FBase.Profiles());
    // Removing the current item moves the selection, which would otherwise reach the selection
    // handler and load another profile.
    FBase.Profiles()->removeItem(Index);
}

void TWheelBasePageView::SetSaveProfileEnabled(bool Enabled)
{
    FBase.SaveProfileButton()->setEnabled(Enabled);
}

void TWheelBasePageView::StartSaveDelay()
{
    // This does nothing until the save code has set the callback.
    if (OnStartSaveDelay)
        OnStartSaveDelay();
}
