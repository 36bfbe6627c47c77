#pragma once
// The layout of every output report sent to a device (packed, little-endian):
//
//   0 Header 0x14 | 1 Psize (8 + Size + 4) | 2 ProfileID | 3 Action | 4 RequestType | 5 RequestID
//   6 Obj (target device) | 7 Size | 8.. payload (Size bytes) | 8 + Size: checksum (4 bytes)
//
// Read requests and acknowledgements carry 0xFFFFFFFF in the checksum field, slot and action
// commands 0, configuration writes the CRC-32 of their payload. No report exceeds 64 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

inline constexpr std::uint8_t CommandHeader = 0x14;
inline constexpr std::size_t CommandHeaderSize = 8;
inline constexpr std::size_t CommandChecksumSize = 4;
inline constexpr std::size_t MaxReportSize = 64;
inline constexpr std::size_t MaxPayloadSize = MaxReportSize - CommandHeaderSize - CommandChecksumSize;
// Where a report carries its request identifier.
inline constexpr std::size_t ReportRequestIDOffset = 5;
// A report without payload: requests, acknowledgements, slot and action commands.
inline constexpr std::size_t RequestSize = CommandHeaderSize + CommandChecksumSize;

// What the device is to do (byte 3).
enum TCommandAction : std::uint8_t
{
    actRead = 0,
    actWrite = 1,
    actLoadSlot = 2,
    actSaveSlot = 3,
    actFactoryReset = 4,
    actCenterize = 5,
    actCalibrate = 6,
    actCalibrateFin = 7,
    actReload = 8,
    actAck = 0x90,
    actEnterBootloader = 0xEB,
    actRestart = 0xFF,
};

// The request type of an acknowledgement.
inline constexpr std::uint8_t AckRequestType = 0x90;
// The request identifier of a slot load (and of the save that ends a hardware save).
inline constexpr std::uint8_t SlotRequestID = 254;

// Target device codes (byte 6).
enum TTargetCode : std::uint8_t
{
    objWheelBase = 0,
    objShifter = 6,
    objHandbrake = 7,
    objPedal = 8,
    objAdapter = 9,
    // The wheel base, in the first of its two firmware-version requests.
    objWheelBaseFirst = 255,
};

// What goes into the checksum field.
enum class TChecksumKind
{
    PayloadCrc,
    Zero,
    AllOnes
};

// The addressing bytes of a report.
struct TCommandFields
{
    std::uint8_t ProfileID = 0;
    std::uint8_t Action = 0;
    std::uint8_t RequestType = 0;
    std::uint8_t RequestID = 0;
    std::uint8_t Obj = 0;
};

// A built report: its bytes (zero after Size) and its length.
struct TCommand
{
    std::array<std::uint8_t, MaxReportSize> Bytes{};
    std::uint8_t Size = 0;

    const std::uint8_t *Data() const { return Bytes.data(); }
    std::span<const std::uint8_t> View() const { return {Bytes.data(), Size}; }
};

// Builds a report around Payload; empty when the payload is longer than 52 bytes.
std::optional<TCommand> BuildCommand(const TCommandFields &Fields, std::span<const std::uint8_t> Payload,
                                     TChecksumKind Checksum);
// A configuration write: Action 1, RequestID 0, the payload's CRC in the checksum field.
std::optional<TCommand> BuildWriteCommand(std::uint8_t ProfileID, std::uint8_t RequestType, std::uint8_t Obj,
                                          std::span<const std::uint8_t> Payload);
// A 12-byte read request: Action 0, checksum 0xFFFFFFFF.
TCommand BuildReadRequest(std::uint8_t ProfileID, std::uint8_t RequestType, std::uint8_t RequestID,
                          std::uint8_t Obj);
// The 12-byte acknowledgement of a reply; Value goes into Obj.
TCommand BuildAck(std::uint8_t RequestID, std::uint8_t Value);
// Loads a device profile slot: Action 2, RequestType 0, RequestID 254, checksum 0.
TCommand BuildLoadSlotCommand(std::uint8_t Slot);
// Saves to a device profile slot: Action 3, RequestType 7, the given RequestID, checksum 0.
TCommand BuildSaveSlotCommand(std::uint8_t Slot, std::uint8_t RequestID);
// A 12-byte action command (centre, calibrate, reload, factory reset, restart, bootloader), checksum 0.
TCommand BuildActionCommand(std::uint8_t ProfileID, std::uint8_t Action, std::uint8_t RequestType,
                            std::uint8_t RequestID, std::uint8_t Obj);
