#include "device/Device.h"

void InitDevice(TvDevice &Device, TDeviceType DeviceType, QComboBox *Selector, std::uint16_t WindowLength)
{
    Device.DeviceType = DeviceType;
    Device.Selector = Selector;
    Device.PriorIndex = -1;
    Device.RequestQ = TNameValueList();
    Device.CmdQueue = TCmdQueue();
    Device.Stats = TDeviceStats();
    InitSampler(Device.Sampler, WindowLength);
}

void RemoveFromSelector(TvDevice &Device, const QString &DeviceName)
{
    QComboBox *selector = Device.Selector;
    if (selector == nullptr)
        return;
    // Selector items are matched as the program's other text lists are: whole text, any case.
    const int index = selector->findText(DeviceName, Qt::MatchFixedString);
    if (index < 0)
        return;
    if (index == selector->currentIndex())
        selector->setCurrentIndex(0);
    if (index > 0) {
        // The item the page bound last goes: the device listed at its index from now on is another
        // one, and the page's next selection must bind and read it rather than take it for the
        // same choice.
        if (Device.PriorIndex == index)
            Device.PriorIndex = -1;
        selector->removeItem(index);
    }
}
