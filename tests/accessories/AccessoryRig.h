#pragma once
// The shifter and adapter pages over the real device link, HID controller and send routines,
// against a simulated device on a virtual clock: the page is shown, the link routes the device's
// reports to it, and its queue steps run through the link. The clock's message-pumping wait moves
// the conversation on, so a page that waits inside a handler (the diagnosis) hears the device.

#include "accessories/AccessoryPageHost.h"
#include "accessories/FrameAdapter.h"
#include "accessories/FrameShifter.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/FakeLinkHost.h"
#include "device/Pages.h"
#include "device/Send.h"
#include "support/FakeDialogs.h"
#include "support/SimConversation.h"
#include "support/TempAppFolder.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <type_traits>

// A guarded virtual clock whose wait runs the conversation: a wait of Ms is rounds of at most 10 ms
// until Ms passed (each round moves the clock itself).
class ConversationClock : public GuardedClockHost
{
public:
    void Delay(qint64 Ms) override
    {
        if (!Round || FInRound) {
            GuardedClockHost::Delay(Ms);
            return;
        }
        FInRound = true;
        const qint64 until = Now() + std::max<qint64>(Ms, 1);
        while (Now() < until && !Closing)
            Round(std::min<qint64>(10, until - Now()));
        FInRound = false;
    }
    std::function<void(qint64)> Round;

private:
    bool FInRound = false;
};

// The main window as the link's host and the pages' host: a page object handles what its kind's
// calls bring.
template <class TPage> class AccessoryHost : public FakeLinkHost, public IAccessoryPageHost
{
public:
    int ShownPage() const override { return Page; }
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode) override
    {
        Link->SendQueue(Record, ReplyID, DeviceCode);
    }
    void SetDetailText(const QString &Text) override { Detail = Text; }
    void ShowBalloon(QWidget *, const QString &Title, int HideAfterMs) override
    {
        BalloonTitle = Title;
        BalloonMs = HideAfterMs;
    }

    void HandleShifterReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                             std::uint16_t Size) override
    {
        FakeLinkHost::HandleShifterReport(Device, ReportID, Data, Size);
        if constexpr (std::is_same_v<TPage, TFrameShifter>)
            if (Frame != nullptr)
                Frame->HandleShifterReport(Device, ReportID, Data, Size);
    }
    void HandleAdapterReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                             std::uint16_t Size) override
    {
        FakeLinkHost::HandleAdapterReport(Device, ReportID, Data, Size);
        if constexpr (std::is_same_v<TPage, TFrameAdapter>)
            if (Frame != nullptr)
                Frame->HandleAdapterReport(Device, ReportID, Data, Size);
    }
    void SelectShifter(bool First) override
    {
        FakeLinkHost::SelectShifter(First);
        if constexpr (std::is_same_v<TPage, TFrameShifter>)
            if (Frame != nullptr)
                Frame->SelectShifter(First);
    }
    void SelectAdapter(bool First) override
    {
        FakeLinkHost::SelectAdapter(First);
        if constexpr (std::is_same_v<TPage, TFrameAdapter>)
            if (Frame != nullptr)
                Frame->SelectAdapter(First);
    }
    bool CalibrationRunning(TDeviceType Kind) override
    {
        if constexpr (std::is_same_v<TPage, TFrameShifter>)
            if (Kind == typShifter && Frame != nullptr)
                return Frame->CalibrateButton()->text() == QStringLiteral("Finish");
        return FakeLinkHost::CalibrationRunning(Kind);
    }
    void FinishCalibration(TDeviceType Kind) override
    {
        FakeLinkHost::FinishCalibration(Kind);
        if constexpr (std::is_same_v<TPage, TFrameShifter>)
            if (Kind == typShifter && Frame != nullptr)
                Frame->CancelCalibration();
    }
    void EnableShifterControls(bool Connected, bool Calibrating) override
    {
        FakeLinkHost::EnableShifterControls(Connected, Calibrating);
        if constexpr (std::is_same_v<TPage, TFrameShifter>)
            if (Frame != nullptr)
                Frame->EnableControls(Connected, Calibrating);
    }

    TDeviceLink *Link = nullptr;
    TPage *Frame = nullptr;
    QString Detail;
    QString BalloonTitle;
    int BalloonMs = 0;
};

template <class TPage> class AccessoryRig
{
public:
    // Record is the device record of the page's kind.
    explicit AccessoryRig(TvDevice &Record) : FRecord(Record)
    {
        if (!OpenTempAppFolder(Dir, Settings))
            ADD_FAILURE() << "no application folder";
        Closing = false;
        Suspended = false;
        QuietSend = false;
        CaptureRecvPkts = false;
        QueueDelayMs = 200;
        for (TvDevice *record :
             {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice}) {
            record->HidDev = nullptr;
            record->RequestQ.Clear();
            while (record->CmdQueue.Pop()) {
            }
            record->Calibrating = false;
        }
        Conv = std::make_unique<SimConversation>(Clock, Record);
        Registry = std::make_unique<TDeviceManager>();
        DeviceManager = Registry.get();
        Link = std::make_unique<TDeviceLink>(Conv->Controller(), *Registry, Host.Modules, Host);
        ConnectWriteErrors(Conv->Controller());
        Host.Link = Link.get();
        Clock.Round = [this](qint64 Ms) {
            if (Conv->Model())
                Conv->Round(Ms);
            else
                Clock.GuardedClockHost::Delay(Ms);
        };
    }

    ~AccessoryRig()
    {
        Clock.Round = nullptr;
        Clock.Recover();
        Link->StopDeviceMonitor();
        for (TvDevice *record :
             {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice})
            record->HidDev = nullptr;
        Host.Frame = nullptr;
        Page.reset();
        Link.reset();
        DeviceManager = nullptr;
        Registry.reset();
        Conv.reset();
        QuietSend = false;
        Config = nullptr;
        CloseLogFiles();
    }

    // Creates the page, shows it and starts the controller.
    TPage &Start(int PageNumber)
    {
        Page = std::make_unique<TPage>(Host);
        Host.Frame = Page.get();
        Host.Page = PageNumber;
        Conv->Start();
        return *Page;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TBrixConfig> Settings;
    ConversationClock Clock;
    VirtualTimerSource Timers{Clock};
    FakeDialogs Dialogs;
    AccessoryHost<TPage> Host;
    std::unique_ptr<SimConversation> Conv;
    std::unique_ptr<TDeviceManager> Registry;
    std::unique_ptr<TDeviceLink> Link;
    std::unique_ptr<TPage> Page;

private:
    TvDevice &FRecord;
};
