#pragma once
// One description per record drives its JSON text, its little-endian wire image and the keys that
// scripts see. A record is a plain aggregate described once with XQZ_DESCRIBE_RECORD right after
// its definition; everything else walks that description.
//
// Field kinds:
//   - integers of 8 to 64 bits, signed or unsigned; bool (one byte on the wire, 0 or 1);
//   - float and double (IEEE 754 on the wire);
//   - enums with a fixed underlying type, carried as that integer;
//   - std::array<T, N> of any supported T (a fixed-length array);
//   - nested described records;
//   - JSON only: QString or std::string, and std::vector<T> (a variable-length array).

#include <QString>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/pfr/core.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace RecordKinds {

template <class T> struct IsStdArray : std::false_type
{
};
template <class E, std::size_t N> struct IsStdArray<std::array<E, N>> : std::true_type
{
};

template <class T> struct IsStdVector : std::false_type
{
};
template <class E, class A> struct IsStdVector<std::vector<E, A>> : std::true_type
{
};

} // namespace RecordKinds

template <class T>
concept DescribedRecord = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

template <class T>
concept IntegerField = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                       !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                       !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> && sizeof(T) <= 8;

template <class T>
concept BoolField = std::is_same_v<T, bool>;

template <class T>
concept FloatField = std::is_same_v<T, float> || std::is_same_v<T, double>;

// Direct-list-initialisation from the underlying integer compiles only for enums whose underlying
// type is fixed, which is what makes any stored integer a valid value of the enum.
template <class T>
concept EnumField = std::is_enum_v<T> && requires
{
    T{std::underlying_type_t<T>{}};
} && IntegerField<std::underlying_type_t<T>>;

template <class T>
concept FixedArrayField = RecordKinds::IsStdArray<T>::value;

template <class T>
concept VarArrayField = RecordKinds::IsStdVector<T>::value && !std::is_same_v<T, std::vector<bool>>;

template <class T>
concept StringField = std::is_same_v<T, QString> || std::is_same_v<T, std::string>;

// The list of a record's described members, in declaration order.
template <DescribedRecord T>
using RecordMembers = boost::describe::describe_members<T, boost::describe::mod_public>;

// Calls f(name, field) for every described field of rec, in declaration order.
template <class T, class F>
requires DescribedRecord<std::remove_const_t<T>>
constexpr void ForEachField(T &rec, F &&f)
{
    boost::mp11::mp_for_each<RecordMembers<std::remove_const_t<T>>>(
        [&](auto D) { f(std::string_view(D.name), rec.*D.pointer); });
}

namespace RecordKinds {

template <class T> struct MemberPointerValue;
template <class C, class M> struct MemberPointerValue<M C::*>
{
    using type = M;
};

// The value type of the field that descriptor D describes.
template <class D>
using FieldType = std::remove_cv_t<typename MemberPointerValue<std::remove_cv_t<decltype(D::pointer)>>::type>;

template <DescribedRecord T> constexpr std::size_t DescribedCount()
{
    return boost::mp11::mp_size<RecordMembers<T>>::value;
}

} // namespace RecordKinds

// Describes a record and checks that the description names every one of its fields, so a field
// added later cannot silently go missing from files and reports.
#define XQZ_DESCRIBE_RECORD(Record, Fields)                                                                  \
    BOOST_DESCRIBE_STRUCT(Record, (), Fields)                                                                \
    static_assert(boost::pfr::tuple_size_v<Record> == RecordKinds::DescribedCount<Record>(),                 \
                  "every field of " #Record " must be described")
