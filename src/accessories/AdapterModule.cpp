/*
 * Runs the adapter board's page as a module. The module calls for settings, page show, reports and
 * selection all go to one TFrameAdapter. The module also serves as that frame's
 * IAccessoryPageHost, passing the frame's requests to the module host and its device link. The
 * frame must exist before any of these calls, so the constructor creates it first.
 */
#include "accessories/AdapterModule.h"

#include "accessories/FrameAdapter.h"
#include "device/DeviceLink.h"

#include <QLayout>

TAdapterModule::TAdapterModule(IDeviceModuleHost &Host, QWidget *PageParent)
    : TAccessoryModule(Host,
                       {typAdapter, pgAdapter, "TabAdapter", "Adapter", "cAdapterSelector", "Select Adapter"},
                       PageParent)
{
    // The frame takes the page's selector into its "Device" group and fills the page.
    FFrame = new TFrameAdapter(*this, Page(), Selector());
    // This is the grid layout that the base constructor set on the page.
    Page()->layout()->addWidget(FFrame);
}

void TAdapterModule::LoadSettings(TBrixConfig &Settings)
{
    // At start, the menus are built from the settings object passed in.
    FFrame->CreateMenus(&Settings);
}

void TAdapterModule::SettingsReloaded()
{
    // After a reload, the menus are rebuilt without a settings object.
    FFrame->CreateMenus();
}

void TAdapterModule::PageShown(TPageNumber)
{
    FFrame->PageShown();
}

void TAdapterModule::HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                  std::uint16_t Size)
{
    FFrame->HandleAdapterReport(Device, ReportID, Data, Size);
}

void TAdapterModule::Select(bool FirstWhenNone)
{
    // The frame does both the choosing and the binding.
    FFrame->SelectAdapter(FirstWhenNone);
}

int TAdapterModule::ShownPage() const
{
    return Host().ShownPage();
}

void TAdapterModule::SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode)
{
    // A reply's queue step goes through the module host's device link.
    Host().Link().SendQueue(Record, ReplyID, DeviceCode);
}

void TAdapterModule::SetDetailText(const QString &Text)
{
    Host().SetDetailText(Text);
}
