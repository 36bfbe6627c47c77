#pragma once
// What the modules of the four accessory kinds (shifter, handbrake, pedals, adapter board) share:
// one page that holds the kind's device selector (item 0 the placeholder, then the devices the
// registry lists for the kind and, for the shifter and the pedals, the wheel base), the kind's
// device record bound to that selector, and the side panel's click on a device's name. Each kind's
// module derives from it and adds its page's controls and handlers.
//
// What a kind does not have yet does nothing here: no calibration runs, the device monitor and
// the UI-state timer enable nothing, there is no Preferences tab, and the theme changes nothing.

#include "device/DeviceModule.h"

#include <QString>

class QComboBox;
struct TvDevice;

class TAccessoryModule : public IDeviceModule
{
public:
    // What tells the kinds apart.
    struct TKindInfo
    {
        TDeviceType Kind;
        TPageNumber Page;
        const char *PageName;     // the page's object name ("TabPedal")
        const char *Caption;      // its tab's caption ("Pedal")
        const char *SelectorName; // the selector's object name ("cPedalSelector")
        const char *Placeholder;  // the selector's item 0 ("Select Pedal")
    };

    // The page is made as a child of PageParent (the main window's page control takes it).
    TAccessoryModule(IDeviceModuleHost &Host, const TKindInfo &Info, QWidget *PageParent);

    TDeviceType Kind() const override { return FInfo.Kind; }
    std::vector<TDevicePage> Pages() const override;
    // The kind's record takes the selector.
    void InitRecord(std::uint16_t SamplingWindow) override;
    void LoadSettings(TBrixConfig &) override {}
    void SettingsReloaded() override {}
    bool RepliesAwaited() const override { return false; }
    // Only the wheel base's arrival has steps of its own.
    void Arrived() override {}
    void StartConnection() override {}
    bool CalibrationRunning() const override { return false; }
    void FinishCalibration() override {}
    void MonitorTick(int) override {}
    void EnableControls(bool) override {}
    // The page comes up, its selector chooses the name and the page binds that device.
    void ShowDevice(const QString &Name) override;
    void UpdateUiState() override {}
    QWidget *PreferencesTab() override { return nullptr; }
    void PreferencesShowing() override {}
    void ThemeChanged(TThemeTyp) override {}

    QWidget *Page() const { return FPage; }
    QComboBox *Selector() const { return FSelector; }
    // The kind's device record (ShifterDev, HandbrakeDev, PedalDev or AdapterDev).
    TvDevice &Record() const;

protected:
    IDeviceModuleHost &Host() const { return FHost; }

private:
    IDeviceModuleHost &FHost;
    TKindInfo FInfo;
    QWidget *FPage = nullptr;
    QComboBox *FSelector = nullptr;
};
