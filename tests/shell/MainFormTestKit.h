#pragma once
// What the main window's tests share: a main window built on a temporary application folder,
// simulated HID devices, a virtual clock, a listed USB device source, and recorded exits.

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/UsbDeviceSource.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimHidBackend.h"
#include "shell/MainForm.h"
#include "support/PostedLogRecorder.h"
#include "support/VirtualTimerSource.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class ListedUsbSource : public IUsbDeviceSource
{
public:
    std::vector<TUsbDeviceInfo> Devices;
    std::vector<TUsbDeviceInfo> PresentDevices() override { return Devices; }
};

// The main window with its pages' report handlers open to the test.
class THookedMainForm : public TMainForm
{
public:
    using TMainForm::TMainForm;

    std::function<void(THidDevice *)> OnWheelBaseReport;
    std::function<void(THidDevice *)> OnPedalReport;

    void HandleWheelBaseReport(THidDevice *Device, std::uint8_t, const std::uint8_t *, std::uint16_t, bool) override
    {
        if (OnWheelBaseReport)
            OnWheelBaseReport(Device);
    }
    void HandlePedalReport(THidDevice *Device, std::uint8_t, const std::uint8_t *, std::uint16_t) override
    {
        if (OnPedalReport)
            OnPedalReport(Device);
    }
};

class MainFormTestKit
{
public:
    static constexpr std::uint16_t Vendor = 0x6699;

    MainFormTestKit()
    {
        Closing = false;
        Suspended = false;
        Terminating = false;
    }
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
        auto backend = std::make_unique<TSimHidBackend>(Delivery);
        Sim = backend.get();
        options.HidBackend = std::move(backend);
        options.StartDevices = false;
        options.ClockHost = &Clock;
        options.WatchPower = false;
        options.WatchSession = false;
        options.UsbSource = &Usb;
        options.ExitNow = [this](int Code) { ExitCodes.push_back(Code); };
        options.Terminate = [this] { ++Terminations; };
        return options;
    }

    THookedMainForm &Create(TMainFormOptions Options)
    {
        Form = std::make_unique<THookedMainForm>(std::move(Options));
        return *Form;
    }
    THookedMainForm &Create() { return Create(Options()); }

    // The settings file as the program finds it at start.
    bool WriteSettings(const QByteArray &Ini)
    {
        QFile file(Dir.path() + QStringLiteral("/xqz-config.ini"));
        return file.open(QIODevice::WriteOnly) && file.write(Ini) == Ini.size();
    }

    std::shared_ptr<TSimEchoDevice> Plug(std::uint16_t ProductID, const QString &Name, int OutputLength = 64)
    {
        auto model = std::make_shared<TSimEchoDevice>(Vendor, ProductID, Name, OutputLength, 64);
        Sim->AddDevice(model);
        return model;
    }

    bool Logged(const QString &Text) const
    {
        for (const auto &line : Log.Lines)
            if (line.Text == Text)
                return true;
        return false;
    }

    QTemporaryDir Dir;
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    ListedUsbSource Usb;
    PostedLogRecorder Log;
    TSimHidBackend *Sim = nullptr;
    std::unique_ptr<THookedMainForm> Form;
    std::vector<int> ExitCodes;
    int Terminations = 0;
};
