#pragma once
// The handbrake's device module: the Handbrake page (page number 5) with its device selector, the
// handbrake record and the live-value bar of its force.

#include "accessories/AccessoryModule.h"

class THandbrakeModule final : public TAccessoryModule
{
public:
    THandbrakeModule(IDeviceModuleHost &Host, QWidget *PageParent);

    // The record and the force bar take the sampling window.
    void InitRecord(std::uint16_t SamplingWindow) override;
    // The page binds the device chosen in its selector.
    void PageShown(TPageNumber) override { Select(true); }
    // The Handbrake page's reports and its selection with the first reads come with its controls;
    // until then a report changes nothing and the selector's choice binds nothing.
    void HandleReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void Select(bool) override {}
};
