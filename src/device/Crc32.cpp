/*
 * Builds the reflected CRC-32 lookup table at compile time and folds bytes into a running checksum
 * one at a time. The static_assert pins two table entries, so a wrong table fails the build.
 */
#include "device/Crc32.h"

#include <array>

namespace {
constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CrcTable = MakeTable();
static_assert(CrcTable[1] == 0x77073096U && CrcTable[255] == 0x2D02EF8DU);
} // namespace

void CRC32Update(const std::uint8_t *Buffer, std::uint32_t Length, std::uint32_t &Checksum)
{
    // A null buffer leaves Checksum as it was.
    if (Buffer == nullptr)
        return;
    std::uint32_t c = Checksum;
    for (std::uint32_t i = 0; i < Length; ++i)
        c = CrcTable[(Buffer[i] ^ c) & 0xFFU] ^ (c >> 8);
    Checksum = c;
}

void CRC32Update(std::span<const std::uint8_t> Buffer, std::uint32_t &Checksum)
{
    CRC32Update(Buffer.data(), static_cast<std::uint32_t>(Buffer.size()), Checksum);
}
