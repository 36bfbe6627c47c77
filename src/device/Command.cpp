/*
 * Assembles output reports. BuildCommand writes the eight header bytes, copies the payload after
 * them, and appends a four-byte checksum of the kind the caller picks. The named builders fix the
 * action, request type and checksum kind for each sort of report. Build12 serves the payload-free
 * ones, which always come out 12 bytes long.
 */
#include "device/Command.h"

#include "device/Crc32.h"

#include <algorithm>

namespace {
// Writes Value least-significant byte first, so 0x11223344 lands as 44 33 22 11 in Bytes[At] to
// Bytes[At+3].
void PutChecksum(TCommand &Report, std::size_t At, std::uint32_t Value)
{
    for (std::size_t i = 0; i < CommandChecksumSize; ++i)
        Report.Bytes[At + i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

TCommand Build12(const TCommandFields &Fields, TChecksumKind Checksum)
{
    // A report without payload always fits.
    return *BuildCommand(Fields, {}, Checksum);
}
} // namespace

std::optional<TCommand> BuildCommand(const TCommandFields &Fields, std::span<const std::uint8_t> Payload,
                                     TChecksumKind Checksum)
{
    // The limit is 64 - 8 - 4 = 52 bytes; a longer payload yields no report rather than a
    // truncated one.
    if (Payload.size() > MaxPayloadSize)
        return std::nullopt;
    TCommand report;
    const auto size = static_cast<std::uint8_t>(Payload.size());
    // Example: a 20-byte payload gives Size 32 (8 + 20 + 4), and byte 1 repeats it.
    report.Size = static_cast<std::uint8_t>(CommandHeaderSize + size + CommandChecksumSize);
    report.Bytes[0] = CommandHeader;
    report.Bytes[1] = report.Size;
    report.Bytes[2] = Fields.ProfileID;
    report.Bytes[3] = Fields.Action;
    report.Bytes[4] = Fields.RequestType;
    report.Bytes[5] = Fields.RequestID;
    report.Bytes[6] = Fields.Obj;
    report.Bytes[7] = size;
    std::copy(Payload.begin(), Payload.end(), report.Bytes.begin() + CommandHeaderSize);

    std::uint32_t value = 0;
    switch (Checksum) {
    case TChecksumKind::PayloadCrc:
        // Over the payload only, from 0, without final inversion.
        CRC32Update(Payload, value);
        break;
    case TChecksumKind::Zero:
        value = 0;
        break;
    case TChecksumKind::AllOnes:
        value = 0xFFFFFFFFU;
        break;
    }
    // The checksum sits directly after the payload, so every byte past 8 + size + 4 keeps its zero
    // from the array's initialisation.
    PutChecksum(report, CommandHeaderSize + size, value);
    return report;
}

std::optional<TCommand> BuildWriteCommand(std::uint8_t ProfileID, std::uint8_t RequestType, std::uint8_t Obj,
                                          std::span<const std::uint8_t> Payload)
{
    // Writes always carry RequestID 0 and the payload CRC.
    return BuildCommand({ProfileID, actWrite, RequestType, 0, Obj}, Payload, TChecksumKind::PayloadCrc);
}

TCommand BuildReadRequest(std::uint8_t ProfileID, std::uint8_t RequestType, std::uint8_t RequestID,
                          std::uint8_t Obj)
{
    return Build12({ProfileID, actRead, RequestType, RequestID, Obj}, TChecksumKind::AllOnes);
}

TCommand BuildAck(std::uint8_t RequestID, std::uint8_t Value)
{
    return Build12({0, actAck, AckRequestType, RequestID, Value}, TChecksumKind::AllOnes);
}

TCommand BuildLoadSlotCommand(std::uint8_t Slot)
{
    // The slot number travels in the ProfileID byte, and RequestID 254 marks a slot load.
    return Build12({Slot, actLoadSlot, 0, SlotRequestID, 0}, TChecksumKind::Zero);
}

TCommand BuildSaveSlotCommand(std::uint8_t Slot, std::uint8_t RequestID)
{
    return Build12({Slot, actSaveSlot, 7, RequestID, 0}, TChecksumKind::Zero);
}

TCommand BuildActionCommand(std::uint8_t ProfileID, std::uint8_t Action, std::uint8_t RequestType,
                            std::uint8_t RequestID, std::uint8_t Obj)
{
    return Build12({ProfileID, Action, RequestType, RequestID, Obj}, TChecksumKind::Zero);
}
