#pragma once
// Program-wide flags, folders and handles shared by every subsystem.
//
// Flags that other threads read (HID readers, the telemetry clock, the logger's queue) are atomics;
// the rest belong to the GUI thread.

#include <QString>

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

// The application folder, with a trailing "/". Empty until InitAppFolder or SetAppFolder runs.
const QString &AppFolder();
// The executable's folder when it is writable, else the per-user data folder; returns it.
const QString &InitAppFolder();
// Points the application folder (and the plugins folder below it) somewhere else, for tests.
void SetAppFolder(const QString &folder);
// AppFolder() + "plugins/".
const QString &PluginsFolder();
