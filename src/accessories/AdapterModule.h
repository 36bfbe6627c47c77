#pragma once
// The adapter board's device module: the Adapter page (page number 7) with its device selector and
// the adapter record. The side panel shows no picture for an adapter board, and a click on its
// name does nothing.

#include "accessories/AccessoryModule.h"

class TAdapterModule final : public TAccessoryModule
{
public:
    TAdapterModule(IDeviceModuleHost &Host, QWidget *PageParent);

    // The adapter frame fills its page from the start: the show handler has nothing to place.
    void PageShown(TPageNumber) override {}
    void ShowDevice(const QString &) override {}
    // The Adapter page's reports and its selection with the first reads come with its controls;
    // until then a report changes nothing and the selector's choice binds nothing.
    void HandleReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void Select(bool) override {}
};
