/*
 * Opens addresses through the installed opener or, when none is installed, a function-local
 * desktop opener. OpenUrl rejects an invalid address with an error log before any opener runs, and
 * logs a failed open as a warning.
 */
#include "ui/UrlOpener.h"

#include "core/Log.h"

#include <QDesktopServices>

namespace {
IUrlOpener *InstalledOpener = nullptr;
} // namespace

bool TDesktopUrlOpener::OpenUrl(const QUrl &Url)
{
    return QDesktopServices::openUrl(Url);
}

IUrlOpener &UrlOpener()
{
    static TDesktopUrlOpener desktop;
    return InstalledOpener != nullptr ? *InstalledOpener : desktop;
}

IUrlOpener *SetUrlOpener(IUrlOpener *Opener)
{
    // Returning the previous opener lets a caller put it back afterwards.
    IUrlOpener *previous = InstalledOpener;
    InstalledOpener = Opener;
    return previous;
}

bool OpenUrl(const QUrl &Url)
{
    if (!Url.isValid()) {
        LogMessage(etError, QStringLiteral("Cannot open an invalid address: ") + Url.toString());
        return false;
    }
    const bool opened = UrlOpener().OpenUrl(Url);
    if (!opened)
        LogMessage(etWarning, QStringLiteral("Could not open ") + Url.toDisplayString());
    return opened;
}
