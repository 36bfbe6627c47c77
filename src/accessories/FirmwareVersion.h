#pragma once
// The firmware-version reply of the accessories (pedals, handbrake, shifter, adapter board): data
// byte 0 the reply type, byte 1 the echoed request identifier, bytes 2..5 the four version
// numbers.

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// The version numbers needed after the reply type and identifier.
inline constexpr std::size_t VersionReplySize = 2 + 4;

// The version text of a reply ("1.0.2.7": bytes 2..5 in decimal joined by "."). Data holds the
// report's bytes after its identifier ReportID. With received packets captured the reply goes to
// the debug log as "[IN][FWVER]", or as "[IN][INVALID]" when a number lies beyond what firmware
// uses (10, 10, 20, 20); the text is returned either way. A reply too short to hold the four
// numbers gives nothing and is logged as an error ("ParseVersion-...", posted).
std::optional<QString> ParseFirmwareVersion(std::uint8_t ReportID, std::span<const std::uint8_t> Data);
