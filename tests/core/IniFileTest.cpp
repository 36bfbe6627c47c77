// The in-memory ini file: what it keeps of a file it does not fully understand.

#include "core/IniFile.h"

#include <gtest/gtest.h>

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
