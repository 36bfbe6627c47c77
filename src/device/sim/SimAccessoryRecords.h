#pragma once
// The records of the simulated accessories (pedals, handbrake, shifter, adapter board), as they lay
// them out. Packed, little-endian; only the fields a device acts on are named.

#include "device/sim/SimRecord.h"

#include <cstdint>

// A calibrated range (4 bytes): the payload of the calibration replies.
struct TSimCalibrationReport : TSimRecord<TSimCalibrationReport, 4>
{
    static constexpr auto AxisMin = At<std::uint16_t>(0);
    static constexpr auto AxisMax = At<std::uint16_t>(2);
};

// The shaping record of a pedal axis or the handbrake, 52 bytes: the calibrated range (the four
// bytes of a calibration report), the 21 points of the response curve, the read-buffer size and
// the initial axis range.
struct TSimShapingConfig : TSimRecord<TSimShapingConfig, 52>
{
    static constexpr auto AxisMin = At<std::uint16_t>(0);
    static constexpr auto AxisMax = At<std::uint16_t>(2);
    static constexpr auto TravelRanges = At<std::uint16_t, 21>(4);
    static constexpr auto RBuf_Count = At<std::uint16_t>(46);
    static constexpr auto InitAxisMin = At<std::uint16_t>(48);
    static constexpr auto InitAxisMax = At<std::uint16_t>(50);
};

// Which pedal axes are enabled, 4 bytes, one per axis (any byte but 0 is on).
struct TSimAxesState : TSimRecord<TSimAxesState, 4>
{
    static constexpr auto RX = At<bool>(0);
    static constexpr auto RY = At<bool>(1);
    static constexpr auto RZ = At<bool>(2);
    static constexpr auto Z = At<bool>(3);
};

// The pedals' dead zones, 18 bytes: the lower and upper end of each axis, and the brake's limit.
struct TSimDeadZone : TSimRecord<TSimDeadZone, 18>
{
    static constexpr auto RXMin = At<std::uint16_t>(0);
    static constexpr auto RXMax = At<std::uint16_t>(2);
    static constexpr auto RYMin = At<std::uint16_t>(4);
    static constexpr auto RYMax = At<std::uint16_t>(6);
    static constexpr auto RYLimit = At<std::uint16_t>(8);
    static constexpr auto RZMin = At<std::uint16_t>(10);
    static constexpr auto RZMax = At<std::uint16_t>(12);
    static constexpr auto ZMin = At<std::uint16_t>(14);
    static constexpr auto ZMax = At<std::uint16_t>(16);
};

// The minimum and maximum written for one pedal axis, 4 bytes.
struct TSimPedalCalibrationValue : TSimRecord<TSimPedalCalibrationValue, 4>
{
    static constexpr auto Min = At<std::uint16_t>(0);
    static constexpr auto Max = At<std::uint16_t>(2);
};

// The shifter's configuration, 34 bytes. Grid lines and sensor values run 0..4095.
struct TSimShifterConfig : TSimRecord<TSimShifterConfig, 34>
{
    // 0 H-pattern, anything else sequential.
    static constexpr auto Mode = At<std::uint8_t>(0);
    static constexpr auto X1 = At<std::uint16_t>(1);
    static constexpr auto X2 = At<std::uint16_t>(3);
    static constexpr auto X3 = At<std::uint16_t>(5);
    static constexpr auto Y1 = At<std::uint16_t>(7);
    static constexpr auto Y2 = At<std::uint16_t>(9);
    static constexpr auto EnableLED = At<bool>(11);
    // One effect per bit, 31 down to 21.
    static constexpr auto LEDEffects = At<std::uint32_t>(12);
    static constexpr auto AnalogMode = At<bool>(16);
    // The sensor bounds and the mode-changed flag are the shifter's own: a write does not set them.
    static constexpr auto ASxmin = At<std::uint16_t>(17);
    static constexpr auto ASxmax = At<std::uint16_t>(19);
    static constexpr auto ASymin = At<std::uint16_t>(21);
    static constexpr auto ASymax = At<std::uint16_t>(23);
    static constexpr auto InversionMode = At<std::uint8_t>(25);
    static constexpr auto FilterFactor = At<std::uint8_t>(26);
    // A colour 0x00BBGGRR.
    static constexpr auto FadeColor = At<std::int32_t>(27);
    static constexpr auto ModeChanged = At<bool>(31);
    static constexpr auto LEDBrightness = At<std::uint8_t>(32);
    static constexpr auto LEDSpeed = At<std::uint8_t>(33);
};

// The shifter's position reply, 12 bytes: the knob's sensor values, then the sensor bounds.
struct TSimShifterPosition : TSimRecord<TSimShifterPosition, 12>
{
    static constexpr auto X = At<std::uint16_t>(0);
    static constexpr auto Y = At<std::uint16_t>(2);
    static constexpr auto ASxmin = At<std::uint16_t>(4);
    static constexpr auto ASxmax = At<std::uint16_t>(6);
    static constexpr auto ASymin = At<std::uint16_t>(8);
    static constexpr auto ASymax = At<std::uint16_t>(10);
};

// The adapter board's pin functions, 48 bytes: byte i holds the function value of pin i + 1.
struct TSimPinData : TSimRecord<TSimPinData, 48>
{
    static constexpr auto Pins = At<std::uint8_t, 48>(0);
};

// Shaping records of the pedal axes and the handbrake: the factory setting, a progressive response
// curve (output rising with the square of the travel) over the given calibrated range, read-buffer
// size 50 and initial range 2000..63000.
TSimShapingConfig SimDefaultShaping(std::uint16_t axisMin, std::uint16_t axisMax);
// The two writes that carry a whole shaping record each change only their part of it: the curve
// write (request type 0) the 21 points, the settings write (request type 249) the read-buffer size
// and the initial axis range. False for another request type.
bool SimApplyShapingWrite(TSimShapingConfig &stored, const TSimShapingConfig &written,
                          std::uint8_t requestType);
// Calibration: the running range takes in one more value; the finished range becomes the shaping
// record's calibrated range.
void SimWidenRange(TSimCalibrationReport &range, std::uint16_t value);
void SimStoreCalibratedRange(TSimShapingConfig &shaping, const TSimCalibrationReport &range);
