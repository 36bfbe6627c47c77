/*
 * Builds one Preferences tab for either the pedal set or the handbrake, with object names and
 * captions chosen by kind, and keeps it in step with the shared settings store. Refresh reads the
 * bound device's settings from the store and enables the edits and Save only when some are known;
 * otherwise it shows a note on how to get them read. SaveClick sends the edited values through the
 * kind's send routine and then records them in the store as that device's, so a later Refresh
 * shows what was written.
 */
#include "accessories/ShapingPrefTab.h"

#include "accessories/HandbrakeCommands.h"
#include "accessories/PedalCommands.h"
#include "device/Device.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox *NewSpin(const QString &Name, int Maximum, QWidget *Parent)
{
    auto *spin = new QSpinBox(Parent);
    spin->setObjectName(Name);
    // The lower limit is 1 for all three edits, so a 0 from the device shows as 1.
    spin->setRange(1, Maximum);
    return spin;
}

QPushButton *NewButton(const QString &Caption, const QString &Name, QWidget *Parent)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    // Not auto-default, so focusing it inside a dialog does not make it the button that Enter
    // presses.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TShapingPrefTab::TShapingPrefTab(TKind Kind, TvDevice &Device, TShapingSettingsStore &Store, QWidget *Parent)
    : QWidget(Parent), FKind(Kind), FDevice(Device), FStore(Store)
{
    const bool pedal = Kind == TKind::Pedal;
    setObjectName(pedal ? QStringLiteral("PedalPrefTab") : QStringLiteral("HandbrakePrefTab"));
    FRBuf =
        NewSpin(pedal ? QStringLiteral("edtPRbufSize") : QStringLiteral("edtRbufSize"), MaxRBufCount, this);
    FAxisMin = NewSpin(pedal ? QStringLiteral("edtMinAxisMin") : QStringLiteral("edtMinRXMin"), 65535, this);
    FAxisMax = NewSpin(pedal ? QStringLiteral("edtMinAxisMax") : QStringLiteral("edtMinRXMax"), 65535, this);
    // Placeholders only: the Refresh at the end of the constructor replaces them when the store
    // knows the device, and leaves the edits disabled when it does not.
    FRBuf->setValue(90);
    FAxisMin->setValue(32767);
    FAxisMax->setValue(32767);
    FSave = NewButton(QStringLiteral("Save"),
                      pedal ? QStringLiteral("btnPedalPref") : QStringLiteral("btnHandbrakePref"), this);
    QPushButton *close =
        NewButton(QStringLiteral("Close"),
                  pedal ? QStringLiteral("btnPedalClose") : QStringLiteral("btnHandbrakeClose"), this);
    FNote = new QLabel(this);
    FNote->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Delayed RBuf Size"), FRBuf);
    form->addRow(pedal ? QStringLiteral("Initialized Axis Min") : QStringLiteral("Initialized RXMin"),
                 FAxisMin);
    form->addRow(pedal ? QStringLiteral("Initialized Axis Max") : QStringLiteral("Initialized RXMax"),
                 FAxisMax);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FSave);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(FNote);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(FSave, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(close, &QPushButton::clicked, this, [this] {
        // Rejects the dialog only when the tab's top-level window is a QDialog; otherwise Close
        // does nothing.
        if (auto *dialog = qobject_cast<QDialog *>(window()))
            dialog->reject();
    });
    Refresh();
}

void TShapingPrefTab::Refresh()
{
    const std::optional<TShapingSettings> known = FStore.Get(FDevice.HidDev);
    FSave->setEnabled(known.has_value());
    // Values nobody read are not shown as if they were the device's.
    for (QSpinBox *edit : {FRBuf, FAxisMin, FAxisMax})
        edit->setEnabled(known.has_value());
    if (!known) {
        FNote->setText(
            FKind == TKind::Pedal
                ? QStringLiteral("These values have not been read from the pedals yet. Show the "
                                 "Pedal page with an axis chosen to read them; Save is possible then.")
                : QStringLiteral("These values have not been read from the handbrake yet. Show the "
                                 "Handbrake page to read them; Save is possible then."));
        return;
    }
    FNote->clear();
    // The edits hold their own ranges: a value the device sent outside them shows at the nearest
    // limit.
    FRBuf->setValue(known->RBufCount);
    FAxisMin->setValue(known->InitAxisMin);
    FAxisMax->setValue(known->InitAxisMax);
}

TShapingSettings TShapingPrefTab::Values() const
{
    // The edits' ranges (1..2048 and 1..65535) fit in 16 bits, so the casts keep each value.
    return {static_cast<std::uint16_t>(FRBuf->value()), static_cast<std::uint16_t>(FAxisMin->value()),
            static_cast<std::uint16_t>(FAxisMax->value())};
}

void TShapingPrefTab::SaveClick()
{
    // A device whose values were never read is not written; one that left meanwhile gets the send
    // routine's "Failed to send data to device".
    if (FDevice.HidDev != nullptr && !FStore.Get(FDevice.HidDev)) {
        // Brings the tab back to the no-values state: Save and the edits off, the note shown.
        Refresh();
        return;
    }
    const TShapingSettings values = Values();
    if (FKind == TKind::Pedal)
        SendPedalShapingSettings(values);
    else
        SendHandbrakeShapingSettings(values);
    // Stored under the bound device, so that the next Refresh, here or on reopening, shows the
    // values just sent.
    FStore.Set(FDevice.HidDev, values);
}
