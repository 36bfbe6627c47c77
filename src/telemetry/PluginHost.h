#pragma once
// What the plugin manager needs of the main window: the telemetry engine and its switch, the memory
// usage window, and the object that scripts see as plugins.MainForm. The main window implements it;
// tests use a recording fake.

class QObject;

class IPluginHost
{
public:
    virtual ~IPluginHost() = default;

    // TelemetryEngine.Start / Stop. Starting a running engine or stopping a stopped one changes
    // nothing.
    virtual void StartTelemetry() = 0;
    virtual void StopTelemetry() = 0;
    // The engine's FGameID, set before a start that follows the choice of a game.
    virtual void SetTelemetryGameID(int GameID) = 0;
    // The state of the Telemetry switch.
    virtual bool TelemetrySwitchOn() const = 0;
    // Unchecks the Telemetry switch; its handler runs when the state changes (stops the engine again
    // and stores Telemetry/Enabled False).
    virtual void ClearTelemetrySwitch() = 0;

    // utils.ShowMemTracker: a new memory usage window on each call.
    virtual void ShowMemTracker() = 0;

    // The main window as scripts see it through plugins.MainForm: its readable properties of plain
    // types (bool, numbers, text), read and written by reference. Null: plugins.MainForm is None.
    virtual QObject *ScriptMainForm() = 0;
};
