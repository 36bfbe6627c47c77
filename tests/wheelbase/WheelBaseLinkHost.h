#pragma once
// The main window for the real device link and the real wheel-base reply dispatcher, with fake
// pages (FakeReplyHost): a wheel-base module (registered in Modules, handed to the link) takes the
// wheel base's reports and the firmware-version request to the dispatcher, the connecting flag is
// the link's, a wheel base that arrives selects the active profile in the view (when the test
// hands in the profiles), and the accessories have no module (their reports go nowhere).
// Without a dispatcher (a fuzz run between its sessions) the wheel base's reports go nowhere.
// Tests derive from it to record or add what they look at.

#include "FakeReplyHost.h"
#include "device/DeviceLink.h"
#include "device/DeviceModule.h"
#include "device/DeviceModules.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseView.h"

#include <cstdint>

class WheelBaseLinkHost : public FakeReplyHost, public IDeviceLinkHost
{
public:
    WheelBaseLinkHost() { Modules.Register(FWheelBase); }

    // Both hosts' page and connecting flag are the same state.
    int ShownPage() const override { return Page; }
    bool WheelBaseConnecting() const override { return Link->WheelBaseConnecting(); }
    void SetWheelBaseConnecting(bool Value) override { Link->SetWheelBaseConnecting(Value); }

    bool FormActivated() const override { return false; }
    void UpdateDevices() override {}
    void ShowDeviceState(TDeviceType, bool) override {}
    void ReadingDataCleared() override {}

    TDeviceLink *Link = nullptr;
    TWheelBaseDispatcher *Dispatcher = nullptr;
    // Optional: without them an arriving wheel base selects nothing.
    TWheelBaseProfiles *Profiles = nullptr;
    IWheelBaseView *View = nullptr;
    // The wheel base's module, for the link.
    TDeviceModules Modules;

private:
    class TLinkWheelModule final : public IDeviceModule
    {
    public:
        explicit TLinkWheelModule(WheelBaseLinkHost &Host) : FHost(Host) {}

        TDeviceType Kind() const override { return typWheelBase; }
        std::vector<TDevicePage> Pages() const override { return {}; }
        void InitRecord(std::uint16_t) override {}
        void LoadSettings(TBrixConfig &) override {}
        void SettingsReloaded() override {}
        void PageShown(TPageNumber) override {}
        void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                          std::uint16_t Size) override
        {
            if (FHost.Dispatcher != nullptr)
                FHost.Dispatcher->HandleWheelBaseReport(Device, ReportID, Data, Size, ReportID != 1);
        }
        bool RepliesAwaited() const override
        {
            return FHost.Dispatcher != nullptr && FHost.Dispatcher->GeneralConfigPending();
        }
        void Select(bool) override {}
        void Arrived() override
        {
            if (FHost.Profiles != nullptr && FHost.View != nullptr)
                FHost.View->SetProfileIndex(FHost.Profiles->GetActiveProfileIndex());
        }
        void StartConnection() override
        {
            if (FHost.Dispatcher != nullptr)
                FHost.Dispatcher->RequestWheelFirmwareVersion();
        }
        bool CalibrationRunning() const override { return false; }
        void FinishCalibration() override {}
        void MonitorTick(int) override {}
        void EnableControls(bool) override {}
        void ShowDevice(const QString &) override {}
        void UpdateUiState() override {}
        QWidget *PreferencesTab() override { return nullptr; }
        void PreferencesShowing() override {}
        void ThemeChanged(TThemeTyp) override {}

    private:
        WheelBaseLinkHost &FHost;
    };

    TLinkWheelModule FWheelBase{*this};
};
