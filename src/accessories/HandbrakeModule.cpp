/*
 * Fits the handbrake page into an accessory module. The constructor hands the module's selector
 * and page to a THandbrakePage that fills the page. Most host calls (reports, selection,
 * calibration, enabling, theme, settings) are forwarded to that page. The page calls back through
 * the module for the shown page, the send queue and the detail text, which the module passes on to
 * its host. The Preferences tab is made on first request, refreshed only once it exists, and
 * deleted with the module.
 */
#include "accessories/HandbrakeModule.h"

#include "accessories/CurveChart.h"
#include "accessories/CurvePresets.h"
#include "accessories/HandbrakePage.h"
#include "accessories/ShapingPrefTab.h"
#include "core/BrixConfig.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "ui/Themes.h"

#include <QComboBox>
#include <QGridLayout>

THandbrakeModule::THandbrakeModule(IDeviceModuleHost &Host, QWidget *PageParent)
    : TAccessoryModule(
          Host,
          {typHandbrake, pgHandbrake, "TabHandbrake", "Handbrake", "cHandbrakeSelector", "Select Handbrake"},
          PageParent)
{
    // The page's controls take the module's page over, its selector among them.
    auto *grid = static_cast<QGridLayout *>(Page()->layout());
    // The selector leaves the module's grid because THandbrakePage receives it and lays it out in
    // its own controls.
    grid->removeWidget(Selector());
    // Zero margins let the handbrake page, placed alone at cell 0,0, cover the whole module page.
    grid->setContentsMargins(0, 0, 0, 0);
    FHandbrakePage = new THandbrakePage(*this, Selector(), Page());
    grid->addWidget(FHandbrakePage, 0, 0);
}

THandbrakeModule::~THandbrakeModule()
{
    // Whether or not the Preferences dialog took it, the tab shows this module's device and goes
    // with it (gone already when the dialog went first).
    delete FPrefTab.data();
}

void THandbrakeModule::InitRecord(std::uint16_t SamplingWindow)
{
    FHandbrakePage->InitDeviceRecord(SamplingWindow);
}

void THandbrakeModule::LoadSettings(TBrixConfig &Settings)
{
    // Leftovers of this preset kind are removed before the preset names are loaded, so the load
    // runs after the clean-up.
    TCurvePresets::RemoveWriteLeftovers(HandbrakePresetKind());
    FHandbrakePage->LoadPresetNames(Settings);
}

void THandbrakeModule::HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                    std::uint16_t Size)
{
    FHandbrakePage->HandleHandbrakeReport(Device, ReportID, Data, Size);
}

void THandbrakeModule::Select(bool FirstWhenNone)
{
    FHandbrakePage->SelectHandbrake(FirstWhenNone);
}

bool THandbrakeModule::CalibrationRunning() const
{
    return FHandbrakePage->CalibrationRunning();
}

void THandbrakeModule::FinishCalibration()
{
    FHandbrakePage->FinishCalibration();
}

void THandbrakeModule::EnableControls(bool Connected)
{
    FHandbrakePage->EnableHandbrakeControls(Connected);
}

void THandbrakeModule::UpdateUiState()
{
    FHandbrakePage->UpdatePresetControls();
}

QWidget *THandbrakeModule::PreferencesTab()
{
    // The tab is built once and then reused; when the pointer reads empty because the tab has
    // gone, the next call builds a new one on the page's current shaping settings.
    if (!FPrefTab)
        FPrefTab = new TShapingPrefTab(TShapingPrefTab::TKind::Handbrake, HandbrakeDev,
                                       FHandbrakePage->ShapingSettings());
    return FPrefTab;
}

void THandbrakeModule::PreferencesShowing()
{
    // Before the first PreferencesTab call there is no tab to refresh.
    if (FPrefTab)
        FPrefTab->Refresh();
}

void THandbrakeModule::ThemeChanged(TThemeTyp Theme)
{
    // Only the chart's text colour follows the theme here.
    FHandbrakePage->Chart()->SetTextColor(ThemeInfo(Theme).ChartTextColor);
}

int THandbrakeModule::ShownPage() const
{
    // This and the next two methods are the page's way back to the host: each forwards directly
    // without adding state.
    return Host().ShownPage();
}

void THandbrakeModule::SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode)
{
    Host().Link().SendQueue(Record, ReplyID, DeviceCode);
}

void THandbrakeModule::SetDetailText(const QString &Text)
{
    Host().SetDetailText(Text);
}
