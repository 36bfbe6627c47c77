// The update information file's reader and the version comparison, as tables of texts; and where
// an update's files go.
#include "update/UpdateInfo.h"
#include "update/UpgradePaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ostream>
#include <vector>

// gtest calls this PrintTo to show TUpgradeEntry values in failed EXPECT_EQ messages, such as the
// queue comparisons below.
inline void PrintTo(const TUpgradeEntry &Entry, std::ostream *Out)
{
    *Out << '{' << Entry.Address.toStdString() << " -> " << Entry.Destination.toStdString();
    // A negative size is left out of the printed text, as is an empty digest.
    if (Entry.Size >= 0)
        *Out << ", " << Entry.Size << " bytes";
    if (!Entry.Sha256.isEmpty())
        *Out << ", sha256 " << Entry.Sha256.toHex().toStdString();
    *Out << '}';
}

namespace {

TEST(UpdateInfo, VersionsCompareByNumberAndFallBackToText)
{
    struct TCase
    {
        const char *A;
        const char *B;
        // The expected sign is -1, 0 or 1, as (sign > 0) - (sign < 0) reduces any result to one of
        // these.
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
        // SCOPED_TRACE adds the pair to every failure inside the loop, so a failed expectation
        // names the case it came from.
        SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
        const int sign = CompareVersions(QString::fromLatin1(c.A), QString::fromLatin1(c.B));
        // The comparison may return any positive or negative number. This turns it into -1, 0 or
        // 1: for example, 7 gives 1 - 0 = 1.
        EXPECT_EQ((sign > 0) - (sign < 0), c.Sign);
        // The swapped call checks antisymmetry, which also proves equal cases (sign 0) stay equal
        // in both orders.
        const int back = CompareVersions(QString::fromLatin1(c.B), QString::fromLatin1(c.A));
        EXPECT_EQ((back > 0) - (back < 0), -c.Sign);
    }
}

// GetInfoValue matches the key in any letter case and returns the first match only. The value runs
// from just after the key and its '=' up to the first control character or the end of the text,
// and an absent key gives an empty string.
TEST(UpdateInfo, ValuesAreFoundInAnyCaseAndEndAtAControlCharacter)
{
    // The lines mix CR LF with a bare LF, and the last line has no line end, so a value can end
    // either at a control character or at the end of the text.
    const QString text = QStringLiteral("header line\r\n"
                                        "#VERSION=3.2.0.4\r\n"
                                        "#url= https://host/a b \t# comment\r\n"
                                        "#version=9.9.9.9\n"
                                        "#date=2024-01-01");
    EXPECT_EQ(GetInfoValue(text, QStringLiteral("#version")), QStringLiteral("3.2.0.4")); // the first one
    // The tab ends the value, so the "# comment" after it is never read, while the blanks at both
    // ends are kept as they are.
    EXPECT_EQ(GetInfoValue(text, QStringLiteral("#url")),
              QStringLiteral(" https://host/a b "));                                      // blanks stay
    EXPECT_EQ(GetInfoValue(text, QStringLiteral("#date")), QStringLiteral("2024-01-01")); // to the end
    // "#method" is not in the text, so the result must equal an empty QString.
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
    // The cases show how addresses are gathered. A missing #url does not stop #url1 from being
    // read, but numbering stops at the first gap: with no #url3, #url4 is skipped. A value is
    // split at its first '=' into an address and a destination, and an entry whose address is
    // empty is dropped.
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
    // The name of each case is traced, so a failed expectation names the case it came from.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TUpdateInfo info = ParseUpdateInfo(c.Text, QStringLiteral("3.2.0.3"));
        EXPECT_EQ(info.Newer, c.Newer);
        EXPECT_EQ(info.Queue, c.Files);
        EXPECT_EQ(info.Method, c.Method);
        // Updating needs both a newer version and at least one file. In the "no version" case
        // there is a file but the version is not newer, so it gives false; in "no file at all" it
        // is the other way round.
        EXPECT_EQ(info.CanUpgrade(), c.Newer && !c.Files.empty());
    }
}

// "#size<N>" and "#sha256<N>" belong to "#url<N>"; a file that has them must match them, and one
// that cannot be read is no update at all.
TEST(UpdateInfo, SizesAndDigestsGoWithTheirFiles)
{
    // These are the expected digests as raw bytes, 32 of each. The text gives them in hex, once in
    // capitals, so the parser must accept either case.
    const QByteArray digestA =
        QByteArray::fromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const QByteArray digestB =
        QByteArray::fromHex("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    struct TCase
    {
        const char *Name;
        QString Text;
        std::vector<TUpgradeEntry> Files;
        QString Refusal;
    };
    const std::vector<TCase> cases{
        {"none given: old files stay valid",
         QStringLiteral("#version=4\n#url=https://h/a\n"),
         {{QStringLiteral("https://h/a"), {}}},
         {}},
        {"each beside its own #url",
         QStringLiteral(
             "#version=4\n#url=https://h/a\n#size=1234\n#SHA256=E3B0C44298FC1C149AFBF4C8996FB92427AE41"
             "E4649B934CA495991B7852B855\n#url1=https://h/b=x/b\n#url2=https://h/c\n#size2=7\n"
             "#sha2562=2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\n"),
         {{QStringLiteral("https://h/a"), {}, 1234, digestA},
          {QStringLiteral("https://h/b"), QStringLiteral("x/b")},
          {QStringLiteral("https://h/c"), {}, 7, digestB}},
         {}},
        {"a size that is no number",
         QStringLiteral("#version=4\n#url=https://h/a\n#size=12 kB\n"),
         {{QStringLiteral("https://h/a"), {}}},
         QStringLiteral("#size=12 kB is not a number of bytes")},
        {"a digest one digit short",
         QStringLiteral(
             "#version=4\n#url1=https://h/a\n#sha2561=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934"
             "ca495991b7852b85\n"),
         {{QStringLiteral("https://h/a"), {}}},
         QStringLiteral("#sha2561 is not a SHA-256 digest of 64 hexadecimal digits")},
        // An Arabic-Indic three (U+0663) is a digit, but no hexadecimal one.
        {"a digest with a digit of another script",
         QStringLiteral(
             "#version=4\n#url=https://h/a\n#sha256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934"
             "ca495991b7852b85\u0663\n"),
         {{QStringLiteral("https://h/a"), {}}},
         QStringLiteral("#sha256 is not a SHA-256 digest of 64 hexadecimal digits")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TUpdateInfo info = ParseUpdateInfo(c.Text, QStringLiteral("3.2.0.3"));
        EXPECT_EQ(info.Queue, c.Files);
        EXPECT_EQ(info.Refusal, c.Refusal);
        // A non-empty refusal blocks the update even though the version is newer and files are
        // listed.
        EXPECT_EQ(info.CanUpgrade(), c.Refusal.isEmpty());
    }
}

// An update may name 256 files; one more and it is refused as a whole, however many follow.
TEST(UpdateInfo, MoreFilesThanTheCapRefuseTheUpdate)
{
    // 256 sits at the cap, 257 is one over, and 20000 checks that a long tail is refused the same
    // way.
    for (const int files : {256, 257, 20000}) {
        SCOPED_TRACE(files);
        QString text = QStringLiteral("#version=4\r\n");
        // The first line is "#url", then "#url1" onwards, with no gap. For example, 3 files give
        // #url=f0, #url1=f1 and #url2=f2, so the file at index n is always f<n>.
        for (int n = 0; n < files; ++n)
            text += QStringLiteral("#url%1=https://h/f%2\r\n")
                        .arg(n == 0 ? QString() : QString::number(n))
                        .arg(n);
        const TUpdateInfo info = ParseUpdateInfo(text, QStringLiteral("3.2.0.3"));
        // The refusal text expects 256, so this split holds only while MaxFiles is 256.
        if (files <= TUpdateInfo::MaxFiles) {
            EXPECT_TRUE(info.CanUpgrade());
            ASSERT_EQ(info.Queue.size(), static_cast<std::size_t>(files));
            // The last address, f255 for 256 files, shows that no entry was dropped or reordered
            // on the way in.
            EXPECT_EQ(info.Queue.back().Address, QStringLiteral("https://h/f%1").arg(files - 1));
        } else {
            EXPECT_FALSE(info.CanUpgrade());
            EXPECT_EQ(info.Refusal, QStringLiteral("it names more than 256 files"));
        }
    }
}

// These paths are resolved as text only, since nothing under /opt/app exists. An entry without a
// destination goes to the program's folder under the last part of its address. Backslashes become
// slashes, and tokens match the inserted folder names in any case: for example, "%Desktop%" finds
// "%desktop%".
TEST(UpdateInfo, DestinationsResolveBelowTheProgramOrInTheNamedFolders)
{
    TUpgradePaths paths = TUpgradePaths::ForExecutable(QStringLiteral("/opt/app/xqz-config"));
    paths.Folders.insert(QStringLiteral("%desktop%"), QStringLiteral("/home/u/Desktop/"));
    struct TCase
    {
        TUpgradeEntry Entry;
        // The case's file must end up at this path, or, when it is empty, fail to resolve.
        QString Path; // empty: cannot be resolved here
    };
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
        {{QStringLiteral("https://h/x"), QStringLiteral("/var/tmp/x")}, {}}, // absolute, without a token
        {{QStringLiteral("https://h/x"), QStringLiteral("%windows%x.dll")}, {}},
        {{QStringLiteral("https://h/x"), QStringLiteral("%system%\\x.dll")}, {}},
        {{QStringLiteral("https://h/files/"), {}}, {}},
        {{QStringLiteral("https://h/x"), QStringLiteral("sub/")}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE((c.Entry.Address + QLatin1Char('=') + c.Entry.Destination).toStdString());
        QString why;
        const std::optional<QString> path = ResolveDestination(c.Entry, paths, &why);
        if (c.Path.isEmpty()) {
            EXPECT_FALSE(path.has_value());
            // A failure must always come with a reason written to why.
            EXPECT_FALSE(why.isEmpty());
        } else {
            EXPECT_EQ(path.value_or(QString()), c.Path);
        }
    }
}

// A destination stays in the folder of the token it starts with (the program's folder without
// one), after "..", and after the symbolic links on its way; otherwise it is refused, named.
TEST(UpdateInfo, DestinationsThatLeaveTheirFolderAreRefused)
{
    // This test runs on a real temporary tree, because symbolic links can only be followed on
    // disk.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    for (const char *folder : {"/app/plugins", "/app/lib", "/outside", "/home/Desktop", "/home/.local/share"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1String(folder)));
    // "escape" inside the program's folder leads to "outside", so "escape/x" must be refused
    // although its text looks local.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside"), root + QStringLiteral("/app/escape")));
    // This link stays inside the program's folder, so "plugins/lib/a.so" is allowed.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/app/lib"), root + QStringLiteral("/app/plugins/lib")));
    {
        QFile outside(root + QStringLiteral("/outside/f"));
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside/f"), root + QStringLiteral("/app/linked-file")));
    TUpgradePaths paths = TUpgradePaths::ForExecutable(root + QStringLiteral("/app/xqz-config"));
    paths.Folders.insert(QStringLiteral("%desktop%"), root + QStringLiteral("/home/Desktop/"));
    paths.Folders.insert(QStringLiteral("%appdata%"), root + QStringLiteral("/home/.local/share/"));
    const QString app = root + QStringLiteral("/app");

    struct TCase
    {
        QString Destination;
        // The expected reasons show each folder without its trailing slash, although the desktop
        // and appdata folders were inserted with one.
        QString Result; // a path, or with "!" in front the reason it is refused
    };
    const std::vector<TCase> cases{
        {QStringLiteral("../x"),
         QStringLiteral("!the destination ../x leaves the program's folder %1").arg(app)},
        {QStringLiteral("sub/../../x"),
         QStringLiteral("!the destination sub/../../x leaves the program's folder %1").arg(app)},
        {QStringLiteral("/etc/x"), QStringLiteral("!the destination /etc/x is an absolute path")},
        {QStringLiteral("%appdata%/../../x"),
         QStringLiteral("!the destination %appdata%/../../x leaves %appdata% (%1/home/.local/share)")
             .arg(root)},
        {QStringLiteral("%current%../x"),
         QStringLiteral("!the destination %current%../x leaves %current% (%1)").arg(app)},
        {QStringLiteral("%desktop%/../x"),
         QStringLiteral("!the destination %desktop%/../x leaves %desktop% (%1/home/Desktop)").arg(root)},
        {QStringLiteral("escape/x"),
         QStringLiteral("!the destination escape/x leaves the program's folder %1").arg(app)},
        {QStringLiteral("linked-file"),
         QStringLiteral("!the destination linked-file leaves the program's folder %1").arg(app)},
        {QStringLiteral("plugins/%temp%x"),
         QStringLiteral("!the destination plugins/%temp%x has %temp% after its start")},
        {QStringLiteral("%current%"), QStringLiteral("!the destination %current% names no file")},
        // Staying inside is fine, through a link that stays inside too.
        {QStringLiteral("plugins/lib/a.so"), app + QStringLiteral("/plugins/lib/a.so")},
        {QStringLiteral("%desktop%notes/../n.txt"), root + QStringLiteral("/home/Desktop/n.txt")},
        {QStringLiteral("%CURRENT%new/deeper/b.xqp"), app + QStringLiteral("/new/deeper/b.xqp")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Destination.toStdString());
        QString why;
        const std::optional<QString> path =
            ResolveDestination({QStringLiteral("https://h/file"), c.Destination}, paths, &why);
        if (c.Result.startsWith(QLatin1Char('!'))) {
            EXPECT_FALSE(path.has_value()) << path.value_or(QString()).toStdString();
            // mid(1) drops the leading '!' and leaves the exact reason.
            EXPECT_EQ(why, c.Result.mid(1));
        } else {
            // value_or(why) puts the refusal reason into the failure message when a path that
            // should resolve does not.
            EXPECT_EQ(path.value_or(why), c.Result);
        }
    }
}

TEST(UpdateInfo, QueueFileIsUtf16LittleEndianWithCrLfAndNoByteOrderMark)
{
    // The length 20 is passed because the bytes hold NULs, which would end a plain C string early.
    // The two paths are 4 and 2 characters, each with CR LF, which makes 10 UTF-16 units of 2
    // bytes each.
    const QByteArray expected("/\0a\0/\0\xFC\0\r\0\n\0/\0b\0\r\0\n\0", 20);
    EXPECT_EQ(QueueFileBytes({QStringLiteral("/a/\u00FC"), QStringLiteral("/b")}), expected);
    // An empty list gives no bytes at all, not even a line end.
    EXPECT_TRUE(QueueFileBytes({}).isEmpty());
}

} // namespace
