#pragma once
// The shifter's device module: the Shifter page (page number 3, TFrameShifter) with its device
// selector and the shifter record. The page reaches the main window through this module.

#include "accessories/AccessoryModule.h"
#include "accessories/AccessoryPageHost.h"

class TBrixBalloonHint;
class TFrameShifter;

class TShifterModule final : public TAccessoryModule, private IAccessoryPageHost
{
public:
    // Balloon: the main window's balloon hint, which explains the LED option (one hint for the
    // whole window: a new hint replaces the one on screen).
    TShifterModule(IDeviceModuleHost &Host, TBrixBalloonHint &Balloon, QWidget *PageParent);
    ~TShifterModule() override;

    TFrameShifter *Frame() const { return FFrame; }

    // Setting Shifter/Version, read once at start.
    void LoadSettings(TBrixConfig &Settings) override;
    // The report-dump stopwatch starts and the first listed shifter is chosen when none is.
    void PageShown(TPageNumber) override;
    void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                      std::uint16_t Size) override;
    void Select(bool FirstWhenNone) override;
    // The calibrate button reads "Finish" while a calibration runs. Its removal ends it through the
    // button's "Finish" path, without the grid placement that a finished calibration arms.
    bool CalibrationRunning() const override;
    void FinishCalibration() override;
    void EnableControls(bool Connected) override;
    // Grid line X1 takes the theme's colour.
    void ThemeChanged(TThemeTyp Theme) override;

private:
    // IAccessoryPageHost
    int ShownPage() const override;
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode) override;
    void SetDetailText(const QString &Text) override;
    void ShowBalloon(QWidget *At, const QString &Title, int HideAfterMs) override;

    TFrameShifter *FFrame = nullptr;
    TBrixBalloonHint &FBalloon;
};
