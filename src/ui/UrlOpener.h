#pragma once
// Opening an address in the user's default browser (or a local file with its default program),
// behind a small interface so that tests can record what would be opened instead of starting a
// browser.

#include <QUrl>

class IUrlOpener
{
public:
    virtual ~IUrlOpener() = default;
    // True when the address was handed to the desktop.
    virtual bool OpenUrl(const QUrl &Url) = 0;
};

// QDesktopServices.
class TDesktopUrlOpener : public IUrlOpener
{
public:
    bool OpenUrl(const QUrl &Url) override;
};

// The opener in charge. Never null: the desktop's until another is installed.
IUrlOpener &UrlOpener();
// Installs an opener and returns the previous one (nullptr for the desktop's); nullptr returns to
// the desktop's. The caller keeps ownership and uninstalls it before destroying it.
IUrlOpener *SetUrlOpener(IUrlOpener *Opener);
// Opens Url through the opener in charge; an address that cannot be opened is logged.
bool OpenUrl(const QUrl &Url);
