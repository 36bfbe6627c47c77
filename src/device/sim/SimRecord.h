#pragma once
// A record as a simulated device keeps it: the bytes as they travel, with named fields over them at
// the offsets the devices use, little-endian. A device names only the fields it acts on (its
// factory settings, its live values, its calibration); the other bytes it keeps and returns as they
// were written, as a device's memory would.
//
// These layouts are the devices' own and are not derived from the program's records: the devices
// are the program's peers, so a layout slip on either side must show as a wrong value in a test
// rather than as two mistakes that agree.
//
// A record kind derives from TSimRecord and declares its fields with At:
//   struct TSimExample : TSimRecord<TSimExample, 6>
//   {
//       static constexpr auto Gain = At<float>(0);
//       static constexpr auto Enabled = At<bool>(4);
//   };
// A field that would run past the record's end does not compile.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// Count values of type T from byte Offset on, in a record of kind R.
template <class T, class R, std::size_t Count = 1> struct TSimField
{
    std::size_t Offset = 0;
};

template <class R, std::size_t N> class TSimRecord
{
public:
    static constexpr std::size_t Size = N;

    // A field of this record kind at the given offset; checked against the record's end.
    template <class T, std::size_t Count = 1> static consteval TSimField<T, R, Count> At(std::size_t offset)
    {
        static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 4, "a field is a number of one to four bytes");
        if (offset + sizeof(T) * Count > N)
            throw "the field runs past the end of the record";
        return {offset};
    }

    // One value, or all values of an array field.
    template <class T, std::size_t C> auto Get(TSimField<T, R, C> field) const
    {
        if constexpr (C == 1) {
            return Load<T>(field.Offset);
        } else {
            std::array<T, C> values{};
            for (std::size_t i = 0; i < C; ++i)
                values[i] = Load<T>(field.Offset + i * sizeof(T));
            return values;
        }
    }
    template <class T> void Set(TSimField<T, R> field, std::type_identity_t<T> value)
    {
        Store<T>(field.Offset, value);
    }
    template <class T, std::size_t C>
    requires(C > 1) void Set(TSimField<T, R, C> field, const std::array<T, C> &values)
    {
        for (std::size_t i = 0; i < C; ++i)
            Store<T>(field.Offset + i * sizeof(T), values[i]);
    }
    // The field's bytes as another record of the same kind holds them.
    template <class T, std::size_t C> void CopyField(const R &from, TSimField<T, R, C> field)
    {
        const auto first = from.FBytes.begin() + static_cast<std::ptrdiff_t>(field.Offset);
        std::copy(first, first + static_cast<std::ptrdiff_t>(sizeof(T) * C),
                  FBytes.begin() + static_cast<std::ptrdiff_t>(field.Offset));
    }

    // Takes a payload of exactly Size bytes; a payload of another size changes nothing.
    bool Assign(std::span<const std::uint8_t> payload)
    {
        if (payload.size() != N)
            return false;
        std::copy(payload.begin(), payload.end(), FBytes.begin());
        return true;
    }
    std::span<const std::uint8_t, N> Bytes() const { return FBytes; }

    friend bool operator==(const TSimRecord &, const TSimRecord &) = default;

private:
    template <class T> T Load(std::size_t at) const
    {
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits |= static_cast<std::uint32_t>(FBytes[at + i]) << (8 * i);
        if constexpr (std::is_same_v<T, bool>)
            return bits != 0;
        else if constexpr (std::is_same_v<T, float>)
            return std::bit_cast<float>(bits);
        else
            return static_cast<T>(bits);
    }
    template <class T> void Store(std::size_t at, T value)
    {
        std::uint32_t bits = 0;
        if constexpr (std::is_same_v<T, bool>)
            bits = value ? 1 : 0;
        else if constexpr (std::is_same_v<T, float>)
            bits = std::bit_cast<std::uint32_t>(value);
        else
            bits = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<T>>(value));
        for (std::size_t i = 0; i < sizeof(T); ++i)
            FBytes[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }

    std::array<std::uint8_t, N> FBytes{};
};
