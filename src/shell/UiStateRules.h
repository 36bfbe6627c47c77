#pragma once
// The rules the main window's once-a-second UI-state timer applies to what belongs to the window
// itself: the Telemetry switch, the firmware version of the shown page's device, and the stored
// visibility of the log window and the Debug and Scripting pages. They are a pure function of a
// snapshot that the timer feeds and whose result it applies. Each device module applies its own
// rules to its own pages (IDeviceModule::UpdateUiState).

#include <QString>

#include <optional>
#include <vector>

struct TUiState
{
    bool EnableTelemetry = false; // Experimental/EnableTelemetry
    int ShownPage = 0;            // the shown page's number
    // VersionString of the device of the shown page (empty when the page has none).
    QString PageDeviceVersion;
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
    // The Telemetry switch: usable exactly while the experimental setting is on, whether or not the
    // plugin engine runs.
    bool TelemetryCheckEnabled = false;
    // The version panel's new text; unset: the panel keeps its text.
    std::optional<QString> VersionPanelText;
    // In order: Debug page, Scripting page, log window.
    std::vector<TWindowStateWrite> WindowStateWrites;
};

// The version panel's text for a device's VersionString: Text, or "-.-.-.-" when it is empty.
QString FirmwareVersionText(const QString &Text);
// True when the page shows a device's firmware version (every page but Scripting).
bool PageShowsFirmwareVersion(int PageNumber);

TUiStateResult ComputeUiState(const TUiState &State);
