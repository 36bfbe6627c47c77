// The update information file's reader and the version comparison, as tables of texts; and where
// an update's files go.
#include "shell/UpdateInfo.h"
#include "shell/UpgradePaths.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// GoogleTest uses a PrintTo overload for the type when it prints values in failure messages. This
// one shows an entry as {address -> destination}.
inline void PrintTo(const TUpgradeEntry &Entry, std::ostream *Out)
{
    *Out << '{' << Entry.Address.toStdString() << " -> " << Entry.Destination.toStdString() << '}';
}

namespace {

TEST(UpdateInfo, VersionsCompareByNumberAndFallBackToText)
{
    struct TCase
    {
        const char *A;
        const char *B;
        // The expected sign of CompareVersions(A, B): 1 when A is newer, -1 when it is older, 0
        // when equal.
        int Sign;
    };
    const std::vector<TCase> cases{
        {"3.2.0.4", "3.2.0.3", 1},  {"3.2.0.3", "3.2.0.4", -1},
        {"3.2.0.3", "3.2.0.3", 0},  {"3.10", "3.9.0.0", 1},      // numbers, not text
        {"3.2", "3.2.0.0", 0},                                   // missing parts are 0
        {"10", "9.9.9.9", 1},       {"3.2.0.4.9", "3.2.0.4", 0}, // a fifth part is not read
        {"3.2.0.3b", "3.2.0.3", 1},                  // no number: text order, the longer text is newer
        {"", "3.2.0.3", -1},                         // no version at all is never newer
        {"3..2", "3.1", -1},                         // an empty part: text order, and '.' comes before '1'
        {"-1.0", "0.0", -1},        {" 3", "3", -1}, // a blank is no digit: text order
        {"99999999999", "3", 1},                     // beyond 32 bits: text order
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
        const int sign = CompareVersions(QString::fromLatin1(c.A), QString::fromLatin1(c.B));
        // Only the sign is checked: (sign > 0) - (sign < 0) turns a result of 7 into 1 and -3 into
        // -1.
        EXPECT_EQ((sign > 0) - (sign < 0), c.Sign);
        // Each pair is also checked the other way round, so the comparison must be antisymmetric
        // in every row.
        const int back = CompareVersions(QString::fromLatin1(c.B), QString::fromLatin1(c.A));
        EXPECT_EQ((back > 0) - (back < 0), -c.Sign);
    }
}

TEST(UpdateInfo, ValuesAreFoundInAnyCaseAndEndAtAControlCharacter)
{
    // The text mixes CR LF and LF line ends, repeats the version key in other capitals, and ends
    // without a line end.
    const QString text = QStringLiteral("header line\r\n"
                                        "#VERSION=3.2.0.4\r\n"
                                        "#url= https://host/a b \t# comment\r\n"
                                        "#version=9.9.9.9\n"
                                        "#date=2024-01-01");
    EXPECT_EQ(GetInfoValue(text, QStringLiteral("#version")), QStringLiteral("3.2.0.4")); // the first one
    // The value ends at the tab, which is a control character. The blanks on both sides of the
    // address are kept.
    EXPECT_EQ(GetInfoValue(text, QStringLiteral("#url")),
              QStringLiteral(" https://host/a b "));                                      // blanks stay
    EXPECT_EQ(GetInfoValue(text, QStringLiteral("#date")), QStringLiteral("2024-01-01")); // to the end
    // A key that is not in the text gives a null QString.
    EXPECT_EQ(GetInfoValue(text, QStringLiteral("#method")), QString());
}

TEST(UpdateInfo, FilesMethodAndNewnessOfWholeFiles)
{
    using Queue = std::vector<TUpgradeEntry>;
    struct TCase
    {
        const char *Name;
        QString Text;
        bool Newer;
        Queue Files;
        TacUpgradeMethod Method;
    };
    // The files are read from #url, then #url1, #url2 and on. Each value is split at its first '='
    // into address and destination. An empty #url still lets #url1 be read, an empty address skips
    // only that key, and the missing #url3 ends the search before #url4.
    const std::vector<TCase> cases{
        {"one file, newer",
         QStringLiteral("#version=3.2.0.4\r\n#url=https://h/xqz-config\r\n"),
         true,
         {{QStringLiteral("https://h/xqz-config"), {}}},
         umSelfUpgrade},
        {"same version in capitals",
         QStringLiteral("#VERSION=3.2.0.3\r\n#URL=https://h/xqz-config\r\n"),
         false,
         {{QStringLiteral("https://h/xqz-config"), {}}},
         umSelfUpgrade},
        {"url, url1, url2 and url4: url4 is never looked up",
         QStringLiteral("#version=4\n#url=https://h/a\n#url1=https://h/b=%current%b\n#url2=https://h/c\n"
                        "#url4=https://h/e\n"),
         true,
         {{QStringLiteral("https://h/a"), {}},
          {QStringLiteral("https://h/b"), QStringLiteral("%current%b")},
          {QStringLiteral("https://h/c"), {}}},
         umSelfUpgrade},
        {"no #url but #url1",
         QStringLiteral("#version=4\n#url1=https://h/b\n#url2=https://h/c\n"),
         true,
         {{QStringLiteral("https://h/b"), {}}, {QStringLiteral("https://h/c"), {}}},
         umSelfUpgrade},
        {"a query is cut at its first '='",
         QStringLiteral("#version=4\n#url=https://h/get?file=x.bin\n"),
         true,
         {{QStringLiteral("https://h/get?file"), QStringLiteral("x.bin")}},
         umSelfUpgrade},
        {"no file at all", QStringLiteral("#version=4\n#url=\n"), true, {}, umSelfUpgrade},
        {"values without an address",
         QStringLiteral("#version=4\n#url==x\n#url1==\n#url2=h/c\n"),
         true,
         {{QStringLiteral("h/c"), {}}},
         umSelfUpgrade},
        {"no version",
         QStringLiteral("#url=https://h/a\n"),
         false,
         {{QStringLiteral("https://h/a"), {}}},
         umSelfUpgrade},
        {"method 2: the browser",
         QStringLiteral("#version=4\n#url=h/setup\n#method=2 (browser)\n"),
         true,
         {{QStringLiteral("h/setup"), {}}},
         umRedirectToURL},
        {"method 1",
         QStringLiteral("#version=4\n#url=h/setup\n#method=1\n"),
         true,
         {{QStringLiteral("h/setup"), {}}},
         umUseExternalSetup},
        {"another method",
         QStringLiteral("#version=4\n#url=h/setup\n#method=x2\n"),
         true,
         {{QStringLiteral("h/setup"), {}}},
         umSelfUpgrade},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TUpdateInfo info = ParseUpdateInfo(c.Text, QStringLiteral("3.2.0.3"));
        EXPECT_EQ(info.Newer, c.Newer);
        EXPECT_EQ(info.Queue, c.Files);
        EXPECT_EQ(info.Method, c.Method);
        // An upgrade needs both a newer version and at least one file in the queue.
        EXPECT_EQ(info.CanUpgrade(), c.Newer && !c.Files.empty());
    }
}

TEST(UpdateInfo, DestinationsResolveBelowTheProgramOrInTheNamedFolders)
{
    // The program folder /opt/app/ comes from the executable's path. Destinations without a folder
    // name resolve below it.
    TUpgradePaths paths = TUpgradePaths::ForExecutable(QStringLiteral("/opt/app/xqz-config"));
    // The folder table is keyed by names such as %desktop%, which the Destination texts below use
    // in other capitals.
    paths.Folders.insert(QStringLiteral("%desktop%"), QStringLiteral("/home/u/Desktop/"));
    struct TCase
    {
        TUpgradeEntry Entry;
        QString Path; // empty: cannot be resolved here
    };
    // An empty destination takes the file name from the address. Backslashes become slashes, and
    // absolute paths stay as they are. %windows% and %system% cannot be resolved here, and neither
    // can a file name missing from the address or the destination.
    const std::vector<TCase> cases{
        {{QStringLiteral("https://h/files/xqz-config"), {}}, QStringLiteral("/opt/app/xqz-config")},
        {{QStringLiteral("https://h/files/c.bin"), {}}, QStringLiteral("/opt/app/c.bin")},
        {{QStringLiteral("https://h/a.xqp"), QStringLiteral("%current%plugins\\a.xqp")},
         QStringLiteral("/opt/app/plugins/a.xqp")},
        {{QStringLiteral("https://h/a.xqp"), QStringLiteral("%CURRENT%plugins/a.xqp")},
         QStringLiteral("/opt/app/plugins/a.xqp")},
        {{QStringLiteral("https://h/b.dll"), QStringLiteral("sub\\b.dll")},
         QStringLiteral("/opt/app/sub/b.dll")},
        {{QStringLiteral("https://h/n.txt"), QStringLiteral("%Desktop%notes.txt")},
         QStringLiteral("/home/u/Desktop/notes.txt")},
        {{QStringLiteral("https://h/x"), QStringLiteral("/var/tmp/x")}, QStringLiteral("/var/tmp/x")},
        {{QStringLiteral("https://h/x"), QStringLiteral("%windows%x.dll")}, {}},
        {{QStringLiteral("https://h/x"), QStringLiteral("%system%\\x.dll")}, {}},
        {{QStringLiteral("https://h/files/"), {}}, {}},
        {{QStringLiteral("https://h/x"), QStringLiteral("sub/")}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE((c.Entry.Address + QLatin1Char('=') + c.Entry.Destination).toStdString());
        QString why;
        const std::optional<QString> path = ResolveDestination(c.Entry, paths, &why);
        // An unresolved entry must give no path and a non-empty reason in why.
        if (c.Path.isEmpty()) {
            EXPECT_FALSE(path.has_value());
            EXPECT_FALSE(why.isEmpty());
        } else {
            EXPECT_EQ(path.value_or(QString()), c.Path);
        }
    }
}

TEST(UpdateInfo, QueueFileIsUtf16LittleEndianWithCrLfAndNoByteOrderMark)
{
    // Each character takes two bytes, low byte first (ü is FC 00). Every line, the last one too,
    // ends in CR LF. That makes 4 + 2 + 2 + 2 = 10 units, or 20 bytes.
    const QByteArray expected("/\0a\0/\0\xFC\0\r\0\n\0/\0b\0\r\0\n\0", 20);
    EXPECT_EQ(QueueFileBytes({QStringLiteral("/a/\u00FC"), QStringLiteral("/b")}), expected);
    // An empty list gives no bytes, not even a byte order mark.
    EXPECT_TRUE(QueueFileBytes({}).isEmpty());
}

} // namespace
