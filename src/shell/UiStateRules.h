#pragma once
// The rules the main window's once-a-second UI-state timer applies: what the controls show follows
// from a snapshot of the window's state, so the rules are a pure function that the timer feeds and
// whose result it applies.

#include <QString>

#include <optional>
#include <vector>

struct TUiState
{
    bool EnableTelemetry = false; // Experimental/EnableTelemetry
    int ProfileIndex = -1;        // cProfiles, -1 without selection
    bool SaveDelayElapsed = true;
    int ShownPage = 0; // the shown page's number
    // VersionString of the device of the shown page (empty when the page has none).
    QString PageDeviceVersion;
    int HandbrakePresetIndex = -1;
    int PedalAxisIndex = 0;
    int PedalPresetIndex = -1;
    bool RestoreLastWindowStates = true;
    bool DebugPageVisible = false;
    bool ScriptingPageVisible = false;
    // Unset while the log window does not exist.
    std::optional<bool> LogWindowShown;
    // Last stored visibility.
    bool SavedLogWindow = true;
    bool SavedDebugWindow = false;
    bool SavedScriptingWindow = false;
};

struct TWindowStateWrite
{
    QString Key; // in WindowState
    bool Value;
    QString LogText;

    bool operator==(const TWindowStateWrite &) const = default;
};

struct TUiStateResult
{
    bool TelemetryCheckEnabled = false;
    bool RenameProfileEnabled = false;
    bool LoadProfileEnabled = false;
    bool SaveProfileEnabled = false;
    bool DeleteProfileEnabled = false;
    // The version panel's new text; unset: the panel keeps its text.
    std::optional<QString> VersionPanelText;
    bool HandbrakePresetEditEnabled = false; // Delete and Rename
    bool PedalPresetComboEnabled = false;
    bool PedalPresetEditEnabled = false; // Delete and Rename
    // In order: Debug page, Scripting page, log window.
    std::vector<TWindowStateWrite> WindowStateWrites;
};

// The first six entries of a preset list are the built-in shapes.
inline constexpr int BuiltInPresetCount = 6;
// The version panel's text for a device's VersionString: Text, or "-.-.-.-" when it is empty.
QString FirmwareVersionText(const QString &Text);
// True when the page shows a device's firmware version (every page but Scripting).
bool PageShowsFirmwareVersion(int PageNumber);

TUiStateResult ComputeUiState(const TUiState &State);
