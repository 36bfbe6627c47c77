/*
 * Turns the choice in an accessory page's selector into the record's bound device. ChooseAccessory
 * may first pick item 1. SelectAccessory rebinds only when the index differs from
 * Record.PriorIndex, so repeated calls with the same choice keep the binding, the count and the
 * statistics.
 */
#include "accessories/AccessorySelection.h"

#include "device/Device.h"
#include "device/DeviceManager.h"
#include "device/HidDevice.h"

#include <QComboBox>
#include <QLabel>

namespace {

QString Hex4(std::uint16_t Value)
{
    // Four upper-case hex digits, zero-padded: 0x46d gives "046D".
    return QStringLiteral("%1").arg(Value, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

void ChooseAccessory(QComboBox &Selector, bool AutoSelect)
{
    // currentIndex() <= 0 covers both the placeholder (0) and an empty selection (-1); count() >=
    // 2 means a device follows the placeholder.
    if (AutoSelect && Selector.count() >= 2 && Selector.currentIndex() <= 0)
        Selector.setCurrentIndex(1);
}

bool SelectAccessory(TvDevice &Record, QLabel *VidPid, bool AutoSelect)
{
    QComboBox *selector = Record.Selector;
    if (selector == nullptr) {
        // Without a selector the record is left unbound.
        Record.HidDev = nullptr;
        return false;
    }
    ChooseAccessory(*selector, AutoSelect);
    const int index = selector->currentIndex();
    if (index != Record.PriorIndex) {
        THidDevice *device = nullptr;
        const bool registered =
            index > 0 && DeviceManager != nullptr && DeviceManager->Get(selector->currentText(), device);
        Record.HidDev = registered ? device : nullptr;
        // Counted for every change of choice, including a change back to the placeholder.
        ++Record.BindCount;
        QString ids = QStringLiteral("0000/0000");
        if (registered) {
            Record.Stats.Reset();
            if (Record.HidDev != nullptr)
                ids = Hex4(Record.HidDev->VendorID()) + QLatin1Char('/') + Hex4(Record.HidDev->ProductID());
        }
        // The calibration exception holds only for a registered device; an unbound choice resets
        // the label to "0000/0000" even while calibrating.
        if (VidPid != nullptr && !(registered && Record.Calibrating))
            VidPid->setText(ids);
        Record.PriorIndex = index;
    }
    // With the index unchanged, this reports the binding made by an earlier call.
    return Record.HidDev != nullptr;
}
