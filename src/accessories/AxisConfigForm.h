#pragma once
// The "Configure Axes" window: switches the four pedal axes on and off, the same job as the Pedal
// page's own "Configure Axes" group. Created once at start and shown modally.
//
// Each showing asks the pedals for their axes ("RPedalAxes", at once) and starts from the axes the
// Pedal page shows, so that a first Save cannot switch every axis off merely because the window
// had never seen the device's state. Until the user ticks a box, the window follows the axes the
// page receives meanwhile (the answer to its own read). Save writes "WPedalAxes" and closes; closing
// otherwise sends nothing more.

#include "accessories/PedalRecords.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QPushButton;

class TAxisConfigForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAxisConfigForm(QWidget *Parent = nullptr);

    // The axes the Pedal page shows at the moment; none: the boxes keep their last state.
    std::function<std::optional<TAxesState>()> PageAxesState;

    // Runs whenever the window is shown.
    void FormShow();
    void btnSaveClick();
    // Writes the boxes' state to the pedals.
    void ApplyAxesState();
    // The Pedal page received the axes: followed until the user ticks a box.
    void PageAxesReceived(const TAxesState &Axes);

    TAxesState AxesState() const;
    QCheckBox *EnableCheck(int Axis) const; // 1..4
    QPushButton *SaveButton() const { return FSave; }

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void SetAxesState(const TAxesState &Axes);

    std::array<QCheckBox *, 4> FEnable{};
    QPushButton *FSave = nullptr;
    bool FEdited = false;
};
