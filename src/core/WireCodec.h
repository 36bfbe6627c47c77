#pragma once
// The little-endian wire image of a described record (see RecordReflection.h).
//
// Device records are packed: each field follows the previous one with no gap, whatever the field's
// alignment in memory, so the codec works on the description and never on the struct's memory
// layout (no #pragma pack). A bool is one byte (written 0 or 1; any non-zero byte reads as true),
// floats are IEEE 754 singles or doubles, enums travel as their underlying integer, fixed arrays
// as their elements one after the other, nested records in place.
//
// A record whose wire image keeps the natural alignment of its fields (gaps included, written as 0
// and ignored when read) is marked with XQZ_WIRE_NATURAL_LAYOUT after its description.

#include "core/RecordReflection.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

// Found by argument-dependent lookup, so a record can be marked in whatever namespace it lives.
#define XQZ_WIRE_NATURAL_LAYOUT(Record)                                                                      \
    [[maybe_unused]] constexpr bool XqzWireNaturalLayout(const Record *)                                     \
    {                                                                                                        \
        return true;                                                                                         \
    }                                                                                                        \
    static_assert(true)

namespace WireDetail {

template <class T> constexpr bool NaturalLayout()
{
    if constexpr (requires(const T *p) { XqzWireNaturalLayout(p); }) {
        return XqzWireNaturalLayout(static_cast<const T *>(nullptr));
    } else {
        return false;
    }
}

constexpr std::size_t AlignUp(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

template <class T> constexpr bool IsWireType()
{
    if constexpr (IntegerField<T> || BoolField<T> || FloatField<T> || EnumField<T>) {
        return true;
    } else if constexpr (FixedArrayField<T>) {
        return IsWireType<typename T::value_type>();
    } else if constexpr (DescribedRecord<T>) {
        bool ok = true;
        boost::mp11::mp_for_each<RecordMembers<T>>(
            [&](auto D) { ok = ok && IsWireType<RecordKinds::FieldType<decltype(D)>>(); });
        return ok;
    } else {
        return false;
    }
}

template <class T> constexpr std::size_t Size();

// Alignment of a field inside a record of natural layout; a packed record aligns to one byte.
template <class T> constexpr std::size_t Align()
{
    if constexpr (FixedArrayField<T>) {
        return Align<typename T::value_type>();
    } else if constexpr (DescribedRecord<T>) {
        std::size_t alignment = 1;
        if constexpr (NaturalLayout<T>()) {
            boost::mp11::mp_for_each<RecordMembers<T>>([&](auto D) {
                alignment = std::max(alignment, Align<RecordKinds::FieldType<decltype(D)>>());
            });
        }
        return alignment;
    } else {
        return Size<T>();
    }
}

// Walks the fields in declaration order, calling f(descriptor, offset) for each; returns the size.
template <class T, class F> constexpr std::size_t WalkLayout(F &&f)
{
    std::size_t offset = 0;
    boost::mp11::mp_for_each<RecordMembers<T>>([&](auto D) {
        using M = RecordKinds::FieldType<decltype(D)>;
        if constexpr (NaturalLayout<T>()) {
            offset = AlignUp(offset, Align<M>());
        }
        f(D, offset);
        offset += Size<M>();
    });
    if constexpr (NaturalLayout<T>()) {
        offset = AlignUp(offset, Align<T>());
    }
    return offset;
}

template <class T> constexpr std::size_t Size()
{
    static_assert(IsWireType<T>(), "this field kind has no wire image");
    if constexpr (BoolField<T>) {
        return 1;
    } else if constexpr (EnumField<T>) {
        return sizeof(std::underlying_type_t<T>);
    } else if constexpr (IntegerField<T> || FloatField<T>) {
        return sizeof(T);
    } else if constexpr (FixedArrayField<T>) {
        return std::tuple_size_v<T> * Size<typename T::value_type>();
    } else {
        return WalkLayout<T>([](auto, std::size_t) {});
    }
}

template <class T> void Put(const T &value, std::uint8_t *p)
{
    if constexpr (BoolField<T>) {
        *p = value ? 1 : 0;
    } else if constexpr (EnumField<T>) {
        Put(static_cast<std::underlying_type_t<T>>(value), p);
    } else if constexpr (IntegerField<T>) {
        using U = std::make_unsigned_t<T>;
        const U bits = static_cast<U>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    } else if constexpr (std::is_same_v<T, float>) {
        Put(std::bit_cast<std::uint32_t>(value), p);
    } else if constexpr (std::is_same_v<T, double>) {
        Put(std::bit_cast<std::uint64_t>(value), p);
    } else if constexpr (FixedArrayField<T>) {
        constexpr std::size_t stride = Size<typename T::value_type>();
        for (std::size_t i = 0; i < value.size(); ++i) {
            Put(value[i], p + i * stride);
        }
    } else {
        WalkLayout<T>([&](auto D, std::size_t offset) { Put(value.*D.pointer, p + offset); });
    }
}

template <class T> void Get(const std::uint8_t *p, T &value)
{
    if constexpr (BoolField<T>) {
        value = *p != 0;
    } else if constexpr (EnumField<T>) {
        std::underlying_type_t<T> raw{};
        Get(p, raw);
        value = T{raw};
    } else if constexpr (IntegerField<T>) {
        using U = std::make_unsigned_t<T>;
        U bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bits = static_cast<U>(bits | static_cast<U>(static_cast<U>(p[i]) << (8 * i)));
        }
        value = static_cast<T>(bits);
    } else if constexpr (std::is_same_v<T, float>) {
        std::uint32_t bits = 0;
        Get(p, bits);
        value = std::bit_cast<float>(bits);
    } else if constexpr (std::is_same_v<T, double>) {
        std::uint64_t bits = 0;
        Get(p, bits);
        value = std::bit_cast<double>(bits);
    } else if constexpr (FixedArrayField<T>) {
        constexpr std::size_t stride = Size<typename T::value_type>();
        for (std::size_t i = 0; i < value.size(); ++i) {
            Get(p + i * stride, value[i]);
        }
    } else {
        WalkLayout<T>([&](auto D, std::size_t offset) { Get(p + offset, value.*D.pointer); });
    }
}

} // namespace WireDetail

// A described record made only of fields that have a wire image.
template <class T>
concept WireRecord = DescribedRecord<T> && WireDetail::IsWireType<T>();

// Bytes of the record's wire image.
template <WireRecord T> constexpr std::size_t WireSize()
{
    return WireDetail::Size<T>();
}

inline constexpr std::size_t NoWireOffset = std::numeric_limits<std::size_t>::max();

// Offset of the named top-level field in the wire image, NoWireOffset for an unknown name.
template <WireRecord T> constexpr std::size_t WireOffset(std::string_view field)
{
    std::size_t found = NoWireOffset;
    WireDetail::WalkLayout<T>([&](auto D, std::size_t offset) {
        if (found == NoWireOffset && std::string_view(D.name) == field) {
            found = offset;
        }
    });
    return found;
}

// Writes the wire image into the first WireSize<T>() bytes of out (gaps as 0). Returns false and
// writes nothing when out is shorter.
template <WireRecord T> bool EncodeWire(const T &rec, std::span<std::uint8_t> out)
{
    constexpr std::size_t size = WireSize<T>();
    if (out.size() < size) {
        return false;
    }
    std::fill_n(out.begin(), size, std::uint8_t{0});
    WireDetail::Put(rec, out.data());
    return true;
}

template <WireRecord T> std::vector<std::uint8_t> EncodeWire(const T &rec)
{
    std::vector<std::uint8_t> bytes(WireSize<T>());
    EncodeWire(rec, std::span<std::uint8_t>(bytes));
    return bytes;
}

// Reads the record from the first WireSize<T>() bytes of in; bytes after them are not looked at.
// Returns false and leaves rec untouched when in is shorter.
template <WireRecord T> bool DecodeWire(std::span<const std::uint8_t> in, T &rec)
{
    if (in.size() < WireSize<T>()) {
        return false;
    }
    T decoded = rec;
    WireDetail::Get(in.data(), decoded);
    rec = decoded;
    return true;
}
