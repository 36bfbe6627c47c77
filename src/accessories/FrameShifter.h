#pragma once
// The Shifter page: the device choice, the gear display on a grid of five draggable lines, the
// calibration with the automatic placement of the lines, the live knob position (a stream of
// position replies switched by request 243), the sensor bounds, the options and LED effects that
// travel in the shifter's configuration, a box of tips, the one-button diagnosis of the link, and
// with Debug/TestShifter a count of gear 1 and 2 engagements in a text file.
//
// The page holds the device, calibration and stats groups, decodes the shifter's reports and
// lights the gears; its rooms are the grid (ShifterGrid.h), the options group (ShifterOptions.h),
// the tips group (ShifterTips.h), the position stream (ShifterPositionStream.h) and the diagnosis
// (ShifterDiagnosis.h).
//
// The report router hands the page every report of the bound shifter while the page is shown
// (HandleShifterReport). A configuration reply is read only when it answers the shifter's own
// configuration read (242): through a wheel base that serves the Pedal page too, the pedals'
// curves come as the same reply type.
//
// Everything runs on the GUI thread; the diagnosis, the calibration dialog and the queue step wait
// while pumping messages, so reports, ticks and clicks are handled inside them.

#include "accessories/ShifterCommands.h"
#include "accessories/ShifterDiagnosis.h"
#include "accessories/ShifterGrid.h"
#include "accessories/ShifterOptions.h"
#include "accessories/ShifterPositionStream.h"
#include "accessories/ShifterTips.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class IAccessoryPageHost;
class ITimer;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TBrixGroupBox;
class THidDevice;

class TFrameShifter : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PositionTimerMs = 100;
    // The input-report dump in the application log, at most once per this many ms.
    static constexpr qint64 ReportDumpMs = 60000;
    static const QString CalibrationSteps;
    static const QString FactoryResetText;
    // "Reset <device> to factory settings? ...", asked before the reset.
    static QString FactoryResetQuestion(const QString &DeviceName);
    static const QString OldFirmwareText;

    // The grid lines: X1..X3 upright, Y1 and Y2 across.
    using TLine = TShifterGrid::TLine;
    using enum TShifterGrid::TLine;

    // Selector: the page's device selector when it is made elsewhere (the page takes it into
    // its "Device" group); otherwise the page makes its own.
    explicit TFrameShifter(IAccessoryPageHost &Host, QWidget *Parent = nullptr,
                           QComboBox *Selector = nullptr);
    ~TFrameShifter() override;

    // Setting Shifter/Version, read once at start (1 selects the old firmware's behaviour).
    void SetShifterVersion(int Version) { FShifterVersion = Version; }
    // The record's sampling window until the owner binds it with the setting's.
    static constexpr std::uint16_t DefaultSamplingWindow = 30;
    // Where the engagement count goes; the application folder's TestShifter.txt by default.
    void SetTestLogFile(const QString &FileName) { FTestLogFile = FileName; }

    // ---- what the rest of the program calls
    // The page was shown: the report-dump stopwatch starts when it does not run, and the first
    // listed device is chosen when none is.
    void PageShown();
    void HandleShifterReport(THidDevice *HidDev, std::uint8_t ReportID, const std::uint8_t *Data,
                             std::uint16_t Size);
    void SelectShifter(bool AutoSelect);
    void RequestShifterConfig(bool Silent);
    void SendShifterConfig();
    void ReloadShifter();
    void FactoryResetShifter();
    // The values of the page that a configuration write is made of.
    TShifterPageValues PageValues() const;

    // ---- handlers
    void btnShifterCalibrateClick();
    // The shifter left during a calibration: the page ends it as "Finish" does, but nothing was
    // finished, so the next input report does not place the grid lines (of whichever shifter
    // comes next) from it.
    void CancelCalibration();
    void btnShifterSaveClick();
    void btnShifterRefreshClick();
    // Asks first; Cancel sends nothing.
    void btnFactoryResetClick();
    void btnShifterDiagClick() { FDiagnosis->Run(FDiag); }
    void comboDebugStatChange();
    void ShifterSelectorSelect();
    void ShifterPosTimer();
    void ShifterGridMouseMove(const QPoint &At);
    void chkTrailsClick();
    void GroupGridClick();
    void SetButtonState(std::uint16_t Buttons);
    // The device monitor's rule for the controls that need a shifter: Calibrate, Save, the report
    // selector and the inversion mode follow the shifter, also during a calibration; Factory Reset
    // and Diagnose also wait for the calibration's end (and Diagnose for a diagnosis's). Nothing
    // else changes when the shifter goes: what the page showed of it (identifiers, firmware, the
    // positions and bounds it reported, the lit gears, the lines) stays as it was.
    void EnableControls(bool Connected, bool Calibrating);

    // ---- state
    int GridSize() const { return FGridSize; }
    bool AutoPlaceGrid() const { return FAutoPlaceGrid; }
    QPoint ShifterCurPosOnGrid() const { return FCurPosOnGrid; }
    bool Diagnosing() const { return FDiagnosis->Running(); }
    int Gear1Count() const { return FGear1Count; }
    int Gear2Count() const { return FGear2Count; }

    // ---- controls (each room hands out its own)
    TShifterGrid *Grid() const { return FGrid; }
    TShifterOptions *Options() const { return FOptions; }
    TShifterTips *TipsGroup() const { return FTipsGroup; }
    QComboBox *ShifterSelector() const { return FSelector; }
    QLabel *VidPid() const { return FVidPid; }
    QWidget *Line(TLine Which) const { return FGrid->Line(Which); }
    // The colour a grid line is drawn in. The theme colours X1 alone; the other four keep the
    // information background.
    QColor LineColor(TLine Which) const { return FGrid->LineColor(Which); }
    void SetThemeLineColor(const QColor &Color) { FGrid->SetLineColor(lnX1, Color); }
    QLabel *GearLabel(int Gear) const; // 1..8, 11, 12
    bool GearLit(int Gear) const;
    QComboBox *ShifterType() const { return FType; }
    QPushButton *CalibrateButton() const { return FCalibrate; }
    QPushButton *SaveButton() const { return FSave; }
    QPushButton *RefreshButton() const { return FRefresh; }
    QPushButton *FactoryResetButton() const { return FFactoryReset; }
    QPushButton *DiagButton() const { return FDiag; }
    QComboBox *ReportSelector() const { return FDebugStat; }
    QLabel *FirmwareLabel() const { return FFirmware; }
    // The read-outs of the "Stats" group by name ("ShifterX", "shifterX1", "GridX", "gridX1",
    // "ASXmin", ...).
    QLabel *StatLabel(const QString &Name) const;
    // The options room holds the box; the page clears the grid's trails when it is clicked.
    QCheckBox *TrailsCheck() const { return FOptions->TrailsCheck(); }
    TBrixGroupBox *GridGroup() const { return FGroupGrid; }
    ITimer *PositionTimer() const { return FPosTimer.get(); }

private:
    void CreateControls();
    QWidget *CreateDeviceGroup();
    QWidget *CreateGridGroup();
    QWidget *CreateStatsGroup();
    void HandleVersion(THidDevice *HidDev, const std::uint8_t *Payload);
    void HandleConfig(const TShifterConfig &Config);
    void HandlePosition(const TShifterPosition &Position);
    void SetGearLabelState(QLabel *Label, bool Lit);
    // The "Finish" branch of the calibrate button; PlaceGrid arms the automatic line placement.
    void EndCalibration(bool PlaceGrid);
    void AutoPlaceLines();
    void ApplyReportSelector();
    void SetReportSelector(int Index);
    void SetStat(const QString &Name, const QString &Text);
    void WriteTestLog();
    bool Sequential() const;
    bool PageShownNow() const;

    IAccessoryPageHost &FHost;
    int FShifterVersion = 2;
    QString FTestLogFile;

    // Geometry and position state.
    int FGridSize = TShifterGrid::DesignGridSize;
    bool FAutoPlaceGrid = false;
    // The binding (TvDevice::BindCount of ShifterDev) whose finished calibration the lines wait for.
    std::uint32_t FAutoPlaceBinding = 0;
    int FSavedReportIndex = 0;
    QPoint FCurPosOnGrid;
    qint64 FStopwatchStart = -1;
    TShifterPositionStream FPositionStream;

    // Test log.
    int FGear1Count = 0;
    int FGear2Count = 0;
    bool FGear1Lit = false;
    bool FGear2Lit = false;

    // Controls.
    QComboBox *FSelector = nullptr;
    QLabel *FVidPid = nullptr;
    TBrixGroupBox *FGroupGrid = nullptr;
    TShifterGrid *FGrid = nullptr;
    QLabel *FGear11 = nullptr;
    QLabel *FGear12 = nullptr;
    QComboBox *FType = nullptr;
    QPushButton *FCalibrate = nullptr;
    QLabel *FFirmware = nullptr;
    QComboBox *FDebugStat = nullptr;
    TShifterOptions *FOptions = nullptr;
    TShifterTips *FTipsGroup = nullptr;
    QPushButton *FFactoryReset = nullptr;
    QPushButton *FSave = nullptr;
    QPushButton *FRefresh = nullptr;
    QPushButton *FDiag = nullptr;
    TShifterDiagnosis *FDiagnosis = nullptr;
    std::unique_ptr<ITimer> FPosTimer;
};
