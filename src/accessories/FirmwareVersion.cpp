#include "accessories/FirmwareVersion.h"

#include "core/Consts.h"
#include "core/Log.h"
#include "device/FormatPacket.h"

#include <QStringList>

std::optional<QString> ParseFirmwareVersion(std::uint8_t ReportID, std::span<const std::uint8_t> Data)
{
    if (Data.size() < VersionReplySize) {
        LogMessage(etError,
                   QStringLiteral("ParseVersion-Version reply of %1 bytes is too short; %2 are needed")
                       .arg(Data.size())
                       .arg(VersionReplySize),
                   true);
        return std::nullopt;
    }
    QStringList numbers;
    for (std::size_t i = 2; i < VersionReplySize; ++i)
        numbers << QString::number(Data[i]);
    if (CaptureRecvPkts) {
        // Numbers beyond these have never been released: most likely a garbled reply, worth a
        // different tag when a capture is read later.
        const bool implausible = Data[2] > 10 || Data[3] > 10 || Data[4] > 20 || Data[5] > 20;
        DebugLogger().Debug(QString::fromLatin1(implausible ? "[IN][INVALID]" : "[IN][FWVER]") +
                            FormatPacket(ReportID, Data, 2, 4, false));
    }
    return numbers.join(QLatin1Char('.'));
}
