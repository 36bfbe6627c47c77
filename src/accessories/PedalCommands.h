#pragma once
// Every report the program sends to the pedals (target code 8): the reads of the firmware version,
// the enabled axes, the dead zones and an axis's shaping record, the writes of axes, dead zones,
// an axis's minimum and maximum and the shaping settings, and an axis's calibration. The curve
// write is Shaping.h's (SendShapingCurve). All go to PedalDev's device.
//
// Read chain of a selected pedal set: the version at once, the axes behind the version's reply,
// the dead zones behind the axes' reply and, with an axis chosen, its shaping record behind the
// dead zones' reply (the device link's queue step releases each in turn).

#include "accessories/PedalRecords.h"
#include "accessories/Shaping.h"

#include <QString>

#include <array>
#include <cstdint>

inline constexpr std::uint8_t PedalCode = 8;

// Axes: 1 throttle (RX), 2 brake (RY), 3 clutch (RZ), 4 handbrake (Z); 0 none.
inline constexpr int PedalAxisCount = 4;
// "rx", "ry", "rz", "z" for axis 1..4; empty otherwise.
QString GetPedalAxisName(int Axis);

// Request types of the pedal records, and the identifiers their replies echo.
namespace PedalRequest {
inline constexpr std::uint8_t Version = 0;
inline constexpr std::uint8_t Shaping = 1;
inline constexpr std::uint8_t Axes = 192;
inline constexpr std::uint8_t DeadZone = 193;
inline constexpr std::uint8_t MinMax = 194;
inline constexpr std::uint8_t CalibrateStart = 46;
inline constexpr std::uint8_t VersionID = 241;
inline constexpr std::uint8_t AxesID = 247;
inline constexpr std::uint8_t DeadZoneID = 248;
// The calibration actions carry it.
inline constexpr std::uint8_t CalibrationID = 252;
// The shaping record of axis 1..4 (242 without an axis).
constexpr std::uint8_t ShapingID(int Axis)
{
    return static_cast<std::uint8_t>(242 + (Axis >= 1 && Axis <= PedalAxisCount ? Axis : 0));
}
} // namespace PedalRequest

// Reply types of the pedals.
namespace PedalReply {
inline constexpr std::uint8_t Version = 0;
inline constexpr std::uint8_t VersionAlt = 25;
inline constexpr std::uint8_t Shaping = 1;
inline constexpr std::uint8_t ShapingAlt = 38;
inline constexpr std::uint8_t Calibration = 46;
inline constexpr std::uint8_t Axes = 192;
inline constexpr std::uint8_t DeadZone = 193;
} // namespace PedalReply

// Dead zones as the page shows them: percent 0..100 per field of TDeadZone, in field order
// (RXMin, RXMax, RYMin, RYMax, RYLimit, RZMin, RZMax, ZMin, ZMax).
using TDeadZonePercent = std::array<int, 9>;
// Each percentage p becomes p * 65535 div 100.
TDeadZone DeadZoneFromPercent(const TDeadZonePercent &Percent);
// Each value becomes its nearest percentage, so that what was saved from a percentage reads back
// as that percentage (truncating would turn a saved 50 % into 49 %).
TDeadZonePercent PercentFromDeadZone(const TDeadZone &DeadZone);

// The read chain of a newly selected pedal set (Axis 0: without the shaping record).
void RequestPedalConfig(int Axis);
// Reads at once: the shaping record of an axis ("RPedalShapingConf"), the axes ("RPedalAxes"), the
// dead zones ("RPedalDz").
void RequestPedalShaping(int Axis);
void RequestPedalAxes();
void RequestPedalDeadZone();

// Writes, each logged as its bracketed tag and JSON first. Return whether the report was handed to
// the device.
bool SendPedalAxes(const TAxesState &Axes);                          // "[SavePedalAxes]", "WPedalAxes"
bool SendPedalDeadZone(const TDeadZone &DeadZone);                   // "[SavePedalDz]", "WPedalDz"
bool SendPedalMinMax(int Axis, const TPedalCalibrationValue &Range); // "[SetPedalMinMax]", "WPedalMinMax"
bool SendPedalShapingSettings(const TShapingSettings &Settings); // "[SavePedalRBufCount]", "WPedalShaping"
// "ACalibrate" (start) or "ACalibrateFin" (finish) of an axis.
bool SendPedalCalibration(int Axis, bool Start);
