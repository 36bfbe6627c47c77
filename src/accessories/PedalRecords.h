#pragma once
// Payloads of the pedal commands and replies. Packed and little-endian on the wire.

#include "core/RecordReflection.h"
#include "core/WireCodec.h"

#include <cstdint>

// Which pedal axes are enabled (a non-zero byte enables the axis).
struct TAxesState
{
    bool RX{};
    bool RY{};
    bool RZ{};
    bool Z{};
};
XQZ_DESCRIBE_RECORD(TAxesState, (RX, RY, RZ, Z));
static_assert(WireSize<TAxesState>() == 4);

// Dead zones of the four axes and the brake limit, in device units 0..65535.
struct TDeadZone
{
    std::uint16_t RXMin{};
    std::uint16_t RXMax{};
    std::uint16_t RYMin{};
    std::uint16_t RYMax{};
    std::uint16_t RYLimit{};
    std::uint16_t RZMin{};
    std::uint16_t RZMax{};
    std::uint16_t ZMin{};
    std::uint16_t ZMax{};
};
XQZ_DESCRIBE_RECORD(TDeadZone, (RXMin, RXMax, RYMin, RYMax, RYLimit, RZMin, RZMax, ZMin, ZMax));
static_assert(WireSize<TDeadZone>() == 18);

// Minimum and maximum of one axis.
struct TPedalCalibrationValue
{
    std::uint16_t Min{};
    std::uint16_t Max{};
};
XQZ_DESCRIBE_RECORD(TPedalCalibrationValue, (Min, Max));
static_assert(WireSize<TPedalCalibrationValue>() == 4);
