#pragma once
// The adapter board's device module: the Adapter page (page number 7, TFrameAdapter) with its
// device selector and the adapter record. The side panel shows no picture for an adapter board,
// and a click on its name does nothing. The board's pins are read once for each board bound to the
// page: when it arrives while its page is shown, or when the page is shown with a board bound since
// the last read; the pin menus follow the settings file when it is read again.

#include "accessories/AccessoryModule.h"
#include "accessories/AccessoryPageHost.h"

class TFrameAdapter;

class TAdapterModule final : public TAccessoryModule, private IAccessoryPageHost
{
public:
    TAdapterModule(IDeviceModuleHost &Host, QWidget *PageParent);

    TFrameAdapter *Frame() const { return FFrame; }

    // The adapter frame fills its page from the start; the show handler binds the chosen board and
    // reads its pins unless they were read since it was bound.
    void PageShown(TPageNumber) override;
    void ShowDevice(const QString &) override {}
    // The pin menus follow the settings: at start and whenever the file is read again.
    void LoadSettings(TBrixConfig &Settings) override;
    void SettingsReloaded() override;
    void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                      std::uint16_t Size) override;
    void Select(bool FirstWhenNone) override;

private:
    // IAccessoryPageHost
    int ShownPage() const override;
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode) override;
    void SetDetailText(const QString &Text) override;
    void ShowBalloon(QWidget *, const QString &, int) override {}

    TFrameAdapter *FFrame = nullptr;
};
