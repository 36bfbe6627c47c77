#pragma once
// What the shifter and adapter pages need of the main window: the page on screen, the queue step
// of the device link, the status bar's detail panel and the window's balloon hint. The main window
// implements it; tests use a recording fake.

#include <QString>

#include <cstdint>

class QWidget;
struct TvDevice;

class IAccessoryPageHost
{
public:
    virtual ~IAccessoryPageHost() = default;

    // The number of the page on screen (TPageNumber, device/Pages.h).
    virtual int ShownPage() const = 0;
    // The queue step after a handled reply (TDeviceLink::SendQueue).
    virtual void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode) = 0;
    // The status bar's free detail panel (panel 2).
    virtual void SetDetailText(const QString &Text) = 0;
    // The window's balloon hint with Title, hidden after HideAfterMs, pointing at At.
    virtual void ShowBalloon(QWidget *At, const QString &Title, int HideAfterMs) = 0;
};
