#pragma once
// The pedals' device module: the Pedal page (page number 6) with its device selector, the pedal
// record and the live-value bars of the four axes.

#include "accessories/AccessoryModule.h"

class TPedalModule final : public TAccessoryModule
{
public:
    TPedalModule(IDeviceModuleHost &Host, QWidget *PageParent);

    // The record and the four axes' bars take the sampling window.
    void InitRecord(std::uint16_t SamplingWindow) override;
    // The page binds the device chosen in its selector.
    void PageShown(TPageNumber) override { Select(true); }
    // The Pedal page's reports and its selection with the first reads come with its controls;
    // until then a report changes nothing and the selector's choice binds nothing.
    void HandleReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void Select(bool) override {}
};
