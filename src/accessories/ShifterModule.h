#pragma once
// The shifter's device module: the Shifter page (page number 3) with its device selector and the
// shifter record.

#include "accessories/AccessoryModule.h"

class TShifterModule final : public TAccessoryModule
{
public:
    TShifterModule(IDeviceModuleHost &Host, QWidget *PageParent);

    // The page binds the device chosen in its selector.
    void PageShown(TPageNumber) override { Select(true); }
    // The Shifter page's reports and its selection with the first reads come with its controls;
    // until then a report changes nothing and the selector's choice binds nothing.
    void HandleReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void Select(bool) override {}
};
