/*
 * Formats a version record as dotted decimals, or gives the absence text.
 */
#include "device/DeviceTypes.h"

QString TVersionReport::Text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(version).arg(major).arg(minor).arg(release);
}

QString VersionText(const std::optional<TVersionReport> &Version)
{
    return Version ? Version->Text() : NoVersionText;
}
