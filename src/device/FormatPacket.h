#pragma once
// Hexadecimal dumps of reports for the debug log: every byte as two uppercase digits.

#include <QString>

#include <cstdint>
#include <span>

// Bracketed form (sent reports): "[" + bytes, with "][" before the byte at HeaderLen, at 8 and at
// the report's byte 7 + 8 (once where several fall together), closed by "]":
//   [14][0C 0B 00 00 E0 FF 00][FF FF FF FF]
// Plain form (received reports): "Header:[" + Header + the first HeaderLen bytes, then
// "]Payload:[" + PayloadLen bytes, then "]Junk:[" + the rest, closed by "]".
// Header is used by the plain form only.
QString FormatPacket(std::int32_t Header, const std::uint8_t *Buffer, std::uint16_t Length,
                     std::int32_t HeaderLen, std::int32_t PayloadLen, bool Bracketed);
QString FormatPacket(std::int32_t Header, std::span<const std::uint8_t> Buffer, std::int32_t HeaderLen,
                     std::int32_t PayloadLen, bool Bracketed);
