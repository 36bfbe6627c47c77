#pragma once
// The main window for the real device link and the real wheel-base reply dispatcher, with fake
// pages (FakeReplyHost): the wheel base's reports and the firmware-version request go to the
// dispatcher, the connecting flag is the link's, a wheel base that arrives selects the active
// profile in the view (when the test hands in the profiles), and the accessories' calls do nothing.
// Without a dispatcher (a fuzz run between its sessions) the wheel base's reports go nowhere.
// Tests derive from it to record or add what they look at.

#include "FakeReplyHost.h"
#include "device/DeviceLink.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseView.h"

#include <cstdint>

class WheelBaseLinkHost : public FakeReplyHost, public IDeviceLinkHost
{
public:
    // Both hosts' page and connecting flag are the same state.
    int ShownPage() const override { return Page; }
    bool WheelBaseConnecting() const override { return Link->WheelBaseConnecting(); }
    void SetWheelBaseConnecting(bool Value) override { Link->SetWheelBaseConnecting(Value); }

    bool FormActivated() const override { return false; }
    bool GeneralConfigPending() const override
    {
        return Dispatcher != nullptr && Dispatcher->GeneralConfigPending();
    }
    void HandleWheelBaseReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                               std::uint16_t Size, bool IsReply) override
    {
        if (Dispatcher != nullptr)
            Dispatcher->HandleWheelBaseReport(Device, ReportID, Data, Size, IsReply);
    }
    void HandleShifterReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandleHandbrakeReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandlePedalReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void HandleAdapterReport(THidDevice *, std::uint8_t, const std::uint8_t *, std::uint16_t) override {}
    void SelectShifter(bool) override {}
    void SelectPedal(bool) override {}
    void SelectHandbrake(bool) override {}
    void SelectAdapter(bool) override {}
    void SelectActiveProfile() override
    {
        if (Profiles != nullptr && View != nullptr)
            View->SetProfileIndex(Profiles->GetActiveProfileIndex());
    }
    void RequestWheelFirmwareVersion() override
    {
        if (Dispatcher != nullptr)
            Dispatcher->RequestWheelFirmwareVersion();
    }
    void UpdateDevices() override {}
    bool CalibrationRunning(TDeviceType) override { return false; }
    void FinishCalibration(TDeviceType) override {}
    void ShowDeviceState(TDeviceType, bool) override {}
    void EnableShifterControls(bool, bool) override {}
    void EnableHandbrakeControls(bool) override {}
    void EnablePedalControls(bool) override {}
    void UpdateFilterLimits() override {}
    void ReadingDataCleared() override {}

    TDeviceLink *Link = nullptr;
    TWheelBaseDispatcher *Dispatcher = nullptr;
    // Optional: without them an arriving wheel base selects nothing.
    TWheelBaseProfiles *Profiles = nullptr;
    IWheelBaseView *View = nullptr;
};
