#pragma once
// Helpers for record round trips: give every field of a record its own value, and compare two
// records field by field (records carry no operator==).

#include "core/RecordReflection.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace RecordTestKit {

// Gives each scalar the next value of counter, spread over all its bytes (n * 0x0101...), negated
// on odd counts for signed and floating fields, so a field that is lost, swapped with a neighbour
// or cut to fewer bytes shows in a comparison. Booleans alternate. Variable arrays get two items.
template <class T> void FillDistinct(T &value, std::uint64_t &counter)
{
    if constexpr (BoolField<T>) {
        value = (counter++ % 2) == 0;
    } else if constexpr (EnumField<T>) {
        std::underlying_type_t<T> raw{};
        FillDistinct(raw, counter);
        value = T{raw};
    } else if constexpr (IntegerField<T>) {
        const std::uint64_t n = counter++;
        auto bits = static_cast<std::make_unsigned_t<T>>(n * 0x0101010101010101ULL);
        value = static_cast<T>(bits);
        if constexpr (std::is_signed_v<T>) {
            if (n % 2 == 1 && value > 0) {
                value = static_cast<T>(-value);
            }
        }
    } else if constexpr (FloatField<T>) {
        const std::uint64_t n = counter++;
        value = static_cast<T>((n % 2 == 1 ? -1.0 : 1.0) * (static_cast<double>(n) * 1000.0 + 0.375));
    } else if constexpr (std::is_same_v<T, QString>) {
        value = QStringLiteral("text %1").arg(counter++);
    } else if constexpr (std::is_same_v<T, std::string>) {
        value = "text " + std::to_string(counter++);
    } else if constexpr (FixedArrayField<T>) {
        for (auto &item : value) {
            FillDistinct(item, counter);
        }
    } else if constexpr (VarArrayField<T>) {
        value.resize(2);
        for (auto &item : value) {
            FillDistinct(item, counter);
        }
    } else {
        ForEachField(value, [&](std::string_view, auto &field) { FillDistinct(field, counter); });
    }
}

template <class T> T Distinct(std::uint64_t first = 1)
{
    T rec{};
    FillDistinct(rec, first);
    return rec;
}

// Field-by-field equality; floats compare by bits so NaN payloads and -0 count too.
template <class T> bool Same(const T &a, const T &b)
{
    if constexpr (FloatField<T>) {
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    } else if constexpr (FixedArrayField<T> || VarArrayField<T>) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!Same(a[i], b[i])) {
                return false;
            }
        }
        return true;
    } else if constexpr (DescribedRecord<T>) {
        bool same = true;
        boost::mp11::mp_for_each<RecordMembers<T>>(
            [&](auto D) { same = same && Same(a.*D.pointer, b.*D.pointer); });
        return same;
    } else {
        return a == b;
    }
}

} // namespace RecordTestKit
