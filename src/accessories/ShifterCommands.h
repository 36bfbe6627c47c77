#pragma once
// What the program sends to a gear shifter (target code 6), and the parts of its configuration
// that are computed rather than copied: the grid lines' mapping between grid pixels and device
// units, and the LED effect mask. The shifter page (FrameShifter.h) fills the record from its
// controls and hands the reports to the send routines.
//
// A shifter plugged into the wheel base is reached through the wheel base's HID device with the
// same target code.

#include "accessories/ShifterRecords.h"
#include "device/Command.h"

#include <QString>

#include <array>
#include <cstdint>

inline constexpr std::uint8_t ShifterTargetCode = 6;
// Request identifiers of the three reads; the position read starts a stream that lasts until its
// reply is acknowledged.
inline constexpr std::uint8_t ShifterVersionID = 241;
inline constexpr std::uint8_t ShifterConfigID = 242;
inline constexpr std::uint8_t ShifterPositionID = 243;
// Request types of the reads.
inline constexpr std::uint8_t ShifterReadVersion = 0;
inline constexpr std::uint8_t ShifterReadConfig = 1;
inline constexpr std::uint8_t ShifterReadPosition = 2;
// The value the program acknowledges shifter replies with.
inline constexpr std::uint8_t ShifterAckValue = 6;
// Device units of the sensors and grid lines: 0..4095.
inline constexpr int ShifterUnitMax = 4095;

// The shifter's actions, each a 12-byte report with checksum 0.
enum class TShifterAction : std::uint8_t
{
    ACalibrate,
    ACalibrateFin,
    AReload,
    AFactoryReset,
};

QString ShifterActionCaption(TShifterAction Action);
TCommand BuildShifterAction(TShifterAction Action);
// The 46-byte configuration write: the sensor bounds and ModeChanged always go out as 0 (only the
// shifter sets them), Mode as 0 or 1.
TCommand BuildShifterConfigWrite(const TShifterConfig &Config);

// The reply kinds, each under two type codes.
enum class TShifterReply
{
    None,
    Version,  // 0 or 25, 4 bytes
    Config,   // 1 or 22, TShifterConfig
    Position, // 2 or 21, six 16-bit values
};
TShifterReply ShifterReplyKind(std::uint8_t Type);
// The payload length a reply of that kind needs; 0 for None.
std::size_t ShifterReplyPayloadSize(TShifterReply Kind);

// The position reply's payload.
struct TShifterPosition
{
    std::uint16_t X = 0;
    std::uint16_t Y = 0;
    std::uint16_t ASxmin = 0;
    std::uint16_t ASxmax = 0;
    std::uint16_t ASymin = 0;
    std::uint16_t ASymax = 0;
};
// False when fewer than 12 bytes are given.
bool DecodeShifterPosition(const std::uint8_t *Payload, std::size_t Size, TShifterPosition &Position);

// The eleven LED effects, from bit 31 (index 0) down to bit 21 (index 10).
inline constexpr int ShifterEffectCount = 11;
struct TShifterEffect
{
    const char *Name;    // the check box
    const char *Caption; // what it reads
};
extern const std::array<TShifterEffect, ShifterEffectCount> ShifterEffects;
// The LEDEffects mask of the checked effects; bits 0..20 stay clear.
std::uint32_t LEDEffectMask(const std::array<bool, ShifterEffectCount> &Checked);
// Which effects a mask holds (bits 0..20 are not looked at).
std::array<bool, ShifterEffectCount> LEDEffectsOf(std::uint32_t Mask);

// A grid line's pixel position (0..GridSize) in device units, and back. Pixels map to units
// truncating, as the shifter's own tools do; units map back to the nearest pixel, so that a line
// read back from the shifter stands where it was saved from instead of creeping toward 0 one pixel
// per save.
int GridToShifterUnits(int Pixels, int GridSize);
int ShifterUnitsToGrid(int Units, int GridSize);

// The page's values a configuration write is made of.
struct TShifterPageValues
{
    int TypeIndex = 0; // 0 H-pattern, 1 sequential
    // Left of X1..X3 and top of Y1, Y2, in grid pixels.
    std::array<int, 3> XLines{};
    std::array<int, 2> YLines{};
    int GridSize = 255;
    bool EnableLED = false;
    std::array<bool, ShifterEffectCount> Effects{};
    bool AnalogMode = false;
    int InversionIndex = 0;
    int FilterFactor = 0;
    std::int32_t FadeColor = 0;
    int LEDBrightness = 0;
    int LEDSpeed = 0;
};
// The configuration record to write: the vertical lines are 0 for the sequential type (they are
// hidden then).
TShifterConfig ShifterConfigFromPage(const TShifterPageValues &Values);
