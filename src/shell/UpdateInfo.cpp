/*
 * Reads the update information file and decides whether it offers a version newer than the running
 * one. ParseUpdateInfo takes each value with GetInfoValue and splits download entries with
 * SplitQueueEntry. CompareVersions cuts both texts into four parts with VersionParts and converts
 * each part with ToInt32.
 */
#include "shell/UpdateInfo.h"

#include <QStringList>

#include <array>
#include <limits>
#include <optional>
#include <utility>

namespace {

// A whole decimal number with an optional sign, within 32 bits; nothing else converts (no blanks,
// no hexadecimal).
std::optional<std::int32_t> ToInt32(const QString &Text)
{
    if (Text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (Text[0] == QLatin1Char('+') || Text[0] == QLatin1Char('-')) {
        negative = Text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == Text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // The loop lets the value reach max + 1 so that "-2147483648" converts to the minimum;
    // "+2147483648" gets through the loop but is refused here.
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The four parts of a version text: the text is followed by "." and cut at each "." in turn; a
// part beyond the last "." is "0".
std::array<QString, 4> VersionParts(const QString &Version)
{
    std::array<QString, 4> parts;
    QString rest = Version + QLatin1Char('.');
    for (QString &part : parts) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            part = QStringLiteral("0");
            continue;
        }
        part = rest.left(dot);
        rest = rest.mid(dot + 1);
    }
    return parts;
}

std::int8_t Sign(int Value)
{
    return static_cast<std::int8_t>((Value > 0) - (Value < 0));
}

} // namespace

QString GetInfoValue(const QString &Text, const QString &Key)
{
    const qsizetype at = Text.indexOf(Key + QLatin1Char('='), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const qsizetype start = at + Key.size() + 1;
    qsizetype end = start;
    // The value ends at the first control character, so a line break ends it; if a key appears
    // twice, only its first value is returned.
    while (end < Text.size() && Text[end].unicode() >= 32)
        ++end;
    return Text.mid(start, end - start);
}

std::int8_t CompareVersions(const QString &A, const QString &B)
{
    const std::array<QString, 4> a = VersionParts(A);
    const std::array<QString, 4> b = VersionParts(B);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::optional<std::int32_t> x = ToInt32(a[i]);
        const std::optional<std::int32_t> y = ToInt32(b[i]);
        // Any part that is not a number, including an empty one, switches to comparing the whole
        // texts: an empty "#version" against "1.0" is negative, so Newer stays false.
        if (!x || !y)
            return Sign(A.compare(B, Qt::CaseSensitive));
        if (*x != *y)
            return *x > *y ? 1 : -1;
    }
    return 0;
}

TUpgradeEntry SplitQueueEntry(const QString &Value)
{
    const qsizetype eq = Value.indexOf(QLatin1Char('='));
    // With several "=" only the first splits the value: "a=b=c" gives address "a" and destination
    // "b=c".
    if (eq < 0)
        return {Value, {}};
    return {Value.left(eq), Value.mid(eq + 1)};
}

TUpdateInfo ParseUpdateInfo(const QString &Text, const QString &CurrentVersion)
{
    TUpdateInfo info;
    info.Version = GetInfoValue(Text, QStringLiteral("#version"));
    // A value without an address ("=dest") names nothing to fetch.
    const auto add = [&](const QString &Value) {
        TUpgradeEntry entry = SplitQueueEntry(Value);
        if (!entry.Address.isEmpty())
            info.Queue.push_back(std::move(entry));
    };
    add(GetInfoValue(Text, QStringLiteral("#url")));
    add(GetInfoValue(Text, QStringLiteral("#url1")));
    // The numbered entries stop at the first missing or empty "#urlN": when #url2 is absent, #url3
    // is never read.
    for (int n = 2;; ++n) {
        const QString value = GetInfoValue(Text, QStringLiteral("#url") + QString::number(n));
        if (value.isEmpty())
            break;
        add(value);
    }
    info.Newer = CompareVersions(info.Version, CurrentVersion) > 0;
    const QString method = GetInfoValue(Text, QStringLiteral("#method"));
    // Only the first character counts; any other value, or no "#method" at all, leaves
    // umSelfUpgrade.
    if (method.startsWith(QLatin1Char('2')))
        info.Method = umRedirectToURL;
    else if (method.startsWith(QLatin1Char('1')))
        info.Method = umUseExternalSetup;
    return info;
}
