/*
 * Builds an accessory kind's page with its placeholder-first device selector and ties the kind's
 * record, page number and side-panel click to that page. The constructor must run before
 * InitRecord, which hands the selector to the record. ShowDevice shows the page, sets the selector
 * and then leaves the binding to the derived kind's Select.
 */
#include "accessories/AccessoryModule.h"

#include "device/Device.h"
#include "device/DeviceLink.h"

#include <QComboBox>
#include <QGridLayout>

TAccessoryModule::TAccessoryModule(IDeviceModuleHost &Host, const TKindInfo &Info, QWidget *PageParent)
    : FHost(Host), FInfo(Info)
{
    FPage = new QWidget(PageParent);
    FPage->setObjectName(QString::fromLatin1(FInfo.PageName));
    FSelector = new QComboBox(FPage);
    FSelector->setObjectName(QString::fromLatin1(FInfo.SelectorName));
    // Item 0 is the placeholder, so index 0 (or -1, no item) means no device is chosen.
    FSelector->addItem(QString::fromLatin1(FInfo.Placeholder));
    FSelector->setMinimumWidth(260);
    auto *grid = new QGridLayout(FPage);
    grid->addWidget(FSelector, 0, 0, Qt::AlignLeft | Qt::AlignTop);
}

std::vector<TDevicePage> TAccessoryModule::Pages() const
{
    return {{FInfo.Page, FPage, QString::fromLatin1(FInfo.Caption)}};
}

TvDevice &TAccessoryModule::Record() const
{
    return *DeviceRecordOf(FInfo.Kind);
}

void TAccessoryModule::InitRecord(std::uint16_t SamplingWindow)
{
    // The record gets this selector; SelectAccessory later reads the choice through
    // Record.Selector.
    InitDevice(Record(), FInfo.Kind, FSelector, SamplingWindow);
}

void TAccessoryModule::ShowDevice(const QString &Name)
{
    // The page's show handler runs first, with the selection it had.
    FHost.ShowPage(FInfo.Page);
    // findText gives -1 for a name the selector does not list, which leaves no entry chosen.
    FSelector->setCurrentIndex(FSelector->findText(Name));
    // False: the name just set stays, and nothing is auto-chosen over it.
    Select(false);
}
