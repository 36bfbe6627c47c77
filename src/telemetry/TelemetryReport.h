#pragma once
// The telemetry report that plugin scripts fill and the engine sends to the device. Unlike the
// configuration records it keeps the natural alignment of its fields on the wire: the 8 gap bytes
// are part of the 52-byte image and always 0. The field names are also the keys of the scripts'
// Report dictionary and of the report's JSON text.

#include "core/RecordReflection.h"
#include "core/WireCodec.h"

#include <cstdint>
#include <vector>

enum class GAME_ID : std::uint8_t
{
    NONE = 0,
    ASSETTO_CORSA = 1,
    ASSETTO_CORSA_COMPETIZIONE = 2,
    DIRT_RALLY_2 = 3,
    ETS2 = 4,
    RFACTOR2 = 5,
    R3E = 6,
};

struct TmHidReport
{
    std::uint8_t ReportID{};
    std::uint8_t GameID{};
    float FinalFFB{};
    float Fuel{};
    float MaxFuel{};
    std::uint8_t Gear{};
    float Clutch{};
    float RPM{};
    float MaxRPM{};
    float SpeedKmh{};
    float TC{};
    float abs{};
    float BrakeBias{};
    std::uint8_t PitLimiterOn{};
    std::uint8_t IsInPitLane{};
};
XQZ_DESCRIBE_RECORD(TmHidReport, (ReportID, GameID, FinalFFB, Fuel, MaxFuel, Gear, Clutch, RPM, MaxRPM,
                                  SpeedKmh, TC, abs, BrakeBias, PitLimiterOn, IsInPitLane));
XQZ_WIRE_NATURAL_LAYOUT(TmHidReport);
static_assert(WireSize<TmHidReport>() == 52);
static_assert(WireOffset<TmHidReport>("FinalFFB") == 4);
static_assert(WireOffset<TmHidReport>("Gear") == 16);
static_assert(WireOffset<TmHidReport>("Clutch") == 20);
static_assert(WireOffset<TmHidReport>("abs") == 40);
static_assert(WireOffset<TmHidReport>("BrakeBias") == 44);
static_assert(WireOffset<TmHidReport>("PitLimiterOn") == 48);
static_assert(WireOffset<TmHidReport>("IsInPitLane") == 49);

// The global report: all zero at start, written by the Report variable's change handler (plugin
// manager) and read by the telemetry engine and the test window. It keeps its last values when a
// script stops writing, when the engine stops and when plugins are reloaded. GUI thread only.
inline TmHidReport TmReport{};
// The raw packet: the bytes of the text a script gives under "PACKET" in Datas, for the experimental
// raw send. Empty at start. GUI thread only.
inline std::vector<std::uint8_t> TmRawPacket;
