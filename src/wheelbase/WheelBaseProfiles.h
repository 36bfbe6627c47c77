#pragma once
// The Base page's profiles: four device profiles in slots 6..9 of the wheel base, and any number of
// user profiles kept on the PC and applied through slot 10.
//
// Names live in the settings: Profiles/Name0..Name3 for the device profiles, UserProfiles/Total
// and UserProfiles/Name0.. for the user profiles in list order. User profile k keeps its two
// records in AppFolder() + "profiles/" + k: "wheelbase.json" and "usereffects.json". Deleting a
// user profile renumbers the folders after it so that folder k always belongs to list position
// 4 + k.
//
// Every change of the user profile list is one write of the settings file, so that a crash or a
// power cut leaves the old list or the new one, never a part of either. A delete sets the deleted
// profile's folder aside, writes the list, then moves the later folders down: the next start puts
// the folder back when the list was not written yet, and otherwise finishes the moves
// (TNumberedFolders).

#include "core/NumberedFolders.h"
#include "wheelbase/WheelBaseView.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TBrixConfig;
struct TUserEffectConfig;
struct TWheelBaseConfig;

// While the wheel base is open: the slot's base, user-effect and telemetry reads, with their
// profile-load flags set. (The Base page's show handler reads its slot this way too.)
void RequestProfileSlotConfig(std::uint8_t Slot);

class TWheelBaseProfiles
{
public:
    // More user profiles than this in the settings are not listed (the count is read from a file
    // anybody can edit).
    static constexpr int MaxUserProfiles = 1000;

    TWheelBaseProfiles(IWheelBaseView &View, TBrixConfig &Settings);

    // Replaces the device profiles' texts with their stored names and appends the user profiles.
    // A delete that a crash interrupted is finished (or undone) first, and the temporary files of
    // saves cut short are removed. Called once at start.
    void LoadProfileNames();
    // The stored ActiveProfile held within the list.
    int GetActiveProfileIndex() const;
    // Stores the list position as ActiveProfile (0 when nothing is selected).
    void SaveActiveProfile();
    // While the wheel base is open: the slot's base, user-effect and telemetry reads, with their
    // profile-load flags set.
    void RequestProfileConfig(std::uint8_t Slot);
    // The Load button: loads the selected profile's slot on the wheel base and reads it back; the
    // last acknowledgement writes the page back (the send routines' profile-load completion).
    void LoadSelectedProfile();
    // The Save button: writes the page to the wheel base and saves it into the profile's slot; a
    // user profile's files are rewritten too.
    void btnSaveProfileClick();
    // The list's change by the user: a device profile is loaded, a user profile's files are shown
    // and applied (saved to slot 10).
    void LoadCustomProfile();
    // Writes both files of user profile Number from the page. False (logged) when the page or a
    // file could not be written.
    bool SaveProfileFiles(int Number);
    // Asks for a name and appends a user profile holding the page's values. The selection stays as
    // it is and nothing is sent.
    void AddProfile();
    // Asks for a new name for the selected profile.
    void btnRenameProfileClick();
    // After the user confirmed it, deletes the selected user profile with its folder and renumbers
    // the folders after it. Cancel (or closing the question) keeps everything as it is.
    void DeleteProfile();

    // AppFolder() + "profiles/".
    static QString ProfilesFolder();
    // ProfilesFolder() + Number, without a trailing separator.
    static QString ProfileFolder(int Number);
    // Renames the old key names of earlier versions' files to the current ones.
    static QString MigrateProfileKeys(const QString &Text, bool IsUserEffects);
    // The text of a profile file's bytes: a byte-order mark decides the encoding (UTF-8, UTF-16 or
    // UTF-32, either byte order), else the system's 8-bit code page.
    static QString DecodeProfileText(const QByteArray &Bytes);
    // A user profile's file read into its record as a load reads it: decoded, the old key names
    // migrated ("wheelbase.json" with the base configuration's pairs, "usereffects.json" with
    // all), then read. False, with the reason in Error, when the text is no such record.
    static bool ReadProfileRecord(const QByteArray &Bytes, TWheelBaseConfig &Record,
                                  QString *Error = nullptr);
    static bool ReadProfileRecord(const QByteArray &Bytes, TUserEffectConfig &Record,
                                  QString *Error = nullptr);
    // A name that the settings file can hold on its line: no line breaks or other control
    // characters. Blank names and blanks around a name are the user's to choose (the settings file
    // drops those blanks when it is read again).
    static bool IsValidProfileName(const QString &Name);

private:
    void SaveProfile(bool WriteUserEffectsFile);
    bool WriteProfileFiles(int Number, bool WriteUserEffectsFile);
    int UserProfileTotal() const;
    // Replaces the stored user profile names with Names in one write; false when it did not reach
    // the settings file.
    bool StoreUserProfileNames(const QStringList &Names);
    static TNumberedFolders Folders();
    // Asks for a name; false on Cancel and on a name that is refused (the user is told why).
    bool AskProfileName(const QString &Caption, const QString &Prompt, QString &Name) const;

    IWheelBaseView &FView;
    TBrixConfig &FSettings;
};
