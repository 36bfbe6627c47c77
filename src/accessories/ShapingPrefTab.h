#pragma once
// The Preferences dialog's "Pedal" and "Handbrake" tabs: the read-buffer size and the initial axis
// range of the bound pedal set or handbrake, written by a command of their own ("WPedalShaping",
// "WHandbrakeShaping": a shaping record with only these three fields, request type 249).
//
// The values shown are the device's own: from its last shaping reply, or from the last Save to it
// (TShapingSettingsStore, kept per device). A device whose values were never read has none to
// show, and Save stays off until they are: writing the edits' defaults would overwrite what the
// device holds with values nobody chose. The dialog loads them anew whenever it is shown (Refresh,
// through the kind's module); its Close closes the dialog the tab is in.

#include "accessories/Shaping.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QSpinBox;
struct TvDevice;

class TShapingPrefTab : public QWidget
{
    Q_OBJECT
public:
    enum class TKind
    {
        Pedal,
        Handbrake
    };

    static constexpr int MaxRBufCount = 2048;

    // Device and Store must outlive the tab.
    TShapingPrefTab(TKind Kind, TvDevice &Device, TShapingSettingsStore &Store, QWidget *Parent = nullptr);

    // Loads the bound device's values (or none) into the edits.
    void Refresh();
    // btnPedalPrefClick / btnHandbrakePrefClick: writes the three values and keeps them as the
    // device's.
    void SaveClick();

    TShapingSettings Values() const;
    QSpinBox *RBufEdit() const { return FRBuf; }
    QSpinBox *AxisMinEdit() const { return FAxisMin; }
    QSpinBox *AxisMaxEdit() const { return FAxisMax; }
    QPushButton *SaveButton() const { return FSave; }
    QLabel *Note() const { return FNote; }

private:
    TKind FKind;
    TvDevice &FDevice;
    TShapingSettingsStore &FStore;
    QSpinBox *FRBuf = nullptr;
    QSpinBox *FAxisMin = nullptr;
    QSpinBox *FAxisMax = nullptr;
    QPushButton *FSave = nullptr;
    QLabel *FNote = nullptr;
};
