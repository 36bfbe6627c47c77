#pragma once
// The Shifter page: the device choice, the gear display on a grid of five draggable lines, the
// calibration with the automatic placement of the lines, the live knob position (a stream of
// position replies switched by request 243), the sensor bounds, the options and LED effects that
// travel in the shifter's configuration, a box of tips, the one-button diagnosis of the link, and
// with Debug/TestShifter a count of gear 1 and 2 engagements in a text file.
//
// The report router hands the page every report of the bound shifter while the page is shown
// (HandleShifterReport). Everything runs on the GUI thread; the diagnosis, the calibration dialog
// and the queue step wait while pumping messages, so reports, ticks and clicks are handled inside
// them.

#include "accessories/ShifterCommands.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

class IAccessoryPageHost;
class ITimer;
class TBrixConfig;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;
class TBrixGroupBox;
class THidDevice;
class TShifterGrid;

class TFrameShifter : public QWidget
{
    Q_OBJECT
public:
    // The grid's size at 96 dots per inch, and the design width of a line's grab area.
    static constexpr int DesignGridSize = 255;
    static constexpr int LineGrabSize = 20;
    static constexpr int LinePenWidth = 3;
    static constexpr int MarkerSize = 16;
    static constexpr int PositionTimerMs = 100;
    static constexpr int FirstTipMs = 3000;
    // The input-report dump in the application log, at most once per this many ms.
    static constexpr qint64 ReportDumpMs = 60000;
    // The diagnosis: answers awaited per stage, the wait for them, and the pace of its requests.
    static constexpr int DiagAnswers = 6;
    static constexpr int DiagPassAnswers = 5;
    static constexpr qint64 DiagWaitMs = 5000;
    static constexpr qint64 DiagRequestGapMs = 500;
    static constexpr qint64 DiagPollMs = 10;
    // A position stream nobody asked for is told to stop again at most this often.
    static constexpr qint64 StreamStopRepeatMs = 200;
    static const QString CalibrationSteps;
    static const QString FactoryResetText;
    // "Reset <device> to factory settings? ...", asked before the reset.
    static QString FactoryResetQuestion(const QString &DeviceName);
    static const QString OldFirmwareText;
    static const std::array<QString, 5> Tips;

    enum TLine
    {
        lnX1,
        lnX2,
        lnX3,
        lnY1,
        lnY2,
        LineCount
    };

    // Selector: the page's device selector when it is made elsewhere (the page takes it into
    // its "Device" group); otherwise the page makes its own.
    explicit TFrameShifter(IAccessoryPageHost &Host, QWidget *Parent = nullptr,
                           QComboBox *Selector = nullptr);
    ~TFrameShifter() override;

    // Setting Shifter/Version, read once at start (1 selects the old firmware's behaviour).
    void SetShifterVersion(int Version) { FShifterVersion = Version; }
    // The record's sampling window until the owner binds it with the setting's.
    static constexpr std::uint16_t DefaultSamplingWindow = 30;
    // The fade colour selector's custom colours, Shifter/CustomColors.
    void LoadCustomColors(TBrixConfig &Settings);
    // Where the engagement count goes; the application folder's TestShifter.txt by default.
    void SetTestLogFile(const QString &FileName) { FTestLogFile = FileName; }
    // Picks tip numbers and intervals (low..high inclusive); QRandomGenerator by default.
    std::function<int(int Low, int High)> RandomRange;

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
    std::uint32_t GetLEDEffectMask() const;
    // The values of the page that a configuration write is made of.
    TShifterPageValues PageValues() const;

    // ---- handlers
    void btnShifterCalibrateClick();
    void btnShifterSaveClick();
    void btnShifterRefreshClick();
    // Asks first; Cancel sends nothing.
    void btnFactoryResetClick();
    void btnShifterDiagClick();
    void comboDebugStatChange();
    void ShifterSelectorSelect();
    // A line's drag, by the mouse's screen position.
    void StartLineDrag(TLine Line, const QPoint &ScreenPos);
    void LineMouseMove(TLine Line, const QPoint &ScreenPos);
    void EndLineDrag();
    void ShifterPosTimer();
    void timerTipsTimer();
    void ShifterGridMouseMove(const QPoint &At);
    void chkTrailsClick();
    void chkEnableLEDMouseMove();
    void EsImage1Click();
    void GroupGridClick();
    void SetButtonState(std::uint16_t Buttons);
    // The device monitor's rule for the controls that need a shifter. When the bound shifter has
    // gone, what the page showed of it (identifiers, firmware version, the positions and bounds it
    // reported, the lit gears) is cleared.
    void EnableControls(bool Connected, bool Calibrating);

    // ---- state
    int GridSize() const { return FGridSize; }
    bool AutoPlaceGrid() const { return FAutoPlaceGrid; }
    QPoint ShifterCurPosOnGrid() const { return FCurPosOnGrid; }
    bool Dragging() const { return FDragging; }
    bool Diagnosing() const { return FDiagnosing; }
    int Gear1Count() const { return FGear1Count; }
    int Gear2Count() const { return FGear2Count; }

    // ---- controls
    QComboBox *ShifterSelector() const { return FSelector; }
    QLabel *VidPid() const { return FVidPid; }
    QWidget *Grid() const;
    QWidget *Line(TLine Which) const { return FLines[Which]; }
    // The colour of the grid lines: the theme's colour of X1, which the other lines share.
    QColor GridLineColor() const { return FGridLineColor; }
    void SetGridLineColor(const QColor &Color);
    QLabel *GearLabel(int Gear) const; // 1..8, 11, 12
    bool GearLit(int Gear) const;
    QLabel *OnlineMarker() const { return FOnline; }
    QLabel *OfflineMarker() const { return FOffline; }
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
    QCheckBox *TrailsCheck() const { return FTrails; }
    QCheckBox *AnalogModeCheck() const { return FAnalogMode; }
    QComboBox *InversionMode() const { return FInversion; }
    QSpinBox *FilterFactor() const { return FFilter; }
    QGroupBox *EnableLEDGroup() const { return FEnableLED; }
    QCheckBox *EffectCheck(int Index) const { return FEffects[static_cast<std::size_t>(Index)]; }
    QToolButton *FadeColorSelector() const { return FFadeColor; }
    std::int32_t FadeColor() const { return FFadeColorValue; }
    void SetFadeColor(std::int32_t Color);
    QSlider *LEDBrightness() const { return FBrightness; }
    QSlider *LEDSpeed() const { return FSpeed; }
    QLabel *TipsLabel() const { return FTips; }
    TBrixGroupBox *GridGroup() const { return FGroupGrid; }
    ITimer *PositionTimer() const { return FPosTimer.get(); }
    ITimer *TipsTimer() const { return FTipsTimer.get(); }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void CreateControls();
    QWidget *CreateDeviceGroup();
    QWidget *CreateGridGroup();
    QWidget *CreateStatsGroup();
    QWidget *CreateOptionsGroup();
    QWidget *CreateTipsGroup();
    void HandleVersion(THidDevice *HidDev, const std::uint8_t *Payload);
    void HandleConfig(const TShifterConfig &Config);
    void HandlePosition(const TShifterPosition &Position);
    void ShowOptions(const TShifterConfig &Config);
    void ClearDeviceValues();
    void SetGearLabelState(QLabel *Label, bool Lit);
    void AutoPlaceLines();
    void ApplyReportSelector();
    void SetReportSelector(int Index);
    void SetStat(const QString &Name, const QString &Text);
    void PlaceGearLabels();
    void WriteTestLog();
    void ChooseFadeColor();
    bool Sequential() const;
    bool PageShownNow() const;
    int LineLeft(TLine Which) const;
    void SetLinePos(TLine Which, int Pos);
    // Pumps messages until Done or TimeoutMs passed; false when the page went away meanwhile.
    bool WaitUntil(const std::function<bool()> &Done, qint64 TimeoutMs);
    void LogDiagResult(const QString &Label, bool Pass, bool LineBreak);

    IAccessoryPageHost &FHost;
    int FShifterVersion = 2;
    QString FTestLogFile;

    // Geometry and position state.
    int FGridSize = DesignGridSize;
    bool FAutoPlaceGrid = false;
    int FSavedReportIndex = 0;
    QPoint FCurPosOnGrid;
    bool FDragging = false;
    QPoint FMouseDownLocation;
    QPoint FLineStartingLocation;
    qint64 FStopwatchStart = -1;
    qint64 FStreamStopSent = std::numeric_limits<qint64>::min() / 2;

    // Diagnosis.
    bool FDiagnosing = false;
    bool FDiagInputActive = false;
    int FDiagInputCount = 0;
    std::array<bool, DiagAnswers> FDiagInputFlags{};
    bool FDiagVersionActive = false;
    int FDiagVersionCount = 0;
    std::array<bool, DiagAnswers> FDiagVersionFlags{};

    // A shifter was bound at the device monitor's last look.
    bool FConnected = false;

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
    std::array<QWidget *, LineCount> FLines{};
    QColor FGridLineColor;
    std::array<QLabel *, 8> FGears{};
    QLabel *FGear11 = nullptr;
    QLabel *FGear12 = nullptr;
    QLabel *FOnline = nullptr;
    QLabel *FOffline = nullptr;
    QComboBox *FType = nullptr;
    QPushButton *FCalibrate = nullptr;
    QLabel *FFirmware = nullptr;
    QComboBox *FDebugStat = nullptr;
    QCheckBox *FTrails = nullptr;
    QCheckBox *FAnalogMode = nullptr;
    QComboBox *FInversion = nullptr;
    QSpinBox *FFilter = nullptr;
    QGroupBox *FEnableLED = nullptr;
    std::array<QCheckBox *, ShifterEffectCount> FEffects{};
    QToolButton *FFadeColor = nullptr;
    std::int32_t FFadeColorValue = 0x00FFFFFF;
    QList<std::uint32_t> FCustomColors;
    QSlider *FBrightness = nullptr;
    QSlider *FSpeed = nullptr;
    QLabel *FInfoImage = nullptr;
    QLabel *FTips = nullptr;
    QPushButton *FFactoryReset = nullptr;
    QPushButton *FSave = nullptr;
    QPushButton *FRefresh = nullptr;
    QPushButton *FDiag = nullptr;
    std::unique_ptr<ITimer> FPosTimer;
    std::unique_ptr<ITimer> FTipsTimer;
};
