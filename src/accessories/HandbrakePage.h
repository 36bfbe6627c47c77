#pragma once
// The Handbrake page (page number 5): a stand-alone handbrake (target code 7) chosen in the page's
// selector, its response curve with the curve presets, its calibration, and its live force as a
// bar, as a trace on the chart and in the status bar's detail field.
//
// Selection. SelectHandbrake binds HandbrakeDev to the device named in the selector and, while the
// page is on screen, reads its version and then its shaping record. A binding made while the page
// is hidden reads nothing and is not remembered as read: the next showing reads it. Likewise a
// chain cut short by leaving the page (its replies then go unhandled) runs again when the page is
// shown again. A newly bound device's curve is not known until it is read, so the chart's curve is
// cleared.
//
// Replies (report 0x41) and live reports (report 1) come from the router while the page is shown;
// each is checked for length before it is read, and every handled reply but the calibration's
// running range runs the device link's queue step.
//
// GUI thread only.

#include "accessories/HandbrakeCommands.h"
#include "accessories/Shaping.h"
#include "accessories/ShortReports.h"

#include <QWidget>

#include <cstdint>

class IAccessoryPageHost;
class TBrixConfig;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TCurveChart;
class THidDevice;

class THandbrakePage : public QWidget
{
    Q_OBJECT
public:
    // Selector: the page's device selector when the caller made it (the module's page), else the
    // page makes its own ("Select Handbrake" as item 0).
    explicit THandbrakePage(IAccessoryPageHost &Host, QComboBox *Selector = nullptr,
                            QWidget *Parent = nullptr);
    ~THandbrakePage() override;

    // Binds HandbrakeDev to this page's selector (its request list, queue and statistics start
    // anew) and the force bar to its window of WindowLength samples.
    void InitDeviceRecord(std::uint16_t WindowLength);
    // Fills the user part of the preset list from the settings (section "HPresets"); the chosen
    // entry stays chosen while the list still has it.
    void LoadPresetNames(TBrixConfig &Settings);

    // ---- what the device link and the main window call
    void SelectHandbrake(bool FirstWhenNone);
    void HandleHandbrakeReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                               std::uint16_t Size);
    bool CalibrationRunning() const;
    void FinishCalibration();
    // The device monitor: Calibrate and Save are enabled exactly while a device is bound. Nothing
    // else changes when the device goes: the force bar, the curve, the trace, the identifiers, the
    // calibration range and the force in the status bar stay as they were.
    void EnableHandbrakeControls(bool Connected);
    // Rename and Delete while a user preset is chosen.
    void UpdatePresetControls();

    TShapingSettingsStore &ShapingSettings() { return FShapingSettings; }
    std::uint64_t ShortReportCount() const { return FShortReports.Count(); }

    // ---- controls
    QComboBox *Selector() const { return FSelector; }
    QLineEdit *Attributes() const { return FAttributes; }
    QComboBox *Presets() const { return FPresets; }
    TCurveChart *Chart() const { return FChart; }
    QProgressBar *ForceBar() const { return FForceBar; }
    QLabel *MinLabel() const { return FMin; }
    QLabel *MaxLabel() const { return FMax; }
    QPushButton *CalibrateButton() const { return FCalibrate; }

    // ---- handlers
    void cHandbrakePresetsChange();
    void bLoadHBPresetClick();
    void bSaveHandbrakePresetClick();
    void bAddHBPresetClick();
    void bRenameHBPresetClick();
    void bDeleteHBPresetClick();
    void bCalibHandbrakeClick();

private:
    void CreateControls(QComboBox *Selector);
    void LiveValue(const std::uint8_t *Data, std::uint16_t Size);
    void Reply(THidDevice *Device, const std::uint8_t *Data, std::uint16_t Size);

    IAccessoryPageHost &FHost;
    TShapingSettingsStore FShapingSettings;
    TShortReports FShortReports{QStringLiteral("Handbrake")};
    // The read chain of the bound device has not come to its end (its shaping reply).
    bool FChainPending = false;

    QComboBox *FSelector = nullptr;
    QLineEdit *FAttributes = nullptr;
    QComboBox *FPresets = nullptr;
    QPushButton *FAddPreset = nullptr;
    QPushButton *FRenamePreset = nullptr;
    QPushButton *FDeletePreset = nullptr;
    QPushButton *FLoadPreset = nullptr;
    QPushButton *FSavePreset = nullptr;
    TCurveChart *FChart = nullptr;
    QProgressBar *FForceBar = nullptr;
    QLabel *FMin = nullptr;
    QLabel *FMax = nullptr;
    QPushButton *FCalibrate = nullptr;
};
