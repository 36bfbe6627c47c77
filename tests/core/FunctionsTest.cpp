/*
 * Tests the core helper routines. They cover integer and floating range mapping with clamping and
 * truncation, integer clamping, bit-string and label formatting, and list membership. They also
 * cover file writes that replace a file whole, removal of stale write temporaries, folder
 * deletion, visits over child widgets, and the tick clock. Table cases run as gtest parameterized
 * suites whose PrintTo overloads name each case in failure output. The file tests share a fixture
 * that gives each test its own temporary folder and lists every entry in it, hidden ones included,
 * so a leftover temporary file fails the test. The tick test calls InitGetTickCount64 before it
 * reads TickCount64.
 */
#include "core/Functions.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

struct MapRangeCase
{
    // One table row: the five arguments passed to MapRange in order, then the exact int the test
    // expects back.
    int Value, InMin, InMax, OutMin, OutMax, Expected;
};

// gtest finds this overload by argument-dependent lookup in the same anonymous namespace, so a
// failing case prints as a readable call instead of raw bytes.
void PrintTo(const MapRangeCase &c, std::ostream *os)
{
    *os << "MapRange(" << c.Value << ", " << c.InMin << ", " << c.InMax << ", " << c.OutMin << ", "
        << c.OutMax << ") = " << c.Expected;
}

// Has no members of its own; each entry in the Values list below becomes one separate test
// instance that reads its row through GetParam.
class MapRangeTest : public ::testing::TestWithParam<MapRangeCase>
{
};

TEST_P(MapRangeTest, MapsAndClampsTruncatingTowardZero)
{
    const MapRangeCase &c = GetParam();
    // The text streamed after EXPECT_EQ is shown only when the comparison fails, and it names the
    // spans involved.
    EXPECT_EQ(MapRange(c.Value, c.InMin, c.InMax, c.OutMin, c.OutMax), c.Expected)
        << c.Value << " in " << c.InMin << ".." << c.InMax << " onto " << c.OutMin << ".." << c.OutMax;
}

// Worked case: 50 of 0..100 onto 0..4095 is 50 * 4095 / 100 = 2047.5, truncated to 2047. The value
// 100 lands on 4095 exactly, and 150 is clamped there. For the wheel rows, 50000 is 150000 steps
// above -100000, and 150000 * 1080 / 200000 = 810, so -540 + 810 = 270.
INSTANTIATE_TEST_SUITE_P(
    Table, MapRangeTest,
    ::testing::Values(
        // Plain mapping and both clamped ends.
        MapRangeCase{50, 0, 100, 0, 4095, 2047}, MapRangeCase{150, 0, 100, 0, 4095, 4095},
        MapRangeCase{-5, 0, 100, 0, 4095, 0}, MapRangeCase{100, 0, 100, 0, 4095, 4095},
        // An empty input span gives OutMin.
        MapRangeCase{7, 3, 3, 10, 20, 10},
        // Downward output: the whole sum is truncated, trunc(180 - 67.5) = 112, not 180 - 67.
        MapRangeCase{25, 0, 100, 180, -90, 112},
        // The curve angles: -90 + 13.5 = -76.5 -> -76, -90 + 94.5 = 4.5 -> 4.
        MapRangeCase{1, 0, 20, -90, 180, -76}, MapRangeCase{7, 0, 20, -90, 180, 4},
        MapRangeCase{20, 0, 20, -90, 180, 180},
        // A reversed input span: below InMin gives OutMin, everything else is above InMax.
        MapRangeCase{5, 10, 0, 1, 2, 1}, MapRangeCase{15, 10, 0, 1, 2, 2},
        // Spans whose product passes 2^31: 50000 * 65535 = 3276750000.
        MapRangeCase{50000, 0, 100000, 0, 65535, 32767},
        // 2^30 * 65535 / (2^31 - 1) = 32767.50000763 -> 32767.
        MapRangeCase{1073741824, 0, INT_MAX, 0, 65535, 32767},
        // Full int range onto itself.
        MapRangeCase{0, INT_MIN, INT_MAX, INT_MIN, INT_MAX, 0},
        MapRangeCase{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MAX},
        MapRangeCase{INT_MIN, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN},
        // (2^31 - 1) * 100 / (2^32 - 1) = 49.99999998 -> 49.
        MapRangeCase{-1, INT_MIN, INT_MAX, 0, 100, 49},
        // Full range reversed: one step in is INT_MAX - 1.
        MapRangeCase{INT_MIN + 1, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX - 1},
        // The wheel angle: -100000..100000 onto -540..540.
        MapRangeCase{-100000, -100000, 100000, -540, 540, -540},
        MapRangeCase{1, -100000, 100000, -540, 540, 0},
        MapRangeCase{50000, -100000, 100000, -540, 540, 270}));

struct MapRangeFloatCase
{
    // Uses long double so the table can hold fractions and a quiet NaN, and so the expected whole
    // numbers compare exactly.
    long double Value, InMin, InMax, OutMin, OutMax, Expected;
};

void PrintTo(const MapRangeFloatCase &c, std::ostream *os)
{
    *os << "MapRangeFloat(" << double(c.Value) << ", " << double(c.InMin) << ", " << double(c.InMax) << ", "
        << double(c.OutMin) << ", " << double(c.OutMax) << ") = " << double(c.Expected);
}

class MapRangeFloatTest : public ::testing::TestWithParam<MapRangeFloatCase>
{
};

TEST_P(MapRangeFloatTest, MapsAndTruncatesToWholeNumbers)
{
    const MapRangeFloatCase &c = GetParam();
    // Exact equality on floating values holds here only because every expected result is a whole
    // number after truncation.
    EXPECT_EQ(MapRangeFloat(c.Value, c.InMin, c.InMax, c.OutMin, c.OutMax), c.Expected)
        << static_cast<double>(c.Value);
}

// Every comparison with NaN is false. A NaN result would also fail EXPECT_EQ, so the NaN row also
// proves that a real number comes back.
constexpr long double NaN = std::numeric_limits<long double>::quiet_NaN();

// Worked case: 0.75 onto 0..10 gives 7.5, truncated to 7. In the last row, 0 is halfway along
// -1..1, and 0.5 * 65535 = 32767.5, which becomes 32767.
INSTANTIATE_TEST_SUITE_P(
    Table, MapRangeFloatTest,
    ::testing::Values(MapRangeFloatCase{0.5L, 0, 1, -1, 1, 0}, MapRangeFloatCase{0.75L, 0, 1, 0, 10, 7},
                      // Downward: 10 - 2.5 = 7.5 -> 7.
                      MapRangeFloatCase{0.25L, 0, 1, 10, 0, 7},
                      // Negative results truncate toward zero: -0.5 -> 0.
                      MapRangeFloatCase{0.25L, 0, 1, -1, 1, 0}, MapRangeFloatCase{2, 0, 1, 0, 10, 10},
                      MapRangeFloatCase{-1, 0, 1, 3, 10, 3}, MapRangeFloatCase{0.5L, 1, 1, 4, 9, 4},
                      // A value that does not compare gives OutMin.
                      MapRangeFloatCase{NaN, 0, 1, 3, 10, 3},
                      // The curve maximum: sin = 1 onto 0..65535.
                      MapRangeFloatCase{1, -1, 1, 0, 65535, 65535},
                      MapRangeFloatCase{0, -1, 1, 0, 65535, 32767}));

struct ClampCase
{
    // A row for ClampInt: value, lower bound, upper bound, and the expected result.
    int Value, Low, High, Expected;
};

void PrintTo(const ClampCase &c, std::ostream *os)
{
    *os << "ClampInt(" << c.Value << ", " << c.Low << ", " << c.High << ") = " << c.Expected;
}

class ClampIntTest : public ::testing::TestWithParam<ClampCase>
{
};

TEST_P(ClampIntTest, HoldsTheStatedResult)
{
    const ClampCase &c = GetParam();
    EXPECT_EQ(ClampInt(c.Value, c.Low, c.High), c.Expected) << c.Value << " in " << c.Low << ".." << c.High;
}

// The rows for 200 and 2000 show both bounds are inclusive: a value equal to a bound comes back
// unchanged.
INSTANTIATE_TEST_SUITE_P(Table, ClampIntTest,
                         ::testing::Values(ClampCase{500, 200, 2000, 500}, ClampCase{100, 200, 2000, 200},
                                           ClampCase{3000, 200, 2000, 2000}, ClampCase{200, 200, 2000, 200},
                                           ClampCase{2000, 200, 2000, 2000},
                                           // Low > High (an empty list: 0..-1): Value <= Low gives Low,
                                           // everything else High.
                                           ClampCase{0, 0, -1, 0}, ClampCase{3, 0, -1, -1},
                                           ClampCase{-1, 0, -1, 0}, ClampCase{-5, 0, -1, 0},
                                           ClampCase{INT_MAX, 0, -1, -1}));

// The digits start at bit 31 and run downward for the requested count. For example, width 8 of 5
// shows bits 31..24, which are all zero. A width above 32 gives the same 32 digits, and a width of
// zero or less gives an empty string.
TEST(IntToBin, DigitsRunFromBit31Down)
{
    // 29 zeros followed by 101 make 32 digits, which is the whole word for 5.
    const QString five32 = QString(29, QLatin1Char('0')) + QStringLiteral("101");
    EXPECT_EQ(IntToBin(5, 32), five32);
    EXPECT_EQ(IntToBin(5, 8), QStringLiteral("00000000"));
    EXPECT_EQ(IntToBin(0x80000000u, 1), QStringLiteral("1"));
    EXPECT_EQ(IntToBin(0x80000001u, 32),
              QStringLiteral("1") + QString(30, QLatin1Char('0')) + QStringLiteral("1"));
    EXPECT_EQ(IntToBin(0xFFFF0000u, 16), QString(16, QLatin1Char('1')));
    EXPECT_EQ(IntToBin(0x0000FFFFu, 16), QString(16, QLatin1Char('0')));
    EXPECT_EQ(IntToBin(0xA5u, 0), QString());
    EXPECT_EQ(IntToBin(0xA5u, -4), QString());
    EXPECT_EQ(IntToBin(5, 40), five32);
}

// Expects the decimal text followed by exactly one space, across the whole int64 range. A uint8_t
// of 200 prints as the number 200, not as a character.
TEST(IntToLabelText, DigitsThenOneBlank)
{
    EXPECT_EQ(IntToLabelText(42), QStringLiteral("42 "));
    EXPECT_EQ(IntToLabelText(-7), QStringLiteral("-7 "));
    EXPECT_EQ(IntToLabelText(std::numeric_limits<std::int64_t>::max()),
              QStringLiteral("9223372036854775807 "));
    EXPECT_EQ(IntToLabelText(std::numeric_limits<std::int64_t>::min()),
              QStringLiteral("-9223372036854775808 "));
    EXPECT_EQ(IntToLabelText(qint64(-1)), QStringLiteral("-1 "));
    EXPECT_EQ(IntToLabelText(std::uint8_t(200)), QStringLiteral("200 "));
}

// Takes both a braced list and a std::vector; an empty list never matches.
TEST(ValueInArray, FindsOnlyListedValues)
{
    EXPECT_TRUE(ValueInArray(7, {1, 7}));
    EXPECT_FALSE(ValueInArray(3, {1, 7}));
    EXPECT_FALSE(ValueInArray(7, {}));
    const std::vector<int> ids{0x1234, 0xDF11};
    EXPECT_TRUE(ValueInArray(0xDF11, ids));
    EXPECT_FALSE(ValueInArray(0, ids));
}

class FileRoutinesTest : public ::testing::Test
{
protected:
    // Joins a bare name onto the per-test temporary folder.
    QString Path(const QString &name) const { return FDir.filePath(name); }
    QStringList Entries(const QString &folder = QString()) const
    {
        // Lists hidden and system entries too, sorted by name and without dot entries, so a
        // leftover hidden temporary file shows up in the comparison.
        return QDir(folder.isEmpty() ? FDir.path() : folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QByteArray Read(const QString &file)
    {
        QFile f(file);
        // A file that cannot be opened yields a marker text, so the failure shows as a visible
        // mismatch rather than an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void Touch(const QString &file, const QByteArray &bytes = "x")
    {
        QFile f(file);
        // A fatal assertion in a void helper returns only from the helper; the calling test keeps
        // running, though the failure is recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Each test gets a fresh instance, and the folder goes away with its contents when the fixture
    // is destroyed.
    QTemporaryDir FDir;
};

TEST_F(FileRoutinesTest, WriteTextFileWritesUtf8WithoutMarkAndReplacesWhole)
{
    const QString file = Path(QStringLiteral("profile.json"));
    ASSERT_TRUE(WriteTextFile(file, QStringLiteral("{\n  \"Name\": \"Caf\u00e9\"\n}\n")));
    // The expected bytes are the UTF-8 form of the accented text with no byte-order mark in front.
    EXPECT_EQ(Read(file), QByteArray("{\n  \"Name\": \"Caf\xC3\xA9\"\n}\n"));

    // A shorter text leaves nothing of the longer one behind.
    ASSERT_TRUE(WriteTextFile(file, QStringLiteral("{}")));
    EXPECT_EQ(Read(file), QByteArray("{}"));
    // Listing the folder after the second write checks that the temporary used for the replacement
    // did not stay behind.
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("profile.json")}) << "no temporary file left";
}

TEST_F(FileRoutinesTest, WriteTextFileReportsAFolderThatIsNotThere)
{
    EXPECT_FALSE(WriteTextFile(Path(QStringLiteral("missing/profile.json")), QStringLiteral("{}")));
    // A failed write must also leave nothing behind in the existing parent folder.
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(FileRoutinesTest, AWriteReplacesTheFileALinkNamesAndKeepsItsRights)
{
    Touch(Path(QStringLiteral("real.ini")), "old");
    // Nonstandard permissions are set first so the check below can tell that the write kept them.
    ASSERT_TRUE(QFile::setPermissions(Path(QStringLiteral("real.ini")), QFileDevice::ReadOwner |
                                                                            QFileDevice::WriteOwner |
                                                                            QFileDevice::ReadGroup));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("real.ini")), Path(QStringLiteral("link.ini"))));

    ASSERT_TRUE(SaveFileAtomically(Path(QStringLiteral("link.ini")), "new"));
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("link.ini"))).isSymLink());
    EXPECT_EQ(Read(Path(QStringLiteral("real.ini"))), QByteArray("new"));
    // Qt's User flags describe the current user. That user owns the file here, so they are
    // reported beside the Owner flags that were set.
    EXPECT_EQ(QFile::permissions(Path(QStringLiteral("real.ini"))),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ReadGroup);
    // The link itself must still be a link, and its target must hold the new bytes.
    EXPECT_EQ(Entries(), (QStringList{"link.ini", "real.ini"})) << "no temporary file left";

    // A folder in the file's place is not written over.
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("folder.ini"))));
    QString why;
    // The optional third argument receives the system's text for why the save failed.
    EXPECT_FALSE(SaveFileAtomically(Path(QStringLiteral("folder.ini")), "x", &why));
    EXPECT_EQ(why, QStringLiteral("Is a directory"));
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("folder.ini"))).isDir());
}

TEST(WriteTempNames, AreHiddenBesideTheFileAndTellWhichFileTheyWereFor)
{
    // The temporary name is hidden by a leading dot and sits in the same folder as the file: the
    // file name, then the marker, then six template characters.
    EXPECT_EQ(WriteTempTemplate(QStringLiteral("/a/profiles/0/usereffects.json")),
              QStringLiteral("/a/profiles/0/.usereffects.json.xqz-XXXXXX"));
    struct TCase
    {
        const char *Name;
        // A null pointer marks a name that must be rejected.
        const char *WrittenFor; // nullptr: not a temporary file of ours
    };
    // The accepted names need a leading dot, a non-empty file name, the marker, and exactly six
    // letters or digits. Five or seven characters, a dash, or no leading dot are all rejected. The
    // second row shows a file name that itself contains the marker text.
    const TCase cases[] = {
        {".usereffects.json.xqz-a1B2c3", "usereffects.json"},
        {".xqz-config.ini.xqz-AAAAAA", "xqz-config.ini"},
        {".x.xqz-000000", "x"},
        {".usereffects.json.xqz-a1B2c", nullptr},
        {".usereffects.json.xqz-a1B2c3d", nullptr},
        {".usereffects.json.xqz-a1B2-3", nullptr},
        {"usereffects.json.xqz-a1B2c3", nullptr},
        {"..xqz-a1B2c3", nullptr},
        {"usereffects.json.QwErTy", nullptr},
        {".usereffects.json", nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QString writtenFor;
        // The out-parameter receives the file name the temporary was made for, checked only when
        // the name is accepted.
        EXPECT_EQ(IsWriteTempName(QString::fromLatin1(c.Name), &writtenFor), c.WrittenFor != nullptr);
        if (c.WrittenFor != nullptr) {
            EXPECT_EQ(writtenFor, QString::fromLatin1(c.WrittenFor));
        }
    }
}

// What writes cut short left behind goes at the next start; nothing else does: not a file a writer
// is still writing (it holds a lock), not one that changed a moment ago, not a user's file that only
// looks like an earlier version's temporary file, not a link or a folder.
TEST_F(FileRoutinesTest, OnlyStaleTemporaryFilesOfOurWritersAreRemoved)
{
    struct TCase
    {
        const char *Name;
        bool Old;          // last changed an hour ago (else just now)
        bool Removed;      // by RemoveStaleWriteTemps(folder, {"usereffects.json"}, true)
        bool RemovedAtTop; // by RemoveStaleWriteTemps(folder)
    };
    const TCase cases[] = {
        {".usereffects.json.xqz-a1B2c3", true, true, true},
        {".xqz-config.ini.xqz-Zz09aB", true, false, true}, // not of the names given
        {"usereffects.json.QwErTy", true, true, false},    // an earlier version's, beside our file
        {"xqz-config.ini.backup", true, false, false},     // the user's copy of the settings
        {".usereffects.json.xqz-fresh1", false, false, false},
        {"usereffects.json.fresh2", false, false, false},
        {"usereffects.json", true, false, false},
        {"notes.txt", true, false, false},
    };
    // Runs twice in separate folders. One pass gives the file names and allows earlier versions'
    // temporary names; the other gives only the folder and accepts just this writer's hidden
    // names.
    for (const bool atTop : {false, true}) {
        SCOPED_TRACE(atTop ? "any of our writers' files" : "the given files, earlier versions too");
        const QString folder = Path(atTop ? QStringLiteral("top") : QStringLiteral("profiles/0"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // An hour back is taken as stale, while files written just now count as fresh.
        const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
        for (const TCase &c : cases) {
            QFile file(folder + QLatin1Char('/') + QString::fromLatin1(c.Name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("{\"partial\":");
            // The data is flushed before the time is set, so buffered bytes cannot land later and
            // move the modification time back to now.
            ASSERT_TRUE(file.flush());
            if (c.Old) {
                // The file is closed when it goes out of scope at the end of each row, so only the
                // locked writer below stays open.
                ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
            }
        }
        // A writer at work on an old file holds its lock.
        const QString held = folder + QStringLiteral("/.usereffects.json.xqz-locked");
        // This writer stays open, and so keeps its lock, until it is closed further down.
        QFile writer(held);
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(writer.setFileTime(past, QFileDevice::FileModificationTime));
        // The lock is taken on the native file handle, so the cleanup can see that a live writer
        // still owns this old file.
        ASSERT_TRUE(LockWriteTemp(writer.handle()));
        // Named like ours, but a link (to a file of an hour ago) and a folder.
        ASSERT_TRUE(
            QFile::link(folder + QStringLiteral("/notes.txt"), folder + QStringLiteral("/.link.xqz-abcdef")));
        ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/.dir.xqz-abcdef")));

        // Wraps the cleanup so that exactly the same call runs before and after the writer lets
        // go.
        const auto clean = [&] {
            return atTop ? RemoveStaleWriteTemps(folder)
                         : RemoveStaleWriteTemps(folder, {QStringLiteral("usereffects.json")}, true);
        };
        // The returned count must equal the rows marked removed, so the locked file, the link and
        // the folder must not be counted.
        const int removed = clean();
        int expected = 0;
        for (const TCase &c : cases) {
            const bool gone = atTop ? c.RemovedAtTop : c.Removed;
            expected += gone ? 1 : 0;
            EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromLatin1(c.Name)), !gone)
                << c.Name;
        }
        // The expected count is summed from the same table rows checked just above.
        EXPECT_EQ(removed, expected);
        EXPECT_TRUE(QFileInfo::exists(held));
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.link.xqz-abcdef")).isSymLink());
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.dir.xqz-abcdef")).isDir());
        // Once its writer let go, an old one goes too.
        writer.close();
        // Only the formerly locked file qualifies now: the earlier removals are done, the fresh
        // files are still fresh, and the link and folder are skipped.
        EXPECT_EQ(clean(), 1);
        EXPECT_FALSE(QFileInfo::exists(held));
    }
}

TEST_F(FileRoutinesTest, DeleteFolderRemovesTheWholeTree)
{
    const QString root = Path(QStringLiteral("profiles/3"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub/deeper")));
    Touch(root + QStringLiteral("/profile.json"));
    Touch(root + QStringLiteral("/sub/deeper/.hidden"));
    Touch(Path(QStringLiteral("profiles/keep.json")));

    // A trailing slash is accepted, and hidden files in nested folders go with the tree.
    EXPECT_TRUE(DeleteFolder(root + QLatin1Char('/')));
    EXPECT_FALSE(QFileInfo::exists(root));
    // The sibling file beside the deleted folder must remain.
    EXPECT_EQ(Entries(Path(QStringLiteral("profiles"))), QStringList{QStringLiteral("keep.json")});
    // A path that no longer exists gives false.
    EXPECT_FALSE(DeleteFolder(root)) << "already gone";
}

TEST_F(FileRoutinesTest, DeleteFolderRemovesALinkNotWhatItPointsTo)
{
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("target"))));
    Touch(Path(QStringLiteral("target/data.json")));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("target")), Path(QStringLiteral("link"))));

    // With a trailing slash on the link's path, only the link is removed.
    EXPECT_TRUE(DeleteFolder(Path(QStringLiteral("link/"))));
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("link"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("target/data.json"))));
}

TEST_F(FileRoutinesTest, DeleteFolderWithoutAPathLeavesTheCurrentFolderAlone)
{
    Touch(Path(QStringLiteral("precious.txt")));
    const QString previous = QDir::currentPath();
    // The current folder is switched to the temporary one, so a wrong deletion would hit only test
    // data, and it is restored right after the two calls.
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    const bool deleted = DeleteFolder(QString());
    const bool blank = DeleteFolder(QStringLiteral("  "));
    QDir::setCurrent(previous);

    // Both an empty path and a blank path must give false and delete nothing.
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(blank);
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("precious.txt"))));
}

TEST(ForEachControl, VisitsDirectChildWidgetsLastFirstAndSkipsDeletedOnes)
{
    QWidget form;
    form.setObjectName(QStringLiteral("form"));
    // Four labels are direct children, in creation order.
    for (const char *name : {"genDev1", "label", "genDev2", "genDev3"}) {
        auto *child = new QLabel(&form);
        child->setObjectName(QString::fromLatin1(name));
    }
    (new QObject(&form))->setObjectName(QStringLiteral("notAWidget"));
    auto *grandChild = new QWidget(form.findChild<QLabel *>(QStringLiteral("label")));
    grandChild->setObjectName(QStringLiteral("grandChild"));

    QStringList visited;
    // Expected order: genDev3, which deletes genDev1 and then itself, then genDev2, which deletes
    // itself, then label. genDev1 never gets a turn because it was deleted first.
    ForEachControl(&form, [&](QWidget *control) {
        visited << control->objectName();
        if (control->objectName() == QLatin1String("genDev3")) {
            // Deleting an earlier sibling: its turn must not come.
            delete form.findChild<QWidget *>(QStringLiteral("genDev1"));
        }
        if (control->objectName().contains(QLatin1String("gendev"), Qt::CaseInsensitive))
            delete control; // the side panel's rebuild frees what it is given
    });

    EXPECT_EQ(visited,
              (QStringList{QStringLiteral("genDev3"), QStringLiteral("genDev2"), QStringLiteral("label")}));
    // After the visit, label is the only direct widget child left.
    EXPECT_EQ(form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(TickCount, InitChoosesTheMonotonicMillisecondClock)
{
    // The pointer is set by the init call, so it must be checked before TickCount64 is called.
    ASSERT_TRUE(InitGetTickCount64());
    ASSERT_NE(TickCount64, nullptr);
    std::uint64_t last = TickCount64();
    // A thousand back-to-back reads must never go backwards; equal readings are allowed.
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = TickCount64();
        ASSERT_GE(now, last);
        last = now;
    }
}

} // namespace
