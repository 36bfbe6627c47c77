/*
 * Renders a report as two-digit uppercase hex bytes, each followed by a space, with section
 * markers before chosen positions; a final pass strips the space before each closing bracket.
 */
#include "device/FormatPacket.h"

#include <algorithm>
#include <limits>

namespace {
void AppendHex(QString &Text, std::uint32_t Value)
{
    // Pads single digits, so 0x0C gives "C" and then "0C".
    Text += QString::number(Value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}
} // namespace

QString FormatPacket(std::int32_t Header, const std::uint8_t *Buffer, std::uint16_t Length,
                     std::int32_t HeaderLen, std::int32_t PayloadLen, bool Bracketed)
{
    if (Buffer == nullptr)
        Length = 0;
    QString text;
    text.reserve(16 + Length * 3 + 24);
    if (Bracketed) {
        // The payload length comes from the report's own Size byte; a shorter buffer has none and
        // never reaches a position at or past 8 anyway.
        const std::int32_t checksumAt = Length > 7 ? Buffer[7] + 8 : -1;
        text += QLatin1Char('[');
        for (std::int32_t i = 0; i < Length; ++i) {
            // One test covers all three positions, so positions that coincide give a single
            // marker. In the header's example byte 7 is 00, so checksumAt is 8.
            if (i == HeaderLen || i == 8 || i == checksumAt)
                text += QStringLiteral("][");
            AppendHex(text, Buffer[i]);
            text += QLatin1Char(' ');
        }
    } else {
        text += QStringLiteral("Header:[");
        AppendHex(text, static_cast<std::uint32_t>(Header));
        text += QLatin1Char(' ');
        // Summed in 64 bits so a large PayloadLen cannot overflow. A sum that Length never reaches
        // leaves out the Junk section.
        const std::int64_t junkAt = static_cast<std::int64_t>(HeaderLen) + PayloadLen;
        for (std::int32_t i = 0; i < Length; ++i) {
            if (i == HeaderLen)
                text += QStringLiteral("]Payload:[");
            if (i == junkAt)
                text += QStringLiteral("]Junk:[");
            AppendHex(text, Buffer[i]);
            text += QLatin1Char(' ');
        }
    }
    text += QLatin1Char(']');
    // Every byte ends in a space and every marker starts with "]", so this one replace tidies
    // every section end.
    text.replace(QStringLiteral(" ]"), QStringLiteral("]"));
    return text;
}

QString FormatPacket(std::int32_t Header, std::span<const std::uint8_t> Buffer, std::int32_t HeaderLen,
                     std::int32_t PayloadLen, bool Bracketed)
{
    // Longer spans are cut to 65535 bytes, the most the pointer overload's length can carry.
    const auto length = static_cast<std::uint16_t>(
        std::min<std::size_t>(Buffer.size(), std::numeric_limits<std::uint16_t>::max()));
    return FormatPacket(Header, Buffer.data(), length, HeaderLen, PayloadLen, Bracketed);
}
