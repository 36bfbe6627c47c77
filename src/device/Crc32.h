#pragma once
// The checksum of command-report payloads: the common reflected CRC-32 table (polynomial
// 0xEDB88320), run from the caller's start value with no final inversion.

#include <cstdint>
#include <span>

// Runs the checksum over Length bytes of Buffer, updating Checksum in place. A length of 0 leaves
// it unchanged.
void CRC32Update(const std::uint8_t *Buffer, std::uint32_t Length, std::uint32_t &Checksum);
void CRC32Update(std::span<const std::uint8_t> Buffer, std::uint32_t &Checksum);
