/*
 * Drives a device link in tests against a host whose answers come from public fields and whose
 * effects land in Calls, State, ControlsEnabled, Calibrating and ReadingDataClearedCount. The
 * constructor builds and registers all modules before Modules can be handed to a link. Each module
 * keeps a reference back to this host, so the host must outlive any link using Modules. Modules
 * route by kind: reports go to the matching Handle...Report, and selection and control enabling
 * reach only the kinds that have such a host method. Both Arrived and StartConnection reach the
 * host for every kind.
 */
#pragma once
// A recording stand-in for the main window as the device link's host, with a recording module
// registered for each of the five device kinds (Modules, handed to the link): the shown page and
// the flags are set by the test, every call is kept in order, and hooks let a test act inside a
// handler (wait, re-enter, throw). Each module passes its calls on to the host's methods of its
// kind, which a test may override.

#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceModule.h"
#include "device/DeviceModules.h"
#include "device/Pages.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class FakeLinkHost : public IDeviceLinkHost
{
public:
    FakeLinkHost()
    {
        // Modules are created and registered in this order, one per listed kind.
        for (const TDeviceType kind : {typWheelBase, typShifter, typPedal, typHandbrake, typAdapter}) {
            FModules.push_back(std::make_unique<TModule>(*this, kind));
            // Modules receives a reference, not ownership; FModules keeps each module alive for as
            // long as the host lives.
            Modules.Register(*FModules.back());
        }
    }
    virtual ~FakeLinkHost() = default;

    // Returned as is by ShownPage; starts as pgNone until a test sets a page.
    int Page = pgNone;
    bool Activated = false;
    bool ConfigPending = false;
    // Whether the wheel base's module says something on screen follows its live input.
    bool WheelInputFollowed = true;
    // Read through operator[], so a kind the test never set is inserted as false and reads as not
    // calibrating.
    std::map<TDeviceType, bool> Calibrating;

    // Every call as text: "wheel:65:reply:<size>", "pedal:1:<size>", "select:pedal", ...
    QStringList Calls;
    // Run inside a report handler (any kind), after it was recorded.
    std::function<void(THidDevice *)> OnReport;
    // Incremented by each ReadingDataCleared call, so a test can check how often the link cleared
    // reading data.
    int ReadingDataClearedCount = 0;
    // Holds the last Connected value passed to ShowDeviceState for each kind; a kind never shown
    // has no entry.
    std::map<TDeviceType, bool> State;
    // Filled only by the shifter, handbrake and pedal enable methods, because the other kinds'
    // modules do not call the host.
    std::map<TDeviceType, bool> ControlsEnabled;
    // The registered modules, one per kind, for the link.
    TDeviceModules Modules;

    // Keeps the matching calls in recording order; for example, the prefix "wheel:" returns only
    // the wheel base's reports, oldest first.
    QStringList CallsStartingWith(const QString &Prefix) const
    {
        QStringList found;
        for (const QString &call : Calls)
            if (call.startsWith(Prefix))
                found << call;
        return found;
    }

    // ---- the link's host
    int ShownPage() const override { return Page; }
    bool FormActivated() const override { return Activated; }
    void UpdateDevices() override { Calls << QStringLiteral("update-devices"); }
    void ShowDeviceState(TDeviceType Kind, bool Connected) override { State[Kind] = Connected; }
    void ReadingDataCleared() override { ++ReadingDataClearedCount; }

    // ---- what the modules pass on, by kind
    virtual void HandleWheelBaseReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *,
                                       std::uint16_t Size, bool IsReply)
    {
        // ReportID and Size are written in decimal. IsReply comes from the module, so report 1
        // records as "wheel:1:data:<size>" and report 65 with size 63 records as
        // "wheel:65:reply:63".
        Report(QStringLiteral("wheel:%1:%2:%3").arg(ReportID).arg(IsReply ? "reply" : "data").arg(Size), Device);
    }
    virtual void HandleShifterReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *,
                                     std::uint16_t Size)
    {
        Report(QStringLiteral("shifter:%1:%2").arg(ReportID).arg(Size), Device);
    }
    virtual void HandleHandbrakeReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *,
                                       std::uint16_t Size)
    {
        Report(QStringLiteral("handbrake:%1:%2").arg(ReportID).arg(Size), Device);
    }
    virtual void HandlePedalReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *,
                                   std::uint16_t Size)
    {
        Report(QStringLiteral("pedal:%1:%2").arg(ReportID).arg(Size), Device);
    }
    virtual void HandleAdapterReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *,
                                     std::uint16_t Size)
    {
        Report(QStringLiteral("adapter:%1:%2").arg(ReportID).arg(Size), Device);
    }

    virtual void SelectShifter(bool First) { Calls << QStringLiteral("select:shifter:%1").arg(First); }
    virtual void SelectPedal(bool First) { Calls << QStringLiteral("select:pedal:%1").arg(First); }
    virtual void SelectHandbrake(bool First) { Calls << QStringLiteral("select:handbrake:%1").arg(First); }
    virtual void SelectAdapter(bool First) { Calls << QStringLiteral("select:adapter:%1").arg(First); }
    virtual void SelectActiveProfile() { Calls << QStringLiteral("profile"); }
    virtual void RequestWheelFirmwareVersion() { Calls << QStringLiteral("firmware"); }

    // Virtual so that a test can make calibration depend on its own logic; by default it reads the
    // flag the test set.
    virtual bool CalibrationRunning(TDeviceType Kind) { return Calibrating[Kind]; }
    // Clears the flag after recording the call, so a later CalibrationRunning for the same kind
    // reads false unless the test sets it again.
    virtual void FinishCalibration(TDeviceType Kind)
    {
        Calls << QStringLiteral("finish-calibration:%1").arg(Kind);
        Calibrating[Kind] = false;
    }
    // The second argument, the shifter's calibrating state, is ignored here; only Connected is
    // kept.
    virtual void EnableShifterControls(bool Connected, bool) { ControlsEnabled[typShifter] = Connected; }
    virtual void EnableHandbrakeControls(bool Connected) { ControlsEnabled[typHandbrake] = Connected; }
    virtual void EnablePedalControls(bool Connected) { ControlsEnabled[typPedal] = Connected; }

private:
    // Records the call before the hook runs, so a hook that waits or re-enters already finds this
    // report in Calls.
    void Report(const QString &Call, THidDevice *Device)
    {
        Calls << Call;
        // With no hook set, a report is only recorded.
        if (OnReport)
            OnReport(Device);
    }

    // One kind's module: its calls go to the host's methods of that kind.
    class TModule final : public IDeviceModule
    {
    public:
        TModule(FakeLinkHost &Host, TDeviceType Kind) : FHost(Host), FKind(Kind) {}

        TDeviceType Kind() const override { return FKind; }
        std::vector<TDevicePage> Pages() const override { return {}; }
        void InitRecord(std::uint16_t) override {}
        void LoadSettings(TBrixConfig &) override {}
        void SettingsReloaded() override {}
        void PageShown(TPageNumber) override {}

        void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                          std::uint16_t Size) override
        {
            switch (FKind) {
            case typWheelBase:
                // The wheel base reads report 1 as live data and any other identifier as a reply.
                FHost.HandleWheelBaseReport(Device, ReportID, Data, Size, ReportID != 1);
                break;
            case typShifter:
                FHost.HandleShifterReport(Device, ReportID, Data, Size);
                break;
            case typHandbrake:
                FHost.HandleHandbrakeReport(Device, ReportID, Data, Size);
                break;
            case typPedal:
                FHost.HandlePedalReport(Device, ReportID, Data, Size);
                break;
            // Covers typAdapter and any kind that is not listed above.
            default:
                FHost.HandleAdapterReport(Device, ReportID, Data, Size);
                break;
            }
        }
        // Only the wheel base ever waits for replies, and only while the test keeps ConfigPending
        // set.
        bool RepliesAwaited() const override { return FKind == typWheelBase && FHost.ConfigPending; }
        bool LiveInputFollowed(int) const override
        {
            // Every kind except the wheel base always follows live input; the wheel base follows
            // it only while WheelInputFollowed is set.
            return FKind != typWheelBase || FHost.WheelInputFollowed;
        }
        void Select(bool First) override
        {
            switch (FKind) {
            case typShifter:
                FHost.SelectShifter(First);
                break;
            case typHandbrake:
                FHost.SelectHandbrake(First);
                break;
            case typPedal:
                FHost.SelectPedal(First);
                break;
            case typAdapter:
                FHost.SelectAdapter(First);
                break;
            // The wheel base has no selection method, so selecting it records nothing.
            default:
                break;
            }
        }
        // Any kind's arrival records "profile", because the call does not depend on FKind.
        void Arrived() override { FHost.SelectActiveProfile(); }
        // Any kind's connection start records "firmware", whatever FKind is.
        void StartConnection() override { FHost.RequestWheelFirmwareVersion(); }
        bool CalibrationRunning() const override { return FHost.CalibrationRunning(FKind); }
        void FinishCalibration() override { FHost.FinishCalibration(FKind); }
        void MonitorTick(int) override {}
        void EnableControls(bool Connected) override
        {
            switch (FKind) {
            case typShifter:
                // ShifterDev.Calibrating is read at call time and passed on, but the host's
                // default method drops it.
                FHost.EnableShifterControls(Connected, ShifterDev.Calibrating);
                break;
            case typHandbrake:
                FHost.EnableHandbrakeControls(Connected);
                break;
            case typPedal:
                FHost.EnablePedalControls(Connected);
                break;
            default:
                break;
            }
        }
        void ShowDevice(const QString &) override {}
        void UpdateUiState() override {}
        QWidget *PreferencesTab() override { return nullptr; }
        void PreferencesShowing() override {}
        void ThemeChanged(TThemeTyp) override {}

    private:
        // A reference that holds because the host owns the module through FModules, so the module
        // is destroyed together with its host.
        FakeLinkHost &FHost;
        TDeviceType FKind;
    };

    // Each module sits behind a unique_ptr, so its address stays the same while the vector grows
    // and the references held by Modules stay valid.
    std::vector<std::unique_ptr<TModule>> FModules;
};
