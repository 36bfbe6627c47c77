// The in-memory ini file: what it keeps of a file it does not fully understand.

#include "core/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(IniFileTest, KeepsCommentsAndUnknownLinesAndJoinsRepeatedSections)
{
    TIniFile ini;
    ini.SetText(QStringLiteral("; settings of the program\n"
                               "[A]\n"
                               "; a note\n"
                               "stray line\n"
                               "k=1\n"
                               "[B]\n"
                               "x=1\n"
                               "[a]\n"
                               "m=2\n"
                               "k=3\n"
                               "=novalue\n"));

    EXPECT_EQ(ini.Sections(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // The first of two equal keys is the one that counts.
    EXPECT_EQ(ini.Value(QStringLiteral("a"), QStringLiteral("K")), QStringLiteral("1"));
    EXPECT_EQ(ini.SectionValues(QStringLiteral("A")),
              (QStringList{QStringLiteral("k=1"), QStringLiteral("m=2"), QStringLiteral("k=3")}));

    ASSERT_TRUE(ini.SetValue(QStringLiteral("A"), QStringLiteral("j"), QStringLiteral("2")));
    EXPECT_EQ(ini.Text(), QStringLiteral("; settings of the program\n"
                                         "\n"
                                         "[A]\n"
                                         "; a note\n"
                                         "stray line\n"
                                         "k=1\n"
                                         "m=2\n"
                                         "k=3\n"
                                         "=novalue\n"
                                         "j=2\n"
                                         "\n"
                                         "[B]\n"
                                         "x=1\n"
                                         "\n"));

    // Deleting a key takes every copy, so the second one does not surface in its place.
    EXPECT_TRUE(ini.DeleteKey(QStringLiteral("A"), QStringLiteral("K")));
    EXPECT_FALSE(ini.Value(QStringLiteral("A"), QStringLiteral("k")).has_value());
    EXPECT_EQ(ini.Keys(QStringLiteral("A")), (QStringList{QStringLiteral("m"), QStringLiteral("j")}));
    EXPECT_FALSE(ini.DeleteKey(QStringLiteral("A"), QStringLiteral("k")));
}

TEST(IniFileTest, DecodesByByteOrderMarkFirst)
{
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        TRzIniFileEncoding Encoding;
    };
    const QString expected = QStringLiteral("[S]\nK=\u00FC");
    const TCase cases[] = {
        {"plain UTF-8", QByteArray("[S]\nK=\xC3\xBC"), feDefault},
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBF[S]\nK=\xC3\xBC"), feUnicode},
        {"UTF-16LE mark", QByteArray("\xFF\xFE[\0S\0]\0\n\0K\0=\0\xFC\0", 16), feDefault},
        {"UTF-16BE mark", QByteArray("\xFE\xFF\0[\0S\0]\0\n\0K\0=\0\xFC", 16), feUTF8},
        {"UTF-16LE unmarked", QByteArray("[\0S\0]\0\n\0K\0=\0\xFC\0", 14), feUnicode},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TIniFile::Decode(c.Bytes, c.Encoding), expected) << c.Name;
}

TEST(IniFileTest, AByteOrderMarkAtTheStartOfALineCountsAsBlank)
{
    TIniFile ini;
    ini.SetText(QStringLiteral("\uFEFF; note\n"
                               "\uFEFF[Main]\n"
                               "A=1\n"
                               " \uFEFF\uFEFF B=2\n"
                               "C=\uFEFF3\n"));

    EXPECT_EQ(ini.Sections(), QStringList{QStringLiteral("Main")});
    EXPECT_EQ(ini.Keys(QStringLiteral("Main")),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // Inside a value the mark is text like any other.
    EXPECT_EQ(ini.Value(QStringLiteral("Main"), QStringLiteral("C")), QStringLiteral("\uFEFF3"));
    EXPECT_EQ(ini.Text(), QStringLiteral("; note\n\n[Main]\nA=1\nB=2\nC=\uFEFF3\n\n"));
    // Such a key would read back without its mark.
    EXPECT_FALSE(ini.SetValue(QStringLiteral("Main"), QStringLiteral("\uFEFFD"), QStringLiteral("4")));
}

} // namespace

namespace {

// What a load of something that is not a regular file gives, and that it gives it at once. A FIFO
// has no writer here: opened the usual way it would wait for one for ever. The load runs on a
// thread of its own so that a wait shows as a failure instead of a hung test; on failure the test
// opens the FIFO's other end to set the thread free.
TEST(IniFileTest, OnlyARegularFileIsReadAndNothingWaitsForAWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToFifo = dir.filePath(QStringLiteral("link-to-fifo.ini"));
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString device = dir.filePath(QStringLiteral("device.ini"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));

    struct TCase
    {
        QString FileName;
        QString Reason;
    };
    const TCase cases[] = {
        {fifo, QStringLiteral("%1 is not a regular file").arg(fifo)},
        {linkToFifo, QStringLiteral("%1 is not a regular file").arg(linkToFifo)},
        {folder, QStringLiteral("%1 is a folder").arg(folder)},
        {device, QStringLiteral("%1 is not a regular file").arg(device)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.FileName.toStdString());
        auto load = std::async(std::launch::async, [&c] {
            TIniFile ini;
            ini.SetText(QStringLiteral("[Old]\nA=1\n"));
            const TIniLoadResult result = ini.Load(c.FileName, feDefault);
            return std::make_tuple(result, ini.Sections(), ini.LoadError());
        });
        if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the load waits for a writer";
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        const auto [result, sections, error] = load.get();
        EXPECT_EQ(result, TIniLoadResult::Failed);
        EXPECT_TRUE(sections.isEmpty());
        EXPECT_EQ(error, c.Reason);
    }
}

// Sections and keys are found whatever their letter case, beyond ASCII too, also after a section
// was erased and made again, and however many sections the file has.
TEST(IniFileTest, FindsSectionsRegardlessOfCaseAfterEraseAndReAdd)
{
    TIniFile ini;
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("[S%1]\nK=%1\n").arg(i);
    text += QStringLiteral("[\u00C4rger]\nStra\u00DFe=1\n[\u00E4RGER]\nMore=2\n");
    ini.SetText(text);

    EXPECT_EQ(ini.Sections().size(), 2001);
    EXPECT_EQ(ini.Value(QStringLiteral("s1999"), QStringLiteral("k")), QStringLiteral("1999"));
    EXPECT_EQ(ini.Value(QStringLiteral("\u00E4rger"), QStringLiteral("STRA\u00DFE")), QStringLiteral("1"));
    EXPECT_EQ(ini.Value(QStringLiteral("\u00C4RGER"), QStringLiteral("more")), QStringLiteral("2"));

    EXPECT_TRUE(ini.EraseSection(QStringLiteral("s0")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("S0")));
    EXPECT_EQ(ini.Value(QStringLiteral("S1"), QStringLiteral("K")), QStringLiteral("1"));
    EXPECT_EQ(ini.Value(QStringLiteral("\u00E4rger"), QStringLiteral("more")), QStringLiteral("2"));
    ASSERT_TRUE(ini.SetValue(QStringLiteral("s0"), QStringLiteral("K"), QStringLiteral("new")));
    EXPECT_EQ(ini.Sections().last(), QStringLiteral("s0"));
    EXPECT_EQ(ini.Value(QStringLiteral("S0"), QStringLiteral("k")), QStringLiteral("new"));
    EXPECT_EQ(ini.Sections().size(), 2001);
}

} // namespace
