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

    const bool selected = State.ProfileIndex >= 0;
    result.RenameProfileEnabled = selected;
    result.LoadProfileEnabled = selected;
    result.SaveProfileEnabled = selected && State.SaveDelayElapsed;
    // Only user profiles (after the four device profiles) can be deleted.
    result.DeleteProfileEnabled = State.ProfileIndex > 3;

    if (PageShowsFirmwareVersion(State.ShownPage))
        result.VersionPanelText = FirmwareVersionText(State.PageDeviceVersion);

    result.HandbrakePresetEditEnabled = State.HandbrakePresetIndex >= BuiltInPresetCount;
    result.PedalPresetComboEnabled = State.PedalAxisIndex > 0;
    result.PedalPresetEditEnabled = State.PedalPresetIndex >= BuiltInPresetCount;

    if (State.RestoreLastWindowStates) {
        if (State.DebugPageVisible != State.SavedDebugWindow)
            result.WindowStateWrites.push_back(
                {QStringLiteral("DebugWindow"), State.DebugPageVisible, QStringLiteral("Saving debug window state")});
        if (State.ScriptingPageVisible != State.SavedScriptingWindow)
            result.WindowStateWrites.push_back({QStringLiteral("ScriptingWindow"), State.ScriptingPageVisible,
                                                QStringLiteral("Saving scripting window state")});
        if (State.LogWindowShown && *State.LogWindowShown != State.SavedLogWindow)
            result.WindowStateWrites.push_back(
                {QStringLiteral("LogWindow"), *State.LogWindowShown, QStringLiteral("Saving log window state")});
    }
    return result;
}
