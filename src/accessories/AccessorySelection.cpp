#include "accessories/AccessorySelection.h"

#include "device/Device.h"
#include "device/DeviceManager.h"
#include "device/HidDevice.h"

#include <QComboBox>
#include <QLabel>

namespace {

QString Hex4(std::uint16_t Value)
{
    return QStringLiteral("%1").arg(Value, 4, 16, QLatin1Char('0')).toUpper();
}

bool ListedAs(const QComboBox &Selector, int Index, TDeviceType Kind)
{
    TDeviceType kind = typUnknown;
    return DeviceManager != nullptr && DeviceManager->GetDeviceType(Selector.itemText(Index), kind) &&
           kind == Kind;
}

// The entry an automatic choice takes: the first device of the page's kind, else the first one
// listed (the wheel base); 0, the placeholder, when nothing is listed.
int AutomaticChoice(const QComboBox &Selector, TDeviceType Kind)
{
    for (int i = 1; i < Selector.count(); ++i)
        if (ListedAs(Selector, i, Kind))
            return i;
    return Selector.count() > 1 ? 1 : 0;
}

} // namespace

void ChooseAccessory(TvDevice &Record, QComboBox &Selector, TDeviceType Kind, bool AutoSelect)
{
    const int current = Selector.currentIndex();
    if (!AutoSelect) {
        Record.UserChoice = current > 0;
        return;
    }
    // The user's device stays chosen while it is listed (its removal selects the placeholder).
    if (Record.UserChoice && current > 0)
        return;
    Record.UserChoice = false;
    const int choice = AutomaticChoice(Selector, Kind);
    if (choice > 0 && choice != current)
        Selector.setCurrentIndex(choice);
}

bool SelectAccessory(TvDevice &Record, QLabel *VidPid, bool AutoSelect)
{
    QComboBox *selector = Record.Selector;
    if (selector == nullptr) {
        Record.HidDev = nullptr;
        return false;
    }
    ChooseAccessory(Record, *selector, Record.DeviceType, AutoSelect);
    const int index = selector->currentIndex();
    if (index != Record.PriorIndex) {
        THidDevice *device = nullptr;
        const bool registered =
            index > 0 && DeviceManager != nullptr && DeviceManager->Get(selector->currentText(), device);
        Record.HidDev = registered ? device : nullptr;
        ++Record.BindCount;
        QString ids = QStringLiteral("0000/0000");
        if (registered) {
            Record.Stats.Reset();
            if (Record.HidDev != nullptr)
                ids = Hex4(Record.HidDev->VendorID()) + QLatin1Char('/') + Hex4(Record.HidDev->ProductID());
        }
        if (VidPid != nullptr && !(registered && Record.Calibrating))
            VidPid->setText(ids);
        Record.PriorIndex = index;
    }
    return Record.HidDev != nullptr;
}
