#pragma once
// What the Pedal and Handbrake pages need of the main window: the page on screen, the device
// link's queue step and the status bar's detail panel. The main window (or the kind's module)
// implements it; tests use a recording fake.

#include <QString>

#include <cstdint>

struct TvDevice;

class IAccessoryPageHost
{
public:
    virtual ~IAccessoryPageHost() = default;
    // The number of the page on screen (TPageNumber, device/Pages.h).
    virtual int ShownPage() const = 0;
    // The queue step after the reply ReplyID of Record's device was handled (TDeviceLink::SendQueue).
    virtual void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode) = 0;
    // The status bar's free detail field (panel 2).
    virtual void SetDetailText(const QString &Text) = 0;
};
