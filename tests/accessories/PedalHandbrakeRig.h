#pragma once
// The Pedal and Handbrake modules with their pages against a simulated pedal set or handbrake, over
// the real HID controller, device link and registry, on a virtual clock: a conversation of
// SimConversation (tests/support) whose device record is PedalDev or HandbrakeDev. The two modules
// are registered for their kinds in place of the link host's recording ones; the modules' host
// answers the page on screen (the link host's), shows pages, keeps the status bar's detail texts
// and hands out the link.
//
// The program's shared records and flags are reset before and after each test.

#include "PageTestKit.h"
#include "device/FakeLinkHost.h"
#include "device/SimTestLink.h"

#include "accessories/HandbrakeModule.h"
#include "accessories/HandbrakePage.h"
#include "accessories/PedalModule.h"
#include "accessories/PedalPage.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/DeviceModule.h"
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

// What the modules need of the main window: the page on screen (the link's host keeps it), the
// detail texts, and the link.
class ModuleHost : public IDeviceModuleHost
{
public:
    explicit ModuleHost(FakeLinkHost &LinkHost) : FLinkHost(LinkHost) {}
    TDeviceLink *DeviceLink = nullptr;
    QStringList DetailTexts;

    int ShownPage() const override { return FLinkHost.Page; }
    void ShowPage(TPageNumber Number) override
    {
        FLinkHost.Page = Number;
        if (IDeviceModule *module = FLinkHost.Modules.ForPage(Number))
            module->PageShown(Number);
    }
    void SetDetailText(const QString &Text) override { DetailTexts << Text; }
    TDeviceLink &Link() override { return *DeviceLink; }

private:
    FakeLinkHost &FLinkHost;
};

class Rig : public ::testing::Test
{
protected:
    // Record: the device record the simulated device is bound to; Page: the page on screen.
    void SetUpRig(TvDevice &Record, int Page)
    {
        ResetSharedState();
        ASSERT_TRUE(OpenTempAppFolder(Dir, Settings));
        PedalModule = std::make_unique<TPedalModule>(Modules, &PageParent);
        HandbrakeModule = std::make_unique<THandbrakeModule>(Modules, &PageParent);
        Host.Modules.Register(*PedalModule);
        Host.Modules.Register(*HandbrakeModule);
        Pedal = PedalModule->PedalPage();
        Handbrake = HandbrakeModule->HandbrakePage();
        PedalModule->Pages().front().Widget->resize(1000, 700);
        HandbrakeModule->Pages().front().Widget->resize(1000, 700);
        PedalModule->InitRecord(30);
        HandbrakeModule->InitRecord(30);
        HandbrakeModule->LoadSettings(*Settings);
        Host.Page = Page;

        Conv = std::make_unique<SimConversation>(Clock, Record);
        Registry = std::make_unique<TDeviceManager>();
        DeviceManager = Registry.get();
        Link = std::make_unique<TDeviceLink>(Conv->Controller(), *Registry, Host.Modules, Host);
        Modules.DeviceLink = Link.get();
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
        PedalModule.reset();
        HandbrakeModule.reset();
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
    FakeLinkHost Host;
    ModuleHost Modules{Host};
    // The main window's page control: the modules' pages are made inside it.
    QWidget PageParent;
    std::unique_ptr<TPedalModule> PedalModule;
    std::unique_ptr<THandbrakeModule> HandbrakeModule;
    TPedalPage *Pedal = nullptr;
    THandbrakePage *Handbrake = nullptr;
    std::unique_ptr<SimConversation> Conv;
    std::unique_ptr<TDeviceManager> Registry;
    std::unique_ptr<TDeviceLink> Link;
};

} // namespace AccessoryRig
