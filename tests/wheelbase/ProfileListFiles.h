#pragma once
// The user profile list of the profile-list kill test. Each user profile is called "P<id>.<gen>":
// id is written into its files (the Base page's forces hold it when the profile is added), gen
// counts its renames. A writer (tests/helpers/ProfileListWriter.cpp, and the test itself for the
// first list) changes the list through the program's own profile code, as the Base page's
// buttons do:
//   - delete:   deletes the last user profile, then adds a new one;
//   - renumber: deletes the first user profile (every later folder moves down), then adds one;
//   - rename:   renames one user profile.
// A list is whole when every name reads as above, no id comes twice, and folder k holds the files
// of the profile at list position 4 + k.

#include "FakeWheelBaseView.h"
#include "core/BrixConfig.h"
#include "core/BrixJson.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "support/FakeDialogs.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseRecords.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace ProfileListFiles {

inline const QString SettingsFile = QStringLiteral("settings.ini");
// User profiles in the list before a change (a delete leaves one fewer until its add).
constexpr int ListSize = 6;

enum class TMode
{
    Delete,
    Renumber,
    Rename,
};

inline QString ModeName(TMode Mode)
{
    switch (Mode) {
    case TMode::Delete:
        return QStringLiteral("delete");
    case TMode::Renumber:
        return QStringLiteral("renumber");
    case TMode::Rename:
        break;
    }
    return QStringLiteral("rename");
}

inline std::optional<TMode> ModeFromName(const QString &Name)
{
    for (const TMode mode : {TMode::Delete, TMode::Renumber, TMode::Rename})
        if (ModeName(mode) == Name)
            return mode;
    return std::nullopt;
}

inline std::uint16_t Check(std::uint32_t Id)
{
    return static_cast<std::uint16_t>((Id * 40503u + 7u) & 0xFFFF);
}

// The page a profile is added from: its id in three forces, with a check value.
inline void ShowId(FakeWheelBaseView &View, std::uint32_t Id)
{
    View.Sliders[TWbSlider::StopForce] = static_cast<int>(Id & 0xFFFF);
    View.Sliders[TWbSlider::MinForce] = static_cast<int>(Id >> 16);
    View.Sliders[TWbSlider::MaxForce] = Check(Id);
}

// The id a profile folder's base file holds; empty when it is missing or not whole.
inline std::optional<std::uint32_t> FolderId(const QString &Folder)
{
    QFile file(Folder + QStringLiteral("/wheelbase.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    TWheelBaseConfig base{};
    if (!Trec4Json<TWheelBaseConfig>::J2Rec(QString::fromUtf8(file.readAll()), base))
        return std::nullopt;
    const std::uint32_t id = static_cast<std::uint32_t>(base.MinForce) << 16 | base.StopForce;
    if (Check(id) != base.MaxForce)
        return std::nullopt;
    return id;
}

inline QString Name(std::uint32_t Id, int Generation)
{
    return QStringLiteral("P%1.%2").arg(Id).arg(Generation);
}

// The id and generation of a name; empty when it is not one of ours.
inline std::optional<std::pair<std::uint32_t, int>> ParseName(const QString &Name)
{
    static const QRegularExpression pattern(QStringLiteral("^P(\\d+)\\.(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(Name);
    if (!match.hasMatch())
        return std::nullopt;
    return std::make_pair(match.captured(1).toUInt(), match.captured(2).toInt());
}

// The program's profile code on a folder, started as the program starts (which finishes a change
// that a kill interrupted).
class TProfileList
{
public:
    explicit TProfileList(const QString &Folder)
    {
        SetAppFolder(Folder + QLatin1Char('/'));
        FSettings.SetAutoReload(false);
        FSettings.SetPath(AppFolder() + SettingsFile);
        FProfiles.LoadProfileNames();
    }

    // The user profiles' names in list order.
    QStringList Names() const { return FView.Profiles.mid(DeviceProfileCount); }

    void Add(std::uint32_t Id)
    {
        ShowId(FView, Id);
        FDialogs.QueueInput(Name(Id, 0));
        FProfiles.AddProfile();
    }

    void DeleteAt(int Position)
    {
        FView.ProfileIdx = DeviceProfileCount + Position;
        FProfiles.DeleteProfile();
    }

    void RenameAt(int Position, const QString &NewName)
    {
        FView.ProfileIdx = DeviceProfileCount + Position;
        FDialogs.QueueInput(NewName);
        FProfiles.btnRenameProfileClick();
    }

    // One change of Mode; Next gives the ids of profiles added. A list that a kill left one short
    // (between a delete and its add) is filled up first.
    void Change(TMode Mode, std::uint32_t &Next)
    {
        if (Names().size() < ListSize)
            Add(Next++);
        const int count = static_cast<int>(Names().size());
        switch (Mode) {
        case TMode::Delete:
            DeleteAt(count - 1);
            Add(Next++);
            break;
        case TMode::Renumber:
            DeleteAt(0);
            Add(Next++);
            break;
        case TMode::Rename: {
            const int position = static_cast<int>(Next++ % static_cast<std::uint32_t>(count));
            const auto parsed = ParseName(Names().value(position));
            if (parsed)
                RenameAt(position, Name(parsed->first, parsed->second + 1));
            break;
        }
        }
    }

    // Empty when the list is whole, else what is wrong with it.
    QString Problem()
    {
        const QStringList names = Names();
        const int stored = FSettings.ReadInteger(QStringLiteral("UserProfiles"), QStringLiteral("Total"), -1);
        if (stored != names.size())
            return QStringLiteral("Total is %1 for %2 names").arg(stored).arg(names.size());
        if (names.size() != ListSize && names.size() != ListSize - 1)
            return QStringLiteral("%1 user profiles: %2").arg(names.size()).arg(names.join(QLatin1Char(' ')));
        QSet<std::uint32_t> ids;
        for (int k = 0; k < names.size(); ++k) {
            const auto parsed = ParseName(names[k]);
            if (!parsed)
                return QStringLiteral("name %1 at %2 is not one of ours: %3")
                    .arg(names[k])
                    .arg(k)
                    .arg(names.join(' '));
            if (ids.contains(parsed->first))
                return QStringLiteral("id %1 comes twice: %2").arg(parsed->first).arg(names.join(' '));
            ids.insert(parsed->first);
            const auto id = FolderId(TWheelBaseProfiles::ProfileFolder(k));
            if (id != parsed->first)
                return QStringLiteral("folder %1 holds profile %2, the list says %3")
                    .arg(k)
                    .arg(id ? QString::number(*id) : QStringLiteral("none"))
                    .arg(names[k]);
        }
        // Nothing else: no folder set aside, none beyond the list but the one of an add that the
        // kill cut short before the list had the name (the next add writes over it).
        QStringList expected;
        for (int k = 0; k < names.size(); ++k)
            expected << QString::number(k);
        QStringList found = QDir(TWheelBaseProfiles::ProfilesFolder())
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        std::sort(found.begin(), found.end(),
                  [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        if (found.size() == names.size() + 1 && found.last() == QString::number(names.size()))
            found.removeLast();
        if (found != expected)
            return QStringLiteral("profile folders %1 for %2 names").arg(found.join(' ')).arg(names.size());
        return {};
    }

private:
    TBrixConfig FSettings;
    FakeWheelBaseView FView;
    FakeDialogs FDialogs;
    TWheelBaseProfiles FProfiles{FView, FSettings};
};

} // namespace ProfileListFiles
