/*
 * Runs a modal dialog with four axis check boxes and a Save button that writes them to the pedals.
 * Each showing made by the program clears FEdited. It seeds the boxes from PageAxesState when that
 * is set and returns a value, then asks the pedals for their axes. PageAxesReceived copies the
 * axes into the boxes only while the dialog is visible and FEdited is false. A user click sets
 * FEdited, so later replies no longer overwrite the user's choice. Save sends the boxes' state and
 * then accepts. SetAxesState blocks the boxes' signals while it writes them.
 */
#include "accessories/AxisConfigForm.h"

#include "accessories/PedalCommands.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

TAxisConfigForm::TAxisConfigForm(QWidget *Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("AxisConfigForm"));
    setWindowTitle(QStringLiteral("Configure Axes"));
    setModal(true);
    // Wide enough for its caption in the title bar.
    setMinimumWidth(320);
    const char *const names[] = {"chkEnableRX", "chkEnableRY", "chkEnableRZ", "chkEnableZ"};
    const char *const captions[] = {"Enable Throttle", "Enable Brake", "Enable Clutch", "Enable Handbrake"};
    auto *layout = new QVBoxLayout(this);
    for (std::size_t i = 0; i < FEnable.size(); ++i) {
        auto *check = new QCheckBox(QString::fromLatin1(captions[i]), this);
        check->setObjectName(QString::fromLatin1(names[i]));
        FEnable[i] = check;
        layout->addWidget(check);
        // clicked is not emitted by setChecked, so only a user action marks the window as edited.
        connect(check, &QCheckBox::clicked, this, [this] { FEdited = true; });
    }
    FSave = new QPushButton(QStringLiteral("Save"), this);
    FSave->setObjectName(QStringLiteral("btnSave"));
    // Enter in a dialog presses an auto-default button: only Save may, and only on purpose.
    FSave->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FSave);
    layout->addLayout(buttons);
    connect(FSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
}

QCheckBox *TAxisConfigForm::EnableCheck(int Axis) const
{
    // Axes 1..4 map to the boxes RX, RY, RZ and Z; any other number gives nullptr.
    return Axis >= 1 && Axis <= 4 ? FEnable[static_cast<std::size_t>(Axis - 1)] : nullptr;
}

void TAxisConfigForm::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // A spontaneous show comes from the window system, for example restoring a minimised window.
    // Skipping it keeps the user's ticks instead of starting over.
    if (!Event->spontaneous())
        FormShow();
}

void TAxisConfigForm::FormShow()
{
    // Cleared before seeding, so this showing follows the page again until the user clicks.
    FEdited = false;
    if (PageAxesState)
        if (const std::optional<TAxesState> axes = PageAxesState())
            SetAxesState(*axes);
    // Sent after the seeding; the answer comes back through PageAxesReceived.
    RequestPedalAxes();
}

void TAxisConfigForm::PageAxesReceived(const TAxesState &Axes)
{
    // A hidden window ignores the page's axes, and so does a window the user has edited.
    if (isVisible() && !FEdited)
        SetAxesState(Axes);
}

void TAxisConfigForm::SetAxesState(const TAxesState &Axes)
{
    const bool states[] = {Axes.RX, Axes.RY, Axes.RZ, Axes.Z};
    for (std::size_t i = 0; i < FEnable.size(); ++i) {
        // Each box is blocked while written, so any listener on its change signals stays quiet.
        const QSignalBlocker blocker(FEnable[i]);
        FEnable[i]->setChecked(states[i]);
    }
}

TAxesState TAxisConfigForm::AxesState() const
{
    // Same order as the boxes and as EnableCheck: RX, RY, RZ, Z.
    return {FEnable[0]->isChecked(), FEnable[1]->isChecked(), FEnable[2]->isChecked(),
            FEnable[3]->isChecked()};
}

void TAxisConfigForm::ApplyAxesState()
{
    SendPedalAxes(AxesState());
}

void TAxisConfigForm::btnSaveClick()
{
    // The write happens before accept() closes the window; closing in any other way sends nothing.
    ApplyAxesState();
    accept();
}
