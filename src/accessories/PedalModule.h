#pragma once
// The pedals' device module: the Pedal page (page number 6), the pedal record with the live-value
// bars of the four axes, the axis configuration dialog and the Preferences dialog's Pedal tab.

#include "accessories/AccessoryModule.h"
#include "accessories/AccessoryPageHost.h"

#include <QPointer>

class TAxisConfigForm;
class TPedalPage;
class TShapingPrefTab;

class TPedalModule final : public TAccessoryModule, private IAccessoryPageHost
{
public:
    TPedalModule(IDeviceModuleHost &Host, QWidget *PageParent);
    ~TPedalModule() override;

    // The record and the four axes' bars take the sampling window.
    void InitRecord(std::uint16_t SamplingWindow) override;
    // At start: what preset writes cut short left in the axes' preset folders goes. The preset
    // list is not filled here: the page fills it from the settings each time the user changes the
    // axis, and its Add, Rename and Delete change it.
    void LoadSettings(TBrixConfig &Settings) override;
    // The page binds the device chosen in its selector.
    void PageShown(TPageNumber) override { Select(true); }
    void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                      std::uint16_t Size) override;
    void Select(bool FirstWhenNone) override;
    bool CalibrationRunning() const override;
    void FinishCalibration() override;
    void EnableControls(bool Connected) override;
    void UpdateUiState() override;
    QWidget *PreferencesTab() override;
    void PreferencesShowing() override;
    void ThemeChanged(TThemeTyp Theme) override;

    TPedalPage *PedalPage() const { return FPedalPage; }
    TAxisConfigForm *AxisConfigForm() const { return FAxisForm; }

private:
    // The page's host.
    int ShownPage() const override;
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode) override;
    void SetDetailText(const QString &Text) override;
    // The Pedal page shows no balloon hints.
    void ShowBalloon(QWidget *, const QString &, int) override {}

    TPedalPage *FPedalPage = nullptr;
    TAxisConfigForm *FAxisForm = nullptr;
    // Made when the Preferences dialog asks for it and placed in the dialog.
    QPointer<TShapingPrefTab> FPrefTab;
};
