#pragma once
// The main window with its own pages taking the reports of simulated protocol devices, round by
// round on the virtual clock: each round the devices take what was written, send what is due, and
// it is handled on this thread. Only the hand-over of reports between the HID threads and this one
// is waited for.

#include "MainFormTestKit.h"

#include "device/HidDeviceController.h"
#include "device/sim/SimProtocolDevice.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstdint>
#include <memory>
#include <vector>

class LiveDevicesKit : public MainFormTestKit
{
public:
    static constexpr int GuardMs = 20000;

    // The main window, the wheel base's and the pedals' reports going to their own pages. Devices
    // added to Sim before Start are there when the controller starts.
    TMainForm &Create()
    {
        TMainForm &form = MainFormTestKit::Create();
        form.Modules().Register(*form.WheelBase());
        form.Modules().Register(*form.Accessory(typPedal));
        QObject::connect(form.HIDCtl(), &THidDeviceController::OnDeviceData, form.HIDCtl(),
                         [this](THidDevice *, quint8, const quint8 *, quint16) { ++FHandled; });
        return form;
    }
    // The controller starts and the window is activated (the device monitor runs from then on).
    TMainForm &Start()
    {
        TMainForm &form = Form ? *Form : Create();
        form.HIDCtl()->Start();
        form.FormActivate();
        return form;
    }
    // Model is there, on the virtual clock; the program sees it once Rescan (or Start) looks.
    void Add(const std::shared_ptr<TSimProtocolDevice> &Model)
    {
        Model->SetClock([this] { return static_cast<std::int64_t>(Clock.Now()); });
        FPaths.push_back(Sim->AddDevice(Model));
    }
    // Model is plugged in and the program sees it arrive.
    void Plug(const std::shared_ptr<TSimProtocolDevice> &Model)
    {
        Add(Model);
        Form->HIDCtl()->Rescan();
    }
    // The device at Path leaves (its cable pulled) and the program sees it go.
    void Unplug(const QString &Path)
    {
        Sim->RemoveDevice(Path);
        Form->HIDCtl()->Rescan();
    }
    // Rounds of 10 ms: the devices take what was written, send what is due, and it is handled.
    void Run(int Rounds)
    {
        for (int i = 0; i < Rounds; ++i) {
            Clock.Advance(10);
            // Written reports reach the devices on the writer threads.
            ASSERT_TRUE(QTest::qWaitFor(
                [] {
                    for (const TvDevice *record :
                         {&WheelBaseDev, &ShifterDev, &AdapterDev, &PedalDev, &HandbrakeDev})
                        if (record->HidDev != nullptr && !record->HidDev->WritesIdle())
                            return false;
                    return true;
                },
                GuardMs));
            Sim->Tick();
            const std::size_t delivered = Sim->DeliverInput();
            const std::uint64_t target = FHandled + delivered;
            ASSERT_TRUE(QTest::qWaitFor([&] { return FHandled >= target; }, GuardMs));
        }
    }
    // What Model received since the last look.
    static std::vector<TSimRequest> Commands(TSimProtocolDevice &Model)
    {
        std::vector<TSimRequest> commands = Model.Transcript();
        Model.ClearTranscript();
        return commands;
    }

    std::vector<QString> FPaths;
    std::uint64_t FHandled = 0;
};
