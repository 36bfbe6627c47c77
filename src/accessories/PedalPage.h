#pragma once
// The Pedal page (page number 6): a pedal set of its own (target code 8) or the pedals of the wheel
// base, chosen in the page's selector. Which axes are enabled, their dead zones and the brake
// limit, an axis's calibration, minimum and maximum and its response curve with the curve presets,
// and the live values of the four axes as bars and of the chosen axis as a trace on the chart.
//
// Selection. SelectPedal binds PedalDev to the device named in the selector and, while the page is
// on screen, starts the read chain (version, axes, dead zones, the chosen axis's curve). A binding
// made while the page is hidden reads nothing and is not remembered as read: the next showing
// reads it. Likewise a chain cut short by leaving the page (its replies then go unhandled) runs
// again when the page is shown again. A newly bound device's curve is not known until it is read, so the
// chart's curve is cleared: a curve of another device (or axis) is never shown as this one's, nor saved to
// it.
//
// Replies (report 0x41: type, echoed identifier, payload) and live reports (report 1) come from the
// router while the page is shown; each is checked for length before it is read, and every handled
// reply runs the device link's queue step with the identifier it answers. A curve reply is taken
// (drawn, its range and settings kept) only when it answers the chosen axis's read; one for
// another axis (the user changed the axis while it was on its way) changes nothing on the page,
// and one that answers none of the page's reads is not handled at all.
//
// GUI thread only.

#include "accessories/PedalCommands.h"
#include "accessories/Shaping.h"
#include "accessories/ShortReports.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class IAccessoryPageHost;
class TBrixConfig;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class TCurveChart;
class THidDevice;
class TRangeSlider;

class TPedalPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DeadZoneCount = 4;

    // Selector: the page's device selector when the caller made it (the module's page), else the
    // page makes its own ("Select Pedal" as item 0).
    explicit TPedalPage(IAccessoryPageHost &Host, QComboBox *Selector = nullptr, QWidget *Parent = nullptr);
    ~TPedalPage() override;

    // Binds PedalDev to this page's selector (its request list, queue and statistics start anew)
    // and the four live-value bars to their windows of WindowLength samples.
    void InitDeviceRecord(std::uint16_t WindowLength);

    // ---- what the device link and the main window call
    void SelectPedal(bool FirstWhenNone);
    void HandlePedalReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                           std::uint16_t Size);
    // The calibrate button reads "Finish".
    bool CalibrationRunning() const;
    // Ends a running calibration through the button's normal path (the device left).
    void FinishCalibration();
    // The device monitor: its eight controls (Calibrate, the axis, the axes dialog, the dead-zone
    // Save and Reload, Set, the axes' Save and the curve's Save) are enabled exactly while a device
    // is bound, also during a calibration. Nothing else changes when the device goes: the bars, the
    // curve (dragged and not saved, too), the trace, the identifiers and the calibration range stay
    // as they were until another device is bound.
    void EnablePedalControls(bool Connected);
    // The UI-state timer: the preset list and Add are usable while an axis is chosen, also during a
    // calibration; Rename and Delete while a user preset is.
    void UpdatePresetControls();

    // ---- state
    // The chosen axis (0: none).
    int Axis() const;
    // The axes as the page's "Configure Axes" boxes show them.
    TAxesState AxesState() const;
    // The shaping settings read from (or saved to) each pedal set, for the Preferences.
    TShapingSettingsStore &ShapingSettings() { return FShapingSettings; }
    std::uint64_t ShortReportCount() const { return FShortReports.Count(); }

    // The axis configuration dialog (bConfigAxes); the button is hidden, the page's own group does
    // the same job.
    std::function<void()> ShowAxisConfig;

    // ---- controls
    QComboBox *Selector() const { return FSelector; }
    QLineEdit *Attributes() const { return FAttributes; }
    QComboBox *AxisCombo() const { return FAxis; }
    QComboBox *Presets() const { return FPresets; }
    TCurveChart *Chart() const { return FChart; }
    QProgressBar *Bar(int Axis) const;      // 1..4
    QCheckBox *EnableCheck(int Axis) const; // 1..4
    TRangeSlider *DeadZone(int Axis) const; // 1..4
    QSlider *BrakeLimit() const { return FBrakeLimit; }
    QSpinBox *MinEdit() const { return FMinEdit; }
    QSpinBox *MaxEdit() const { return FMaxEdit; }
    QLabel *AxisMinLabel() const { return FAxisMin; }
    QLabel *AxisMaxLabel() const { return FAxisMax; }
    QPushButton *CalibrateButton() const { return FCalibrate; }

    // ---- handlers
    void cPedalAxisChange();
    void cPedalPresetsChange();
    void bLoadPedalPresetClick();
    void bSavePedalPresetClick();
    void bAddPPresetClick();
    void bRenamePPresetClick();
    void bDeletePPresetClick();
    void bSaveAxesClick();
    void bSaveDeadZoneClick();
    void bReloadDzClick();
    void bSetPedalMinMaxClick();
    void bCalibPedalClick();
    void bConfigAxesClick();

signals:
    // An axes reply set the "Configure Axes" boxes.
    void AxesReceived(const TAxesState &Axes);

private:
    void CreateControls(QComboBox *Selector);
    // The read chain of the bound device, and the note of its last reply handled.
    void StartReads();
    void ChainReplyHandled(std::uint8_t ReplyID);
    bool PageShown() const;
    void ShowAttributes(THidDevice *Device);
    void Reply(THidDevice *Device, const std::uint8_t *Data, std::uint16_t Size);
    void LiveValues(THidDevice *Device, const std::uint8_t *Data, std::uint16_t Size);
    void ShowShaping(const TShapingConfig &Record);
    void ShowDeadZone(const TDeadZone &DeadZone);
    void ShowDeadZoneText();
    void SetCalibrating(bool Running);
    void MinMaxChanged();

    IAccessoryPageHost &FHost;
    TShapingSettingsStore FShapingSettings;
    TShortReports FShortReports{QStringLiteral("Pedal")};
    // The identifier whose handled reply ends the running read chain; empty once it ended (or
    // none ran).
    std::optional<std::uint8_t> FChainEnd;
    // The axis the running (or last) calibration started on.
    int FCalibrationAxis = 0;

    QComboBox *FSelector = nullptr;
    QLineEdit *FAttributes = nullptr;
    QComboBox *FAxis = nullptr;
    QComboBox *FPresets = nullptr;
    QPushButton *FAddPreset = nullptr;
    QPushButton *FRenamePreset = nullptr;
    QPushButton *FDeletePreset = nullptr;
    QPushButton *FSavePreset = nullptr;
    QPushButton *FLoadPreset = nullptr;
    QPushButton *FConfigAxes = nullptr;
    TCurveChart *FChart = nullptr;
    std::array<QProgressBar *, 4> FBars{};
    std::array<QCheckBox *, 4> FEnable{};
    QPushButton *FSaveAxes = nullptr;
    std::array<TRangeSlider *, 4> FDeadZones{};
    std::array<QLabel *, 4> FDeadZoneText{};
    QSlider *FBrakeLimit = nullptr;
    QLabel *FBrakeLimitText = nullptr;
    QPushButton *FSaveDeadZone = nullptr;
    QPushButton *FReloadDz = nullptr;
    QPushButton *FCalibrate = nullptr;
    QLabel *FAxisMin = nullptr;
    QLabel *FAxisMax = nullptr;
    QSpinBox *FMinEdit = nullptr;
    QSpinBox *FMaxEdit = nullptr;
    QPushButton *FSetMinMax = nullptr;
};
