/*
 * Keeps the wheel base's profile list: the device profiles (indices below DeviceProfileCount) are
 * slots on the wheel base, while user profiles follow them in the list and each has a numbered
 * folder holding wheelbase.json and usereffects.json. Names and the user total live in the
 * settings sections Profiles and UserProfiles. Loading a device profile asks the wheel base for
 * the slot's three configurations and marks them as pending loads. Loading a user profile reads
 * its files, migrating old key names, fills the page and then saves it, which sends the page to
 * the wheel base and to the user slot. Adding writes the files before the list, and deleting hands
 * the folder renumbering to TNumberedFolders together with callbacks that store the new list or
 * restore the old one.
 */
#include "wheelbase/WheelBaseProfiles.h"

#include "core/BrixConfig.h"
#include "core/BrixJson.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "device/Device.h"
#include "ui/Dialogs.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseRecords.h"
#include "wheelbase/WheelBaseViewRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <vector>

namespace {

const QString ProfilesSection = QStringLiteral("Profiles");
const QString UserProfilesSection = QStringLiteral("UserProfiles");
// These are the two files that each user profile folder holds, under ProfileFolder(Number).
const QString WheelBaseFileName = QStringLiteral("wheelbase.json");
const QString UserEffectsFileName = QStringLiteral("usereffects.json");

// A profile file is a few hundred bytes; anything far bigger is not one of ours.
constexpr qint64 MaxProfileFileSize = 1024 * 1024;

// A pair of key spellings: the one found in older files and the one the records read now.
struct TKeyRename
{
    const char *Old;
    const char *New;
};

// Key names of earlier versions' files. The base configuration uses pairs 16..39, the user effects
// all of them; each pair renames the first occurrence only, in table order.
constexpr std::array<TKeyRename, 40> KeyRenames = {{
    {"inertiaGain", "InertiaGain"},
    {"springForce", "SpringForce"},
    {"eSaturation", "EffectSaturation"},
    {"eGain", "EffectGain"},
    {"enableInertia", "EnableInertia"},
    {"damperGain", "DamperGain"},
    {"enableSpring", "EnableSpring"},
    {"eOffset", "EffectOffset"},
    {"inertiaForce", "InertiaForce"},
    {"frictionForce", "FrictionForce"},
    {"eCoefficent", "EffectCoefficent"},
    {"springGain", "SpringGain"},
    {"enableDamper", "EnableDamper"},
    {"enableFriction", "EnableFriction"},
    {"frictionGain", "FrictionGain"},
    {"damperForce", "DamperForce"},
    {"sineGain", "SineGain"},
    {"reverseForce", "ReverseForce"},
    {"peakGain", "PeakGain"},
    {"frictionGain", "FrictionGain"},
    {"sawtoothUpGain", "SawtoothUpGain"},
    {"minForce", "MinForce"},
    {"qFactor", "QFactor"},
    {"springGain", "SpringGain"},
    {"stopForce", "StopForce"},
    {"constantGain", "ConstantGain"},
    {"overAllFilter", "OverAllFilterFc"},
    {"enableTelemetryFfb", "EnableTelemetryFFB"},
    {"sawtoothDownGain", "SawtoothDownGain"},
    {"rampGain", "RampGain"},
    {"totalForceGain", "TotalForceGain"},
    {"frictionFilter", "FrictionFilterFc"},
    {"damperGain", "DamperGain"},
    {"steeringAngle", "SteeringAngle"},
    {"maxForce", "MaxForce"},
    {"damperFilter", "DamperFilterFc"},
    {"squareGain", "SquareGain"},
    {"triangleGain", "TriangleGain"},
    {"inertiaFilter", "InertiaFilterFc"},
    {"inertiaGain", "InertiaGain"},
}};
// This is the index in KeyRenames where the base configuration's renames start; user effects start
// at 0.
constexpr std::size_t FirstWheelBaseRename = 16;

const QString InvalidNameText =
    QStringLiteral("A profile name cannot contain line breaks or other control characters.");

// The bytes of a profile file. False when the file cannot be read or is far too big to be a
// profile.
bool ReadProfileFile(const QString &FileName, QByteArray &Bytes)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        LogMessage(etWarning, QStringLiteral("Cannot read %1: %2").arg(FileName, file.errorString()));
        return false;
    }
    // Reading one byte past the limit tells an oversized file apart from one of exactly the limit.
    // A file of 1048576 bytes passes, while one of 1048577 or more is rejected.
    Bytes = file.read(MaxProfileFileSize + 1);
    if (Bytes.size() > MaxProfileFileSize) {
        LogMessage(etWarning, QStringLiteral("%1 is too big to be a profile").arg(FileName));
        return false;
    }
    // An error raised during the read fails the call even when some bytes arrived.
    if (file.error() != QFileDevice::NoError) {
        LogMessage(etWarning, QStringLiteral("Cannot read %1: %2").arg(FileName, file.errorString()));
        return false;
    }
    return true;
}

template <class T>
bool ReadRecordFromBytes(const QByteArray &Bytes, bool IsUserEffects, T &Record, QString *Error)
{
    // The bytes are decoded, the old keys are renamed and then the JSON is parsed into the record;
    // IsUserEffects picks where the renames start in the table.
    return Trec4Json<T>::J2Rec(
        TWheelBaseProfiles::MigrateProfileKeys(TWheelBaseProfiles::DecodeProfileText(Bytes), IsUserEffects),
        Record, Error);
}

template <class T> bool LoadProfileRecord(const QString &FileName, T &Record)
{
    QByteArray bytes;
    if (!ReadProfileFile(FileName, bytes))
        return false;
    QString error;
    // The overload is chosen by the record type, which in turn picks the rename range. A parse
    // failure is logged with the file's name.
    if (!TWheelBaseProfiles::ReadProfileRecord(bytes, Record, &error)) {
        LogMessage(etWarning, QStringLiteral("%1: %2").arg(FileName, error));
        return false;
    }
    return true;
}

bool IsLineSeparator(QChar c)
{
    // Besides the control characters: characters that editors and readers take for the end of a
    // line.
    return c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

TWheelBaseProfiles::TWheelBaseProfiles(IWheelBaseView &View, TBrixConfig &Settings)
    : FView(View), FSettings(Settings)
{
}

QString TWheelBaseProfiles::ProfilesFolder()
{
    // ProfileFolder appends the number without a trailing slash (profiles/3), so callers add the
    // '/' before a file name.
    return AppFolder() + QStringLiteral("profiles/");
}

QString TWheelBaseProfiles::ProfileFolder(int Number)
{
    return ProfilesFolder() + QString::number(Number);
}

QString TWheelBaseProfiles::DecodeProfileText(const QByteArray &Bytes)
{
    // The encoding is taken from the data's start where it shows one, such as a byte order mark;
    // without one the bytes are read in the local 8-bit encoding.
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(Bytes);
    if (marked) {
        // The mark itself is no part of the text.
        QStringDecoder decoder(*marked);
        return decoder.decode(Bytes);
    }
    return QString::fromLocal8Bit(Bytes);
}

bool TWheelBaseProfiles::ReadProfileRecord(const QByteArray &Bytes, TWheelBaseConfig &Record, QString *Error)
{
    return ReadRecordFromBytes(Bytes, false, Record, Error);
}

bool TWheelBaseProfiles::ReadProfileRecord(const QByteArray &Bytes, TUserEffectConfig &Record, QString *Error)
{
    return ReadRecordFromBytes(Bytes, true, Record, Error);
}

// Each pair runs a plain, case-sensitive text search, in table order, on the text as the earlier
// pairs left it. Because each pair renames only its first hit, a key listed twice is renamed
// twice: in user effects, "frictionGain" is renamed by pair 14 and again by pair 19. A base
// configuration starts at pair 16, so it renames only one "frictionGain".
QString TWheelBaseProfiles::MigrateProfileKeys(const QString &Text, bool IsUserEffects)
{
    QString text = Text;
    for (std::size_t i = IsUserEffects ? 0 : FirstWheelBaseRename; i < KeyRenames.size(); ++i) {
        const QString oldName = QString::fromLatin1(KeyRenames[i].Old);
        const qsizetype at = text.indexOf(oldName, 0, Qt::CaseSensitive);
        if (at >= 0)
            text.replace(at, oldName.size(), QString::fromLatin1(KeyRenames[i].New));
    }
    return text;
}

bool TWheelBaseProfiles::IsValidProfileName(const QString &Name)
{
    // This rejects control characters and the Unicode line and paragraph separators; an empty name
    // passes.
    for (const QChar c : Name)
        if (c.category() == QChar::Other_Control || IsLineSeparator(c))
            return false;
    return true;
}

int TWheelBaseProfiles::UserProfileTotal() const
{
    // A stored total above MaxUserProfiles is logged and cut to that maximum for every caller, and
    // a negative total gives 0.
    const int total = FSettings.ReadInteger(UserProfilesSection, QStringLiteral("Total"), 0);
    if (total > MaxUserProfiles)
        LogMessage(etWarning, QStringLiteral("%1 user profiles in the settings; only the first %2 are listed")
                                  .arg(total)
                                  .arg(MaxUserProfiles));
    return ClampInt(total, 0, MaxUserProfiles);
}

void TWheelBaseProfiles::LoadProfileNames()
{
    // This receives the stored total as it stands, before the clamp in UserProfileTotal.
    Folders().FinishInterruptedDelete(FSettings.ReadInteger(UserProfilesSection, QStringLiteral("Total"), 0));
    // What saves cut short left in the profile folders (those of earlier versions too: the
    // folders are ours alone).
    for (const QString &name :
         QDir(ProfilesFolder()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        RemoveStaleWriteTemps(ProfilesFolder() + name, {WheelBaseFileName, UserEffectsFileName}, true);
    // The device profiles' items must already be in the list: only their text is replaced, with
    // "Profile 1", "Profile 2" and so on when no name is stored. User items are appended after
    // them.
    for (int i = 0; i < DeviceProfileCount && i < FView.ProfileCount(); ++i)
        FView.SetProfileText(i, FSettings.ReadString(ProfilesSection, QStringLiteral("Name%1").arg(i),
                                                     QStringLiteral("Profile %1").arg(i + 1)));
    const int total = UserProfileTotal();
    for (int k = 0; k < total; ++k)
        FView.AddProfileItem(FSettings.ReadString(UserProfilesSection, QStringLiteral("Name%1").arg(k),
                                                  QStringLiteral("User %1").arg(k + 1)));
}

int TWheelBaseProfiles::GetActiveProfileIndex() const
{
    // The stored index is held within the list, so a value left from a longer list selects the
    // last profile.
    return ClampInt(FSettings.ReadInteger(ProfilesSection, QStringLiteral("ActiveProfile"), 0), 0,
                    FView.ProfileCount() - 1);
}

void TWheelBaseProfiles::SaveActiveProfile()
{
    const int index = FView.ProfileIndex();
    // With no selection (-1), 0 is stored.
    FSettings.WriteInteger(ProfilesSection, QStringLiteral("ActiveProfile"), index < 0 ? 0 : index);
}

void TWheelBaseProfiles::RequestProfileConfig(std::uint8_t Slot)
{
    RequestProfileSlotConfig(Slot);
}

void RequestProfileSlotConfig(std::uint8_t Slot)
{
    // Nothing is requested or marked without an open wheel base. Otherwise the slot's base,
    // user-effects and telemetry configurations are each asked for and each marked as a pending
    // load.
    if (WheelBaseDev.HidDev == nullptr)
        return;
    RequestBaseConfig(Slot);
    RequestUserEffects(Slot);
    RequestTelemetryConfig(Slot);
    PendingLoads.SetValue(QStringLiteral("WheelBase"), QStringLiteral("1"));
    PendingLoads.SetValue(QStringLiteral("UserEffect"), QStringLiteral("1"));
    PendingLoads.SetValue(QStringLiteral("Telemetry"), QStringLiteral("1"));
}

void TWheelBaseProfiles::LoadSelectedProfile()
{
    // The selected item's slot is loaded on the wheel base first and then read back, so the page
    // shows what the slot holds; the selection is then stored as the active profile.
    const std::uint8_t slot = SelectedProfileSlot(FView);
    LoadDeviceProfile(slot);
    RequestProfileConfig(slot);
    PendingLoads.SetValue(QStringLiteral("Loading"), QStringLiteral("1"));
    SaveActiveProfile();
}

void TWheelBaseProfiles::btnSaveProfileClick()
{
    SaveProfile(true);
}

// The page is sent before anything else, the save delay starts and the save button stays enabled
// only while a wheel base is open. A device profile is saved to its own slot. A user profile
// writes its files and is saved to the shared user slot. With no selection the page is sent but no
// slot or file is written.
void TWheelBaseProfiles::SaveProfile(bool WriteUserEffectsFile)
{
    // A page that cannot be read (the Q factor is not a number) stops the save before anything
    // reaches the wheel base or the files.
    if (!SendWheelBaseAndUserEffects(FView))
        return;
    FView.StartSaveDelay();
    FView.SetSaveProfileEnabled(WheelBaseDev.HidDev != nullptr);
    const int index = FView.ProfileIndex();
    if (index >= 0 && index < DeviceProfileCount) {
        SaveDeviceProfile(SelectedProfileSlot(index), ProfileSaveRequestID);
    } else if (index >= DeviceProfileCount) {
        // The folder number counts from the first user profile: list index DeviceProfileCount + 2
        // writes the folder profiles/2.
        WriteProfileFiles(index - DeviceProfileCount, WriteUserEffectsFile);
        SaveDeviceProfile(UserProfileSlot, ProfileSaveRequestID);
    }
    SaveActiveProfile();
}

bool TWheelBaseProfiles::SaveProfileFiles(int Number)
{
    return WriteProfileFiles(Number, true);
}

bool TWheelBaseProfiles::WriteProfileFiles(int Number, bool WriteUserEffectsFile)
{
    const QString folder = ProfileFolder(Number);
    TWheelBaseConfig base;
    TUserEffectConfig userEffects;
    // A page that cannot be read stops the write before any folder is made.
    if (!ReadWheelBaseConfigFromUI(FView, base))
        return false;
    ReadUserEffectConfigFromUI(FView, userEffects);
    // The chain stops at the first step that fails. When WriteUserEffectsFile is false, an
    // existing usereffects.json is left as it was.
    const bool written =
        QDir().mkpath(folder) &&
        WriteTextFile(folder + QLatin1Char('/') + WheelBaseFileName,
                      Trec4Json<TWheelBaseConfig>::Rec2J(base)) &&
        (!WriteUserEffectsFile || WriteTextFile(folder + QLatin1Char('/') + UserEffectsFileName,
                                                Trec4Json<TUserEffectConfig>::Rec2J(userEffects)));
    if (!written) {
        LogMessage(etError,
                   QStringLiteral("Profile %1 could not be saved. Location: %2").arg(Number).arg(folder),
                   true);
        return false;
    }
    LogMessage(etInfo, QStringLiteral("Profile %1 saved. Location: %2").arg(Number).arg(folder), true);
    return true;
}

void TWheelBaseProfiles::LoadCustomProfile()
{
    const int index = FView.ProfileIndex();
    if (index < 0)
        return;
    // A device profile is loaded from its slot, while a user profile needs both files present and
    // a base file that parses; the user effects file may fail to parse (see below).
    if (index < DeviceProfileCount) {
        LoadSelectedProfile();
        return;
    }
    const QString folder = ProfileFolder(index - DeviceProfileCount) + QLatin1Char('/');
    const QString baseFile = folder + WheelBaseFileName;
    const QString userEffectsFile = folder + UserEffectsFileName;
    if (!QFileInfo(baseFile).isFile() || !QFileInfo(userEffectsFile).isFile()) {
        LogMessage(etError, QStringLiteral("Profile not found or corrupted"), true);
        return;
    }
    TWheelBaseConfig base;
    if (!LoadProfileRecord(baseFile, base)) {
        LogMessage(etWarning, QStringLiteral("Invalid or corrupted profile."), true);
        return;
    }
    UpdateWheelBaseUI(FView, base);
    // The user effects are applied with the rest even when their file does not read: the page's
    // values go to the wheel base, but the file stays as it is so that it can still be mended.
    TUserEffectConfig userEffects;
    const bool userEffectsRead = LoadProfileRecord(userEffectsFile, userEffects);
    if (userEffectsRead)
        UpdateUserEffectUI(FView, userEffects);
    else
        LogMessage(etWarning,
                   QStringLiteral("Invalid or corrupted user effects in %1; the file is left unchanged.")
                       .arg(userEffectsFile),
                   true);
    LogMessage(etInfo, QStringLiteral("Applying custom profile ") + FView.ProfileText(index), true);
    SaveProfile(userEffectsRead);
}

bool TWheelBaseProfiles::AskProfileName(const QString &Caption, const QString &Prompt, QString &Name) const
{
    // Name carries the suggested text in and is changed only when the user confirms a valid name.
    QString name = Name;
    if (!ShowInputBox(Caption, Prompt, name))
        return false;
    if (!IsValidProfileName(name)) {
        LogMessage(etWarning, InvalidNameText);
        ShowInformation(InvalidNameText);
        return false;
    }
    Name = name;
    return true;
}

void TWheelBaseProfiles::AddProfile()
{
    // The new profile's folder number is the current total: with 2 user profiles, the new one
    // writes profiles/2, Name2 and Total 3.
    const int number = UserProfileTotal();
    if (number >= MaxUserProfiles) {
        const QString text =
            QStringLiteral("No more than %1 user profiles can be kept.").arg(MaxUserProfiles);
        LogMessage(etWarning, text);
        ShowInformation(text);
        return;
    }
    QString name = QStringLiteral("User %1").arg(number + 1);
    if (!AskProfileName(QStringLiteral("Add Profile"), QStringLiteral("Enter profile name"), name))
        return;
    FView.AddProfileItem(name);
    // The files first: a crash in between leaves a folder nobody lists (the next add writes over
    // it), never a listed profile without files.
    SaveProfileFiles(number);
    // The list is one write of the settings file.
    const TBrixConfigUpdate update(FSettings);
    FSettings.WriteString(UserProfilesSection, QStringLiteral("Name%1").arg(number), name);
    FSettings.WriteInteger(UserProfilesSection, QStringLiteral("Total"), number + 1);
}

void TWheelBaseProfiles::btnRenameProfileClick()
{
    const int index = FView.ProfileIndex();
    if (index < 0)
        return;
    const QString oldName = FView.ProfileText(index);
    QString name = oldName;
    if (!AskProfileName(QStringLiteral("Rename Profile"), QStringLiteral("Enter new profile name"), name))
        return;
    // An unchanged name writes nothing and logs nothing.
    if (name == oldName)
        return;
    FView.SetProfileText(index, name);
    // Device names are kept as Profiles/NameN with N the list index; user names are kept as
    // UserProfiles/NameK with K counting from the first user profile.
    if (index < DeviceProfileCount)
        FSettings.WriteString(ProfilesSection, QStringLiteral("Name%1").arg(index), name);
    else
        FSettings.WriteString(UserProfilesSection, QStringLiteral("Name%1").arg(index - DeviceProfileCount),
                              name);
    LogMessage(etInfo, QStringLiteral("Profile ") + oldName + QStringLiteral(" has been renamed to ") + name);
}

void TWheelBaseProfiles::DeleteProfile()
{
    const int index = FView.ProfileIndex();
    // This also returns with no selection (-1).
    if (index < DeviceProfileCount)
        return;
    // The profile's files go for good: nothing is deleted without the user's yes.
    if (ShowConfirmation(QStringLiteral("Delete the user profile \"%1\"? Its saved settings are removed from "
                                        "this computer.")
                             .arg(FView.ProfileText(index))) != IDialogs::mrOk)
        return;
    QStringList names;
    // The remaining user names keep their order and are renumbered from 0 when stored.
    for (int i = DeviceProfileCount; i < FView.ProfileCount(); ++i)
        if (i != index)
            names << FView.ProfileText(i);
    // The section as it stands now is kept so that the second callback can write it back.
    const QStringList before = FSettings.ReadSectionValues(UserProfilesSection);
    bool listStored = true;
    // Delete is given the user number, the total, a callback that stores the shortened list and
    // one that restores the old section. listStored records whether storing the list failed, so
    // the message can name the step that stopped the delete.
    const bool deleted = Folders().Delete(
        index - DeviceProfileCount, UserProfileTotal(),
        [&] { return listStored = StoreUserProfileNames(names); },
        [&] { return FSettings.WriteSectionValues(UserProfilesSection, before); });
    if (!deleted) {
        const QString text =
            listStored ? QStringLiteral("Profile %1 was not deleted: its files could not be renumbered.")
                             .arg(FView.ProfileText(index))
                       : QStringLiteral("Profile %1 was not deleted: the profile list could not be saved.")
                             .arg(FView.ProfileText(index));
        ShowInformation(text);
        return;
    }
    FView.DeleteProfileItem(index);
    // The first profile is selected from code, so it is not loaded.
    FView.SetProfileIndex(0);
}

bool TWheelBaseProfiles::StoreUserProfileNames(const QStringList &Names)
{
    {
        // The erase and the rewrite form one update, so the list is written once; SaveProblem is
        // checked after the update closes because the write happens then.
        const TBrixConfigUpdate update(FSettings);
        FSettings.EraseSection(UserProfilesSection);
        for (int k = 0; k < Names.size(); ++k)
            FSettings.WriteString(UserProfilesSection, QStringLiteral("Name%1").arg(k), Names[k]);
        FSettings.WriteInteger(UserProfilesSection, QStringLiteral("Total"), static_cast<int>(Names.size()));
    }
    if (!FSettings.SaveProblem().isEmpty()) {
        LogMessage(etError, QStringLiteral("The profile list could not be saved: ") + FSettings.SaveProblem(),
                   true);
        return false;
    }
    return true;
}

TNumberedFolders TWheelBaseProfiles::Folders()
{
    // A new helper is made on each call over the profiles folder; it keeps nothing between calls
    // here.
    return TNumberedFolders(ProfilesFolder(), QStringLiteral("Profile"), QStringLiteral("profiles"));
}
