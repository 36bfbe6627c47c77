#pragma once
// The files of the crash-safety test and the generation each one holds. A writer (the helper
// program tests/helpers/CrashSafeWriter.cpp, and the test itself for the first generation) writes
// generation g of three files through the program's own writers:
//   - the settings file: one key whose text repeats g (the store rewrites the whole file on every
//     write);
//   - user profile 0: its two files, written from a page whose sliders hold g;
//   - a curve preset: a shaping record's JSON whose fields hold g, through the atomic writer the
//     curve presets use (WriteTextFile).
// Each file tells its generation only when it is complete: g is spread over several fields with a
// check value, so a cut-off or mixed file gives no generation.

#include "FakeWheelBaseView.h"
#include "accessories/ShapingRecords.h"
#include "core/BrixConfig.h"
#include "core/BrixJson.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseRecords.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace CrashSafeFiles {

inline const QString SettingsFile = QStringLiteral("settings.ini");
inline const QString ProfileBaseFile = QStringLiteral("profiles/0/wheelbase.json");
inline const QString ProfileEffectsFile = QStringLiteral("profiles/0/usereffects.json");
inline const QString PresetFile = QStringLiteral("presets/curve.json");
inline const QString Section = QStringLiteral("CrashTest");
inline const QString Key = QStringLiteral("Stamp");
// Repeats of the generation in the settings key: the file is a few kilobytes, not a few bytes.
constexpr int StampRepeats = 200;

inline std::uint16_t Low(std::uint32_t G)
{
    return static_cast<std::uint16_t>(G & 0xFFFF);
}
inline std::uint16_t High(std::uint32_t G)
{
    return static_cast<std::uint16_t>(G >> 16);
}
inline std::uint16_t Check(std::uint32_t G)
{
    return static_cast<std::uint16_t>((G * 40503u + 7u) & 0xFFFF);
}

inline std::optional<std::uint32_t> Joined(std::uint16_t Lo, std::uint16_t Hi, std::uint16_t Chk)
{
    const std::uint32_t g = static_cast<std::uint32_t>(Hi) << 16 | Lo;
    if (Check(g) != Chk)
        return std::nullopt;
    return g;
}

inline QString Stamp(std::uint32_t G)
{
    QStringList parts;
    for (int i = 0; i < StampRepeats; ++i)
        parts << QString::number(G);
    return parts.join(QLatin1Char(' ')) + QStringLiteral(" end");
}

inline std::optional<std::uint32_t> GenerationOfStamp(const QString &Text)
{
    QStringList parts = Text.split(QLatin1Char(' '));
    if (parts.size() != StampRepeats + 1 || parts.last() != QStringLiteral("end"))
        return std::nullopt;
    parts.removeLast();
    bool ok = false;
    const std::uint32_t g = parts.first().toUInt(&ok);
    if (!ok || parts.count(parts.first()) != StampRepeats)
        return std::nullopt;
    return g;
}

// The Base page with g in its forces (the user profile's base file) and user-effect forces (its
// user-effects file).
inline void ShowGeneration(FakeWheelBaseView &View, std::uint32_t G)
{
    View.Sliders[TWbSlider::StopForce] = Low(G);
    View.Sliders[TWbSlider::MinForce] = High(G);
    View.Sliders[TWbSlider::MaxForce] = Check(G);
    View.Sliders[TWbSlider::UserDamperForce] = Low(G);
    View.Sliders[TWbSlider::UserFrictionForce] = High(G);
    View.Sliders[TWbSlider::UserSpringForce] = Check(G);
}

inline TShapingConfig Preset(std::uint32_t G)
{
    TShapingConfig preset;
    preset.CalRpt.AxisMin = Low(G);
    preset.CalRpt.AxisMax = High(G);
    for (std::size_t i = 0; i < preset.TravelRanges.size(); ++i)
        preset.TravelRanges[i] = static_cast<std::uint16_t>(Low(G) + i * 3000);
    preset.RBuf_Count = Check(G);
    return preset;
}

template <class T> std::optional<T> ReadRecord(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    T record{};
    if (!Trec4Json<T>::J2Rec(QString::fromUtf8(file.readAll()), record))
        return std::nullopt;
    return record;
}

// The generation each file holds; empty for a file that is missing, does not parse or is not one
// whole generation.
inline std::optional<std::uint32_t> SettingsGeneration(const QString &Folder)
{
    if (QFileInfo(Folder + QLatin1Char('/') + SettingsFile).size() == 0)
        return std::nullopt;
    TBrixConfig settings;
    settings.SetAutoReload(false);
    settings.SetPath(Folder + QLatin1Char('/') + SettingsFile);
    return GenerationOfStamp(settings.ReadString(Section, Key, QString()));
}

inline std::optional<std::uint32_t> ProfileBaseGeneration(const QString &Folder)
{
    const auto base = ReadRecord<TWheelBaseConfig>(Folder + QLatin1Char('/') + ProfileBaseFile);
    if (!base)
        return std::nullopt;
    return Joined(base->StopForce, base->MinForce, base->MaxForce);
}

inline std::optional<std::uint32_t> ProfileEffectsGeneration(const QString &Folder)
{
    const auto effects = ReadRecord<TUserEffectConfig>(Folder + QLatin1Char('/') + ProfileEffectsFile);
    if (!effects)
        return std::nullopt;
    return Joined(effects->DamperForce, effects->FrictionForce, effects->SpringForce);
}

inline std::optional<std::uint32_t> PresetGeneration(const QString &Folder)
{
    const auto preset = ReadRecord<TShapingConfig>(Folder + QLatin1Char('/') + PresetFile);
    if (!preset)
        return std::nullopt;
    const auto g = Joined(preset->CalRpt.AxisMin, preset->CalRpt.AxisMax, preset->RBuf_Count);
    if (!g)
        return std::nullopt;
    for (std::size_t i = 0; i < preset->TravelRanges.size(); ++i)
        if (preset->TravelRanges[i] != static_cast<std::uint16_t>(Low(*g) + i * 3000))
            return std::nullopt;
    return g;
}

// Writes generation G of the three files into the application folder, as the program writes them.
class TWriter
{
public:
    // Settings is the store of AppFolder() + SettingsFile.
    explicit TWriter(TBrixConfig &Settings) : FSettings(Settings), FProfiles(FView, Settings) {}

    bool Write(std::uint32_t G)
    {
        FSettings.WriteString(Section, Key, Stamp(G));
        ShowGeneration(FView, G);
        const bool profile = FProfiles.SaveProfileFiles(0);
        const QString presets = AppFolder() + QStringLiteral("presets");
        const bool preset =
            QDir().mkpath(presets) &&
            WriteTextFile(AppFolder() + PresetFile, Trec4Json<TShapingConfig>::Rec2J(Preset(G)));
        return profile && preset;
    }

private:
    TBrixConfig &FSettings;
    FakeWheelBaseView FView;
    TWheelBaseProfiles FProfiles;
};

} // namespace CrashSafeFiles
