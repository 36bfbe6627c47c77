// Version, build identifier, build date and the process facts the logs show.

#include "core/Version.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(TVersionTest, FileDateToTextShowsValidDatesAndHexForTheRest)
{
    struct TCase
    {
        quint32 Packed;
        const char *Text;
    };
    const TCase cases[] = {
        {0x56EF6DAF, "2023/07/15 13:45:30"}, // date 43<<9|7<<5|15, time 13<<11|45<<5|15
        {0x00210000, "1980/01/01 00:00:00"}, // the first day a DOS date can hold
        {0xFF9FBF7D, "2107/12/31 23:59:58"}, // the last one (negative as an int)
        {0x585D6000, "2024/02/29 12:00:00"}, // leap day
        {0x00000000, "$00000000"},           // month 0, day 0
        {0x565D0000, "$565d0000"},           // 29 February 2023
        {0x57A10000, "$57a10000"},           // month 13
        {0x56EFC000, "$56efc000"},           // hour 24
        {0x56EF0780, "$56ef0780"},           // minute 60
        {0x56EF001E, "$56ef001e"},           // second 60
        {0xFFFFFFFF, "$ffffffff"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FileDateToText(static_cast<int>(c.Packed)), QLatin1String(c.Text)) << std::hex << c.Packed;
}

TEST(TVersionTest, FileTimeStampIsTheLastWriteOrInvalid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("stamp.bin"));
    EXPECT_FALSE(GetFileTimeStamp(path).isValid());
    EXPECT_FALSE(GetFileTimeStamp(QString()).isValid());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QDateTime written(QDate(2021, 6, 1), QTime(8, 30, 0));
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(GetFileTimeStamp(path), written);
}

TEST(TVersionTest, ExecutableBuildDateIsARealDateInThePast)
{
    const QDateTime built = GetExeBuildDateTime();
    ASSERT_TRUE(built.isValid());
    EXPECT_GE(built, QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    EXPECT_LE(built, QDateTime::currentDateTime().addSecs(60));

    const QString text = GetExeBuildDateText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_EQ(QDateTime::fromString(text, QStringLiteral("yyyy/MM/dd hh:mm:ss")).secsTo(built), 0);
}

TEST(TVersionTest, VersionAndBuildIdentifierHaveTheirForm)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(GetOwnFileVersion())
                    .hasMatch())
        << GetOwnFileVersion().toStdString();
    EXPECT_EQ(GetOwnVersionValue(QStringLiteral("FileVersion")), GetOwnFileVersion());
    EXPECT_TRUE(GetOwnVersionValue(QStringLiteral("NoSuchKey")).isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{7}$")).match(BuildId()).hasMatch())
        << BuildId().toStdString();
}

TEST(TVersionTest, MemoryUsageFollowsTheResidentSet)
{
    const int before = GetMemoryUsageMB();
    EXPECT_GT(before, 0);
    constexpr std::size_t size = 96u << 20;
    std::unique_ptr<char[]> block(new char[size]);
    // Read back through a pointer the compiler cannot see through: otherwise it may drop the block
    // and its filling as unused (clang does).
    static char *volatile published = nullptr;
    published = block.get();
    std::memset(block.get(), 1, size); // resident only once touched
    const int after = GetMemoryUsageMB();
    EXPECT_GE(after - before, 90);
    EXPECT_EQ(published[size - 1], 1);
}

} // namespace
