// The settings store against real files in a temporary folder. The reload timer is driven by
// calling ReloadIfNeeded directly; only one test waits for the real timer.

#include "LogTestSupport.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Truncates first, so shorter content fully replaces longer content. ASSERT here returns only from
// this helper: a failure marks the test failed, but the caller keeps running.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// An edit made outside the program, with a modification time of our choosing so that the change
// does not hang on the clock's resolution.
void EditOutside(const QString &path, const QByteArray &bytes, qint64 modifiedSecs)
{
    WriteBytes(path, bytes);
    QFile file(path);
    // Reopening after WriteBytes has closed its handle means the chosen time is set last, so the
    // close of the write cannot stamp the modification time again. Callers pass one fixed instant,
    // which differs from the stamp the preceding write left.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::fromSecsSinceEpoch(modifiedSecs), QFileDevice::FileModificationTime));
}

// Uses POSIX stat to get the inode number, or 0 when stat fails. The rename test compares the
// number before and after a write to tell a replaced file from one written in place.
quint64 InodeOf(const QString &path)
{
    // Value-initialised, so the fields are zero if stat does not fill them.
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return static_cast<quint64>(st.st_ino);
}

// Each test gets a fresh temporary folder, which QTemporaryDir deletes with its content when the
// fixture is destroyed. FFile names settings.ini inside it, and that file does not exist until a
// test creates it.
class BrixConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("settings.ini"));
    }

    // Each call makes an independent store over the same file, so a test can open a second store
    // to see what reached disk rather than what the first one holds in memory. Auto-reload is off
    // unless asked for, so ReloadIfNeeded does nothing, as NoReloadWhileAutoReloadIsOff shows.
    std::unique_ptr<TBrixConfig> NewStore(bool autoReload = false)
    {
        auto store = std::make_unique<TBrixConfig>();
        store->SetPath(FFile);
        store->SetAutoReload(autoReload);
        return store;
    }

    QTemporaryDir FDir;
    QString FFile;
};

// --- reading --------------------------------------------------------------------------------

TEST_F(BrixConfigTest, ReadsIntegersAndBooleansOrFallsBackToTheDefault)
{
    // Values cover decimal and hex with either prefix case, both ends of the 32-bit range, padding
    // around key and value, and text that is not wholly an integer.
    WriteBytes(FFile, "[General]\n"
                      "One=1\n"
                      "Zero=0\n"
                      "Two=2\n"
                      "Word=true\n"
                      "Hex=0x1F\n"
                      "HexUpper=0X1f\n"
                      "HexZero=0x0\n"
                      "Negative=-12\n"
                      "Text=abc\n"
                      "Padded =  42  \n"
                      "TooBig=2147483648\n"
                      "Lowest=-2147483648\n"
                      "AllBits=0xFFFFFFFF\n"
                      "HexTooBig=0x100000000\n"
                      "BareHex=0x\n"
                      "Decimal=1.5\n"
                      "Trailing=12abc\n"
                      "Empty=\n");
    auto store = NewStore();

    // One row per key: the integer it should read as, and the booleans it should read as under
    // each default.
    struct TCase
    {
        const char *Key;
        int Integer;  // ReadInteger with default -7
        bool IfFalse; // ReadBool with default false
        bool IfTrue;  // ReadBool with default true
    };
    // A boolean reads as true for any nonzero integer and false for 0, so "Word=true" is not an
    // integer and gives the default both ways. 0xFFFFFFFF reads as -1, its 32 bits taken as
    // signed. 0x100000000 needs 33 bits and falls back. 2147483648 is one past the int maximum and
    // falls back, while -2147483648 is accepted. "Padded =  42  " gives 42, so blanks around key
    // and value are dropped.
    const TCase cases[] = {
        {"One", 1, true, true},       {"Zero", 0, false, false},      {"Two", 2, true, true},
        {"Word", -7, false, true},    {"Hex", 31, true, true},        {"HexUpper", 31, true, true},
        {"HexZero", 0, false, false}, {"Negative", -12, true, true},  {"Text", -7, false, true},
        {"Padded", 42, true, true},   {"TooBig", -7, false, true},    {"Lowest", -2147483647 - 1, true, true},
        {"AllBits", -1, true, true},  {"HexTooBig", -7, false, true}, {"BareHex", -7, false, true},
        {"Decimal", -7, false, true}, {"Trailing", -7, false, true},  {"Empty", -7, false, true},
        {"Missing", -7, false, true},
    };
    // SCOPED_TRACE adds the key to any failure message, so a failing row can be told apart.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Key);
        const QString key = QString::fromLatin1(c.Key);
        // The default -7 matches no value in the file, so any fallback shows up as -7.
        EXPECT_EQ(store->ReadInteger(QStringLiteral("General"), key, -7), c.Integer);
        EXPECT_EQ(store->ReadBool(QStringLiteral("General"), key, false), c.IfFalse);
        EXPECT_EQ(store->ReadBool(QStringLiteral("General"), key, true), c.IfTrue);
    }
}

TEST_F(BrixConfigTest, FindsSectionsAndKeysRegardlessOfCase)
{
    // Windows line ends from a file edited elsewhere read the same as ours.
    WriteBytes(FFile, "[Base]\r\nWheelMaxAngle=900\r\nName=My Wheel\r\nRatio=0.25\r\n");
    auto store = NewStore();

    // Section and key lookups ignore case: "BASE" and "wheelmaxangle" find [Base] WheelMaxAngle,
    // and the "\r" of each Windows line end is not left in the value.
    EXPECT_EQ(store->ReadInteger(QStringLiteral("BASE"), QStringLiteral("wheelmaxangle"), 1080), 900);
    EXPECT_EQ(store->ReadString(QStringLiteral("base"), QStringLiteral("NAME"), QString()),
              QStringLiteral("My Wheel"));
    EXPECT_DOUBLE_EQ(store->ReadFloat(QStringLiteral("Base"), QStringLiteral("Ratio"), 9.0), 0.25);
    // Text that is not a number gives the float default, 9.0, rather than 0.
    EXPECT_DOUBLE_EQ(store->ReadFloat(QStringLiteral("Base"), QStringLiteral("Name"), 9.0), 9.0);
    EXPECT_EQ(store->ReadString(QStringLiteral("Other"), QStringLiteral("Name"), QStringLiteral("dflt")),
              QStringLiteral("dflt"));
    // A missing key in a section that does exist also gives the default.
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Base"), QStringLiteral("WheelAngleStep"), 90), 90);
    EXPECT_TRUE(store->SectionExists(QStringLiteral("bAsE")));
    EXPECT_TRUE(store->ValueExists(QStringLiteral("base"), QStringLiteral("RATIO")));
    EXPECT_FALSE(store->ValueExists(QStringLiteral("Base"), QStringLiteral("Missing")));
    EXPECT_FALSE(store->SectionExists(QStringLiteral("Missing")));
}

TEST_F(BrixConfigTest, MissingFileReadsAsEmptyAndTheFirstWriteCreatesIt)
{
    auto store = NewStore();
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 0), 0);
    EXPECT_TRUE(store->ReadSections().isEmpty());
    // Reading, even of a section list, never creates the file.
    EXPECT_FALSE(QFileInfo::exists(FFile));

    store->WriteInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 3);
    // The first write creates the file. Every section the store writes is followed by one blank
    // line, which is where the final "\n\n" comes from.
    EXPECT_EQ(ReadBytes(FFile), QByteArray("[Profiles]\nActiveProfile=3\n\n"));
}

// --- writing --------------------------------------------------------------------------------

TEST_F(BrixConfigTest, WritesTypedValuesInTheFileFormatAndReadsThemBack)
{
    {
        // The block ends the store's life before the file is checked. Auto-update is left on, so
        // each write reaches the file.
        auto store = NewStore();
        store->WriteBool(QStringLiteral("Main"), QStringLiteral("Flag"), true);
        store->WriteBool(QStringLiteral("Main"), QStringLiteral("Off"), false);
        store->WriteInteger(QStringLiteral("Main"), QStringLiteral("Count"), -42);
        store->WriteString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("Wheel Base"));
        store->WriteFloat(QStringLiteral("Main"), QStringLiteral("Ratio"), 0.25);
        // Backslash and "=" are kept in the value as they are. Reading Path back below shows that
        // only the first "=" splits key from value.
        store->WriteString(QStringLiteral("Second"), QStringLiteral("Path"), QStringLiteral("C:\\x=y"));
        // An existing key keeps its place and its spelling.
        store->WriteInteger(QStringLiteral("MAIN"), QStringLiteral("count"), 7);
    }
    // Booleans are written as 1 and 0, and 0.25 in its short decimal form. The write to
    // "MAIN"/"count" updated the existing Count line in place, keeping its position and spelling.
    EXPECT_EQ(ReadBytes(FFile), QByteArray("[Main]\n"
                                           "Flag=1\n"
                                           "Off=0\n"
                                           "Count=7\n"
                                           "Name=Wheel Base\n"
                                           "Ratio=0.25\n"
                                           "\n"
                                           "[Second]\n"
                                           "Path=C:\\x=y\n"
                                           "\n"));

    auto again = NewStore();
    EXPECT_TRUE(again->ReadBool(QStringLiteral("Main"), QStringLiteral("Flag"), false));
    EXPECT_FALSE(again->ReadBool(QStringLiteral("Main"), QStringLiteral("Off"), true));
    EXPECT_EQ(again->ReadInteger(QStringLiteral("Main"), QStringLiteral("Count"), 0), 7);
    EXPECT_EQ(again->ReadString(QStringLiteral("Second"), QStringLiteral("Path"), QString()),
              QStringLiteral("C:\\x=y"));
    // Each value is compared exactly, so the written text must carry enough digits to give back
    // the same double. This includes 0.1 and -1/3, which have no exact short decimal form, and the
    // extreme 1e300.
    for (const double value : {0.1, -1.0 / 3.0, 1e300, 123456789.125}) {
        again->WriteFloat(QStringLiteral("F"), QStringLiteral("V"), value);
        // A fresh store for each read, so the value comes from the file and not from memory.
        EXPECT_EQ(NewStore()->ReadFloat(QStringLiteral("F"), QStringLiteral("V"), 0.0), value);
    }
}

TEST_F(BrixConfigTest, DatesTimesAndBytesRoundTripAndBadTextGivesTheDefault)
{
    // A leap day and a time with milliseconds, to check that the date stays valid and the time
    // keeps ".125" as a fraction.
    const QDate date(2024, 2, 29);
    const QTime time(23, 59, 58, 125);
    const QDateTime stamp(date, time);
    {
        auto store = NewStore();
        store->WriteDate(QStringLiteral("T"), QStringLiteral("Date"), date);
        store->WriteTime(QStringLiteral("T"), QStringLiteral("Time"), time);
        store->WriteDateTime(QStringLiteral("T"), QStringLiteral("Stamp"), stamp);
        // The length 3 is explicit because the data holds a zero byte. The stored form is
        // upper-case hex, two digits per byte, as the next checks show.
        store->WriteBinaryStream(QStringLiteral("T"), QStringLiteral("Blob"), QByteArray("\x01\xAB\x00", 3));
    }
    const QByteArray text = ReadBytes(FFile);
    EXPECT_TRUE(text.contains("Date=2024-02-29\n"));
    EXPECT_TRUE(text.contains("Time=23:59:58.125\n"));
    EXPECT_TRUE(text.contains("Blob=01AB00\n"));

    auto store = NewStore();
    EXPECT_EQ(store->ReadDate(QStringLiteral("T"), QStringLiteral("Date"), QDate()), date);
    EXPECT_EQ(store->ReadTime(QStringLiteral("T"), QStringLiteral("Time"), QTime()), time);
    EXPECT_EQ(store->ReadDateTime(QStringLiteral("T"), QStringLiteral("Stamp"), QDateTime()), stamp);
    QByteArray bytes;
    // The return value is the number of bytes placed in the out parameter.
    EXPECT_EQ(store->ReadBinaryStream(QStringLiteral("T"), QStringLiteral("Blob"), bytes), 3);
    EXPECT_EQ(bytes, QByteArray("\x01\xAB\x00", 3));

    // Each line is unreadable to its reader: a dotted date, hour 25, an odd count of hex digits,
    // and non-hex letters.
    WriteBytes(FFile, "[T]\nDate=29.02.2024\nTime=25:00:00\nOdd=0F1\nNotHex=zz\n");
    auto bad = NewStore();
    const QDate fallbackDate(2000, 1, 1);
    const QTime fallbackTime(1, 2, 3);
    EXPECT_EQ(bad->ReadDate(QStringLiteral("T"), QStringLiteral("Date"), fallbackDate), fallbackDate);
    EXPECT_EQ(bad->ReadTime(QStringLiteral("T"), QStringLiteral("Time"), fallbackTime), fallbackTime);
    for (const char *key : {"Odd", "NotHex", "Missing"}) {
        // The buffer is preset, so the check shows that a failed read empties it and returns 0
        // instead of leaving the old content.
        bytes = "stale";
        EXPECT_EQ(bad->ReadBinaryStream(QStringLiteral("T"), QString::fromLatin1(key), bytes), 0) << key;
        EXPECT_TRUE(bytes.isEmpty()) << key;
    }
}

// Every row, if written as given, would add or split a line, or make one that reads back
// differently: a line end in a value, "=" or a leading blank in a key, a key starting with ';' or
// '[', a line end in a section name, or an empty key or section name.
TEST_F(BrixConfigTest, RefusesWritesThatWouldBreakTheFileLines)
{
    WriteBytes(FFile, "[Main]\nKeep=1\n");
    auto store = NewStore();
    struct TCase
    {
        QString Section, Key, Value;
    };
    const TCase cases[] = {
        {QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("x\n[Evil]\nInjected=1")},
        {QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("x\r")},
        {QStringLiteral("Main"), QStringLiteral("A=B"), QStringLiteral("1")},
        {QStringLiteral("Main"), QStringLiteral(""), QStringLiteral("1")},
        {QStringLiteral("Main"), QStringLiteral(" Padded"), QStringLiteral("1")},
        {QStringLiteral("Main"), QStringLiteral(";Comment"), QStringLiteral("1")},
        {QStringLiteral("Main"), QStringLiteral("[Evil"), QStringLiteral("1]")},
        {QStringLiteral("Ma\nin"), QStringLiteral("Name"), QStringLiteral("1")},
        {QStringLiteral(""), QStringLiteral("Name"), QStringLiteral("1")},
    };
    // After each refused write, both the file and the store's own view must be unchanged. So the
    // write is dropped entirely, not just kept off the disk.
    for (const TCase &c : cases) {
        SCOPED_TRACE((c.Section + QLatin1Char('/') + c.Key + QLatin1Char('/') + c.Value).toStdString());
        store->WriteString(c.Section, c.Key, c.Value);
        // The file is byte-identical, so no rewrite happened at all. Any rewrite would have added
        // the trailing blank line after [Main].
        EXPECT_EQ(ReadBytes(FFile), QByteArray("[Main]\nKeep=1\n"));
        EXPECT_EQ(store->ReadSections(), QStringList{QStringLiteral("Main")});
        EXPECT_EQ(store->ReadSection(QStringLiteral("Main")), QStringList{QStringLiteral("Keep")});
    }
}

TEST_F(BrixConfigTest, ListsErasesAndDeletesSectionsAndKeys)
{
    // Three sections with blank lines between them, and none after Gamma.
    WriteBytes(FFile, "[Alpha]\nA1=1\nA2=2\n\n[Beta]\nB1=x\nB2=y\nB3=z\n\n[Gamma]\nG1=9\n");
    auto store = NewStore();
    EXPECT_EQ(store->ReadSections(),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    EXPECT_EQ(store->ReadSection(QStringLiteral("beta")),
              (QStringList{QStringLiteral("B1"), QStringLiteral("B2"), QStringLiteral("B3")}));
    EXPECT_EQ(store->ReadSectionValues(QStringLiteral("BETA")),
              (QStringList{QStringLiteral("B1=x"), QStringLiteral("B2=y"), QStringLiteral("B3=z")}));
    EXPECT_TRUE(store->ReadSection(QStringLiteral("Delta")).isEmpty());
    EXPECT_TRUE(store->ReadSectionValues(QStringLiteral("Delta")).isEmpty());

    // Names in a different case still find the section and key.
    store->DeleteKey(QStringLiteral("BETA"), QStringLiteral("b2"));
    store->EraseSection(QStringLiteral("alpha"));
    // Removing what is not there changes nothing.
    store->DeleteKey(QStringLiteral("Beta"), QStringLiteral("Nope"));
    store->EraseSection(QStringLiteral("Nope"));
    // Alpha is gone together with its header, and only B2 left Beta. The rewrite put a blank line
    // after every section, including the last one.
    EXPECT_EQ(ReadBytes(FFile), QByteArray("[Beta]\nB1=x\nB3=z\n\n[Gamma]\nG1=9\n\n"));

    auto again = NewStore();
    EXPECT_FALSE(again->SectionExists(QStringLiteral("Alpha")));
    EXPECT_FALSE(again->ValueExists(QStringLiteral("Beta"), QStringLiteral("B2")));
    EXPECT_EQ(again->ReadString(QStringLiteral("Beta"), QStringLiteral("B3"), QString()),
              QStringLiteral("z"));
}

// A section read as lines goes back as it was (a value may hold "="), whatever was done to it
// meanwhile, and the other sections stay; false when the file cannot be written.
TEST_F(BrixConfigTest, SectionValuesWrittenBackReplaceTheSection)
{
    // Name0's value "a=b" holds an "=", so writing the lines back must split each one at its first
    // "=" only.
    WriteBytes(FFile, "[List]\nTotal=2\nName0=a=b\nName1=c\n\n[Other]\nX=1\n");
    auto store = NewStore();
    // A snapshot of the section's Key=Value lines, taken before any changes.
    const QStringList before = store->ReadSectionValues(QStringLiteral("List"));
    store->EraseSection(QStringLiteral("List"));
    store->WriteString(QStringLiteral("List"), QStringLiteral("Name0"), QStringLiteral("new"));
    store->WriteInteger(QStringLiteral("List"), QStringLiteral("Total"), 1);
    // The lower-case name still matches [List]. Writing the snapshot back drops everything done
    // since (the erase, Name0=new, Total=1), leaving exactly the old lines in their old order.
    EXPECT_TRUE(store->WriteSectionValues(QStringLiteral("list"), before));
    EXPECT_EQ(store->ReadSectionValues(QStringLiteral("List")), before);
    // A fresh store confirms the same lines on disk, with [Other] untouched.
    auto again = NewStore();
    EXPECT_EQ(again->ReadSectionValues(QStringLiteral("List")),
              (QStringList{QStringLiteral("Total=2"), QStringLiteral("Name0=a=b"), QStringLiteral("Name1=c")}));
    EXPECT_EQ(again->ReadSectionValues(QStringLiteral("Other")), QStringList{QStringLiteral("X=1")});

    auto unwritable = std::make_unique<TBrixConfig>();
    // The folder does not exist, so saving the section must fail.
    unwritable->SetPath(FDir.filePath(QStringLiteral("gone/settings.ini")));
    // On failure WriteSectionValues returns false and SaveProblem holds a non-empty explanation.
    EXPECT_FALSE(unwritable->WriteSectionValues(QStringLiteral("List"), before));
    EXPECT_FALSE(unwritable->SaveProblem().isEmpty());
}

TEST_F(BrixConfigTest, WritesReplaceTheFileByRenameAndNeverInPlace)
{
    WriteBytes(FFile, "[Main]\nValue=old\n");
    // A second name for the same file: a write into the file itself would show through it, a new
    // file renamed into place does not.
    const QString witness = FDir.filePath(QStringLiteral("witness.ini"));
    // POSIX link makes a hard link: both names point to one inode until one of them is replaced.
    ASSERT_EQ(::link(QFile::encodeName(FFile).constData(), QFile::encodeName(witness).constData()), 0);
    const quint64 before = InodeOf(FFile);

    auto store = NewStore();
    store->WriteString(QStringLiteral("Main"), QStringLiteral("Value"), QStringLiteral("new"));

    EXPECT_EQ(ReadBytes(FFile), QByteArray("[Main]\nValue=new\n\n"));
    // The witness still holds the old content, so the old inode's data was never modified. The new
    // content went into a different file that took the name.
    EXPECT_EQ(ReadBytes(witness), QByteArray("[Main]\nValue=old\n"));
    // A new inode under the same name confirms the rename.
    EXPECT_NE(InodeOf(FFile), before);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(BrixConfigTest, FailedWriteReportsFalseAndLeavesNothingBehind)
{
    // The folder does not exist, so no temporary file can be made beside the target.
    auto store = std::make_unique<TBrixConfig>();
    store->SetPath(FDir.filePath(QStringLiteral("gone/settings.ini")));
    store->WriteInteger(QStringLiteral("Main"), QStringLiteral("Value"), 1);
    // UpdateIniFile reports the failed save as false.
    EXPECT_FALSE(store->UpdateIniFile());
    // The folder is still empty: no temporary file, and no "gone" folder was created.
    EXPECT_TRUE(QDir(FDir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // The value is still held, and a later folder lets the next write through.
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("Value"), 0), 1);
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("gone")));
    // Once the folder exists, a later UpdateIniFile writes the held value.
    EXPECT_TRUE(store->UpdateIniFile());
    EXPECT_EQ(ReadBytes(FDir.filePath(QStringLiteral("gone/settings.ini"))),
              QByteArray("[Main]\nValue=1\n\n"));
}

TEST_F(BrixConfigTest, AFileTooBigToReadIsNotOverwritten)
{
    QByteArray huge("[Main]\nValue=1\n");
    // MaxFileSize filler bytes plus the header put the file over the limit by the header's length.
    huge.append(QByteArray(TIniFile::MaxFileSize, ';'));
    WriteBytes(FFile, huge);

    auto store = NewStore();
    // An over-limit file is not read at all, so even Value=1 near its start gives the default 5.
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("Value"), 5), 5);
    store->WriteInteger(QStringLiteral("Main"), QStringLiteral("Other"), 2);
    // The write is refused, so the large file stays byte for byte instead of being replaced by the
    // little the store held.
    EXPECT_FALSE(store->UpdateIniFile());
    EXPECT_EQ(ReadBytes(FFile), huge);
}

TEST_F(BrixConfigTest, WithoutAutoUpdateChangesReachTheFileOnUpdateOrDestruction)
{
    {
        auto store = NewStore();
        // With auto-update off, writes stay in memory until UpdateIniFile or destruction.
        store->SetAutoUpdateIniFile(false);
        store->WriteInteger(QStringLiteral("Main"), QStringLiteral("A"), 1);
        EXPECT_FALSE(QFileInfo::exists(FFile));
        EXPECT_TRUE(store->UpdateIniFile());
        EXPECT_EQ(ReadBytes(FFile), QByteArray("[Main]\nA=1\n\n"));
        store->WriteInteger(QStringLiteral("Main"), QStringLiteral("B"), 2);
        // A write after an explicit update waits for the next flush.
        EXPECT_EQ(ReadBytes(FFile), QByteArray("[Main]\nA=1\n\n"));
    }
    // Destroying the store flushed B=2.
    EXPECT_EQ(ReadBytes(FFile), QByteArray("[Main]\nA=1\nB=2\n\n"));

    // Switching to another file keeps what was held for the first one.
    auto store = NewStore();
    store->SetAutoUpdateIniFile(false);
    store->WriteInteger(QStringLiteral("Main"), QStringLiteral("C"), 3);
    // Changing the path first saves what was held for the old file, then the store no longer sees
    // the old file's keys.
    store->SetPath(FDir.filePath(QStringLiteral("other.ini")));
    EXPECT_FALSE(store->ValueExists(QStringLiteral("Main"), QStringLiteral("A")));
    EXPECT_EQ(ReadBytes(FFile), QByteArray("[Main]\nA=1\nB=2\nC=3\n\n"));
}

TEST_F(BrixConfigTest, AGroupOfChangesReachesTheFileInOneWriteAtItsEnd)
{
    WriteBytes(FFile, "[List]\nTotal=2\nName0=a\nName1=b\n");
    // Auto-reload is on, so ReloadIfNeeded acts in this test.
    auto store = NewStore(true);
    QSignalSpy reloads(store.get(), &TBrixConfig::OnReload);
    ASSERT_EQ(store->ReadInteger(QStringLiteral("List"), QStringLiteral("Total"), 0), 2);
    // The first check after opening always reloads once, as
    // AnOutsideEditReloadsOnceAndFiresOnReloadOnce shows. The spy is cleared so that only later
    // reloads are counted.
    store->ReloadIfNeeded();
    reloads.clear();
    {
        // While a TBrixConfigUpdate lives, writes collect in memory. The nested inner one ending
        // flushes nothing, as the file check below shows, so only the outermost scope writes.
        TBrixConfigUpdate outer(*store);
        store->EraseSection(QStringLiteral("List"));
        store->WriteString(QStringLiteral("List"), QStringLiteral("Name0"), QStringLiteral("b"));
        {
            TBrixConfigUpdate inner(*store);
            store->WriteInteger(QStringLiteral("List"), QStringLiteral("Total"), 1);
        }
        // Nothing reached the file yet, and a change of the file seen meanwhile does not throw
        // away the half that is only in memory.
        EXPECT_EQ(ReadBytes(FFile), QByteArray("[List]\nTotal=2\nName0=a\nName1=b\n"));
        // The file is removed while the group is open. The following check must neither reload an
        // empty file nor drop the in-memory Name0=b.
        QFile::remove(FFile);
        store->ReloadIfNeeded();
        EXPECT_EQ(store->ReadString(QStringLiteral("List"), QStringLiteral("Name0"), QString()),
                  QStringLiteral("b"));
    }
    // One write at the end of the outer scope. Name1 is gone through the erase, and Name0 comes
    // before Total because they were written in that order after it.
    EXPECT_EQ(ReadBytes(FFile), QByteArray("[List]\nName0=b\nTotal=1\n\n"));
    store->ReloadIfNeeded();
    // The store's own rewrite, even of a file that had been removed, is not taken for an outside
    // edit: no OnReload.
    EXPECT_EQ(reloads.count(), 0);
}

// A settings file the store cannot read, or cannot write, is told through OnSaveProblem: once for
// each cause, with the reason in words, however many changes it stops.
TEST_F(BrixConfigTest, TellsOncePerCauseWhyChangesDoNotReachTheFile)
{
    // A folder where the file should be: told at the first read, not again on writes.
    ASSERT_TRUE(QDir().mkdir(FFile));
    {
        auto store = NewStore();
        QSignalSpy told(store.get(), &TBrixConfig::OnSaveProblem);
        // Reading falls back to the default, and the problem is reported here, at first access.
        EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 7), 7);
        store->WriteInteger(QStringLiteral("Main"), QStringLiteral("A"), 1);
        store->WriteInteger(QStringLiteral("Main"), QStringLiteral("B"), 2);
        // One signal for the read and both writes, because the cause stayed the same.
        ASSERT_EQ(told.count(), 1);
        const QString expected = QStringLiteral("Settings will not be saved: %1 is a folder").arg(FFile);
        // The signal's second argument carries the reason text, which SaveProblem also returns.
        EXPECT_EQ(told[0][1].toString(), expected);
        EXPECT_EQ(store->SaveProblem(), expected);
        // The folder itself is left alone.
        EXPECT_TRUE(QFileInfo(FFile).isDir());
    }
    ASSERT_TRUE(QDir(FFile).removeRecursively());

    // A folder that goes away: each failed write has the same cause, told once; a write that
    // goes through ends it, and when the folder goes again it is told again.
    const QString folder = FDir.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkdir(folder));
    auto store = std::make_unique<TBrixConfig>();
    store->SetPath(folder + QStringLiteral("/settings.ini"));
    QSignalSpy told(store.get(), &TBrixConfig::OnSaveProblem);
    store->WriteInteger(QStringLiteral("Main"), QStringLiteral("A"), 1);
    // A write that went through leaves SaveProblem empty.
    EXPECT_EQ(store->SaveProblem(), QString());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Both writes fail for the same missing folder and raise only one signal.
    store->WriteInteger(QStringLiteral("Main"), QStringLiteral("A"), 2);
    store->WriteInteger(QStringLiteral("Main"), QStringLiteral("A"), 3);
    ASSERT_EQ(told.count(), 1);
    // The reason ends with the operating system's error text for the failed write.
    EXPECT_EQ(told[0][1].toString(),
              QStringLiteral("Settings could not be saved to %1/settings.ini: No such file or "
                             "directory")
                  .arg(folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    // A successful write clears the problem, so a later failure counts as new.
    store->WriteInteger(QStringLiteral("Main"), QStringLiteral("A"), 4);
    EXPECT_EQ(store->SaveProblem(), QString());
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/settings.ini")), QByteArray("[Main]\nA=4\n\n"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    store->WriteInteger(QStringLiteral("Main"), QStringLiteral("A"), 5);
    // The folder vanishing again after a success is told a second time.
    EXPECT_EQ(told.count(), 2);
}

// --- where the file is ------------------------------------------------------------------------

TEST_F(BrixConfigTest, ResolvesTheFileNameFromPath)
{
    // The application folder is process-wide, so it is saved here and restored at the end.
    const QString previous = AppFolder();
    SetAppFolder(FDir.path());
    const QString app = FDir.path() + QLatin1Char('/');
    // completeBaseName drops only the last suffix of the running binary's file name.
    const QString exeBase = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();

    struct TCase
    {
        QString Path, Expected;
    };
    // An empty path means the binary's name with .ini in the application folder. A bare name gets
    // .ini. Only the last extension is replaced, so "my.conf.cfg" gives "my.conf.ini". A path with
    // a folder is kept as given, extension included.
    const TCase cases[] = {
        {QString(), app + exeBase + QStringLiteral(".ini")},
        {QStringLiteral("conf"), app + QStringLiteral("conf.ini")},
        {QStringLiteral("conf.cfg"), app + QStringLiteral("conf.ini")},
        {QStringLiteral("my.conf.cfg"), app + QStringLiteral("my.conf.ini")},
        {app + QStringLiteral("sub/x.cfg"), app + QStringLiteral("sub/x.cfg")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        TBrixConfig store;
        store.SetPath(c.Path);
        EXPECT_EQ(store.FullFileName(), c.Expected);
        // Path returns the resolved name, not the text passed to SetPath.
        EXPECT_EQ(store.Path(), c.Expected);
    }

    TBrixConfig store;
    store.SetPath(QStringLiteral("conf"));
    store.WriteInteger(QStringLiteral("Main"), QStringLiteral("A"), 1);
    // A write to a relative name lands in the application folder.
    EXPECT_EQ(ReadBytes(app + QStringLiteral("conf.ini")), QByteArray("[Main]\nA=1\n\n"));

    // Other suites may rely on an application folder: leave one that outlives this test.
    SetAppFolder(previous.isEmpty() ? QCoreApplication::applicationDirPath() : previous);
}

TEST_F(BrixConfigTest, PlacesTheFileInASpecialFolder)
{
    // XDG_CONFIG_HOME is saved so it can be restored, since the environment outlives this test.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("config"))));

    TBrixConfig store;
    store.SetSpecialFolder(sfUserAppDataRoaming);
    store.SetPath(QStringLiteral("Maker/conf.cfg"));
    // With XDG_CONFIG_HOME set, the roaming folder resolves under it, and the .cfg extension is
    // still replaced by .ini.
    EXPECT_EQ(store.FullFileName(), FDir.filePath(QStringLiteral("config/Maker/conf.ini")));
    // SetPath alone already created the Maker subfolder, before any write.
    EXPECT_TRUE(QFileInfo(FDir.filePath(QStringLiteral("config/Maker"))).isDir());

    if (previous.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);
}

TEST_F(BrixConfigTest, SettingAPropertyToItsValueDoesNotReopenTheStorage)
{
    WriteBytes(FFile, "[Main]\nA=1\n");
    auto store = NewStore();
    ASSERT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 1);

    // Changed on disk with no reload check in between: only a reopen would see it.
    WriteBytes(FFile, "[Main]\nA=2\n");
    // Each setter gets its current value, so the store is not reopened and still reads the 1 it
    // loaded earlier, not the 2 now on disk.
    store->SetPath(store->Path());
    store->SetPathType(ptIniFile);
    store->SetSpecialFolder(sfNone);
    store->SetFileEncoding(feDefault);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 1);

    // A real change of encoding reopens the file, which shows the newer 2.
    store->SetFileEncoding(feUTF8);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 2);

    // There is no registry here: asking for it keeps the same file.
    WriteBytes(FFile, "[Main]\nA=3\n");
    // Switching to the registry type still counts as a change, so the file is reopened and reads
    // 3. The file name stays the same.
    store->SetPathType(ptRegistry);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 3);
    EXPECT_EQ(store->FullFileName(), FFile);
}

// --- encodings --------------------------------------------------------------------------------

TEST_F(BrixConfigTest, WritesAndReadsEachEncoding)
{
    struct TCase
    {
        TRzIniFileEncoding Encoding;
        QByteArray Bytes; // "[S]\nK=ü\n\n"
    };
    // feDefault writes UTF-8 with no mark, and feUTF8 the same text after a UTF-8 mark. feUnicode
    // writes UTF-16 after its mark, two bytes per character, so its length of 20 is given
    // explicitly because the bytes hold zeros.
    const TCase cases[] = {
        {feDefault, QByteArray("[S]\nK=\xC3\xBC\n\n")},
        {feUTF8, QByteArray("\xEF\xBB\xBF[S]\nK=\xC3\xBC\n\n")},
        {feUnicode, QByteArray("\xFF\xFE[\0S\0]\0\n\0K\0=\0\xFC\0\n\0\n\0", 20)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Encoding));
        // Each encoding starts from no file, so nothing carries over between rows.
        QFile::remove(FFile);
        {
            auto store = NewStore();
            store->SetFileEncoding(c.Encoding);
            store->WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("\u00FC"));
        }
        EXPECT_EQ(ReadBytes(FFile), c.Bytes);
        // Whatever the store's own encoding, a byte-order mark decides how the file reads.
        for (const TRzIniFileEncoding reader : {feDefault, feUTF8, feUnicode}) {
            // A file with no mark is read in the store's own encoding, so reading the plain UTF-8
            // file as UTF-16 would not give the text back.
            if (c.Encoding == feDefault && reader == feUnicode)
                continue; // no mark: read as the store's encoding says
            auto store = NewStore();
            store->SetFileEncoding(reader);
            EXPECT_EQ(store->ReadString(QStringLiteral("s"), QStringLiteral("k"), QString()),
                      QStringLiteral("\u00FC"))
                << "read as " << static_cast<int>(reader);
        }
    }

    // UTF-16 without a mark reads with feUnicode.
    WriteBytes(FFile, QByteArray("[\0S\0]\0\r\0\n\0K\0=\0"
                                 "7\0",
                                 16));
    auto store = NewStore();
    store->SetFileEncoding(feUnicode);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 0), 7);
}

TEST_F(BrixConfigTest, ItsOwnRewriteOfAFileReadsBackAsTheFileDid)
{
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        TRzIniFileEncoding Encoding;
        QStringList Expected; // sections as "[name]", each followed by its Key=Value lines
    };
    const TCase cases[] = {
        // Written back without a mark, a mark inside the text would be read as the file's.
        {"mark after a blank line",
         QByteArray("\n\xEF\xBB\xBF[]\n\n[(]\nk=v\n"),
         feDefault,
         {QStringLiteral("[]"), QStringLiteral("[(]"), QStringLiteral("k=v")}},
        {"three marks",
         QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[S]\nK=1\n"),
         feUTF8,
         {QStringLiteral("[S]"), QStringLiteral("K=1")}},
        {"UTF-16 marks",
         QByteArray("\xFF\xFE\xFF\xFE\xFF\xFE[\0S\0]\0\n\0K\0=\0"
                    "1\0",
                    20),
         feUnicode,
         {QStringLiteral("[S]"), QStringLiteral("K=1")}},
    };
    // Flattens every section header and its Key=Value lines into one list, so the content before
    // and after a rewrite can be compared.
    const auto readAll = [](TBrixConfig &store) {
        QStringList all;
        for (const QString &section : store.ReadSections()) {
            all.append(QLatin1Char('[') + section + QLatin1Char(']'));
            all.append(store.ReadSectionValues(section));
        }
        return all;
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(FFile, c.Bytes);
        {
            auto store = NewStore();
            store->SetFileEncoding(c.Encoding);
            EXPECT_EQ(readAll(*store), c.Expected);
            // Asked for directly, since nothing was written. The second store then reads only what
            // is on disk afterwards.
            ASSERT_TRUE(store->UpdateIniFile());
        }
        auto store = NewStore();
        store->SetFileEncoding(c.Encoding);
        // On failure, the file's bytes are printed in hex, so the rewritten form can be seen.
        EXPECT_EQ(readAll(*store), c.Expected) << ReadBytes(FFile).toHex(' ').toStdString();
    }
}

// Lines the program does not change are written back as they were, byte for byte: bytes that are
// no text in the file's encoding, line ends, blanks and comments included. Only the lines it
// writes are its own.
TEST_F(BrixConfigTest, LinesItDoesNotChangeAreWrittenBackByteForByte)
{
    struct TCase
    {
        const char *Name;
        TRzIniFileEncoding Encoding;
        QByteArray Before;
        QByteArray After; // once Main/Value := 1 is written
    };
    // In each row, the rewrite keeps the old lines' bytes and line ends. It adds the new Value=1
    // line with "\n" after the last line of [Main] and a blank line after each section. In the
    // first row, that includes a blank line inserted before [Main].
    const TCase cases[] = {
        {"8-bit text and Windows line ends", feDefault,
         QByteArray("; caf\xE9 au lait\r\n[Main]\r\nName=Jos\xE9\r\n  Odd = spaced \r\n\xFF\xFE stray\r\n"
                    "[Other]\nk=\xC3\n"),
         QByteArray("; caf\xE9 au lait\r\n\n[Main]\r\nName=Jos\xE9\r\n  Odd = spaced \r\n\xFF\xFE stray\r\n"
                    "Value=1\n\n[Other]\nk=\xC3\n\n")},
        {"cut-off character before a line end", feUTF8,
         QByteArray("\xEF\xBB\xBF[Main]\nNote=\xE2\x82\nValue=0\n"),
         QByteArray("\xEF\xBB\xBF[Main]\nNote=\xE2\x82\nValue=1\n\n")},
        {"UTF-16 with a lone surrogate", feUnicode,
         QByteArray("\xFF\xFE;\0\x00\xD8\r\0\n\0[\0M\0a\0i\0n\0]\0\n\0", 24),
         QByteArray("\xFF\xFE;\0\x00\xD8\r\0\n\0\n\0[\0M\0a\0i\0n\0]\0\n\0V\0a\0l\0u\0e\0=\0"
                    "1\0\n\0\n\0",
                    44)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(FFile, c.Before);
        auto store = NewStore();
        store->SetFileEncoding(c.Encoding);
        store->WriteInteger(QStringLiteral("Main"), QStringLiteral("Value"), 1);
        // Comparing hex strings makes a mismatch show the differing bytes in readable form.
        EXPECT_EQ(ReadBytes(FFile).toHex(' ').toStdString(), c.After.toHex(' ').toStdString());
    }

    // The values read from such lines are what the reader makes of them.
    WriteBytes(FFile, cases[0].Before);
    auto store = NewStore();
    // Blanks around both key and value are dropped when reading.
    EXPECT_EQ(store->ReadString(QStringLiteral("Main"), QStringLiteral("Odd"), QString()),
              QStringLiteral("spaced"));
    // A byte that is not valid text reads as the replacement character U+FFFD.
    EXPECT_EQ(store->ReadString(QStringLiteral("Main"), QStringLiteral("Name"), QString()),
              QStringLiteral("Jos\uFFFD"));
    // A line the program writes is its own from then on: written as text.
    store->WriteString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("Jos\u00E9"));
    // The rewritten Name line is now UTF-8 with a "\n" line end, while the next line keeps its
    // "\r\n".
    EXPECT_TRUE(ReadBytes(FFile).contains("\r\nName=Jos\xC3\xA9\n  Odd = spaced \r\n"));
}

// Two things a rewrite must not do to a file it keeps line by line: turn it into UTF-16 by moving a
// line with the bytes of a UTF-16 mark to its very start, or make it larger than the store reads.
TEST_F(BrixConfigTest, ItsRewriteNeitherChangesTheFilesEncodingNorPassesTheSizeLimit)
{
    // The blank first line goes; the next one would start the file with FE FF.
    WriteBytes(FFile, QByteArray("\n\xFE\xFF note\n[Main]\nA=1\n"));
    {
        auto store = NewStore();
        store->WriteInteger(QStringLiteral("Main"), QStringLiteral("B"), 2);
    }
    // The leading blank line was removed. The odd bytes are written back as replacement
    // characters, so the file does not start with them, and A still reads as 1.
    EXPECT_EQ(ReadBytes(FFile), QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD note\n\n[Main]\nA=1\nB=2\n\n"));
    EXPECT_EQ(NewStore()->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 1);

    // Sections up to the limit: the blank lines the rewrite puts after them would pass it.
    QByteArray full;
    // Sections are added until the file is within 16 bytes of the limit. The blank line a rewrite
    // puts after each section would then push it past the limit.
    for (int i = 0; full.size() + 16 < TIniFile::MaxFileSize; ++i)
        full += "[S" + QByteArray::number(i) + "]\n";
    WriteBytes(FFile, full);
    auto store = NewStore();
    store->WriteInteger(QStringLiteral("S0"), QStringLiteral("K"), 1);
    // The rewrite is refused and the file is left unchanged.
    EXPECT_EQ(ReadBytes(FFile), full);
    // The reason text gives the limit in bytes.
    EXPECT_EQ(store->SaveProblem(),
              QStringLiteral("Settings could not be saved to %1: it would be larger than "
                             "4194304 bytes")
                  .arg(FFile));
}

// --- reloading --------------------------------------------------------------------------------

TEST_F(BrixConfigTest, AnOutsideEditReloadsOnceAndFiresOnReloadOnce)
{
    WriteBytes(FFile, "[Main]\nA=1\n");
    auto store = NewStore(true);
    QSignalSpy spy(store.get(), &TBrixConfig::OnReload);
    // This read opens the file and gives its first state.
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 1);

    // The first check after opening has nothing to compare with, and reloads once.
    store->ReloadIfNeeded();
    ASSERT_EQ(spy.count(), 1);
    // The signal's argument is the store that reloaded.
    EXPECT_EQ(spy.at(0).at(0).value<TBrixConfig *>(), store.get());
    // Further checks with no change on disk raise no more signals.
    for (int i = 0; i < 5; ++i)
        store->ReloadIfNeeded();
    EXPECT_EQ(spy.count(), 1);

    // Same size, same inode: only the time tells.
    EditOutside(FFile, "[Main]\nA=2\n", 1'000'000'000);
    // ReloadNeeded already sees the change before the reload is done.
    EXPECT_TRUE(store->ReloadNeeded());
    store->ReloadIfNeeded();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 2);
    for (int i = 0; i < 5; ++i)
        store->ReloadIfNeeded();
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(BrixConfigTest, OurOwnWriteIsNotTakenForAnOutsideEdit)
{
    WriteBytes(FFile, "[Main]\nA=1\n");
    {
        // A write before the first check: nothing to reload at all.
        auto store = NewStore(true);
        QSignalSpy spy(store.get(), &TBrixConfig::OnReload);
        store->WriteInteger(QStringLiteral("Main"), QStringLiteral("A"), 2);
        // After a single write outside any update group, IsUpdating is false again.
        EXPECT_FALSE(store->IsUpdating());
        // A write that came before the first check leaves nothing to reload.
        store->ReloadIfNeeded();
        EXPECT_EQ(spy.count(), 0);
    }
    auto store = NewStore(true);
    QSignalSpy spy(store.get(), &TBrixConfig::OnReload);
    // With no write first, the first check reloads once.
    store->ReloadIfNeeded();
    ASSERT_EQ(spy.count(), 1);
    // Each round both rewrites the file and erases a missing section. None of these writes may
    // look like an outside edit.
    for (int i = 0; i < 3; ++i) {
        store->WriteInteger(QStringLiteral("Main"), QStringLiteral("B"), i);
        store->EraseSection(QStringLiteral("Gone"));
        store->ReloadIfNeeded();
    }
    EXPECT_EQ(spy.count(), 1);
    // A fresh store sees the last value written, 2.
    EXPECT_EQ(NewStore()->ReadInteger(QStringLiteral("Main"), QStringLiteral("B"), -1), 2);
}

TEST_F(BrixConfigTest, AMissingFileCausesNoReloadStorm)
{
    auto store = NewStore(true);
    QSignalSpy spy(store.get(), &TBrixConfig::OnReload);
    for (int i = 0; i < 50; ++i)
        store->ReloadIfNeeded();
    // Whether the first check of a missing file counts as a reload is left open. At most one is
    // allowed, and the count is then kept as a baseline.
    EXPECT_LE(spy.count(), 1);
    const int settled = static_cast<int>(spy.count());

    // Appearing is one change.
    WriteBytes(FFile, "[Main]\nA=4\n");
    for (int i = 0; i < 10; ++i)
        store->ReloadIfNeeded();
    // The file appearing gives exactly one more reload, however many checks follow.
    EXPECT_EQ(spy.count(), settled + 1);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 4);

    // Going away is one change, and the values go with it.
    ASSERT_TRUE(QFile::remove(FFile));
    for (int i = 0; i < 10; ++i)
        store->ReloadIfNeeded();
    EXPECT_EQ(spy.count(), settled + 2);
    // With the file gone, the key gives its default again.
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 0);
}

TEST_F(BrixConfigTest, NoReloadWhileAutoReloadIsOff)
{
    WriteBytes(FFile, "[Main]\nA=1\n");
    auto store = NewStore(false);
    QSignalSpy spy(store.get(), &TBrixConfig::OnReload);
    ASSERT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 1);
    EditOutside(FFile, "[Main]\nA=2\n", 1'000'000'000);
    // With auto-reload off, even a real outside edit is not reported as needing a reload.
    EXPECT_FALSE(store->ReloadNeeded());
    store->ReloadIfNeeded();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 1);

    // Switched on later, the next check catches up.
    store->SetAutoReload(true);
    store->ReloadIfNeeded();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 2);
}

TEST_F(BrixConfigTest, TheTimerNoticesAnOutsideEdit)
{
    WriteBytes(FFile, "[Main]\nA=1\n");
    auto store = NewStore(true);
    QSignalSpy spy(store.get(), &TBrixConfig::OnReload);
    // The first tick reloads once; the next change is the edit.
    ASSERT_TRUE(spy.wait(5000));
    EditOutside(FFile, "[Main]\nA=2\n", 1'000'000'000);
    ASSERT_TRUE(spy.wait(5000));
    // Exactly two reloads: the first tick and the edit.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Main"), QStringLiteral("A"), 0), 2);
}

// --- problems reach the application log ---------------------------------------------------------

class BrixConfigLogTest : public logtest::TLogFilesTest
{
protected:
    // The application log's warning lines, without time stamp and identifiers.
    QStringList Warnings()
    {
        // Flushes first, so the lines written so far are in the log file before it is read.
        FlushLogs();
        QStringList found;
        const QString marker = QStringLiteral("[WARN] [main]");
        for (const QString &line : AppLines()) {
            const qsizetype at = line.indexOf(marker);
            // Keeps only the text after the marker, with whatever logtest::Ids() matches removed.
            if (at >= 0)
                found.append(line.sliced(at + marker.size()).remove(logtest::Ids()));
        }
        return found;
    }
};

TEST_F(BrixConfigLogTest, RefusedWritesUnreadableFilesAndFailedSavesAreLogged)
{
    const QString file = FDir.filePath(QStringLiteral("settings.ini"));
    QByteArray huge("[Main]\nValue=1\n");
    huge.append(QByteArray(TIniFile::MaxFileSize, ';'));
    // Written before the store opens it, so the first access finds it over the limit.
    WriteBytes(file, huge);
    {
        TBrixConfig store;
        store.SetPath(file);
        // A key containing "=" is refused and logged.
        store.WriteString(QStringLiteral("Main"), QStringLiteral("A=B"), QStringLiteral("1"));
        // The file could not be read, so it must not be overwritten, and that is logged too.
        store.WriteInteger(QStringLiteral("Main"), QStringLiteral("Other"), 2);
    }
    {
        TBrixConfig store;
        store.SetPath(FDir.filePath(QStringLiteral("gone/settings.ini")));
        // The folder does not exist, so the save fails and is logged.
        store.WriteInteger(QStringLiteral("Main"), QStringLiteral("Value"), 1);
    }
    const QStringList warnings = Warnings();
    // Exactly four warnings, in this order: the over-limit file at its first load, the refused
    // write, the refusal to overwrite, and the failed save.
    ASSERT_EQ(warnings.size(), 4) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(warnings[0],
              QStringLiteral("Settings file %1 is larger than 4194304 bytes; not read").arg(file));
    EXPECT_EQ(warnings[1], QStringLiteral("Setting [Main] A=B not stored: the name or value does not fit on "
                                          "one ini line"));
    EXPECT_EQ(warnings[2],
              QStringLiteral("Settings file %1 could not be read; it is not overwritten").arg(file));
    // Only the prefix is compared, because the rest is the system's reason for the failure.
    EXPECT_TRUE(warnings[3].startsWith(
        QStringLiteral("Cannot write %1: ").arg(FDir.filePath(QStringLiteral("gone/settings.ini")))))
        << warnings[3].toStdString();
}

} // namespace
