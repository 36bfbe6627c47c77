#pragma once
// The user's own response curves: one list for the handbrake and one per pedal axis, beside the
// six built-in entries of each preset list (CurveShapes.h).
//
// Names live in the settings: the kind's section holds Total and Name0..Name<Total - 1> (default
// "User " + (n + 1)). Preset n keeps its curve in AppFolder() + "presets/<folder>/<n>/<folder>.json",
// a shaping record's JSON with every field 0 but TravelRanges, written through the crash-safe
// writer (WriteTextFile). Item 6 + n of a preset list is preset n; deleting a preset renumbers the
// names and the folders after it, so that folder n always belongs to item 6 + n. A delete that a
// kill or a power cut cuts short is finished or undone before the list is shown again
// (TNumberedFolders).
//
// Older preset files named the calibrated range RXMin/RXMax and had no initial axis range: every
// text read is brought to the current keys first (MigratePresetJson).
//
// The list operations act on user presets only (item 6 or later), whatever the buttons' enabled
// state says; a preset is listed only once its file is written, and a delete asks first.

#include "core/NumberedFolders.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QComboBox;
class TBrixConfig;
class TCurveChart;
struct TShapingConfig;

// The settings section and folder of one preset list.
struct TPresetKind
{
    QString Section;
    QString Folder;
};

// "HPresets", "handbrake".
TPresetKind HandbrakePresetKind();
// "PPresets" + the axis name in capitals, "pedal-" + the axis name (rx, ry, rz, z; empty for no
// axis).
TPresetKind PedalPresetKind(const QString &AxisName);

// What became of reading a preset file.
enum class TPresetRead
{
    Loaded,
    Missing, // no such file: "Preset not found or corrupted"
    Invalid, // unreadable, or not a shaping record: "Invalid or corrupted preset."
};

class TCurvePresets
{
public:
    // More presets than this in one list are neither listed nor added (the count comes from a file
    // anybody can edit).
    static constexpr int MaxPresets = 1000;
    // A preset file is a few hundred bytes; anything far bigger is not one.
    static constexpr qint64 MaxPresetFileSize = 64 * 1024;

    explicit TCurvePresets(TBrixConfig &Settings);

    // Drops the user items of Combo and appends the kind's stored names. A delete of the kind that
    // did not finish is finished (or undone) first.
    void LoadPresetNames(QComboBox &Combo, const TPresetKind &Kind);
    // Asks for a name and keeps Curve as a new preset at the end of the list (the selection stays).
    // False when cancelled or refused, or when the file could not be written (nothing is listed
    // then).
    bool AddPreset(const std::vector<double> &Curve, QComboBox &Combo, const TPresetKind &Kind);
    // Asks for a new name for the chosen user preset; its folder keeps its number.
    bool RenamePreset(QComboBox &Combo, const TPresetKind &Kind);
    // Asks, then deletes the chosen user preset with its folder, renumbers the ones after it and
    // selects "Select Preset" (the curve on the chart stays).
    bool DeletePreset(QComboBox &Combo, const TPresetKind &Kind);
    // Removes the temporary files that preset writes cut short left in the kind's preset folders
    // (those of earlier versions too: the folders are ours alone). Called once at start.
    static void RemoveWriteLeftovers(const TPresetKind &Kind);
    // Writes Curve (truncated toward zero; an empty curve gives 21 zeros) as preset Number.
    static bool SavePresetFile(const std::vector<double> &Curve, int Number, const QString &Folder);

    // The stored count, held within 0..MaxPresets.
    int PresetTotal(const TPresetKind &Kind) const;

    // AppFolder() + "presets/", the folder of preset Number, and its file.
    static QString PresetsFolder();
    static QString PresetFolder(const QString &Folder, int Number);
    static QString PresetFile(const QString &Folder, int Number);

    // The older keys renamed and the initial axis range put in before TravelRanges (each step on
    // its first occurrence only).
    static QString MigratePresetJson(const QString &Text);
    // The record of a preset text (migrated first). False, with the reason, when it is not one.
    static bool ParsePresetText(const QString &Text, TShapingConfig &Record, QString *Error = nullptr);
    // The text of a preset file's bytes: a byte-order mark chooses the encoding, else the local
    // 8-bit one.
    static QString DecodePresetBytes(const QByteArray &Bytes);
    // Reads preset Number of Folder.
    static TPresetRead ReadPresetFile(const QString &Folder, int Number, TShapingConfig &Record);

    // A name the settings file can hold on its line: no line breaks or other control characters.
    // Blank names and blanks around a name are the user's to choose.
    static bool IsValidPresetName(const QString &Name);

private:
    // Replaces the kind's stored names with Names in one write; false when it did not reach the
    // settings file.
    bool StorePresetNames(const TPresetKind &Kind, const QStringList &Names);
    static TNumberedFolders Folders(const TPresetKind &Kind);
    bool AskPresetName(const QString &Caption, const QString &Prompt, QString &Name) const;

    TBrixConfig &FSettings;
};

// Fills the chart's curve from entry Index of a preset list: 0..5 the built-in curves ("Select
// Preset" empties it), any other index user preset Index - 6 of Folder. A user preset that cannot
// be read leaves the curve as it was and says why in the log window.
void LoadCurvePreset(TCurveChart &Chart, int Index, const QString &Folder);
