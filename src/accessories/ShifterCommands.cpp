/*
 * Converts between the program's shifter values and the shifter's wire form. Actions come from a
 * four-row table that gives each one its caption and action code. The configuration write copies
 * the record but normalises Mode and clears the fields the shifter sets itself. Replies are told
 * apart by type code, each kind with a fixed payload length, and position payloads are read as six
 * little-endian 16-bit values. The page helpers turn check boxes into an LED mask read from the
 * top bit down, and grid-line pixels into device units and back.
 */
#include "accessories/ShifterCommands.h"

#include "accessories/Bits.h"
#include "core/Functions.h"
#include "core/WireCodec.h"

#include <algorithm>

namespace {

struct TActionRow
{
    TShifterAction Action;
    const char *Caption;
    std::uint8_t Code;
};

constexpr TActionRow ActionRows[] = {
    {TShifterAction::ACalibrate, "ACalibrate", actCalibrate},
    {TShifterAction::ACalibrateFin, "ACalibrateFin", actCalibrateFin},
    {TShifterAction::AReload, "AReload", actReload},
    {TShifterAction::AFactoryReset, "AFactoryReset", actFactoryReset},
};

const TActionRow &RowOf(TShifterAction Action)
{
    // Every TShifterAction enumerator has exactly one row in ActionRows, so the search always
    // finds a row.
    return *std::find_if(std::begin(ActionRows), std::end(ActionRows),
                         [&](const TActionRow &Row) { return Row.Action == Action; });
}

std::uint16_t Get16(const std::uint8_t *P)
{
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    return static_cast<std::uint16_t>(P[0] | (P[1] << 8));
}

} // namespace

// Index k is bit 31 - k of the mask, so Halloween Eyes is bit 31 and Static Color is bit 21.
const std::array<TShifterEffect, ShifterEffectCount> ShifterEffects = {{
    {"chkHalloweenEyesEffect", "Halloween Eyes"},
    {"chkFadeEffect", "Fade (RGB)"},
    {"chkColorWipeEffect", "Color Wipe"},
    {"chkRainbowEffect", "Rainbow"},
    {"chkRainbowCycleEffect", "Rainbow Cycle"},
    {"chkTheaterChaseEffect", "Theater Chase"},
    {"chkAnimatedRW", "Animated (R/W)"},
    {"chkAnimatedRing", "Animated (Ring)"},
    {"chkFadeWhite", "Fade (Custom)"},
    {"chkStrobe", "Strobe"},
    {"chkStaticLED", "Static Color"},
}};

QString ShifterActionCaption(TShifterAction Action)
{
    return QString::fromLatin1(RowOf(Action).Caption);
}

TCommand BuildShifterAction(TShifterAction Action)
{
    return BuildActionCommand(0, RowOf(Action).Code, 0, 0, ShifterTargetCode);
}

TCommand BuildShifterConfigWrite(const TShifterConfig &Config)
{
    TShifterConfig sent = Config;
    // Any nonzero mode goes out as 1; for example, 2 becomes 1.
    sent.Mode = Config.Mode != 0 ? 1 : 0;
    sent.ASxmin = sent.ASxmax = sent.ASymin = sent.ASymax = 0;
    sent.ModeChanged = false;
    const std::vector<std::uint8_t> payload = EncodeWire(sent);
    // A 34-byte payload always fits a report.
    return *BuildWriteCommand(0, 0, ShifterTargetCode, payload);
}

TShifterReply ShifterReplyKind(std::uint8_t Type)
{
    // Each kind answers to two type codes; any other code is None, whose payload size is 0.
    switch (Type) {
    case 0:
    case 25:
        return TShifterReply::Version;
    case 1:
    case 22:
        return TShifterReply::Config;
    case 2:
    case 21:
        return TShifterReply::Position;
    default:
        return TShifterReply::None;
    }
}

std::size_t ShifterReplyPayloadSize(TShifterReply Kind)
{
    switch (Kind) {
    case TShifterReply::Version:
        return 4;
    case TShifterReply::Config:
        return WireSize<TShifterConfig>();
    case TShifterReply::Position:
        return 12;
    case TShifterReply::None:
        break;
    }
    return 0;
}

bool DecodeShifterPosition(const std::uint8_t *Payload, std::size_t Size, TShifterPosition &Position)
{
    // On false, Position is left as it was.
    if (Payload == nullptr || Size < 12)
        return false;
    Position.X = Get16(Payload);
    Position.Y = Get16(Payload + 2);
    Position.ASxmin = Get16(Payload + 4);
    Position.ASxmax = Get16(Payload + 6);
    Position.ASymin = Get16(Payload + 8);
    Position.ASymax = Get16(Payload + 10);
    return true;
}

std::uint32_t LEDEffectMask(const std::array<bool, ShifterEffectCount> &Checked)
{
    std::uint32_t mask = 0;
    // Checking effects 0 and 2 sets bits 31 and 29, giving 0xA0000000.
    for (int k = 0; k < ShifterEffectCount; ++k)
        if (Checked[static_cast<std::size_t>(k)])
            mask = SetBit(mask, 31 - k);
    return mask;
}

std::array<bool, ShifterEffectCount> LEDEffectsOf(std::uint32_t Mask)
{
    std::array<bool, ShifterEffectCount> effects{};
    for (int k = 0; k < ShifterEffectCount; ++k)
        effects[static_cast<std::size_t>(k)] = BitIsSetFromTop(Mask, k);
    return effects;
}

int GridToShifterUnits(int Pixels, int GridSize)
{
    return MapRange(Pixels, 0, GridSize, 0, ShifterUnitMax);
}

int ShifterUnitsToGrid(int Units, int GridSize)
{
    // A nonpositive grid or unit count gives pixel 0, and units at or above 4095 give the full
    // grid, so the rounding below only sees 1..4094.
    if (GridSize <= 0 || Units <= 0)
        return 0;
    if (Units >= ShifterUnitMax)
        return GridSize;
    // To the nearest pixel: the way there truncates, so the way back must not truncate again.
    const std::int64_t scaled = static_cast<std::int64_t>(Units) * GridSize;
    // Adding half the divisor rounds to the nearest pixel. Units 2048 on a 255-pixel grid give
    // 522240; plus 2047, divided by 4095, that is 128, where truncation would give 127. The
    // product is taken in 64 bits so that it cannot overflow int.
    return static_cast<int>((scaled + ShifterUnitMax / 2) / ShifterUnitMax);
}

TShifterConfig ShifterConfigFromPage(const TShifterPageValues &Values)
{
    TShifterConfig config;
    // Any TypeIndex other than 0 counts as sequential.
    const bool sequential = Values.TypeIndex != 0;
    config.Mode = sequential ? 1 : 0;
    auto unitsOf = [&](int Pixels) {
        return static_cast<std::uint16_t>(GridToShifterUnits(Pixels, Values.GridSize));
    };
    if (!sequential) {
        config.X1 = unitsOf(Values.XLines[0]);
        config.X2 = unitsOf(Values.XLines[1]);
        config.X3 = unitsOf(Values.XLines[2]);
    }
    config.Y1 = unitsOf(Values.YLines[0]);
    config.Y2 = unitsOf(Values.YLines[1]);
    config.EnableLED = Values.EnableLED;
    config.LEDEffects = LEDEffectMask(Values.Effects);
    config.AnalogMode = Values.AnalogMode;
    // Clamped before narrowing, so an inversion index of 5 becomes 3 and a brightness of 300
    // becomes 255 instead of wrapping.
    config.InversionMode = static_cast<std::uint8_t>(std::clamp(Values.InversionIndex, 0, 3));
    config.FilterFactor = static_cast<std::uint8_t>(std::clamp(Values.FilterFactor, 0, 255));
    config.FadeColor = Values.FadeColor;
    config.LEDBrightness = static_cast<std::uint8_t>(std::clamp(Values.LEDBrightness, 0, 255));
    config.LEDSpeed = static_cast<std::uint8_t>(std::clamp(Values.LEDSpeed, 0, 255));
    return config;
}
