#pragma once
// The Pedal and Handbrake pages against a simulated pedal set or handbrake, over the real HID
// controller, device link and registry, on a virtual clock: a conversation of SimConversation
// (tests/support) whose device record is PedalDev or HandbrakeDev. The link's host hands reports,
// selections, calibration questions and the monitor's enable calls to the pages; the pages' host
// answers the page on screen, runs the link's queue step and keeps the status bar's detail texts.
//
// The program's shared records and flags are reset before and after each test.

#include "PageTestKit.h"
#include "device/FakeLinkHost.h"
#include "device/SimTestLink.h"

#include "accessories/AccessoryPageHost.h"
#include "accessories/HandbrakePage.h"
#include "accessories/PedalPage.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/Pages.h"
#include "device/Sampler.h"
#include "device/Send.h"
#include "device/sim/SimHandbrake.h"
#include "device/sim/SimPedals.h"
#include "support/SimConversation.h"
#include "support/TempAppFolder.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace AccessoryRig {

using PageTestKit::ResetSharedState;

// The bytes of a received report as the device decoded them: header, payload, checksum.
inline Bytes WireBytes(const TSimRequest &Request)
{
    const std::size_t size = Request.Payload.size();
    Bytes bytes(12 + size);
    bytes[0] = 0x14;
    bytes[1] = static_cast<std::uint8_t>(12 + size);
    bytes[2] = Request.ProfileID;
    bytes[3] = Request.Action;
    bytes[4] = Request.RequestType;
    bytes[5] = Request.RequestID;
    bytes[6] = Request.Obj;
    bytes[7] = static_cast<std::uint8_t>(size);
    std::copy(Request.Payload.begin(), Request.Payload.end(), bytes.begin() + 8);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[8 + size + i] = static_cast<std::uint8_t>(Request.Checksum >> (8 * i));
    return bytes;
}

// The link's host: the pages behind it.
class LinkHost : public FakeLinkHost
{
public:
    TPedalPage *Pedal = nullptr;
    THandbrakePage *Handbrake = nullptr;

    void HandlePedalReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                           std::uint16_t Size) override
    {
        FakeLinkHost::HandlePedalReport(Device, ReportID, Data, Size);
        Pedal->HandlePedalReport(Device, ReportID, Data, Size);
    }
    void HandleHandbrakeReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                               std::uint16_t Size) override
    {
        FakeLinkHost::HandleHandbrakeReport(Device, ReportID, Data, Size);
        Handbrake->HandleHandbrakeReport(Device, ReportID, Data, Size);
    }
    void SelectPedal(bool First) override
    {
        FakeLinkHost::SelectPedal(First);
        Pedal->SelectPedal(First);
    }
    void SelectHandbrake(bool First) override
    {
        FakeLinkHost::SelectHandbrake(First);
        Handbrake->SelectHandbrake(First);
    }
    bool CalibrationRunning(TDeviceType Kind) override
    {
        if (Kind == typPedal)
            return Pedal->CalibrationRunning();
        if (Kind == typHandbrake)
            return Handbrake->CalibrationRunning();
        return false;
    }
    void FinishCalibration(TDeviceType Kind) override
    {
        FakeLinkHost::FinishCalibration(Kind);
        if (Kind == typPedal)
            Pedal->FinishCalibration();
        else if (Kind == typHandbrake)
            Handbrake->FinishCalibration();
    }
    void EnablePedalControls(bool Connected) override
    {
        FakeLinkHost::EnablePedalControls(Connected);
        Pedal->EnablePedalControls(Connected);
    }
    void EnableHandbrakeControls(bool Connected) override
    {
        FakeLinkHost::EnableHandbrakeControls(Connected);
        Handbrake->EnableHandbrakeControls(Connected);
    }
};

// The pages' host.
class PageHost : public IAccessoryPageHost
{
public:
    explicit PageHost(LinkHost &Link) : FLink(Link) {}
    TDeviceLink *DeviceLink = nullptr;
    QStringList DetailTexts;
    // The replies whose handling ran the queue step, by the identifier they answered.
    std::vector<int> Handled;

    int ShownPage() const override { return FLink.Page; }
    void SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode) override
    {
        Handled.push_back(ReplyID);
        DeviceLink->SendQueue(Record, ReplyID, DeviceCode);
    }
    void SetDetailText(const QString &Text) override { DetailTexts << Text; }

private:
    LinkHost &FLink;
};

class Rig : public ::testing::Test
{
protected:
    // Record: the device record the simulated device is bound to; Page: the page on screen.
    void SetUpRig(TvDevice &Record, int Page)
    {
        ResetSharedState();
        ASSERT_TRUE(OpenTempAppFolder(Dir, Settings));
        Pedal = std::make_unique<TPedalPage>(Pages);
        Handbrake = std::make_unique<THandbrakePage>(Pages);
        Pedal->resize(1000, 700);
        Handbrake->resize(1000, 700);
        Host.Pedal = Pedal.get();
        Host.Handbrake = Handbrake.get();
        Pedal->InitDeviceRecord(30);
        Handbrake->InitDeviceRecord(30);
        Handbrake->LoadPresetNames();
        Host.Page = Page;

        Conv = std::make_unique<SimConversation>(Clock, Record);
        Registry = std::make_unique<TDeviceManager>();
        DeviceManager = Registry.get();
        Link = std::make_unique<TDeviceLink>(Conv->Controller(), *Registry, Host);
        Pages.DeviceLink = Link.get();
        Conv->CountHandled();
        ConnectWriteErrors(Conv->Controller());
        Conv->Start();
        Link->StartDeviceMonitor();
    }

    void TearDown() override
    {
        Clock.Recover();
        if (Link)
            Link->StopDeviceMonitor();
        for (TvDevice *record :
             {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice})
            record->HidDev = nullptr;
        Link.reset();
        DeviceManager = nullptr;
        Registry.reset();
        Conv.reset();
        Pedal.reset();
        Handbrake.reset();
        ResetSharedState();
        Config = nullptr;
        CloseLogFiles();
    }

    // Plugs Model in and lets the conversation come to rest.
    void PlugAndSettle(std::shared_ptr<TSimProtocolDevice> Model, qint64 QuietMs = 3000)
    {
        Conv->Plug(std::move(Model));
        ASSERT_TRUE(Conv->Settle(QuietMs));
    }

    // What the device received since the last call: the reads, writes and actions (marker
    // reports aside) with their fate.
    std::vector<TSimRequest> Received() { return Conv->Transcript(); }

    // The identifiers of the requests (action 0) and acknowledgements (action 0x90) received.
    static std::vector<int> Ids(const std::vector<TSimRequest> &Requests, std::uint8_t Action)
    {
        std::vector<int> ids;
        for (const TSimRequest &request : Requests)
            if (request.Action == Action)
                ids.push_back(request.RequestID);
        return ids;
    }

    // The debug log's lines so far.
    QStringList DebugLog()
    {
        FlushLogs();
        QFile file(Dir.path() + QStringLiteral("/logs/debug.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir Dir;
    std::unique_ptr<TBrixConfig> Settings;
    GuardedClockHost Clock;
    VirtualTimerSource Timers{Clock};
    LinkHost Host;
    PageHost Pages{Host};
    std::unique_ptr<TPedalPage> Pedal;
    std::unique_ptr<THandbrakePage> Handbrake;
    std::unique_ptr<SimConversation> Conv;
    std::unique_ptr<TDeviceManager> Registry;
    std::unique_ptr<TDeviceLink> Link;
};

} // namespace AccessoryRig
