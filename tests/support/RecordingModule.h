#pragma once
// A device module that keeps what reaches it: every report with its bytes, and the other calls as
// text in order ("select:1", "shown:6", "preferences"...). Its kind, pages and Preferences tab are
// set by the test. Link the test program with xqz_device.

#include "device/DeviceModule.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class RecordingModule final : public IDeviceModule
{
public:
    struct TReport
    {
        const THidDevice *Device;
        std::uint8_t ReportID;
        std::vector<std::uint8_t> Data;
    };

    explicit RecordingModule(TDeviceType Kind, std::vector<TDevicePage> Pages = {})
        : FKind(Kind), FPages(std::move(Pages))
    {
    }

    std::vector<TReport> Reports;
    QStringList Calls;
    // Its Preferences tab; null: none.
    QWidget *Tab = nullptr;
    // Runs after UpdateUiState is recorded (a test makes it throw).
    std::function<void()> OnUiState;

    TDeviceType Kind() const override { return FKind; }
    std::vector<TDevicePage> Pages() const override { return FPages; }
    void InitRecord(std::uint16_t Window) override { Calls << QStringLiteral("init:%1").arg(Window); }
    void LoadSettings(TBrixConfig &) override { Calls << QStringLiteral("settings"); }
    void SettingsReloaded() override { Calls << QStringLiteral("reloaded"); }
    void PageShown(TPageNumber Page) override { Calls << QStringLiteral("shown:%1").arg(Page); }
    void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                      std::uint16_t Size) override
    {
        Reports.push_back({Device, ReportID, std::vector<std::uint8_t>(Data, Data + Size)});
    }
    bool RepliesAwaited() const override { return false; }
    void Select(bool FirstWhenNone) override { Calls << QStringLiteral("select:%1").arg(FirstWhenNone); }
    void Arrived() override { Calls << QStringLiteral("arrived"); }
    void StartConnection() override { Calls << QStringLiteral("connection"); }
    bool CalibrationRunning() const override { return false; }
    void FinishCalibration() override { Calls << QStringLiteral("finish-calibration"); }
    void MonitorTick(int) override {}
    void EnableControls(bool) override {}
    void ShowDevice(const QString &Name) override { Calls << QStringLiteral("show:") + Name; }
    void UpdateUiState() override
    {
        Calls << QStringLiteral("ui-state");
        if (OnUiState)
            OnUiState();
    }
    QWidget *PreferencesTab() override { return Tab; }
    void PreferencesShowing() override { Calls << QStringLiteral("preferences"); }
    void ThemeChanged(TThemeTyp Theme) override
    {
        Calls << QStringLiteral("theme:%1").arg(static_cast<int>(Theme));
    }

private:
    TDeviceType FKind;
    std::vector<TDevicePage> FPages;
};
