/*
 * Maps accessory kinds to their text names and formats product identifiers for messages.
 */
#include "device/DeviceIds.h"

QString DeviceKindName(TDeviceType Kind)
{
    switch (Kind) {
    case typShifter:
        return QStringLiteral("Shifter");
    case typPedal:
        return QStringLiteral("Pedal");
    case typHandbrake:
        return QStringLiteral("Handbrake");
    case typAdapter:
        return QStringLiteral("Adapter");
    case typWheelBase:
    case typUnknown:
        break;
    }
    return {};
}

QString ProductIDText(std::uint16_t ProductID)
{
    // Field width 4, base 16, padded with '0': 0x3D5 gives "03d5", which toUpper turns into
    // "03D5".
    return QStringLiteral("%1").arg(ProductID, 4, 16, QLatin1Char('0')).toUpper();
}
