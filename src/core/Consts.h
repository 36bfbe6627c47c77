#pragma once
// Program-wide flags, folders and handles shared by every subsystem.
//
// Flags that other threads read (HID readers, the telemetry clock, the logger's queue) are atomics;
// the rest belong to the GUI thread.

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

enum class TThemeTyp : int { ttDark = 0, ttLight = 1 };

// An ordered name=value list ("Loading=1", "WheelBase=0", ...). Names compare case-insensitively,
// as the program's text lists do.
class TNameValueList
{
public:
    QString Value(const QString &name) const;
    void SetValue(const QString &name, const QString &value);
    bool Contains(const QString &name) const;
    void Remove(const QString &name);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::vector<std::pair<QString, QString>> &Items() const { return FItems; }

private:
    std::vector<std::pair<QString, QString>> FItems;
};

// Indexes of the status-bar panels, set by the main window from its panel count.
inline int StatusTextPanel = 0;
inline int DevCountPanel = 0;
inline int WheelStatePanel = 0;
inline int ShifterStatePanel = 0;
inline int PedalStatePanel = 0;
inline int HandbrakeStatePanel = 0;
inline int VersionPanel = 0;

// Index of the animated theme cursor: 1 dark, 2 light.
inline std::atomic<int> CursorIndex{0};
// Wait in ms before the next queued request (Packets/QueueDelayMs, held within 200..2000).
inline std::atomic<int> QueueDelayMs{0};
// Received replies are dumped to the debug log.
inline std::atomic<bool> CaptureRecvPkts{false};
// The PC is suspending: device handling returns early.
inline std::atomic<bool> Suspended{false};
// The program is closing: logging, status line, report router and removal return at once.
// Set once by ProgramExit, never cleared.
inline std::atomic<bool> Closing{false};
// The session ends, and the program with it (without the orderly exit, so Closing stays false):
// the waits that only pace what the user sees (arrival toasts, the pause after a wheel-base save)
// give up at once, so that the event loop can return. Logging and device handling go on.
// Set once, never cleared.
inline std::atomic<bool> Terminating{false};
// While set, the send routine writes no status-line notes.
inline std::atomic<bool> QuietSend{false};

// Flags of the running profile load: "Loading", "WheelBase", "UserEffect", "Telemetry" = "1"/"0".
inline TNameValueList PendingLoads;
// Serialises power events.
inline std::recursive_mutex PowerLock;

inline TThemeTyp Theme = TThemeTyp::ttDark;
// Base address of the plugin store, ending in "/".
inline QString PluginStoreURL;

// What the start found out about the application folder.
struct TAppFolderChoice
{
    // The application folder chosen, with a trailing "/".
    QString Folder;
    // The executable's folder, with a trailing "/", and whether the program may write there.
    QString ExeFolder;
    bool ExeFolderWritable = true;
    // What this start copied from the executable's folder into Folder (names relative to both).
    QStringList Copied;
    // Why something could not be copied; empty when all went well.
    QString CopyError;
};

// The application folder, with a trailing "/". Empty until InitAppFolder or SetAppFolder runs.
const QString &AppFolder();
// Chooses the application folder: ExeFolder when it is writable, else UserFolder (created when
// missing). A user whose program folder cannot be written (installed for all users, or a
// read-only copy) may have settings and profiles there: the first start in UserFolder (which has
// no SettingsFileName yet) copies "profiles", "presets" and then SettingsFileName from ExeFolder,
// each only when it is there and UserFolder lacks it. The settings file comes last and whole, so
// a start cut short copies again next time; one larger than the settings store reads
// (TIniFile::MaxFileSize) is left where it is, and CopyError says so.
TAppFolderChoice ChooseAppFolder(const QString &ExeFolder, bool ExeFolderWritable, const QString &UserFolder,
                                 const QString &SettingsFileName);
// ChooseAppFolder with the executable's folder and the per-user data folder, then makes the choice
// the application folder; returns it. SettingsFileName is the settings file's name (the same in
// both folders).
const QString &InitAppFolder(const QString &SettingsFileName);
// What InitAppFolder found (empty before it ran, and when SetAppFolder set the folder).
const TAppFolderChoice &AppFolderChoice();
// Points the application folder (and the plugins folder below it) somewhere else, for tests.
void SetAppFolder(const QString &folder);
// AppFolder() + "plugins/".
const QString &PluginsFolder();
