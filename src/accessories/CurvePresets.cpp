/*
 * Keeps the user's response-curve presets for one list at a time. Names and a count live in a
 * settings section, and each curve lives as a JSON shaping record in a numbered folder under the
 * application's presets folder. Combo item BuiltInCurveCount + n always stands for stored slot n.
 * Adding writes the file before the names. Renaming touches only a name. Deleting collects the
 * remaining names and hands the renumbering to a numbered-folder helper, with one callback that
 * stores the new list and one that restores the old section. Reading a file decodes its bytes,
 * migrates older keys and parses the record.
 */
#include "accessories/CurvePresets.h"

#include "accessories/CurveChart.h"
#include "accessories/CurveShapes.h"
#include "accessories/Shaping.h"
#include "accessories/ShapingRecords.h"
#include "core/BrixConfig.h"
#include "core/BrixJson.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "ui/Dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <vector>

namespace {

// Key of the stored count; the names sit under NameKey(0) to NameKey(Total - 1).
const QString TotalKey = QStringLiteral("Total");

QString NameKey(int Number)
{
    // Slot numbers are zero-based: slot 3 is stored as "Name3".
    return QStringLiteral("Name%1").arg(Number);
}

QString DefaultName(int Number)
{
    // Shown numbers are one-based: slot 0 defaults to "User 1".
    return QStringLiteral("User %1").arg(Number + 1);
}

// Replaces the first occurrence of From (case-sensitive) by To.
void ReplaceFirst(QString &Text, const QString &From, const QString &To)
{
    // Only the first match changes: in "RXMin…RXMin" the second one stays as it was.
    const qsizetype at = Text.indexOf(From, 0, Qt::CaseSensitive);
    if (at >= 0)
        Text.replace(at, From.size(), To);
}

// Leaves the chart's update mode however the caller leaves.
class TChartUpdate
{
public:
    // Begin runs in the constructor and End in the destructor, so an early return in
    // LoadCurvePreset still ends the update. Copying is deleted so that each Begin gets exactly
    // one End.
    explicit TChartUpdate(TCurveChart &Chart) : FChart(Chart) { FChart.BeginUpdate(); }
    ~TChartUpdate() { FChart.EndUpdate(); }
    TChartUpdate(const TChartUpdate &) = delete;
    TChartUpdate &operator=(const TChartUpdate &) = delete;

private:
    TCurveChart &FChart;
};

} // namespace

TPresetKind HandbrakePresetKind()
{
    return {QStringLiteral("HPresets"), QStringLiteral("handbrake")};
}

TPresetKind PedalPresetKind(const QString &AxisName)
{
    // AxisName "rx" gives section "PPresetsRX" and folder "pedal-rx"; an empty name gives
    // "PPresets" and "pedal-".
    return {QStringLiteral("PPresets") + AxisName.toUpper(), QStringLiteral("pedal-") + AxisName};
}

// Only a reference to the settings is kept, so the settings object must outlive this one.
TCurvePresets::TCurvePresets(TBrixConfig &Settings) : FSettings(Settings) {}

QString TCurvePresets::PresetsFolder()
{
    return AppFolder() + QStringLiteral("presets/");
}

QString TCurvePresets::PresetFolder(const QString &Folder, int Number)
{
    // For Folder "handbrake" and Number 2 this gives <presets>/handbrake/2.
    return PresetsFolder() + Folder + QLatin1Char('/') + QString::number(Number);
}

QString TCurvePresets::PresetFile(const QString &Folder, int Number)
{
    // For the same case the file is <presets>/handbrake/2/handbrake.json: the file name repeats
    // the folder name.
    return PresetFolder(Folder, Number) + QLatin1Char('/') + Folder + QStringLiteral(".json");
}

int TCurvePresets::PresetTotal(const TPresetKind &Kind) const
{
    // An absent key counts as 0 presets.
    const int total = FSettings.ReadInteger(Kind.Section, TotalKey, 0);
    if (total > MaxPresets)
        LogMessage(etWarning, QStringLiteral("%1 presets in [%2]; only the first %3 are listed")
                                  .arg(total)
                                  .arg(Kind.Section)
                                  .arg(MaxPresets));
    // A negative count from an edited file becomes 0; a count of 1500 is logged and becomes 1000.
    return ClampInt(total, 0, MaxPresets);
}

void TCurvePresets::LoadPresetNames(QComboBox &Combo, const TPresetKind &Kind)
{
    // A delete that the program did not finish is finished (or undone) before anything is listed.
    Folders(Kind).FinishInterruptedDelete(PresetTotal(Kind));
    // Keeps the built-in entries and drops every item after them, so loading twice never lists a
    // name twice.
    while (Combo.count() > BuiltInCurveCount)
        Combo.removeItem(Combo.count() - 1);
    // A slot whose name key is missing still appears, under its default name.
    const int total = PresetTotal(Kind);
    for (int n = 0; n < total; ++n)
        Combo.addItem(FSettings.ReadString(Kind.Section, NameKey(n), DefaultName(n)));
}

bool TCurvePresets::IsValidPresetName(const QString &Name)
{
    // Each UTF-16 unit is checked. The control category covers CR, LF and tab. U+2028 and U+2029
    // are separators rather than controls, so they are checked on their own.
    for (const QChar c : Name)
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            return false;
    return true;
}

bool TCurvePresets::AskPresetName(const QString &Caption, const QString &Prompt, QString &Name) const
{
    // Works on a copy, so Name is left untouched on cancel or refusal.
    QString name = Name;
    if (!ShowInputBox(Caption, Prompt, name))
        return false;
    if (!IsValidPresetName(name)) {
        const QString text = QStringLiteral(
            "A preset name cannot contain line breaks or other control characters.");
        LogMessage(etWarning, text);
        ShowInformation(text);
        return false;
    }
    Name = name;
    return true;
}

bool TCurvePresets::AddPreset(const std::vector<double> &Curve, QComboBox &Combo, const TPresetKind &Kind)
{
    // The new preset's number is the current count. With 3 stored presets the new one is slot 3,
    // in folder 3, at item BuiltInCurveCount + 3.
    const int number = PresetTotal(Kind);
    if (number >= MaxPresets) {
        const QString text = QStringLiteral("No more than %1 presets can be kept.").arg(MaxPresets);
        LogMessage(etWarning, text);
        ShowInformation(text);
        return false;
    }
    QString name = DefaultName(number);
    if (!AskPresetName(QStringLiteral("Add Preset"), QStringLiteral("Enter preset name"), name))
        return false;
    // The file first: a preset that is listed always has its curve on disk.
    if (!SavePresetFile(Curve, number, Kind.Folder)) {
        ShowInformation(QStringLiteral("The preset could not be saved. See the log for the reason."));
        return false;
    }
    {
        // The list changes in one write of the settings file.
        const TBrixConfigUpdate update(FSettings);
        // The name and the new count are written inside the same update scope.
        FSettings.WriteString(Kind.Section, NameKey(number), name);
        FSettings.WriteInteger(Kind.Section, TotalKey, number + 1);
    }
    // Items above the stored ones (a list filled from another section) would shift the new one.
    while (Combo.count() > BuiltInCurveCount + number)
        Combo.removeItem(Combo.count() - 1);
    Combo.addItem(name);
    return true;
}

bool TCurvePresets::SavePresetFile(const std::vector<double> &Curve, int Number, const QString &Folder)
{
    const QString folder = PresetFolder(Folder, Number);
    // The record is built before the folder exists; mkpath also succeeds when the folder is
    // already there.
    const TShapingConfig record = CurveRecord(Curve);
    if (!QDir().mkpath(folder) ||
        !WriteTextFile(PresetFile(Folder, Number), Trec4Json<TShapingConfig>::Rec2J(record))) {
        LogMessage(etError,
                   QStringLiteral("Preset %1 could not be saved. Location: %2").arg(Number).arg(folder),
                   true);
        return false;
    }
    LogMessage(etInfo, QStringLiteral("Preset %1 saved. Location: %2").arg(Number).arg(folder), true);
    return true;
}

bool TCurvePresets::RenamePreset(QComboBox &Combo, const TPresetKind &Kind)
{
    const int index = Combo.currentIndex();
    // Built-in entries are rejected here, and so is index -1 (nothing selected).
    if (index < BuiltInCurveCount)
        return false;
    const QString oldName = Combo.itemText(index);
    QString name = oldName;
    if (!AskPresetName(QStringLiteral("Rename Preset"), QStringLiteral("Enter new preset name"), name))
        return false;
    // An unchanged name is treated as no rename: nothing is written or logged.
    if (name == oldName)
        return false;
    Combo.setItemText(index, name);
    // The slot is the item index less the built-in count; the preset's folder and file stay where
    // they are.
    FSettings.WriteString(Kind.Section, NameKey(index - BuiltInCurveCount), name);
    Combo.setCurrentIndex(index);
    LogMessage(etInfo, QStringLiteral("Preset ") + oldName + QStringLiteral(" has been renamed to ") + name);
    return true;
}

bool TCurvePresets::DeletePreset(QComboBox &Combo, const TPresetKind &Kind)
{
    const int index = Combo.currentIndex();
    if (index < BuiltInCurveCount)
        return false;
    const QString name = Combo.itemText(index);
    if (ShowConfirmation(
            QStringLiteral("Delete the preset \"%1\"? Its curve is deleted from the disk.").arg(name)) !=
        IDialogs::mrOk)
        return false;
    // The remaining names, in order, become slots 0 upward. With user items A, B, C and B deleted,
    // the list is [A, C].
    QStringList names;
    for (int i = BuiltInCurveCount; i < Combo.count(); ++i)
        if (i != index)
            names << Combo.itemText(i);
    // A snapshot of the whole section, which the restore callback writes back.
    const QStringList before = FSettings.ReadSectionValues(Kind.Section);
    // Starts true, so a failure that happens before the store callback runs is reported as a
    // renumbering failure.
    bool listStored = true;
    // Passed in: the slot, the count, a store callback that also records its result in listStored,
    // and a restore callback that writes back the snapshot.
    const bool deleted = Folders(Kind).Delete(
        index - BuiltInCurveCount, PresetTotal(Kind),
        [&] { return listStored = StorePresetNames(Kind, names); },
        [&] { return FSettings.WriteSectionValues(Kind.Section, before); });
    if (!deleted) {
        ShowInformation(
            listStored
                ? QStringLiteral("Preset %1 was not deleted: its files could not be renumbered.").arg(name)
                : QStringLiteral("Preset %1 was not deleted: the preset list could not be saved.").arg(name));
        return false;
    }
    // The combo changes only after a successful delete; on failure it still shows the old list.
    Combo.removeItem(index);
    // Item 0 is "Select Preset".
    Combo.setCurrentIndex(0);
    return true;
}

bool TCurvePresets::StorePresetNames(const TPresetKind &Kind, const QStringList &Names)
{
    {
        // The list changes in one write of the settings file: a crash leaves the old list or the
        // new one, never the section half written.
        const TBrixConfigUpdate update(FSettings);
        // Erasing first drops name keys above the new count, which overwriting alone would leave
        // behind.
        FSettings.EraseSection(Kind.Section);
        for (int n = 0; n < Names.size(); ++n)
            FSettings.WriteString(Kind.Section, NameKey(n), Names[n]);
        FSettings.WriteInteger(Kind.Section, TotalKey, static_cast<int>(Names.size()));
    }
    // Checked after the update scope has closed, that is, after the settings file was written.
    if (!FSettings.SaveProblem().isEmpty()) {
        LogMessage(etError, QStringLiteral("The preset list could not be saved: ") + FSettings.SaveProblem(),
                   true);
        return false;
    }
    return true;
}

TNumberedFolders TCurvePresets::Folders(const TPresetKind &Kind)
{
    return TNumberedFolders(PresetsFolder() + Kind.Folder + QLatin1Char('/'), QStringLiteral("Preset"),
                            QStringLiteral("presets"));
}

void TCurvePresets::RemoveWriteLeftovers(const TPresetKind &Kind)
{
    const QString base = PresetsFolder() + Kind.Folder + QLatin1Char('/');
    // Only the preset's own file name is given as the written file.
    const QStringList written{Kind.Folder + QStringLiteral(".json")};
    // The numbered folders, and those a delete set aside.
    for (const QString &name : QDir(base).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        RemoveStaleWriteTemps(base + name, written, true);
}

QString TCurvePresets::MigratePresetJson(const QString &Text)
{
    QString text = Text;
    // "RXMin" becomes "AxisMin"; the value after the key is left as it is.
    ReplaceFirst(text, QStringLiteral("RXMin"), QStringLiteral("AxisMin"));
    ReplaceFirst(text, QStringLiteral("RXMax"), QStringLiteral("AxisMax"));
    // Older files lack the initial axis range. A current file has its own pair after the curve,
    // which is then the one read (a key given twice counts with its later value). Only
    // TravelRanges is used either way.
    ReplaceFirst(text, QStringLiteral("\"TravelRanges\""),
                 QStringLiteral(" \"InitAxisMin\": 32767,\"InitAxisMax\": 32767,\"TravelRanges\""));
    return text;
}

bool TCurvePresets::ParsePresetText(const QString &Text, TShapingConfig &Record, QString *Error)
{
    // On failure J2Rec fills Error with the reason, which ReadPresetFile logs.
    return Trec4Json<TShapingConfig>::J2Rec(MigratePresetJson(Text), Record, Error);
}

QString TCurvePresets::DecodePresetBytes(const QByteArray &Bytes)
{
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(Bytes);
    if (marked) {
        QStringDecoder decoder(*marked, QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(Bytes);
    }
    // Without a byte-order mark the bytes are decoded with the local 8-bit encoding.
    return QString::fromLocal8Bit(Bytes);
}

TPresetRead TCurvePresets::ReadPresetFile(const QString &Folder, int Number, TShapingConfig &Record)
{
    const QString fileName = PresetFile(Folder, Number);
    // A negative number, a directory or an absent path all count as Missing, which is reported
    // differently from an unreadable file.
    if (Number < 0 || !QFileInfo(fileName).isFile())
        return TPresetRead::Missing;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        LogMessage(etWarning, QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()), true);
        return TPresetRead::Invalid;
    }
    // Reads one byte more than the limit, so an oversized file is detected without reading all of
    // it: a file of 65537 bytes or more yields 65537 bytes here.
    const QByteArray bytes = file.read(MaxPresetFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        LogMessage(etWarning, QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()), true);
        return TPresetRead::Invalid;
    }
    if (bytes.size() > MaxPresetFileSize) {
        LogMessage(etWarning, QStringLiteral("%1 is too big to be a preset").arg(fileName));
        return TPresetRead::Invalid;
    }
    QString error;
    if (!ParsePresetText(DecodePresetBytes(bytes), Record, &error)) {
        LogMessage(etWarning, QStringLiteral("%1: %2").arg(fileName, error));
        return TPresetRead::Invalid;
    }
    return TPresetRead::Loaded;
}

void LoadCurvePreset(TCurveChart &Chart, int Index, const QString &Folder)
{
    const TChartUpdate update(Chart);
    // Index -1 falls through to ReadPresetFile with Number -1 - BuiltInCurveCount, which is
    // negative, so it ends as Missing.
    if (Index >= 0 && Index < BuiltInCurveCount) {
        Chart.SetCurve(BuiltInCurve(Index));
        return;
    }
    TShapingConfig record;
    switch (TCurvePresets::ReadPresetFile(Folder, Index - BuiltInCurveCount, record)) {
    case TPresetRead::Missing:
        LogMessage(etError, QStringLiteral("Preset not found or corrupted"), true);
        return;
    case TPresetRead::Invalid:
        LogMessage(etWarning, QStringLiteral("Invalid or corrupted preset."), true);
        return;
    case TPresetRead::Loaded:
        // Copies TravelRanges into the chart's vector of doubles.
        Chart.SetCurve(std::vector<double>(record.TravelRanges.begin(), record.TravelRanges.end()));
        return;
    }
}
