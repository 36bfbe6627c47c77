#include "device/DeviceTypes.h"

QString TVersionReport::Text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(version).arg(major).arg(minor).arg(release);
}

std::optional<TVersionReport> TVersionReport::FromBytes(const std::uint8_t *Data, std::size_t Size)
{
    if (Data == nullptr || Size < sizeof(TVersionReport))
        return std::nullopt;
    return TVersionReport{Data[0], Data[1], Data[2], Data[3]};
}

QString VersionText(const std::optional<TVersionReport> &Version)
{
    return Version ? Version->Text() : NoVersionText;
}
