#pragma once
// The "Options" group of the Shifter page: the marker trails on the grid, and the options and LED
// effects that travel in the shifter's configuration (analog mode, inversion, filtering, the eleven
// effects, fade colour, brightness, speed). The fade colour's dialog keeps its custom colours in
// the settings (Shifter/CustomColors), read when the owner passes the settings on and written on
// every use of the dialog.
//
// The page shows a configuration read from the shifter here (ShowOptions) and takes the options'
// share of a configuration write from here (FillPageValues); the trails box's click is the page's
// to handle, as the trails are the grid's.

#include "accessories/ShifterCommands.h"
#include "ui/BrixGroupBox.h"

#include <QList>

#include <array>
#include <cstdint>

class IAccessoryPageHost;
class TBrixConfig;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;
class QToolButton;

class TShifterOptions : public TBrixGroupBox
{
public:
    TShifterOptions(IAccessoryPageHost &Host, QWidget *Parent);

    // The fade colour dialog's custom colours, Shifter/CustomColors.
    void LoadCustomColors(TBrixConfig &Settings);
    // The options of a configuration read from the shifter.
    void ShowOptions(const TShifterConfig &Config);
    // Fills the option fields of a configuration write (LED, effects, analog mode, inversion,
    // filter, fade colour, brightness, speed).
    void FillPageValues(TShifterPageValues &Values) const;
    std::uint32_t GetLEDEffectMask() const;
    std::int32_t FadeColor() const { return FFadeColorValue; }
    void SetFadeColor(std::int32_t Color);

    // ---- handlers
    // The mouse over the LED group: the effect mask in the status bar.
    void chkEnableLEDMouseMove();
    // The information image: the balloon that tells which effects are on.
    void EsImage1Click();

    // ---- controls
    QCheckBox *TrailsCheck() const { return FTrails; }
    QCheckBox *AnalogModeCheck() const { return FAnalogMode; }
    QComboBox *InversionMode() const { return FInversion; }
    QSpinBox *FilterFactor() const { return FFilter; }
    QGroupBox *EnableLEDGroup() const { return FEnableLED; }
    QCheckBox *EffectCheck(int Index) const { return FEffects[static_cast<std::size_t>(Index)]; }
    QToolButton *FadeColorSelector() const { return FFadeColor; }
    QSlider *LEDBrightness() const { return FBrightness; }
    QSlider *LEDSpeed() const { return FSpeed; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void ChooseFadeColor();

    IAccessoryPageHost &FHost;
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
};
