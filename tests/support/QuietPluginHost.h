#pragma once
// A plugin host that does nothing: for tests that need a plugin manager but not the telemetry it
// would start.

#include "telemetry/PluginHost.h"

class QuietPluginHost : public IPluginHost
{
public:
    void StartTelemetry() override {}
    void StopTelemetry() override {}
    void SetTelemetryGameID(int) override {}
    bool TelemetrySwitchOn() const override { return false; }
    void ClearTelemetrySwitch() override {}
    void ShowMemTracker() override {}
    QObject *ScriptMainForm() override { return nullptr; }
};
