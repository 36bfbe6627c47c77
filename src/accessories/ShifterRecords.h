#pragma once
// The shifter's live button word and its configuration. Packed and little-endian on the wire.

#include "core/RecordReflection.h"
#include "core/WireCodec.h"

#include <cstdint>

// Data of input report 1: bit n is set while button n + 1 is closed (buttons 1 to 12).
struct TShifterReport
{
    std::uint16_t Buttons{};
};
XQZ_DESCRIBE_RECORD(TShifterReport, (Buttons));
static_assert(WireSize<TShifterReport>() == 2);

// The configuration the shifter keeps in its memory. Grid lines and sensor bounds are device
// units 0..4095; LEDEffects holds one effect per bit from bit 31 down to bit 21; FadeColor is a
// colour 0x00BBGGRR.
struct TShifterConfig
{
    std::uint8_t Mode{}; // 0 H-pattern, any other value sequential
    std::uint16_t X1{};
    std::uint16_t X2{};
    std::uint16_t X3{};
    std::uint16_t Y1{};
    std::uint16_t Y2{};
    bool EnableLED{};
    std::uint32_t LEDEffects{};
    bool AnalogMode{};
    std::uint16_t ASxmin{};
    std::uint16_t ASxmax{};
    std::uint16_t ASymin{};
    std::uint16_t ASymax{};
    std::uint8_t InversionMode{}; // 0 none, 1 X, 2 Y, 3 both
    std::uint8_t FilterFactor{};
    std::int32_t FadeColor{};
    bool ModeChanged{};
    std::uint8_t LEDBrightness{};
    std::uint8_t LEDSpeed{};
};
XQZ_DESCRIBE_RECORD(TShifterConfig,
                    (Mode, X1, X2, X3, Y1, Y2, EnableLED, LEDEffects, AnalogMode, ASxmin, ASxmax, ASymin,
                     ASymax, InversionMode, FilterFactor, FadeColor, ModeChanged, LEDBrightness, LEDSpeed));
static_assert(WireSize<TShifterConfig>() == 34);
static_assert(WireOffset<TShifterConfig>("X1") == 1);
static_assert(WireOffset<TShifterConfig>("Y2") == 9);
static_assert(WireOffset<TShifterConfig>("EnableLED") == 11);
static_assert(WireOffset<TShifterConfig>("LEDEffects") == 12);
static_assert(WireOffset<TShifterConfig>("AnalogMode") == 16);
static_assert(WireOffset<TShifterConfig>("ASxmin") == 17);
static_assert(WireOffset<TShifterConfig>("ASymax") == 23);
static_assert(WireOffset<TShifterConfig>("InversionMode") == 25);
static_assert(WireOffset<TShifterConfig>("FilterFactor") == 26);
static_assert(WireOffset<TShifterConfig>("FadeColor") == 27);
static_assert(WireOffset<TShifterConfig>("ModeChanged") == 31);
static_assert(WireOffset<TShifterConfig>("LEDBrightness") == 32);
static_assert(WireOffset<TShifterConfig>("LEDSpeed") == 33);
