#pragma once
// The curve preset list of the preset-list kill test: 300 brake presets, each called "P<id>" with
// its id written into its curve (low half, high half, a check value, then the id's low half plus a
// step per point). A writer (tests/helpers/PresetListWriter.cpp, and the test itself for the first
// list) changes the list through the program's own preset code, as the Pedal page's buttons do:
// it deletes one of the first ten presets (every later folder moves down) and adds a new one at
// the end.
// A list is whole when every name reads as above, no id comes twice, and preset n's file holds the
// curve of the preset at item 6 + n.

#include "accessories/CurveChart.h"
#include "accessories/CurvePresets.h"
#include "accessories/CurveShapes.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "support/FakeDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace PresetListFiles {

inline const QString SettingsFile = QStringLiteral("settings.ini");
// Presets in the list before a change (a delete leaves one fewer until its add).
constexpr int ListSize = 300;
// A change deletes one of the first presets, so that nearly every folder moves.
constexpr std::uint32_t DeleteWithin = 10;

inline TPresetKind Kind()
{
    return PedalPresetKind(QStringLiteral("ry"));
}

inline std::uint16_t Check(std::uint32_t Id)
{
    return static_cast<std::uint16_t>((Id * 40503u + 7u) & 0xFFFF);
}

// The curve of preset Id.
inline std::vector<double> Curve(std::uint32_t Id)
{
    std::vector<double> curve{static_cast<double>(Id & 0xFFFF), static_cast<double>(Id >> 16),
                              static_cast<double>(Check(Id))};
    for (std::uint32_t i = 3; i < 21; ++i)
        curve.push_back(static_cast<double>((Id + i * 1000) & 0xFFFF));
    return curve;
}

// The id a curve holds; empty when it is no preset's curve.
inline std::optional<std::uint32_t> CurveId(const std::vector<double> &Curve)
{
    if (Curve.size() != 21)
        return std::nullopt;
    const std::uint32_t id =
        static_cast<std::uint32_t>(Curve[1]) << 16 | static_cast<std::uint32_t>(Curve[0]);
    if (Check(id) != Curve[2] || PresetListFiles::Curve(id) != Curve)
        return std::nullopt;
    return id;
}

inline QString Name(std::uint32_t Id)
{
    return QStringLiteral("P%1").arg(Id);
}

inline std::optional<std::uint32_t> ParseName(const QString &Name)
{
    static const QRegularExpression pattern(QStringLiteral("^P(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(Name);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toUInt();
}

// The program's preset code on a folder, started as the Pedal page starts: the names are listed
// (which finishes a delete that a kill interrupted).
class TPresetList
{
public:
    explicit TPresetList(const QString &Folder)
    {
        SetAppFolder(Folder + QLatin1Char('/'));
        FSettings.SetAutoReload(false);
        FSettings.SetPath(AppFolder() + SettingsFile);
        FCombo.addItems(BuiltInCurveNames());
        FPresets.LoadPresetNames(FCombo, Kind());
    }

    int Count() const { return FCombo.count() - BuiltInCurveCount; }

    void Add(std::uint32_t Id)
    {
        FDialogs.QueueInput(Name(Id));
        FPresets.AddPreset(Curve(Id), FCombo, Kind());
    }

    void DeleteAt(int Number)
    {
        FCombo.setCurrentIndex(BuiltInCurveCount + Number);
        FPresets.DeletePreset(FCombo, Kind());
    }

    // One change: a delete near the front, then an add. A list that a kill left one short
    // (between a delete and its add) is filled up first.
    void Change(std::uint32_t &Next)
    {
        if (Count() < ListSize)
            Add(Next++);
        DeleteAt(static_cast<int>(Next % DeleteWithin));
        Add(Next++);
    }

    // Empty when the list is whole, else what is wrong with it: each preset chosen as the page
    // chooses it must draw its own curve.
    QString Problem()
    {
        const int count = Count();
        const int stored = FSettings.ReadInteger(Kind().Section, QStringLiteral("Total"), -1);
        if (stored != count)
            return QStringLiteral("Total is %1 for %2 names").arg(stored).arg(count);
        if (count != ListSize && count != ListSize - 1)
            return QStringLiteral("%1 presets").arg(count);
        QSet<std::uint32_t> ids;
        TCurveChart chart;
        for (int n = 0; n < count; ++n) {
            const QString name = FCombo.itemText(BuiltInCurveCount + n);
            const auto id = ParseName(name);
            if (!id)
                return QStringLiteral("name %1 of preset %2 is not one of ours").arg(name).arg(n);
            if (ids.contains(*id))
                return QStringLiteral("%1 comes twice").arg(name);
            ids.insert(*id);
            chart.SetCurve({});
            LoadCurvePreset(chart, BuiltInCurveCount + n, Kind().Folder);
            const auto shown = CurveId(chart.Curve());
            if (shown != id)
                return QStringLiteral("preset %1, %2, shows %3")
                    .arg(n)
                    .arg(name)
                    .arg(shown                   ? Name(*shown)
                         : chart.Curve().empty() ? QStringLiteral("nothing (not found or unreadable)")
                                                 : QStringLiteral("a curve of nobody"));
        }
        // Nothing else: no folder set aside, none beyond the list but the one of an add that the
        // kill cut short before the list had the name (the next add writes over it).
        QStringList expected;
        for (int n = 0; n < count; ++n)
            expected << QString::number(n);
        QStringList found = QDir(TCurvePresets::PresetsFolder() + Kind().Folder)
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        std::sort(found.begin(), found.end(),
                  [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        if (found.size() == count + 1 && found.last() == QString::number(count))
            found.removeLast();
        if (found != expected)
            return QStringLiteral("%1 preset folders for %2 names, beyond the numbers: %3")
                .arg(found.size())
                .arg(count)
                .arg(QStringList(found.begin() + std::min<qsizetype>(count, found.size()), found.end())
                         .join(QLatin1Char(' ')));
        return {};
    }

private:
    TBrixConfig FSettings;
    FakeDialogs FDialogs;
    QComboBox FCombo;
    TCurvePresets FPresets{FSettings};
};

} // namespace PresetListFiles
