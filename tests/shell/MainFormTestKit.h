/*
 * Gives each main-window test a fresh window whose outside world is under its control. Options()
 * wires the window to the kit's temporary folder, simulated HID backend, virtual clock, USB list
 * and recorded exits. Create() then builds the window, whose wheel-base and pedal modules are
 * swapped for hooks. The simulated backend is reachable through Sim once Options() has run, so
 * Plug() must come after it.
 */
#pragma once
// What the main window's tests share: a main window built on a temporary application folder,
// simulated HID devices, a virtual clock, a listed USB device source, and recorded exits.

#include "accessories/AccessoryModule.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/DeviceModule.h"
#include "device/DeviceModules.h"
#include "device/UsbDeviceSource.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimHidBackend.h"
#include "shell/MainForm.h"
#include "support/PostedLogRecorder.h"
#include "support/VirtualTimerSource.h"
#include "telemetry/Telemetry.h"
#include "wheelbase/WheelBaseModule.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

// Each call returns a copy of Devices, so a test changes what is present by editing that vector.
class ListedUsbSource : public IUsbDeviceSource
{
public:
    std::vector<TUsbDeviceInfo> Devices;
    std::vector<TUsbDeviceInfo> PresentDevices() override { return Devices; }
};

// A device module standing in for the registered one of its kind: its reports go to Hook (and
// nowhere else), everything else to the module it replaced.
class THookedModule final : public IDeviceModule
{
public:
    // Looks up the current module of this kind before registering itself in its place, so that
    // FInner can take the calls this class passes on.
    THookedModule(TDeviceModules &Modules, TDeviceType Kind) : FModules(Modules), FKind(Kind)
    {
        FInner = FModules.Find(Kind);
        FModules.Register(*this);
    }
    // Puts the registry back as it was: the replaced module is registered again, or this one is
    // removed if there was none.
    ~THookedModule() override
    {
        if (FInner != nullptr)
            FModules.Register(*FInner);
        else
            FModules.Unregister(*this);
    }
    // Copying is deleted because each instance restores the registry exactly once, when it is
    // destroyed.
    THookedModule(const THookedModule &) = delete;
    THookedModule &operator=(const THookedModule &) = delete;

    std::function<void(THidDevice *)> Hook;

    TDeviceType Kind() const override { return FKind; }
    std::vector<TDevicePage> Pages() const override { return FInner->Pages(); }
    void InitRecord(std::uint16_t Window) override { FInner->InitRecord(Window); }
    void LoadSettings(TBrixConfig &Settings) override { FInner->LoadSettings(Settings); }
    void SettingsReloaded() override { FInner->SettingsReloaded(); }
    void PageShown(TPageNumber Page) override { FInner->PageShown(Page); }
    // Only the device reaches Hook; the report's ID, bytes and length are dropped. With no Hook
    // set, the report is discarded.
    void HandleReport(THidDevice *Device, std::uint8_t, const std::uint8_t *, std::uint16_t) override
    {
        if (Hook)
            Hook(Device);
    }
    bool RepliesAwaited() const override { return FInner->RepliesAwaited(); }
    void Select(bool FirstWhenNone) override { FInner->Select(FirstWhenNone); }
    void Arrived() override { FInner->Arrived(); }
    void StartConnection() override { FInner->StartConnection(); }
    bool CalibrationRunning() const override { return FInner->CalibrationRunning(); }
    void FinishCalibration() override { FInner->FinishCalibration(); }
    void MonitorTick(int ShownPage) override { FInner->MonitorTick(ShownPage); }
    void EnableControls(bool Connected) override { FInner->EnableControls(Connected); }
    void ShowDevice(const QString &Name) override { FInner->ShowDevice(Name); }
    void UpdateUiState() override { FInner->UpdateUiState(); }
    QWidget *PreferencesTab() override { return FInner->PreferencesTab(); }
    void PreferencesShowing() override { FInner->PreferencesShowing(); }
    void ThemeChanged(TThemeTyp Theme) override { FInner->ThemeChanged(Theme); }

private:
    TDeviceModules &FModules;
    TDeviceType FKind;
    IDeviceModule *FInner = nullptr;
};

// The main window with the wheel base's and the pedals' reports open to the test: they reach the
// hooks, not the pages.
class THookedMainForm : public TMainForm
{
public:
    using TMainForm::TMainForm;

    // Members are built after the TMainForm constructor has run, so the hooks replace modules the
    // window has already registered. They are destroyed before the window's own teardown.
    THookedModule WheelBaseReports{Modules(), typWheelBase};
    THookedModule PedalReports{Modules(), typPedal};
    // A reference to the module's Hook, so assigning a handler here installs it on the module.
    std::function<void(THidDevice *)> &OnWheelBaseReport = WheelBaseReports.Hook;
    std::function<void(THidDevice *)> &OnPedalReport = PedalReports.Hook;
};

class MainFormTestKit
{
public:
    // Every device added through Plug() carries this vendor ID.
    static constexpr std::uint16_t Vendor = 0x6699;

    MainFormTestKit()
    {
        Closing = false;
        Suspended = false;
        Terminating = false;
    }
    // Releases the window first, before the log files are closed and the flags are reset.
    ~MainFormTestKit()
    {
        Form.reset();
        CloseLogFiles();
        Closing = false;
        Suspended = false;
        Terminating = false;
    }

    // Options for a main window on the kit's folder, clock, devices and exits.
    TMainFormOptions Options(TSimDelivery Delivery = TSimDelivery::Manual)
    {
        TMainFormOptions options;
        options.AppFolder = Dir.path();
        // The window takes ownership of the backend; Sim keeps a non-owning pointer, replaced on
        // every call and valid only while that window lives.
        auto backend = std::make_unique<TSimHidBackend>(Delivery);
        Sim = backend.get();
        options.HidBackend = std::move(backend);
        options.StartDevices = false;
        options.ClockHost = &Clock;
        options.WatchPower = false;
        options.WatchSession = false;
        options.UsbSource = &Usb;
        // Exits and terminations are recorded instead of carried out, so tests can assert on them.
        options.ExitNow = [this](int Code) { ExitCodes.push_back(Code); };
        options.Terminate = [this] { ++Terminations; };
        return options;
    }

    THookedMainForm &Create(TMainFormOptions Options)
    {
        // The new window is built before the previous one is destroyed; tests that need the old
        // one gone reset Form first.
        Form = std::make_unique<THookedMainForm>(std::move(Options));
        return *Form;
    }
    THookedMainForm &Create() { return Create(Options()); }

    // The settings file as the program finds it at start: named after the program, in the
    // application folder.
    QString SettingsFile() const { return Dir.filePath(SettingsFileName()); }
    // Truncates the file. Returns true only if the whole array was written, so an empty array
    // leaves an empty file and returns true.
    bool WriteSettings(const QByteArray &Ini)
    {
        QFile file(SettingsFile());
        return file.open(QIODevice::WriteOnly) && file.write(Ini) == Ini.size();
    }

    std::shared_ptr<TSimEchoDevice> Plug(std::uint16_t ProductID, const QString &Name, int OutputLength = 64)
    {
        // Shared between the backend and the caller, which keeps its copy to drive the device.
        auto model = std::make_shared<TSimEchoDevice>(Vendor, ProductID, Name, OutputLength, 64);
        Sim->AddDevice(model);
        return model;
    }

    // Compares whole lines exactly, not substrings.
    bool Logged(const QString &Text) const
    {
        for (const auto &line : Log.Lines)
            if (line.Text == Text)
                return true;
        return false;
    }

    QTemporaryDir Dir;
    VirtualClockHost Clock;
    // Declared after Clock, which it is built on.
    VirtualTimerSource Timers{Clock};
    ListedUsbSource Usb;
    PostedLogRecorder Log;
    // Not owned; null until Options() runs.
    TSimHidBackend *Sim = nullptr;
    std::unique_ptr<THookedMainForm> Form;
    std::vector<int> ExitCodes;
    int Terminations = 0;
};
