/*
 * Implements the non-template half of the JSON record converter: writer helpers that append ASCII
 * to a std::string, a SAX builder that keeps only the first complete value, and readers that turn
 * one parsed node into an integer or a text. ParseLenient runs the text through TFirstValueBuilder
 * and hands back the built tree. The header's templates then call ReadInteger, ReadText and Fail
 * on each node. FloatText serves both the writer and the reading of a number into a string field,
 * so both give the same digits.
 */
#include "core/BrixJson.h"

#include <charconv>
#include <system_error>
#include <vector>

namespace BrixJsonDetail {

namespace {

using json = nlohmann::json;

// Deeper nesting than this is no record of ours; it is refused rather than built.
constexpr std::size_t MaxNesting = 512;

// Builds the first complete JSON value of the input. Used through sax_parse with strict off, so
// whatever follows that value is never looked at. A key given twice keeps its later value.
class TFirstValueBuilder
{
public:
    // The value is built straight into root, which ParseLenient takes only when sax_parse
    // succeeds, so a half-built tree is never used.
    explicit TFirstValueBuilder(json &root) : FRoot(root) {}

    bool null() { return Add(json(nullptr)); }
    bool boolean(bool value) { return Add(json(value)); }
    bool number_integer(json::number_integer_t value) { return Add(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return Add(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t &) { return Add(json(value)); }
    bool string(json::string_t &value) { return Add(json(std::move(value))); }
    bool binary(json::binary_t &value) { return Add(json::binary(std::move(value))); }

    bool start_object(std::size_t) { return Open(json::object()); }
    // operator[] creates the member or finds the existing one, so a repeated key overwrites the
    // earlier value in place; the next Place fills FSlot.
    bool key(json::string_t &name)
    {
        FSlot = &(*FOpen.back())[name];
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(json::array()); }
    bool end_array() { return Close(); }

    // Returning false makes sax_parse stop and return false.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &ex)
    {
        std::string reason = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag: the rest reads well alone.
        if (const auto tagEnd = reason.find("] ");
            !reason.empty() && reason.front() == '[' && tagEnd != std::string::npos) {
            reason.erase(0, tagEnd + 2);
        }
        FError = reason;
        return false;
    }

    const std::string &Error() const { return FError; }

private:
    // Puts a finished value (or a container about to be filled) where it belongs.
    json *Place(json value)
    {
        // With no container open the value is the root, whether it is a scalar or the outermost
        // container.
        if (FOpen.empty()) {
            FRoot = std::move(value);
            return &FRoot;
        }
        // Pointers on FOpen stay valid: an array gains no further element until the child on top
        // of FOpen has closed, so no push_back reallocates under an open container.
        json *parent = FOpen.back();
        if (parent->is_array()) {
            parent->push_back(std::move(value));
            return &parent->back();
        }
        *FSlot = std::move(value);
        return FSlot;
    }
    bool Add(json value)
    {
        Place(std::move(value));
        return true;
    }
    bool Open(json container)
    {
        // With 512 containers already open, the 513th level is refused and the parse stops with
        // FError set.
        if (FOpen.size() >= MaxNesting) {
            FError = "nesting too deep";
            return false;
        }
        FOpen.push_back(Place(std::move(container)));
        return true;
    }
    bool Close()
    {
        FOpen.pop_back();
        return true;
    }

    json &FRoot;
    std::vector<json *> FOpen;
    json *FSlot = nullptr;
    std::string FError;
};

// Accepts true, false, or an optional '-' followed by decimal digits only, so "1.0", "+5" and " 5"
// are refused. A value beyond 64 bits still returns true with OutOfRange set, so the caller
// reports a range error rather than a wrong kind; "18446744073709551616", for example, overflows
// std::uint64_t.
bool ParseIntegerText(std::string_view text, TJsonInteger &number)
{
    if (text == "true" || text == "false") {
        number.Unsigned = text == "true" ? 1 : 0;
        return true;
    }
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const char *first = text.data();
    const char *last = text.data() + text.size();
    std::from_chars_result result;
    if (negative) {
        result = std::from_chars(first, last, number.Signed);
        number.Negative = number.Signed != 0; // "-0" is plain 0
    } else {
        result = std::from_chars(first, last, number.Unsigned);
    }
    if (result.ec == std::errc::result_out_of_range) {
        number.OutOfRange = true;
        return true;
    }
    return result.ec == std::errc() && result.ptr == last;
}

} // namespace

void AppendLineBreak(std::string &out, int level)
{
    // CR LF, then one space per level; level 0 gives the bare line break.
    out += "\r\n";
    out.append(static_cast<std::size_t>(level), ' ');
}

void AppendSigned(std::string &out, std::int64_t value)
{
    // 24 characters hold the longest 64-bit text, "-9223372036854775808", which is 20 characters.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendUnsigned(std::string &out, std::uint64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string FloatText(double value)
{
    // Rounded to 15 digits the largest doubles become 1.79769313486232e+308, which is past the
    // largest double: the parser refuses that as an overflow and with it the whole text.
    constexpr double Largest15 = 1.79769313486231e308;
    // For example, std::numeric_limits<double>::max() is above Largest15 and is written as
    // 1.79769313486231e+308.
    if (std::isfinite(value) && std::fabs(value) > Largest15) {
        value = std::copysign(Largest15, value);
    }
    char buffer[40];
    // General form with precision 15 picks fixed or exponent form and drops trailing zeros: 0.1
    // gives "0.1" and 1e20 gives "1e+20".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

void AppendFloat(std::string &out, double value)
{
    // JSON has no NaN or infinity; null keeps the text readable, and the reader refuses it in a
    // float field rather than inventing a value.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += FloatText(value);
}

void AppendString(std::string &out, const QString &value)
{
    static constexpr char HexDigits[] = "0123456789abcdef";
    out += '"';
    for (const QChar ch : value) {
        const char16_t unit = ch.unicode();
        switch (unit) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'/':
            out += "\\/";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\r':
            out += "\\r";
            break;
        default:
            if (unit < 32 || unit > 127) {
                out += "\\u";
                out += HexDigits[(unit >> 12) & 0xF];
                out += HexDigits[(unit >> 8) & 0xF];
                out += HexDigits[(unit >> 4) & 0xF];
                out += HexDigits[unit & 0xF];
            } else {
                out += static_cast<char>(unit);
            }
        }
    }
    out += '"';
}

bool ParseLenient(const QString &text, nlohmann::json &value, QString *error)
{
    // The parser reads bytes, so the text goes through UTF-8. value is replaced only when a first
    // value was parsed completely.
    const QByteArray utf8 = text.toUtf8();
    json parsed;
    TFirstValueBuilder builder(parsed);
    const bool ok = json::sax_parse(utf8.constData(), utf8.constData() + utf8.size(), &builder,
                                    json::input_format_t::json, /*strict=*/false);
    if (!ok) {
        return Fail(error, "invalid JSON text: " + builder.Error());
    }
    value = std::move(parsed);
    return true;
}

bool ReadInteger(const nlohmann::json &value, TJsonInteger &number)
{
    // The reset keeps fields from an earlier call from surviving. A non-negative signed integer
    // goes to Unsigned, so Negative is true only below zero. Floats, null, arrays and objects are
    // refused, so 1.0 is not an integer.
    number = TJsonInteger{};
    switch (value.type()) {
    case json::value_t::boolean:
        number.Unsigned = value.get<bool>() ? 1 : 0;
        return true;
    case json::value_t::number_unsigned:
        number.Unsigned = value.get<std::uint64_t>();
        return true;
    case json::value_t::number_integer: {
        const auto signedValue = value.get<std::int64_t>();
        if (signedValue < 0) {
            number.Negative = true;
            number.Signed = signedValue;
        } else {
            number.Unsigned = static_cast<std::uint64_t>(signedValue);
        }
        return true;
    }
    case json::value_t::string:
        return ParseIntegerText(value.get_ref<const std::string &>(), number);
    default:
        return false;
    }
}

bool ReadText(const nlohmann::json &value, QString &text)
{
    switch (value.type()) {
    case json::value_t::null:
        text.clear();
        return true;
    case json::value_t::string:
        text = QString::fromStdString(value.get_ref<const std::string &>());
        return true;
    case json::value_t::boolean:
        text = value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case json::value_t::number_integer:
        text = QString::number(value.get<std::int64_t>());
        return true;
    case json::value_t::number_unsigned:
        text = QString::number(value.get<std::uint64_t>());
        return true;
    // Uses the writer's 15-digit FloatText, so 0.1 reads back as "0.1".
    case json::value_t::number_float:
        text = QString::fromStdString(FloatText(value.get<double>()));
        return true;
    default:
        return false;
    }
}

bool Fail(QString *error, const std::string &reason)
{
    // Always returns false so callers can write return Fail(...). error may be null when the
    // reason is not wanted.
    if (error) {
        *error = QString::fromStdString(reason);
    }
    return false;
}

} // namespace BrixJsonDetail
