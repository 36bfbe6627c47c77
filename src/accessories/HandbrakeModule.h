#pragma once
// The handbrake's device module: the Handbrake page (page number 5), the handbrake record with the
// live-value bar of its force, and the Preferences dialog's Handbrake tab.

#include "accessories/AccessoryModule.h"
#include "accessories/AccessoryPageHost.h"

#include <QPointer>

class THandbrakePage;
class TShapingPrefTab;

class THandbrakeModule final : public TAccessoryModule, private IAccessoryPageHost
{
public:
    THandbrakeModule(IDeviceModuleHost &Host, QWidget *PageParent);
    ~THandbrakeModule() override;

    // The record and the force bar take the sampling window.
    void InitRecord(std::uint16_t SamplingWindow) override;
    // At start: what preset writes cut short left in the handbrake's preset folder goes, and the
    // preset list takes its user entries from the settings. After that the list changes only
    // through the page's Add, Rename and Delete.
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

    THandbrakePage *HandbrakePage() const { return FHandbrakePage; }

private:
    // The page's host.
    int ShownPage() const override;
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode) override;
    void SetDetailText(const QString &Text) override;
    // The Handbrake page shows no balloon hints.
    void ShowBalloon(QWidget *, const QString &, int) override {}

    THandbrakePage *FHandbrakePage = nullptr;
    // Made when the Preferences dialog asks for it and placed in the dialog.
    QPointer<TShapingPrefTab> FPrefTab;
};
