// Curve presets on disk and in the settings: the list operations, the files they write and move,
// and the reading of current and older preset files.
#include "accessories/CurvePresets.h"
#include "accessories/CurveChart.h"
#include "accessories/CurveShapes.h"
#include "accessories/ShapingRecords.h"
#include "core/BrixConfig.h"
#include "core/BrixJson.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "support/FakeDialogs.h"
#include "support/FileReplacements.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace {

// This is the pedal preset kind for axis "ry". Its presets land in
// presets/pedal-ry/<number>/pedal-ry.json, with folders numbered from 0.
const TPresetKind kBrake = PedalPresetKind(QStringLiteral("ry"));

// A flat curve of 21 points, the same count as the chart's curve.
std::vector<double> Flat(double Value)
{
    return std::vector<double>(21, Value);
}

// Each test opens its own temporary application folder and settings. The combo starts with the
// built-in names, so user presets begin at index BuiltInCurveCount.
class CurvePresetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTempAppFolder(Dir, Settings));
        Presets = std::make_unique<TCurvePresets>(*Settings);
        Combo.addItems(BuiltInCurveNames());
    }
    // This runs before the fixture's members are destroyed, so the global Config is dropped and
    // the log files are closed while the temporary folder still exists.
    void TearDown() override
    {
        Config = nullptr;
        CloseLogFiles();
    }

    QString File(int Number) const { return TCurvePresets::PresetFile(kBrake.Folder, Number); }

    // The curve kept in preset Number's file, or nothing when it does not read.
    std::optional<std::vector<std::uint16_t>> Stored(int Number) const
    {
        // The file is read through the same reader the application uses. Values come back as
        // 16-bit points, so a fraction written into a preset shows here as cut off.
        TShapingConfig record;
        if (TCurvePresets::ReadPresetFile(kBrake.Folder, Number, record) != TPresetRead::Loaded)
            return std::nullopt;
        return std::vector<std::uint16_t>(record.TravelRanges.begin(), record.TravelRanges.end());
    }

    QStringList StoredNames() const
    {
        QStringList names;
        // A missing Total reads as -1 and gives an empty list, and "?" marks a name that is
        // missing below Total.
        const int total = Settings->ReadInteger(kBrake.Section, QStringLiteral("Total"), -1);
        for (int n = 0; n < total; ++n)
            names << Settings->ReadString(kBrake.Section, QStringLiteral("Name%1").arg(n),
                                          QStringLiteral("?"));
        return names;
    }

    QStringList UserItems() const
    {
        QStringList items;
        // Only the entries after the built-in ones are user presets.
        for (int i = BuiltInCurveCount; i < Combo.count(); ++i)
            items << Combo.itemText(i);
        return items;
    }

    bool Posted(const QString &Text) const
    {
        // The search matches part of a line, so a message can be checked by any fragment of its
        // text.
        for (const PostedLogRecorder::TLine &line : Log.Lines)
            if (line.Text.contains(Text))
                return true;
        return false;
    }

    void Add(const QString &Name, double Value)
    {
        // The name is queued as the answer to the input dialog before adding. A failing ASSERT
        // here ends only this helper, not the calling test.
        Dialogs.QueueInput(Name);
        ASSERT_TRUE(Presets->AddPreset(Flat(Value), Combo, kBrake));
    }

    QTemporaryDir Dir;
    std::unique_ptr<TBrixConfig> Settings;
    std::unique_ptr<TCurvePresets> Presets;
    FakeDialogs Dialogs;
    PostedLogRecorder Log;
    QComboBox Combo;
};

TEST_F(CurvePresetsTest, AddRenameAndDeleteKeepNamesAndFoldersInStep)
{
    // The selection is set first, so the check below can show that adding leaves it where it was.
    Combo.setCurrentIndex(2);
    Add(QStringLiteral("Soft"), 1000.9);
    Add(QStringLiteral("Medium"), 2000.0);
    Add(QStringLiteral("Hard"), 3000.0);
    EXPECT_EQ(Combo.currentIndex(), 2) << "adding does not change the selection";
    ASSERT_EQ(Dialogs.Calls().size(), 3u);
    EXPECT_EQ(Dialogs.Calls()[0].Text, QStringLiteral("Add Preset"));
    EXPECT_EQ(Dialogs.Calls()[0].Prompt, QStringLiteral("Enter preset name"));
    // The name offered by default is "User" plus one more than the number of presets already
    // stored, which gives "User 3" for the third.
    EXPECT_EQ(Dialogs.Calls()[2].ValueShown, QStringLiteral("User 3"));
    EXPECT_EQ(UserItems(), (QStringList{"Soft", "Medium", "Hard"}));
    EXPECT_EQ(StoredNames(), (QStringList{"Soft", "Medium", "Hard"}));
    // The curve was 1000.9, yet 1000 is stored: the fraction is dropped, not rounded up to 1001.
    EXPECT_EQ(Stored(0), std::vector<std::uint16_t>(21, 1000));
    // Preset number 2 is the third one added, because folders count from 0.
    EXPECT_TRUE(QFileInfo(AppFolder() + QStringLiteral("presets/pedal-ry/2/pedal-ry.json")).isFile());
    EXPECT_TRUE(Posted(QStringLiteral("Preset 2 saved. Location: ") + AppFolder() +
                       QStringLiteral("presets/pedal-ry/2")));

    // Renaming touches the name only.
    Combo.setCurrentIndex(BuiltInCurveCount + 1);
    Dialogs.QueueInput(QStringLiteral("Firm"));
    ASSERT_TRUE(Presets->RenamePreset(Combo, kBrake));
    EXPECT_EQ(Dialogs.Calls().back().Text, QStringLiteral("Rename Preset"));
    // The rename dialog is filled in with the current name of the selected preset.
    EXPECT_EQ(Dialogs.Calls().back().ValueShown, QStringLiteral("Medium"));
    EXPECT_EQ(Combo.currentIndex(), BuiltInCurveCount + 1);
    EXPECT_EQ(StoredNames(), (QStringList{"Soft", "Firm", "Hard"}));
    EXPECT_EQ(Stored(1), std::vector<std::uint16_t>(21, 2000));
    // The same text again changes nothing.
    Dialogs.QueueInput(QStringLiteral("Firm"));
    // Entering the unchanged name counts as no change, so the call returns false.
    EXPECT_FALSE(Presets->RenamePreset(Combo, kBrake));

    // Deleting the middle one moves the last folder down and renumbers the names.
    ASSERT_TRUE(Presets->DeletePreset(Combo, kBrake));
    EXPECT_EQ(Dialogs.Calls().back().Kind, FakeDialogs::TKind::Confirmation);
    EXPECT_TRUE(Dialogs.Calls().back().Text.contains(QStringLiteral("Firm")));
    // After a delete, the selection returns to the first entry.
    EXPECT_EQ(Combo.currentIndex(), 0);
    EXPECT_EQ(UserItems(), (QStringList{"Soft", "Hard"}));
    EXPECT_EQ(StoredNames(), (QStringList{"Soft", "Hard"}));
    EXPECT_EQ(Stored(0), std::vector<std::uint16_t>(21, 1000));
    // Hard's curve now reads as preset 1, because its folder 2 was moved down to 1.
    EXPECT_EQ(Stored(1), std::vector<std::uint16_t>(21, 3000));
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + QStringLiteral("presets/pedal-ry/2")));
    // Hidden entries are listed too, so nothing such as a leftover temporary file may remain
    // beside the two folders.
    EXPECT_EQ(QDir(AppFolder() + QStringLiteral("presets/pedal-ry"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"0", "1"}));

    // Deleting the rest leaves an empty list with its count.
    for (int i = 0; i < 2; ++i) {
        // The first user entry always sits at BuiltInCurveCount, so the loop removes the list from
        // its front.
        Combo.setCurrentIndex(BuiltInCurveCount);
        ASSERT_TRUE(Presets->DeletePreset(Combo, kBrake));
    }
    EXPECT_TRUE(UserItems().isEmpty());
    // Total stays in the settings as 0, while the stale Name0 key is removed.
    EXPECT_EQ(Settings->ReadInteger(kBrake.Section, QStringLiteral("Total"), -1), 0);
    EXPECT_FALSE(Settings->ValueExists(kBrake.Section, QStringLiteral("Name0")));
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + QStringLiteral("presets/pedal-ry/0")));
}

// A change of the preset list is one write of the settings file: a crash or a power cut can leave
// the list as it was or as the change made it, never a part of it.
TEST_F(CurvePresetsTest, EveryChangeOfThePresetListIsOneSettingsWrite)
{
    Add(QStringLiteral("Soft"), 1000.0);
    Add(QStringLiteral("Medium"), 2000.0);
    // The first Take inside the loop discards whatever was counted earlier, so the second Take
    // counts only the writes of that one change.
    FileReplacements writes(Settings->FullFileName());
    ASSERT_TRUE(writes.Valid());
    struct TCase
    {
        const char *Name;
        std::function<void()> Change;
        QStringList After;
    };
    // The cases run in order, and each one changes the list the previous case left behind.
    const TCase cases[] = {
        {"add", [&] { Add(QStringLiteral("Hard"), 3000.0); }, {"Soft", "Medium", "Hard"}},
        {"rename",
         [&] {
             Combo.setCurrentIndex(BuiltInCurveCount + 1);
             Dialogs.QueueInput(QStringLiteral("Firm"));
             // A failing ASSERT inside the lambda ends the lambda only, and the name check that
             // follows still runs.
             ASSERT_TRUE(Presets->RenamePreset(Combo, kBrake));
         },
         {"Soft", "Firm", "Hard"}},
        {"delete, the later folders renumbered",
         [&] {
             Combo.setCurrentIndex(BuiltInCurveCount);
             // Deleting Soft, the first entry, renumbers Firm and Hard, along with their folders,
             // to 0 and 1.
             ASSERT_TRUE(Presets->DeletePreset(Combo, kBrake));
         },
         {"Firm", "Hard"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        writes.Take();
        c.Change();
        EXPECT_EQ(writes.Take(), 1);
        EXPECT_EQ(StoredNames(), c.After);
    }
}

// Cancel and a dialog closed without an answer, mrNone, both keep the preset, its files and the
// selection.
TEST_F(CurvePresetsTest, DeleteAsksFirstAndAnythingButOkKeepsThePreset)
{
    Add(QStringLiteral("Keep me"), 500.0);
    for (const int answer : {IDialogs::mrCancel, IDialogs::mrNone}) {
        Combo.setCurrentIndex(BuiltInCurveCount);
        Dialogs.QueueConfirmation(answer);
        EXPECT_FALSE(Presets->DeletePreset(Combo, kBrake));
        EXPECT_EQ(UserItems(), QStringList{"Keep me"});
        EXPECT_EQ(StoredNames(), QStringList{"Keep me"});
        EXPECT_EQ(Stored(0), std::vector<std::uint16_t>(21, 500));
        EXPECT_EQ(Combo.currentIndex(), BuiltInCurveCount);
    }
}

// Without the shorter list in the settings file the next start would show names against the wrong
// curves: nothing is deleted or moved, and the user is told.
TEST_F(CurvePresetsTest, ADeleteWhoseListCannotBeStoredDeletesNothing)
{
    Add(QStringLiteral("Soft"), 1000.0);
    Add(QStringLiteral("Medium"), 2000.0);
    Add(QStringLiteral("Hard"), 3000.0);
    // The settings file turns into a folder: the store reads nothing and writes nothing more.
    const QString file = Settings->FullFileName();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    Settings->Reload();
    Combo.setCurrentIndex(BuiltInCurveCount);
    EXPECT_FALSE(Presets->DeletePreset(Combo, kBrake));

    // The failure is reported by name, and the curve files and folders below stay untouched.
    EXPECT_EQ(Dialogs.Calls().back().Text,
              QStringLiteral("Preset Soft was not deleted: the preset list could not be saved."));
    EXPECT_EQ(UserItems(), (QStringList{"Soft", "Medium", "Hard"}));
    EXPECT_EQ(Combo.currentIndex(), BuiltInCurveCount);
    EXPECT_EQ(Stored(0), std::vector<std::uint16_t>(21, 1000));
    EXPECT_EQ(Stored(1), std::vector<std::uint16_t>(21, 2000));
    EXPECT_EQ(Stored(2), std::vector<std::uint16_t>(21, 3000));
    EXPECT_EQ(QDir(AppFolder() + QStringLiteral("presets/pedal-ry"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"0", "1", "2"}));
}

// Index -1 means nothing is selected; 0, 1 and the last built-in index are built-in curves. Both
// calls return false without showing any dialog.
TEST_F(CurvePresetsTest, RenameAndDeleteLeaveTheBuiltInEntriesAlone)
{
    Add(QStringLiteral("Mine"), 500.0);
    const std::size_t calls = Dialogs.Calls().size();
    for (const int index : {-1, 0, 1, BuiltInCurveCount - 1}) {
        Combo.setCurrentIndex(index);
        EXPECT_FALSE(Presets->RenamePreset(Combo, kBrake)) << index;
        EXPECT_FALSE(Presets->DeletePreset(Combo, kBrake)) << index;
    }
    EXPECT_EQ(Dialogs.Calls().size(), calls) << "nothing was even asked";
    EXPECT_EQ(Combo.count(), BuiltInCurveCount + 1);
    // The built-in entries keep their names, for example "Linear" at index 1.
    EXPECT_EQ(Combo.itemText(1), QStringLiteral("Linear"));
    EXPECT_EQ(StoredNames(), QStringList{"Mine"});
    EXPECT_EQ(Stored(0), std::vector<std::uint16_t>(21, 500));
}

// A plain file sits where the preset folder must be created, so writing the preset fails. Neither
// the combo nor the settings gain an entry, and the user gets an information dialog.
TEST_F(CurvePresetsTest, APresetIsListedOnlyOnceItsFileIsWritten)
{
    // Something that is not a folder stands where the preset folder must go.
    ASSERT_TRUE(QDir().mkpath(AppFolder() + QStringLiteral("presets")));
    QFile blocker(AppFolder() + QStringLiteral("presets/pedal-ry"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Dialogs.QueueInput(QStringLiteral("Lost"));
    EXPECT_FALSE(Presets->AddPreset(Flat(1.0), Combo, kBrake));
    EXPECT_TRUE(UserItems().isEmpty());
    EXPECT_FALSE(Settings->SectionExists(kBrake.Section));
    EXPECT_EQ(Dialogs.Calls().back().Kind, FakeDialogs::TKind::Information);
    EXPECT_TRUE(Posted(QStringLiteral("could not be saved")));
}

// Cancel, or a name with a line break, changes nothing; a blank name or one with blanks around it
// is kept as it was typed.
TEST_F(CurvePresetsTest, CancelledOrBrokenNamesChangeNothingAndBlankOnesAreKeptAsTyped)
{
    // nullopt stands for the input dialog being cancelled.
    Dialogs.QueueInput(std::nullopt);
    EXPECT_FALSE(Presets->AddPreset(Flat(1.0), Combo, kBrake));
    // A tab is refused just as a line break is.
    for (const QString &name : {QStringLiteral("two\nlines"), QStringLiteral("tab\tname")}) {
        Dialogs.QueueInput(name);
        EXPECT_FALSE(Presets->AddPreset(Flat(1.0), Combo, kBrake));
    }
    EXPECT_TRUE(UserItems().isEmpty());
    EXPECT_FALSE(Settings->SectionExists(kBrake.Section));
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + QStringLiteral("presets")));

    // A name made only of blanks, an empty name and a name with blanks around it are all stored
    // exactly as typed, with no trimming.
    for (const QString &name : {QStringLiteral("   "), QString(), QStringLiteral("  Wet  ")}) {
        Dialogs.QueueInput(name);
        EXPECT_TRUE(Presets->AddPreset(Flat(1.0), Combo, kBrake));
    }
    EXPECT_EQ(UserItems(), (QStringList{"   ", "", "  Wet  "}));
    EXPECT_EQ(Stored(2), std::vector<std::uint16_t>(21, 1));
    // Renamed to itself plus a blank, the name changes.
    Combo.setCurrentIndex(BuiltInCurveCount + 2);
    // The name is compared untrimmed, so one more trailing blank counts as a change.
    Dialogs.QueueInput(QStringLiteral("  Wet   "));
    EXPECT_TRUE(Presets->RenamePreset(Combo, kBrake));
    EXPECT_EQ(Combo.itemText(BuiltInCurveCount + 2), QStringLiteral("  Wet   "));
}

// An empty curve is padded to 21 zero points. The file is indented JSON with CRLF line ends,
// begins with CalRpt and its AxisMin, and has no final line break.
TEST_F(CurvePresetsTest, AnEmptyCurveIsKeptAsTwentyOneZeros)
{
    Dialogs.QueueInput(QStringLiteral("Nothing"));
    ASSERT_TRUE(Presets->AddPreset({}, Combo, kBrake));
    EXPECT_EQ(Stored(0), std::vector<std::uint16_t>(21, 0));
    QFile file(File(0));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("{\r\n \"CalRpt\": {\r\n  \"AxisMin\": 0,"));
    EXPECT_FALSE(bytes.endsWith('\n'));
}

// Total 3 with Name1 missing yields the default "User 2". The leftover item is removed before
// loading, and a negative Total loads no names, leaving only the built-ins.
TEST_F(CurvePresetsTest, NamesComeFromTheSettingsWithTheirDefaults)
{
    Settings->WriteInteger(kBrake.Section, QStringLiteral("Total"), 3);
    Settings->WriteString(kBrake.Section, QStringLiteral("Name0"), QStringLiteral("First"));
    Settings->WriteString(kBrake.Section, QStringLiteral("Name2"), QStringLiteral("Third"));
    Combo.addItem(QStringLiteral("left over from another axis"));
    Presets->LoadPresetNames(Combo, kBrake);
    EXPECT_EQ(UserItems(), (QStringList{"First", "User 2", "Third"}));
    Settings->WriteInteger(kBrake.Section, QStringLiteral("Total"), -4);
    Presets->LoadPresetNames(Combo, kBrake);
    EXPECT_TRUE(UserItems().isEmpty());
    EXPECT_EQ(Combo.count(), BuiltInCurveCount);
}

TEST_F(CurvePresetsTest, PresetFilesOfEveryFormReadOrAreRefused)
{
    const QString points21 = QStringLiteral("[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]");
    const QString points20 = QStringLiteral("[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19]");
    const QString points22 = QStringLiteral("[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21]");
    // The older form uses RXMin and RXMax inside CalRpt and has no initial range. The current form
    // below uses AxisMin and AxisMax and adds InitAxisMin and InitAxisMax.
    const QString old = QStringLiteral("{\r\n \"CalRpt\": {\r\n  \"RXMin\": 0,\r\n  \"RXMax\": 0\r\n },\r\n"
                                       " \"TravelRanges\": %1,\r\n \"RBuf_Count\": 0\r\n}");
    const QString current =
        QStringLiteral("{\"CalRpt\": {\"AxisMin\": 0, \"AxisMax\": 0}, \"TravelRanges\": %1, "
                       "\"RBuf_Count\": 0, \"InitAxisMin\": 0, \"InitAxisMax\": 0}");
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        bool Loads;
    };
    // The same current text encoded as UTF-16LE with a byte-order mark must also load.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    const std::vector<TCase> cases = {
        {"older form", old.arg(points21).toLatin1(), true},
        {"current form", current.arg(points21).toLatin1(), true},
        {"UTF-16 with a byte-order mark", utf16.encode(current.arg(points21)), true},
        {"20 points", current.arg(points20).toLatin1(), false},
        {"22 points", current.arg(points22).toLatin1(), false},
        {"older form, 20 points", old.arg(points20).toLatin1(), false},
        {"a point beyond 16 bits", current.arg(points21).replace("20]", "65536]").toLatin1(), false},
        {"no curve at all", QByteArray("{\"CalRpt\": {\"AxisMin\": 0, \"AxisMax\": 0}}"), false},
        {"not JSON", QByteArray("\x89PNG\r\n"), false},
        {"empty", QByteArray(), false},
    };
    std::vector<double> expected;
    for (int i = 0; i <= 20; ++i)
        expected.push_back(i);
    TCurveChart chart;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The folder of preset 0 is made sure to exist, and the file is rewritten from scratch in
        // each case.
        ASSERT_TRUE(QDir().mkpath(TCurvePresets::PresetFolder(kBrake.Folder, 0)));
        QFile file(File(0));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.Bytes);
        file.close();
        // The chart is reset to a flat 7, so a refused file shows up as the chart left unchanged.
        chart.SetCurve(Flat(7.0));
        Log.Lines.clear();
        // Index BuiltInCurveCount selects user preset 0, the file just written.
        LoadCurvePreset(chart, BuiltInCurveCount, kBrake.Folder);
        EXPECT_EQ(chart.Curve(), c.Loads ? expected : Flat(7.0));
        EXPECT_EQ(Posted(QStringLiteral("Invalid or corrupted preset.")), !c.Loads);
    }
    // No file at all, or no preset chosen.
    for (const int index : {BuiltInCurveCount + 1, -1}) {
        Log.Lines.clear();
        LoadCurvePreset(chart, index, kBrake.Folder);
        EXPECT_EQ(chart.Curve(), Flat(7.0));
        EXPECT_TRUE(Posted(QStringLiteral("Preset not found or corrupted"))) << index;
    }
    // The built-in entries draw their shapes; "Select Preset" empties the chart.
    LoadCurvePreset(chart, bcLinear, kBrake.Folder);
    EXPECT_EQ(chart.Curve(), BuiltInCurve(bcLinear));
    LoadCurvePreset(chart, bcSelectPreset, kBrake.Folder);
    EXPECT_TRUE(chart.Curve().empty());
}

TEST(CurvePresetTexts, OlderKeysAreRenamedAndTheInitialRangePutBeforeTheCurve)
{
    // Only the keys inside CalRpt are renamed, so the top-level RXMin stays as it is. The pair
    // InitAxisMin and InitAxisMax, both 32767, is inserted just before TravelRanges.
    EXPECT_EQ(TCurvePresets::MigratePresetJson(
                  QStringLiteral("{\"CalRpt\":{\"RXMin\":1,\"RXMax\":2},\"TravelRanges\":[],\"RXMin\":3}")),
              QStringLiteral("{\"CalRpt\":{\"AxisMin\":1,\"AxisMax\":2}, \"InitAxisMin\": 32767,"
                             "\"InitAxisMax\": 32767,\"TravelRanges\":[],\"RXMin\":3}"));
    // A current file keeps its own pair: it stands after the curve, so later than the one put in.
    TShapingConfig record;
    record.TravelRanges.fill(9);
    record.InitAxisMin = 5;
    record.InitAxisMax = 6;
    TShapingConfig read;
    // Rec2J writes the record in the current form, and parsing it must succeed and bring back the
    // curve and its own initial range of 5 and 6.
    ASSERT_TRUE(TCurvePresets::ParsePresetText(Trec4Json<TShapingConfig>::Rec2J(record), read));
    EXPECT_EQ(read.TravelRanges, record.TravelRanges);
    EXPECT_EQ(read.InitAxisMin, 5);
    EXPECT_EQ(read.InitAxisMax, 6);
    // The match is case-sensitive, so text without the exact key names comes back unchanged.
    EXPECT_EQ(TCurvePresets::MigratePresetJson(QStringLiteral("travelranges")),
              QStringLiteral("travelranges"));
}

// The handbrake kind has a fixed section and folder. A pedal kind appends the axis name to
// "PPresets", upper-cased, and to "pedal-", as given, and an empty axis name leaves the section as
// plain "PPresets".
TEST(CurvePresetKinds, SectionsAndFoldersFollowTheAxisName)
{
    EXPECT_EQ(HandbrakePresetKind().Section, QStringLiteral("HPresets"));
    EXPECT_EQ(HandbrakePresetKind().Folder, QStringLiteral("handbrake"));
    EXPECT_EQ(PedalPresetKind(QStringLiteral("rz")).Section, QStringLiteral("PPresetsRZ"));
    EXPECT_EQ(PedalPresetKind(QStringLiteral("rz")).Folder, QStringLiteral("pedal-rz"));
    EXPECT_EQ(PedalPresetKind(QString()).Section, QStringLiteral("PPresets"));
}

} // namespace
