#pragma once
// The response curve of a pedal axis or the handbrake, as the device stores it. Packed and
// little-endian on the wire; the field names are the keys of curve preset files.

#include "core/RecordReflection.h"
#include "core/WireCodec.h"

#include <array>
#include <cstdint>

// Calibrated raw range of an axis.
struct TCalibrationReport
{
    std::uint16_t AxisMin{};
    std::uint16_t AxisMax{};
};
XQZ_DESCRIBE_RECORD(TCalibrationReport, (AxisMin, AxisMax));
static_assert(WireSize<TCalibrationReport>() == 4);

// The 21 points of a response curve (0..65535 each); point i sits at position i of the chart.
using TTravelRange = std::array<std::uint16_t, 21>;

struct TShapingConfig
{
    TCalibrationReport CalRpt;
    TTravelRange TravelRanges{};
    std::uint16_t RBuf_Count{};
    std::uint16_t InitAxisMin{};
    std::uint16_t InitAxisMax{};
};
XQZ_DESCRIBE_RECORD(TShapingConfig, (CalRpt, TravelRanges, RBuf_Count, InitAxisMin, InitAxisMax));
static_assert(WireSize<TShapingConfig>() == 52);
static_assert(WireOffset<TShapingConfig>("TravelRanges") == 4);
static_assert(WireOffset<TShapingConfig>("RBuf_Count") == 46);
static_assert(WireOffset<TShapingConfig>("InitAxisMin") == 48);
static_assert(WireOffset<TShapingConfig>("InitAxisMax") == 50);
