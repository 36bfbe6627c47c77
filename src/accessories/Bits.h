#pragma once
// Single-bit tests and changes on 32-bit values. The bit number is taken modulo 32, as the
// hardware's shift does.

#include <cstdint>

constexpr bool BitIsSet(std::uint32_t Value, int Bit)
{
    return ((Value >> (static_cast<unsigned>(Bit) & 31u)) & 1u) != 0;
}

constexpr std::uint32_t SetBit(std::uint32_t Value, int Bit)
{
    return Value | (1u << (static_cast<unsigned>(Bit) & 31u));
}

constexpr std::uint32_t ClearBit(std::uint32_t Value, int Bit)
{
    return Value & ~(1u << (static_cast<unsigned>(Bit) & 31u));
}

constexpr std::uint32_t SetBitTo(std::uint32_t Value, int Bit, bool State)
{
    return State ? SetBit(Value, Bit) : ClearBit(Value, Bit);
}

// Index 0 is bit 31, index 31 bit 0: the order the shifter lists its LED effects in.
constexpr bool BitIsSetFromTop(std::uint32_t Value, int Index)
{
    return BitIsSet(Value, 31 - Index);
}
