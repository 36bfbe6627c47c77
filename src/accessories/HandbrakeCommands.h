#pragma once
// Every report the program sends to the stand-alone handbrake (target code 7): the reads of its
// firmware version and shaping record, the shaping-settings write and the calibration. The curve
// write is Shaping.h's (SendShapingCurve, profile byte 4). All go to HandbrakeDev's device.
//
// Read chain of a selected handbrake: the version at once, the shaping record behind the
// version's reply.

#include "accessories/Shaping.h"

#include <cstdint>

inline constexpr std::uint8_t HandbrakeCode = 7;
// The profile byte of the handbrake's curve write.
inline constexpr std::uint8_t HandbrakeCurveProfile = 4;

namespace HandbrakeRequest {
inline constexpr std::uint8_t Version = 0;
inline constexpr std::uint8_t Shaping = 1;
inline constexpr std::uint8_t CalibrateStart = 30;
inline constexpr std::uint8_t VersionID = 241;
inline constexpr std::uint8_t ShapingID = 242;
} // namespace HandbrakeRequest

namespace HandbrakeReply {
inline constexpr std::uint8_t Version = 0;
inline constexpr std::uint8_t VersionAlt = 25;
inline constexpr std::uint8_t Shaping = 1;
inline constexpr std::uint8_t ShapingAlt = 22;
inline constexpr std::uint8_t Calibration = 30;
} // namespace HandbrakeReply

// The read chain of a newly selected handbrake.
void RequestHandbrakeConfig();
// "RHandbrakeShapingConf" at once.
void RequestHandbrakeShaping();
// "[SaveHandbrakeRBufCount]" + JSON, then "WHandbrakeShaping".
bool SendHandbrakeShapingSettings(const TShapingSettings &Settings);
// "ACalibrate" (start) or "ACalibrateFin" (finish).
bool SendHandbrakeCalibration(bool Start);
