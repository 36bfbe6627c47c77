/*
 * Fits a TPedalPage into the accessory module's page and passes each module call on to that page.
 * In the other direction it acts as the page's host, handing the page's requests to the module
 * host and its device link. The constructor puts the page in the grid cell that held the selector
 * and connects the axis configuration form to the page's enable checkboxes. The Preferences tab is
 * built on first request and held through a guarded pointer.
 */
#include "accessories/PedalModule.h"

#include "accessories/AxisConfigForm.h"
#include "accessories/CurveChart.h"
#include "accessories/CurvePresets.h"
#include "accessories/PedalCommands.h"
#include "accessories/PedalPage.h"
#include "accessories/ShapingPrefTab.h"
#include "core/BrixConfig.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "ui/Themes.h"

#include <QComboBox>
#include <QGridLayout>

TPedalModule::TPedalModule(IDeviceModuleHost &Host, QWidget *PageParent)
    : TAccessoryModule(Host, {typPedal, pgPedal, "TabPedal", "Pedal", "cPedalSelector", "Select Pedal"},
                       PageParent)
{
    // The page's controls take the module's page over, its selector among them.
    auto *grid = static_cast<QGridLayout *>(Page()->layout());
    // The selector comes out of the grid so the page can place it in its own top row; the page
    // then takes the grid's cell 0,0 with no margins.
    grid->removeWidget(Selector());
    grid->setContentsMargins(0, 0, 0, 0);
    FPedalPage = new TPedalPage(*this, Selector(), Page());
    grid->addWidget(FPedalPage, 0, 0);

    FAxisForm = new TAxisConfigForm(Page());
    // The form asks the page for the checkbox state each time it needs it, so it always sees the
    // page's current ticks rather than a copy.
    FAxisForm->PageAxesState = [this] { return std::optional<TAxesState>(FPedalPage->AxesState()); };
    // Each axes reply the page decodes reaches the open form as well as the page's own checkboxes.
    QObject::connect(FPedalPage, &TPedalPage::AxesReceived, FAxisForm, &TAxisConfigForm::PageAxesReceived);
    FPedalPage->ShowAxisConfig = [this] { FAxisForm->exec(); };
}

TPedalModule::~TPedalModule()
{
    // Whether or not the Preferences dialog took it, the tab shows this module's device and goes
    // with it (gone already when the dialog went first).
    delete FPrefTab.data();
}

void TPedalModule::InitRecord(std::uint16_t SamplingWindow)
{
    FPedalPage->InitDeviceRecord(SamplingWindow);
}

// The settings object is not used: the cleanup goes by preset kind alone, once for each axis name
// from 0 to 4.
void TPedalModule::LoadSettings(TBrixConfig &)
{
    // The axes 1..4 and "no axis" (its presets are kept too).
    for (int axis = 0; axis <= 4; ++axis)
        TCurvePresets::RemoveWriteLeftovers(PedalPresetKind(GetPedalAxisName(axis)));
}

void TPedalModule::HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                std::uint16_t Size)
{
    FPedalPage->HandlePedalReport(Device, ReportID, Data, Size);
}

void TPedalModule::Select(bool FirstWhenNone)
{
    FPedalPage->SelectPedal(FirstWhenNone);
}

bool TPedalModule::CalibrationRunning() const
{
    return FPedalPage->CalibrationRunning();
}

void TPedalModule::FinishCalibration()
{
    FPedalPage->FinishCalibration();
}

void TPedalModule::EnableControls(bool Connected)
{
    FPedalPage->EnablePedalControls(Connected);
}

void TPedalModule::UpdateUiState()
{
    FPedalPage->UpdatePresetControls();
}

QWidget *TPedalModule::PreferencesTab()
{
    // Built once, on the first request. QPointer becomes null if the dialog deletes the tab, so a
    // later request builds a new one for the current pedal device.
    if (!FPrefTab)
        FPrefTab =
            new TShapingPrefTab(TShapingPrefTab::TKind::Pedal, PedalDev, FPedalPage->ShapingSettings());
    return FPrefTab;
}

void TPedalModule::PreferencesShowing()
{
    // Refreshes the tab only if it exists and has not been deleted; nothing happens before the
    // dialog first asks for it.
    if (FPrefTab)
        FPrefTab->Refresh();
}

void TPedalModule::ThemeChanged(TThemeTyp Theme)
{
    // Only the chart follows the theme; the page's other widgets keep their style.
    FPedalPage->Chart()->SetTextColor(ThemeInfo(Theme).ChartTextColor);
}

int TPedalModule::ShownPage() const
{
    return Host().ShownPage();
}

void TPedalModule::SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode)
{
    Host().Link().SendQueue(Record, ReplyID, DeviceCode);
}

void TPedalModule::SetDetailText(const QString &Text)
{
    Host().SetDetailText(Text);
}
