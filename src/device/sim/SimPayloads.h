#pragma once
// How the simulated devices read the records the host writes to them: field by field at the byte
// offsets of the protocol, not through the record codec, so that a layout slip on either side shows
// up as a wrong value in a test instead of two mistakes agreeing. Each parser takes a payload of
// exactly its record's size and answers false for any other size.

#include "accessories/PedalRecords.h"
#include "accessories/PinRecords.h"
#include "accessories/ShapingRecords.h"
#include "accessories/ShifterRecords.h"
#include "wheelbase/WheelBaseRecords.h"

#include <cstdint>
#include <span>
#include <vector>

bool SimParseWheelBaseConfig(std::span<const std::uint8_t> payload, TWheelBaseConfig &record);
bool SimParseUserEffectConfig(std::span<const std::uint8_t> payload, TUserEffectConfig &record);
bool SimParseMotorConfig(std::span<const std::uint8_t> payload, TMotorConfig &record);
bool SimParseGeneralConfig(std::span<const std::uint8_t> payload, TGeneralConfig &record);
bool SimParseJoystickConfig(std::span<const std::uint8_t> payload, TJoystickConfig &record);
bool SimParseAxesState(std::span<const std::uint8_t> payload, TAxesState &record);
bool SimParseDeadZone(std::span<const std::uint8_t> payload, TDeadZone &record);
bool SimParsePedalCalibration(std::span<const std::uint8_t> payload, TPedalCalibrationValue &record);
bool SimParseShapingConfig(std::span<const std::uint8_t> payload, TShapingConfig &record);
bool SimParseShifterConfig(std::span<const std::uint8_t> payload, TShifterConfig &record);
bool SimParsePinData(std::span<const std::uint8_t> payload, TPinData &record);

// The replies of the pedals and the handbrake, written field by field at the protocol's offsets.
std::vector<std::uint8_t> SimEncodeShapingConfig(const TShapingConfig &record);
std::vector<std::uint8_t> SimEncodeAxesState(const TAxesState &record);
std::vector<std::uint8_t> SimEncodeDeadZone(const TDeadZone &record);
// A calibration's running range: minimum, then maximum.
std::vector<std::uint8_t> SimEncodeCalibrationRange(const TCalibrationReport &record);

// Shaping records of the pedal axes and the handbrake.
// The factory setting: a progressive response curve (output rising with the square of the travel)
// over the given calibrated range, read-buffer size 50 and initial range 2000..63000.
TShapingConfig SimDefaultShaping(std::uint16_t axisMin, std::uint16_t axisMax);
// The two writes that carry a whole shaping record each change only their part of it: the curve
// write (request type 0) the 21 points, the settings write (request type 249) the read-buffer size
// and the initial axis range. False for another request type.
bool SimApplyShapingWrite(TShapingConfig &stored, const TShapingConfig &written, std::uint8_t requestType);
