/*
 * Parses the update information text into a TUpdateInfo and compares dotted versions.
 * ParseUpdateInfo first collects the first value of every "#<letters><digits>=" key in one pass
 * with FirstValues. It then looks up "#url", "#url1", "#url2"... in that table and attaches each
 * entry's size and digest checks. It stops at the first missing number from 2 on, or once MaxFiles
 * is exceeded. Refusal keeps the first failed check, and Newer comes from CompareVersions, which
 * compares up to four numeric parts and falls back to comparing the texts.
 */
#include "update/UpdateInfo.h"

#include <QHash>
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
    // A lone sign with no digits is refused here, so "+" and "-" are never read as 0.
    if (i == Text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // The bound is max + 1 so that -2147483648 fits before negation, and the int64 can never
        // overflow; "2147483648" passes here and is refused below once no minus sign applies.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The four parts of a version text: the text is followed by "." and cut at each "." in turn; a
// part beyond the last "." is "0".
std::array<QString, 4> VersionParts(const QString &Version)
{
    std::array<QString, 4> parts;
    // The appended "." ends the last part too: "3.2" becomes "3.2." and gives "3" and "2", then
    // "0" and "0" because no dot is left.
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
    // Each comparison is 0 or 1, so the difference is -1, 0 or 1 whatever the size of Value.
    return static_cast<std::int8_t>((Value > 0) - (Value < 0));
}

// The value of every key "#<letters><digits>" in Text, the first occurrence of each, in one pass.
// Keys are folded to lower case as a case-insensitive search folds them, so each value is the one
// GetInfoValue finds for its key.
QHash<QString, QString> FirstValues(const QString &Text)
{
    QHash<QString, QString> values;
    const QChar *data = Text.constData();
    const qsizetype size = Text.size();
    QString key;
    for (qsizetype at = Text.indexOf(QLatin1Char('#')); at >= 0;
         at = Text.indexOf(QLatin1Char('#'), at + 1)) {
        key.clear();
        qsizetype i = at + 1;
        for (; i < size; ++i) {
            // Case folding makes "#URL1=" and "#url1=" give the same key "url1"; only the letters
            // a to z continue the key.
            const char16_t c = data[i].toCaseFolded().unicode();
            if (c < u'a' || c > u'z')
                break;
            key += QChar(c);
        }
        // A "#" not followed by a letter starts no key, and the search moves on to the next "#".
        if (key.isEmpty())
            continue;
        for (; i < size && data[i] >= QLatin1Char('0') && data[i] <= QLatin1Char('9'); ++i)
            key += data[i];
        // Only a key directly followed by "=" counts, and a key already seen keeps its first
        // value.
        if (i >= size || data[i] != QLatin1Char('=') || values.contains(key))
            continue;
        qsizetype end = i + 1;
        // The value runs to the first character below code 32, so a line break or tab ends it.
        while (end < size && data[end].unicode() >= 32)
            ++end;
        values.insert(key, Text.mid(i + 1, end - i - 1));
    }
    return values;
}

// A length in bytes: decimal digits only.
std::optional<qint64> ByteCount(const QString &Text)
{
    // At most 18 digits, so the value stays below 10^18 and cannot overflow qint64; longer text is
    // refused rather than wrapped.
    if (Text.isEmpty() || Text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : Text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// A SHA-256 digest written as 64 hexadecimal digits.
std::optional<QByteArray> Digest(const QString &Text)
{
    if (Text.size() != 64)
        return std::nullopt;
    for (const QChar c : Text) {
        // QChar::isDigit would take the digits of every script, which fromHex then skips.
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
            !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
            !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            return std::nullopt;
    }
    // toLatin1 loses nothing here because all 64 characters were checked to be ASCII hexadecimal
    // digits; the result is 32 bytes.
    return QByteArray::fromHex(Text.toLatin1());
}

} // namespace

QString GetInfoValue(const QString &Text, const QString &Key)
{
    // The first occurrence of Key followed by "=" wins, in any case and anywhere in the text.
    const qsizetype at = Text.indexOf(Key + QLatin1Char('='), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const qsizetype start = at + Key.size() + 1;
    qsizetype end = start;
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
        // When either version has a non-numeric part at this position, the whole texts are
        // compared instead: "1.10" against "1.9b" fails at "9b" and gives -1, because '1' sorts
        // before '9'.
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
    // Without "=", the whole value is the address and the destination stays empty.
    if (eq < 0)
        return {Value, {}};
    return {Value.left(eq), Value.mid(eq + 1)};
}

TUpdateInfo ParseUpdateInfo(const QString &Text, const QString &CurrentVersion)
{
    const QHash<QString, QString> values = FirstValues(Text);
    TUpdateInfo info;
    info.Version = values.value(QStringLiteral("version"));
    // Only the first reason is kept, so the earliest bad value is the one reported.
    const auto refuse = [&info](const QString &Why) {
        if (info.Refusal.isEmpty())
            info.Refusal = Why;
    };
    // Number: what follows "#url" in the entry's key. False once there are too many files.
    const auto add = [&](const QString &Value, const QString &Number) {
        TUpgradeEntry entry = SplitQueueEntry(Value);
        // A value without an address ("=dest") names nothing to fetch.
        if (entry.Address.isEmpty())
            return true;
        // Size and digest use the url's own number: "#url3" pairs with "#size3" and "#sha2563".
        const QString size = values.value(QStringLiteral("size") + Number);
        if (!size.isEmpty()) {
            const std::optional<qint64> bytes = ByteCount(size);
            if (bytes)
                entry.Size = *bytes;
            else
                refuse(QStringLiteral("#size%1=%2 is not a number of bytes").arg(Number, size));
        }
        const QString sha = values.value(QStringLiteral("sha256") + Number);
        if (!sha.isEmpty()) {
            const std::optional<QByteArray> digest = Digest(sha);
            if (digest)
                entry.Sha256 = *digest;
            else
                refuse(
                    QStringLiteral("#sha256%1 is not a SHA-256 digest of 64 hexadecimal digits").arg(Number));
        }
        info.Queue.push_back(std::move(entry));
        // The entry is pushed before the check, so reaching MaxFiles + 1 entries marks the
        // refusal; with MaxFiles at 256, the 257th url sets Refusal, replacing any earlier reason,
        // and ends the list.
        if (info.Queue.size() > static_cast<std::size_t>(TUpdateInfo::MaxFiles)) {
            info.Refusal = QStringLiteral("it names more than %1 files").arg(TUpdateInfo::MaxFiles);
            return false;
        }
        return true;
    };
    // "#url" and "#url1" are both tried even when absent, because add returns true for an empty
    // address; only too many files stops here.
    if (add(values.value(QStringLiteral("url")), QString()) &&
        add(values.value(QStringLiteral("url1")), QStringLiteral("1"))) {
        // Numbers from 2 on are read until the first missing or empty "#url<N>". If "#url2" is
        // absent, a "#url3" is never reached.
        for (int n = 2;; ++n) {
            const QString number = QString::number(n);
            const QString value = values.value(QStringLiteral("url") + number);
            if (value.isEmpty() || !add(value, number))
                break;
        }
    }
    // An absent "#version" is an empty text, which fails ToInt32 and compares as text below any
    // non-empty version, so Newer stays false.
    info.Newer = CompareVersions(info.Version, CurrentVersion) > 0;
    const QString method = values.value(QStringLiteral("method"));
    // Only the first character of "#method" counts; any other value keeps umSelfUpgrade.
    if (method.startsWith(QLatin1Char('2')))
        info.Method = umRedirectToURL;
    else if (method.startsWith(QLatin1Char('1')))
        info.Method = umUseExternalSetup;
    return info;
}
