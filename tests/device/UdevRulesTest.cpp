// The udev rule that opens the devices' hidraw nodes to the user at the seat: every product the
// program serves is matched, on the hidraw subsystem, and nothing else of the shared vendor.
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <set>
#include <utility>

namespace {

// One assignment or match of a rule line: key, operator, value.
struct TRuleKey
{
    QString Key;
    QString Op;
    QString Value;
};

// Splits a rule line into its keys; false when anything else is on the line.
bool ParseRule(const QString &Line, std::vector<TRuleKey> &Keys)
{
    static const QRegularExpression key(
        QStringLiteral(R"re(\G\s*([A-Z]+(?:\{[A-Za-z_]+\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(,|$))re"));
    Keys.clear();
    qsizetype at = 0;
    while (at < Line.size()) {
        const QRegularExpressionMatch m = key.match(Line, at);
        if (!m.hasMatch())
            return false;
        Keys.push_back({m.captured(1), m.captured(2), m.captured(3)});
        at = m.capturedEnd();
        if (m.captured(4).isEmpty())
            break;
    }
    return at == Line.size() && !Keys.empty();
}

QString RulesPath()
{
    return QStringLiteral(XQZ_SOURCE_DIR "/packaging/70-xqz-devices.rules");
}

} // namespace

TEST(UdevRules, OpenEveryServedProductAndNoOtherProductOfTheSharedVendor)
{
    QFile file(RulesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << RulesPath().toStdString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));

    // vendor -> products matched ("" for a rule without a product: the whole vendor).
    std::map<QString, std::set<QString>> matched;
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        SCOPED_TRACE(testing::Message() << "line " << n + 1 << ": " << line.toStdString());
        std::vector<TRuleKey> keys;
        ASSERT_TRUE(ParseRule(line, keys));
        std::map<QString, std::pair<QString, QString>> byKey;
        for (const TRuleKey &k : keys) {
            EXPECT_EQ(byKey.count(k.Key), 0u) << "repeated key " << k.Key.toStdString();
            byKey[k.Key] = {k.Op, k.Value};
        }
        const auto is = [&](const char *k, const char *op, const char *value) {
            const auto it = byKey.find(QString::fromLatin1(k));
            return it != byKey.end() && it->second.first == QLatin1String(op) &&
                   it->second.second == QLatin1String(value);
        };
        EXPECT_TRUE(is("SUBSYSTEM", "==", "hidraw"));
        EXPECT_TRUE(is("TAG", "+=", "uaccess"));
        EXPECT_TRUE(is("MODE", "=", "0660"));
        const auto vendor = byKey.find(QStringLiteral("ATTRS{idVendor}"));
        ASSERT_NE(vendor, byKey.end());
        EXPECT_EQ(vendor->second.first, QStringLiteral("=="));
        const auto product = byKey.find(QStringLiteral("ATTRS{idProduct}"));
        if (product != byKey.end()) {
            EXPECT_EQ(product->second.first, QStringLiteral("=="));
        }
        matched[vendor->second.second].insert(product == byKey.end() ? QString() : product->second.second);
        // Nothing beyond the match, the tag and the mode.
        EXPECT_EQ(byKey.size(), product == byKey.end() ? 4u : 5u);
    }

    // sysfs writes identifiers as four lowercase hexadecimal digits, and udev compares exactly.
    const char *const servedByKind[] = {
        "6000 9876 a3d5 a3d6", // wheel base
        "7000 7001 7002 a3d7", // shifter
        "a3de",                // handbrake
        "8000 a3df",           // pedals
        "9000 a3db",           // adapter board
    };
    std::set<QString> served0483;
    for (const char *kind : servedByKind)
        for (const QString &product : QString::fromLatin1(kind).split(QLatin1Char(' ')))
            served0483.insert(product);
    const std::map<QString, std::set<QString>> expected = {
        {QStringLiteral("6699"), {QString()}},
        {QStringLiteral("0483"), served0483},
    };
    EXPECT_EQ(matched, expected);
}

TEST(UdevRules, ParserTakesOnlyWholeRuleLines)
{
    std::vector<TRuleKey> keys;
    EXPECT_TRUE(
        ParseRule(QStringLiteral(R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="6699", TAG+="uaccess")"), keys));
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_FALSE(ParseRule(QStringLiteral(R"(SUBSYSTEM=="hidraw" ATTRS{idVendor}=="6699")"), keys));
    EXPECT_FALSE(ParseRule(QStringLiteral(R"(SUBSYSTEM==hidraw)"), keys));
    EXPECT_FALSE(ParseRule(QStringLiteral(R"(SUBSYSTEM=="hidraw", )"), keys));
}
