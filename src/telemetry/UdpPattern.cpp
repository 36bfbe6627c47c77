/*
 * Keeps one parsed pattern per UDP slot in a file-level array indexed by slot id. SetUdpPattern
 * parses a pattern's text into byte tokens and replaces that slot, keeping the text even when
 * parsing fails. UdpPattern returns that text. MatchUdpPattern tries the slots in id order, and
 * ClearUdpPatterns resets them all to unset.
 */
#include "telemetry/UdpPattern.h"

#include "core/Log.h"
#include "telemetry/SharedMemory.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

struct TToken
{
    bool Constrains = false;
    std::uint8_t Value = 0;
};

struct TPattern
{
    QByteArray Text;
    std::vector<TToken> Tokens;
    bool Valid = true;
};

std::array<TPattern, UdpSlotCount> Patterns;

std::optional<int> HexDigit(char Char)
{
    if (Char >= '0' && Char <= '9')
        return Char - '0';
    if (Char >= 'A' && Char <= 'F')
        return Char - 'A' + 10;
    if (Char >= 'a' && Char <= 'f')
        return Char - 'a' + 10;
    return std::nullopt;
}

// Nullopt for a byte token that is not a number.
std::optional<TToken> ParseToken(const QByteArray &Text)
{
    // A token that does not start with '$', or is longer than 3 characters (such as "$1FF"),
    // yields a non-constraining token that matches any byte.
    if (Text.isEmpty() || Text.front() != '$' || Text.size() > 3)
        return TToken{};
    if (Text.size() == 1)
        return std::nullopt;
    int value = 0;
    for (qsizetype i = 1; i < Text.size(); ++i) {
        const std::optional<int> digit = HexDigit(Text[i]);
        if (!digit)
            return std::nullopt;
        // There are at most two digits, so the value fits a byte: "$1F" gives 1*16+15 = 31.
        value = value * 16 + *digit;
    }
    return TToken{true, static_cast<std::uint8_t>(value)};
}

} // namespace

bool SetUdpPattern(int Id, const QByteArray &Pattern)
{
    if (Id < 0 || Id >= UdpSlotCount)
        return false;
    TPattern pattern;
    pattern.Text = Pattern;
    if (!Pattern.isEmpty()) {
        // Splitting keeps the empty token between two spaces, and that token acts as a wildcard.
        // "$01  $02" thus constrains byte 0 and byte 2, and byte 1 matches anything.
        for (const QByteArray &text : Pattern.split(' ')) {
            const std::optional<TToken> token = ParseToken(text);
            if (!token) {
                LogMessage(
                    etWarning,
                    QStringLiteral(
                        "UDP pattern %1 \"%2\" has the invalid byte token \"%3\": it matches no packet")
                        .arg(Id)
                        .arg(QString::fromLatin1(Pattern), QString::fromLatin1(text)));
                pattern.Valid = false;
                // Clearing the tokens and setting Valid to false keeps the pattern out of matching
                // altogether.
                pattern.Tokens.clear();
                break;
            }
            pattern.Tokens.push_back(*token);
        }
    }
    Patterns[static_cast<std::size_t>(Id)] = std::move(pattern);
    return true;
}

QByteArray UdpPattern(int Id)
{
    if (Id < 0 || Id >= UdpSlotCount)
        return {};
    return Patterns[static_cast<std::size_t>(Id)].Text;
}

void ClearUdpPatterns()
{
    for (TPattern &pattern : Patterns)
        pattern = {};
}

int MatchUdpPattern(const QByteArray &Data)
{
    for (int id = 0; id < UdpSlotCount; ++id) {
        const TPattern &pattern = Patterns[static_cast<std::size_t>(id)];
        // An unset slot has no tokens, so the comparison below would match every datagram; this
        // check stops it from taking them all.
        if (pattern.Text.isEmpty() || !pattern.Valid)
            continue;
        // A datagram shorter than the pattern can still match: the pattern "$01 $02 $03" matches
        // the datagram 01 02.
        const std::size_t count = std::min(pattern.Tokens.size(), static_cast<std::size_t>(Data.size()));
        bool matches = true;
        for (std::size_t k = 0; k < count && matches; ++k) {
            const TToken &token = pattern.Tokens[k];
            matches = !token.Constrains ||
                      token.Value == static_cast<std::uint8_t>(Data[static_cast<qsizetype>(k)]);
        }
        if (matches)
            return id;
    }
    // Slot 0 receives the unmatched datagrams as well as those that its own pattern matches.
    return 0;
}
