/*
 * Turns one UI-state snapshot into the changes the timer applies. It sets whether Telemetry is
 * enabled and gives the version panel's text for pages in the inclusive pgBase to pgAdapter range.
 * It adds a window-state write for each visibility that differs from its stored value.
 */
#include "shell/UiStateRules.h"

#include "device/DeviceTypes.h"
#include "device/Pages.h"

QString FirmwareVersionText(const QString &Text)
{
    return Text.isEmpty() ? NoVersionText : Text;
}

bool PageShowsFirmwareVersion(int PageNumber)
{
    return PageNumber >= pgBase && PageNumber <= pgAdapter;
}

TUiStateResult ComputeUiState(const TUiState &State)
{
    TUiStateResult result;
    result.TelemetryCheckEnabled = State.EnableTelemetry;

    // Outside that range VersionPanelText stays unset, so the panel keeps what it showed before.
    if (PageShowsFirmwareVersion(State.ShownPage))
        result.VersionPanelText = FirmwareVersionText(State.PageDeviceVersion);

    if (State.RestoreLastWindowStates) {
        if (State.DebugPageVisible != State.SavedDebugWindow)
            result.WindowStateWrites.push_back({QStringLiteral("DebugWindow"), State.DebugPageVisible,
                                                QStringLiteral("Saving debug window state")});
        if (State.ScriptingPageVisible != State.SavedScriptingWindow)
            result.WindowStateWrites.push_back({QStringLiteral("ScriptingWindow"), State.ScriptingPageVisible,
                                                QStringLiteral("Saving scripting window state")});
        // An unset LogWindowShown never produces a write, whatever SavedLogWindow holds.
        if (State.LogWindowShown && *State.LogWindowShown != State.SavedLogWindow)
            result.WindowStateWrites.push_back({QStringLiteral("LogWindow"), *State.LogWindowShown,
                                                QStringLiteral("Saving log window state")});
    }
    return result;
}
