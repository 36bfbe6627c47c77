#pragma once
// A recording stand-in for the main window as the device link's host: the shown page and the
// flags are set by the test, every call is kept in order, and hooks let a test act inside a
// handler (wait, re-enter, throw).

#include "device/DeviceLink.h"
#include "device/Pages.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class FakeLinkHost : public IDeviceLinkHost
{
public:
    int Page = pgNone;
    bool Activated = false;
    bool ConfigPending = false;
    std::map<TDeviceType, bool> Calibrating;

    // Every call as text: "wheel:65:reply:<size>", "pedal:1:<size>", "select:pedal", ...
    QStringList Calls;
    // Run inside a report handler (any kind), after it was recorded.
    std::function<void(THidDevice *)> OnReport;
    int ReadingDataClearedCount = 0;
    std::map<TDeviceType, bool> State;
    std::map<TDeviceType, bool> ControlsEnabled;

    QStringList CallsStartingWith(const QString &Prefix) const
    {
        QStringList found;
        for (const QString &call : Calls)
            if (call.startsWith(Prefix))
                found << call;
        return found;
    }

    int ShownPage() const override { return Page; }
    bool FormActivated() const override { return Activated; }
    bool GeneralConfigPending() const override { return ConfigPending; }

    void HandleWheelBaseReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *, std::uint16_t Size,
                               bool IsReply) override
    {
        Report(QStringLiteral("wheel:%1:%2:%3").arg(ReportID).arg(IsReply ? "reply" : "data").arg(Size), Device);
    }
    void HandleShifterReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *, std::uint16_t Size) override
    {
        Report(QStringLiteral("shifter:%1:%2").arg(ReportID).arg(Size), Device);
    }
    void HandleHandbrakeReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *,
                               std::uint16_t Size) override
    {
        Report(QStringLiteral("handbrake:%1:%2").arg(ReportID).arg(Size), Device);
    }
    void HandlePedalReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *, std::uint16_t Size) override
    {
        Report(QStringLiteral("pedal:%1:%2").arg(ReportID).arg(Size), Device);
    }
    void HandleAdapterReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *, std::uint16_t Size) override
    {
        Report(QStringLiteral("adapter:%1:%2").arg(ReportID).arg(Size), Device);
    }

    void SelectShifter(bool First) override { Calls << QStringLiteral("select:shifter:%1").arg(First); }
    void SelectPedal(bool First) override { Calls << QStringLiteral("select:pedal:%1").arg(First); }
    void SelectHandbrake(bool First) override { Calls << QStringLiteral("select:handbrake:%1").arg(First); }
    void SelectAdapter(bool First) override { Calls << QStringLiteral("select:adapter:%1").arg(First); }
    void SelectActiveProfile() override { Calls << QStringLiteral("profile"); }
    void RequestWheelFirmwareVersion() override { Calls << QStringLiteral("firmware"); }
    void UpdateDevices() override { Calls << QStringLiteral("update-devices"); }

    bool CalibrationRunning(TDeviceType Kind) override { return Calibrating[Kind]; }
    void FinishCalibration(TDeviceType Kind) override
    {
        Calls << QStringLiteral("finish-calibration:%1").arg(Kind);
        Calibrating[Kind] = false;
    }

    void ShowDeviceState(TDeviceType Kind, bool Connected) override { State[Kind] = Connected; }
    void EnableShifterControls(bool Connected, bool) override { ControlsEnabled[typShifter] = Connected; }
    void EnableHandbrakeControls(bool Connected) override { ControlsEnabled[typHandbrake] = Connected; }
    void EnablePedalControls(bool Connected) override { ControlsEnabled[typPedal] = Connected; }
    void UpdateFilterLimits() override { Calls << QStringLiteral("filter-limits"); }
    void ReadingDataCleared() override { ++ReadingDataClearedCount; }

private:
    void Report(const QString &Call, THidDevice *Device)
    {
        Calls << Call;
        if (OnReport)
            OnReport(Device);
    }
};
