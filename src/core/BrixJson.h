#pragma once
// Trec4Json<T>: a described record (RecordReflection.h) to JSON text and back, with the field
// names as keys. Profile files, curve presets, the plugin store index and the debug dumps all go
// through it, so the text it writes is fixed:
//   - "{", then each member on its own line (CR LF) indented by one space per nesting level, as
//     "key": value, members separated by a comma after the value; then a line break, the indent of
//     the enclosing level and "}"; an object without members is "{}";
//   - an array is "[", a line break, one space more than the members around it, the elements
//     separated by "," with no spaces, and "]" right after the last one; an empty array is "[]";
//   - members in declaration order; no line break after the final "}";
//   - integers in decimal; true / false; floats in general form with at most 15 significant
//     digits and "." whatever the locale (a float is widened to double first); a NaN or an infinity
//     is written null so the text stays valid JSON;
//   - strings with \" \\ \/ \b \t \n \f \r, and \u + four lower-case hex digits for every other
//     UTF-16 unit below 32 or above 127.
//
// Reading is lenient about the text (anything after the first complete value is ignored; a key
// given twice counts with its later value) and strict about the record: every integer, bool,
// float, fixed array and nested record needs its key and a value of the right kind within range;
// strings and variable arrays may be missing or null (empty). Nothing throws; on any failure the
// record is left untouched.

#include "core/RecordReflection.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace BrixJsonDetail {

// Writer primitives; the output is plain ASCII.
void AppendLineBreak(std::string &out, int level);
void AppendSigned(std::string &out, std::int64_t value);
void AppendUnsigned(std::string &out, std::uint64_t value);
void AppendFloat(std::string &out, double value);
void AppendString(std::string &out, const QString &value);
// A finite double in general form, at most 15 significant digits, "." as the separator. The few
// doubles that 15 digits would round past the largest double are written rounded down, so the
// text still reads back.
std::string FloatText(double value);

// Parses the first complete JSON value of text; false (with the reason) when there is none.
bool ParseLenient(const QString &text, nlohmann::json &value, QString *error);

// An integer as a JSON integer, true / false, or a string holding one of those.
struct TJsonInteger
{
    bool Negative = false;
    std::int64_t Signed = 0;    // valid when Negative
    std::uint64_t Unsigned = 0; // valid when not Negative
    bool OutOfRange = false;    // a string holding an integer beyond 64 bits
};
bool ReadInteger(const nlohmann::json &value, TJsonInteger &number);
// A string field's text: strings as they are, numbers and booleans as their text, null as "".
bool ReadText(const nlohmann::json &value, QString &text);

bool Fail(QString *error, const std::string &reason);

inline std::string Join(const std::string &path, std::string_view name)
{
    return path.empty() ? std::string(name) : path + "." + std::string(name);
}

template <class T> void WriteValue(std::string &out, const T &value, int level);

template <class T> void WriteRecord(std::string &out, const T &rec, int level)
{
    out += '{';
    bool first = true;
    ForEachField(rec, [&](std::string_view name, const auto &field) {
        if (!first) {
            out += ',';
        }
        first = false;
        AppendLineBreak(out, level + 1);
        out += '"';
        out += name; // field names are identifiers: nothing to escape
        out += "\": ";
        WriteValue(out, field, level + 1);
    });
    if (!first) {
        AppendLineBreak(out, level);
    }
    out += '}';
}

template <class A> void WriteArray(std::string &out, const A &items, int level)
{
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    AppendLineBreak(out, level + 1);
    bool first = true;
    for (const auto &item : items) {
        if (!first) {
            out += ',';
        }
        first = false;
        WriteValue(out, item, level + 1);
    }
    out += ']';
}

template <class T> void WriteValue(std::string &out, const T &value, int level)
{
    if constexpr (BoolField<T>) {
        out += value ? "true" : "false";
    } else if constexpr (EnumField<T>) {
        WriteValue(out, static_cast<std::underlying_type_t<T>>(value), level);
    } else if constexpr (IntegerField<T> && std::is_signed_v<T>) {
        AppendSigned(out, value);
    } else if constexpr (IntegerField<T>) {
        AppendUnsigned(out, value);
    } else if constexpr (FloatField<T>) {
        AppendFloat(out, static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, QString>) {
        AppendString(out, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        AppendString(out, QString::fromStdString(value));
    } else if constexpr (FixedArrayField<T> || VarArrayField<T>) {
        WriteArray(out, value, level);
    } else if constexpr (DescribedRecord<T>) {
        WriteRecord(out, value, level);
    } else {
        static_assert(!sizeof(T), "this field kind has no JSON form");
    }
}

template <class T>
bool ReadValue(const nlohmann::json &json, T &value, const std::string &path, QString *error);

template <class T>
bool ReadRecord(const nlohmann::json &json, T &rec, const std::string &path, QString *error)
{
    if (!json.is_object()) {
        return Fail(error, path.empty() ? std::string("not a JSON object") : path + " is not an object");
    }
    bool ok = true;
    ForEachField(rec, [&](std::string_view name, auto &field) {
        if (!ok) {
            return;
        }
        using F = std::remove_cvref_t<decltype(field)>;
        const std::string fieldPath = Join(path, name);
        const auto it = json.find(std::string(name));
        if (it == json.end()) {
            if constexpr (StringField<F> || VarArrayField<F>) {
                field = F{};
            } else {
                ok = Fail(error, "missing key " + fieldPath);
            }
            return;
        }
        ok = ReadValue(*it, field, fieldPath, error);
    });
    return ok;
}

template <class T>
bool ReadValue(const nlohmann::json &json, T &value, const std::string &path, QString *error)
{
    if constexpr (BoolField<T>) {
        TJsonInteger number;
        if (!ReadInteger(json, number)) {
            return Fail(error, "wrong kind of value for " + path);
        }
        if (number.OutOfRange || number.Negative || number.Unsigned > 1) {
            return Fail(error, "value out of range for " + path);
        }
        value = number.Unsigned == 1;
        return true;
    } else if constexpr (EnumField<T>) {
        std::underlying_type_t<T> raw{};
        if (!ReadValue(json, raw, path, error)) {
            return false;
        }
        value = T{raw};
        return true;
    } else if constexpr (IntegerField<T>) {
        TJsonInteger number;
        if (!ReadInteger(json, number)) {
            return Fail(error, "wrong kind of value for " + path);
        }
        const bool inRange = !number.OutOfRange && (number.Negative ? std::in_range<T>(number.Signed)
                                                                    : std::in_range<T>(number.Unsigned));
        if (!inRange) {
            return Fail(error, "value out of range for " + path);
        }
        value = number.Negative ? static_cast<T>(number.Signed) : static_cast<T>(number.Unsigned);
        return true;
    } else if constexpr (FloatField<T>) {
        if (!json.is_number()) {
            return Fail(error, "wrong kind of value for " + path);
        }
        const double number = json.get<double>();
        if (!std::isfinite(number)) {
            return Fail(error, "value out of range for " + path);
        }
        if constexpr (std::is_same_v<T, float>) {
            // Up to half a step above the largest float a number still rounds to it. The writer's
            // 15 digits put the largest float itself in that half step ("3.40282346638529e+38").
            constexpr double FloatOverflow = 0x1.ffffffp127;
            constexpr float Largest = std::numeric_limits<float>::max();
            if (std::fabs(number) >= FloatOverflow) {
                return Fail(error, "value out of range for " + path);
            }
            if (std::fabs(number) > Largest) {
                value = number < 0 ? -Largest : Largest;
            } else {
                value = static_cast<float>(number);
            }
        } else {
            value = number;
        }
        return true;
    } else if constexpr (StringField<T>) {
        QString text;
        if (!ReadText(json, text)) {
            return Fail(error, "wrong kind of value for " + path);
        }
        if constexpr (std::is_same_v<T, QString>) {
            value = std::move(text);
        } else {
            value = text.toStdString();
        }
        return true;
    } else if constexpr (FixedArrayField<T>) {
        if (!json.is_array()) {
            return Fail(error, path + " is not an array");
        }
        if (json.size() != value.size()) {
            return Fail(error, "wrong array length of " + path + ": " + std::to_string(json.size()) +
                                   " instead of " + std::to_string(value.size()));
        }
        std::size_t i = 0;
        for (const auto &item : json) {
            if (!ReadValue(item, value[i], path + "[" + std::to_string(i) + "]", error)) {
                return false;
            }
            ++i;
        }
        return true;
    } else if constexpr (VarArrayField<T>) {
        if (json.is_null()) {
            value.clear();
            return true;
        }
        if (!json.is_array()) {
            return Fail(error, path + " is not an array");
        }
        T items(json.size());
        std::size_t i = 0;
        for (const auto &item : json) {
            if (!ReadValue(item, items[i], path + "[" + std::to_string(i) + "]", error)) {
                return false;
            }
            ++i;
        }
        value = std::move(items);
        return true;
    } else if constexpr (DescribedRecord<T>) {
        return ReadRecord(json, value, path, error);
    } else {
        static_assert(!sizeof(T), "this field kind has no JSON form");
    }
}

} // namespace BrixJsonDetail

template <DescribedRecord T> class Trec4Json
{
public:
    // The record as indented JSON text. Cannot fail.
    static QString Rec2J(const T &rec)
    {
        std::string out;
        BrixJsonDetail::WriteRecord(out, rec, 0);
        return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
    }

    // Overwrites rec with the record the text holds and returns true; returns false and leaves
    // rec as it was when the text does not convert. error, when given, receives the reason
    // ("missing key TravelRanges", ...) on failure.
    static bool J2Rec(const QString &text, T &rec, QString *error = nullptr)
    {
        nlohmann::json json;
        if (!BrixJsonDetail::ParseLenient(text, json, error)) {
            return false;
        }
        T converted = rec;
        if (!BrixJsonDetail::ReadRecord(json, converted, std::string(), error)) {
            return false;
        }
        rec = std::move(converted);
        return true;
    }
};
