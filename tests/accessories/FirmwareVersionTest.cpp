/*
 * Checks ParseFirmwareVersion, which turns the four bytes after the type and request bytes into
 * dotted version text. While CaptureRecvPkts is set, it also writes one "[IN]" line to the debug
 * log, tagged FWVER or INVALID by the numbers, with any leftover bytes listed as Junk. In the
 * cases, the first two numbers up to 10 and the last two up to 20 are tagged FWVER, and anything
 * higher is tagged INVALID. Replies shorter than VersionReplySize give no text and post a message
 * instead of logging. The fixture works in a temporary application folder and resets the global
 * log and capture state after each test.
 */
#include "accessories/FirmwareVersion.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

class FirmwareVersionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(OpenTempAppFolder(Dir, Settings)); }
    // CaptureRecvPkts and Config are globals that outlive the fixture, so they are cleared here to
    // keep them from leaking into later tests.
    void TearDown() override
    {
        CaptureRecvPkts = false;
        Config = nullptr;
        CloseLogFiles();
    }

    QStringList DebugLogLines()
    {
        // The log is buffered, so it must be flushed before the file is read, or the newest line
        // can be missing.
        FlushLogs();
        QFile file(Dir.path() + QStringLiteral("/logs/debug.log"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("[IN]")))
                lines << line;
        return lines;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TBrixConfig> Settings;
};

TEST_F(FirmwareVersionTest, TextAndCaptureTagFollowTheNumbers)
{
    struct TCase
    {
        std::vector<std::uint8_t> Data; // after the report identifier
        bool Capture;
        const char *Text;
        const char *LogLine; // nullptr: nothing in the debug log
    };
    // The header in each expected line is the report identifier 0x41 followed by the first two
    // data bytes.
    const std::vector<TCase> cases = {
        // type 0, request 241, 1.0.2.7, then two bytes the reply does not use
        {{0x00, 0xF1, 1, 0, 2, 7, 0xAA, 0xBB},
         true,
         "1.0.2.7",
         "[IN][FWVER]Header:[41 00 F1]Payload:[01 00 02 07]Junk:[AA BB]"},
        {{0x19, 0xF1, 10, 10, 20, 20},
         true,
         "10.10.20.20",
         "[IN][FWVER]Header:[41 19 F1]Payload:[0A 0A 14 14]"},
        {{0x00, 0xF1, 11, 0, 0, 1}, true, "11.0.0.1", "[IN][INVALID]Header:[41 00 F1]Payload:[0B 00 00 01]"},
        {{0x00, 0xF1, 1, 11, 0, 1}, true, "1.11.0.1", "[IN][INVALID]Header:[41 00 F1]Payload:[01 0B 00 01]"},
        {{0x00, 0xF1, 1, 0, 21, 1}, true, "1.0.21.1", "[IN][INVALID]Header:[41 00 F1]Payload:[01 00 15 01]"},
        {{0x00, 0xF1, 1, 0, 2, 21}, true, "1.0.2.21", "[IN][INVALID]Header:[41 00 F1]Payload:[01 00 02 15]"},
        {{0x00, 0xF1, 255, 255, 255, 255}, false, "255.255.255.255", nullptr},
    };
    for (const TCase &c : cases) {
        // The last case turns capture off, which is why it expects an empty log even though the
        // text is still parsed.
        CaptureRecvPkts = c.Capture;
        const std::optional<QString> text = ParseFirmwareVersion(0x41, c.Data);
        ASSERT_TRUE(text.has_value()) << c.Text;
        EXPECT_EQ(*text, QString::fromLatin1(c.Text));
        const QStringList lines = DebugLogLines();
        if (c.LogLine == nullptr) {
            EXPECT_TRUE(lines.isEmpty()) << c.Text;
        } else {
            ASSERT_FALSE(lines.isEmpty()) << c.Text;
            EXPECT_TRUE(lines.last().contains(QString::fromLatin1(c.LogLine))) << lines.last().toStdString();
        }
        // Closing, deleting and reopening the log gives each case an empty file, so lines.last()
        // can only be that case's own line.
        CloseLogFiles();
        QFile::remove(Dir.path() + QStringLiteral("/logs/debug.log"));
        ASSERT_TRUE(OpenLogFiles());
    }
}

TEST_F(FirmwareVersionTest, AReplyTooShortForFourNumbersGivesNoTextAndSaysSo)
{
    // Records messages posted through the log while it is alive, apart from what goes into
    // debug.log.
    PostedLogRecorder posted;
    CaptureRecvPkts = true;
    // Every size from 0 up to one byte short of a full reply.
    for (std::size_t size = 0; size < VersionReplySize; ++size) {
        const std::vector<std::uint8_t> data(size, 1);
        EXPECT_FALSE(ParseFirmwareVersion(0x41, data).has_value()) << size;
    }
    // Capture is on, yet nothing is logged: a short reply is rejected before its packet would be
    // written.
    EXPECT_TRUE(DebugLogLines().isEmpty());
    // Exactly one posted message for each rejected size.
    ASSERT_EQ(posted.Lines.size(), VersionReplySize);
    EXPECT_TRUE(posted.Lines.front().Text.contains(QStringLiteral("ParseVersion-")))
        << posted.Lines.front().Text.toStdString();
}

} // namespace
