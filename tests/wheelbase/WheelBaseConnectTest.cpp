// The wheel base end to end: the simulated wheel base arrives on the HID controller, the device
// link binds it and routes its reports to the reply dispatcher, and the start-up conversation, a
// hardware save and the diagnostics stream run against the device's own decoding of what we send.
// Time is virtual: the device's reply delays, the save delay and the save timeout all run on the
// test's clock; only the hand-over between the GUI thread and the HID threads is waited for.
#include "wheelbase/WheelBaseDispatcher.h"

#include "FakeWheelBaseView.h"
#include "WheelBaseLinkHost.h"
#include "WheelBaseRig.h"
#include "core/BrixConfig.h"
#include "core/BrixJson.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/HidDeviceController.h"
#include "device/Pages.h"
#include "device/Send.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimWheelBase.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/SimRecordAs.h"
#include "support/TempAppFolder.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseSave.h"
#include "wheelbase/WheelBaseViewRecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Only a guard against a hang while reports cross the HID threads.
constexpr int kGuardMs = 10000;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

// Sent after everything else to know that the device took all before it: the writer keeps the
// order. The wheel base ignores it (target 9 is not its code).
const std::vector<std::uint8_t> kMarker{0x14, 0x0C, 0x00, 0x08, 0x00, 0x00,
                                        0x09, 0x00, 0x00, 0x00, 0x00, 0x00};

bool IsMarker(const TSimRequest &Request)
{
    return Request.Action == 0x08 && Request.Obj == 0x09;
}

// A report as the wheel base decoded it: profile byte, action, request type, request identifier,
// target byte, checksum field.
using TFields = std::tuple<int, int, int, int, int, std::uint32_t>;

TFields Fields(const TSimRequest &Request)
{
    return {Request.ProfileID, Request.Action, Request.RequestType,
            Request.RequestID, Request.Obj,    Request.Checksum};
}

TFields Read(int Profile, int Type, int ID, int Obj)
{
    return {Profile, 0, Type, ID, Obj, kAllOnes};
}

TFields AckOf(int ID)
{
    return {0, 0x90, 0x90, ID, 0, kAllOnes};
}

// The main window for the device link and the dispatcher: the pages are fakes, the reports and
// the firmware requests go to the real dispatcher, the connecting flag is the link's.
class ConnectHost : public WheelBaseLinkHost
{
public:
    void SetWheelBaseConnecting(bool Value) override
    {
        if (!Value) {
            // The reply being handled now is the last one counted; it is acknowledged after this.
            int answered = 0;
            for (const auto &[id, state] : WheelBaseDev.RequestQ.Items())
                answered += state == QStringLiteral("0") ? 1 : 0;
            AnsweredWhenConnectEnded.push_back(answered);
        }
        WheelBaseLinkHost::SetWheelBaseConnecting(Value);
    }
    void SetHardwareSaveEnabled(bool Enabled) override
    {
        WheelBaseLinkHost::SetHardwareSaveEnabled(Enabled);
        if (Enabled)
            SaveEnabledAt.push_back(Clock->Now());
    }

    VirtualClockHost *Clock = nullptr;
    std::vector<int> AnsweredWhenConnectEnded;
    std::vector<qint64> SaveEnabledAt;
};

class WheelBaseEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTempAppFolder(FDir, FSettings));
        WheelBaseRig::ResetProgramGlobals();

        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Manual);
        Sim = backend.get();
        Controller = std::make_unique<THidDeviceController>(std::move(backend));
        Registry = std::make_unique<TDeviceManager>();
        Link = std::make_unique<TDeviceLink>(*Controller, *Registry, Host.Modules, Host);
        // Connected after the link: it runs once the link has handled the report.
        QObject::connect(Controller.get(), &THidDeviceController::OnDeviceData, Controller.get(),
                         [this](THidDevice *, quint8, const quint8 *, quint16) { ++Handled; });
        Profiles = std::make_unique<TWheelBaseProfiles>(View, *FSettings);
        Save = std::make_unique<TWheelBaseSave>(View, Host);
        Dispatcher = std::make_unique<TWheelBaseDispatcher>(View, Host, *Profiles, *Save);
        Host.Clock = &Clock;
        Host.Link = Link.get();
        Host.Dispatcher = Dispatcher.get();
        Host.Profiles = Profiles.get();
        Host.View = &View;
        Host.Page = pgBase;
        Controller->Start();
    }

    void TearDown() override
    {
        Dispatcher.reset();
        Save.reset();
        Profiles.reset();
        for (TvDevice *record :
             {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice})
            record->HidDev = nullptr;
        Link.reset();
        Registry.reset();
        Controller.reset();
        WheelBaseDev.Version = TVersionReport{};
        WheelBaseDev.VersionString = NoVersionText;
        WheelBaseDev.RequestQ.Clear();
        PendingLoads.Clear();
        Config = nullptr;
        QLocale::setDefault(QLocale::system());
        CloseLogFiles();
    }

    // Plugs the wheel base in (with old firmware's second interface when asked) and lets the
    // controller see it.
    void Plug(TSimWheelBaseOptions Options, bool PlugSecondInterface = false)
    {
        Model = std::make_shared<TSimWheelBase>(Options);
        Model->SetClock([this] { return static_cast<std::int64_t>(Clock.Now()); });
        Model->SetInputRate(0);
        Sim->AddDevice(Model);
        if (PlugSecondInterface)
            Sim->AddDevice(Model->SecondInterface());
        Controller->Rescan();
    }

    // Waits until the wheel base took everything sent so far, or the writes fail (it has left).
    void Flush()
    {
        THidDevice *device = WheelBaseDev.HidDev;
        if (device == nullptr)
            return;
        const std::uint64_t failed = device->WriteErrors();
        if (!SendReport(device, kMarker, QStringLiteral("Marker"), true))
            return;
        ++FMarkers;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (device->WriteErrors() == failed) {
            const std::vector<TSimRequest> transcript = Model->Transcript();
            if (std::count_if(transcript.begin(), transcript.end(), IsMarker) >= FMarkers)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the wheel base did not take the marker";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        --FMarkers;
    }

    // One round of the conversation: the device gets what we sent, 10 ms pass on both clocks, and
    // what the device answered is handed over and handled. Returns the reports handed over.
    std::size_t Round()
    {
        Flush();
        Clock.Advance(10);
        Sim->Tick();
        const std::size_t delivered = Sim->DeliverInput();
        if (delivered != 0) {
            const std::uint64_t target = Handled + delivered;
            EXPECT_TRUE(QTest::qWaitFor([&] { return Handled >= target; }, kGuardMs));
        }
        return delivered;
    }

    // Rounds until nothing more comes for IdleRounds rounds (longer than any reply delay a test
    // sets).
    void Settle(int IdleRounds = 20)
    {
        int idle = 0;
        for (int round = 0; round < 2000; ++round) {
            if (Round() != 0)
                idle = 0;
            else if (++idle >= IdleRounds)
                return;
        }
        ADD_FAILURE() << "the conversation did not come to rest";
    }

    // What the wheel base received since the last call, without the markers.
    std::vector<TSimRequest> Transcript()
    {
        std::vector<TSimRequest> fresh;
        const std::vector<TSimRequest> all = Model->Transcript();
        for (std::size_t i = FSeen; i < all.size(); ++i)
            if (!IsMarker(all[i]))
                fresh.push_back(all[i]);
        FSeen = all.size();
        return fresh;
    }

    bool Posted(const QString &Text) const
    {
        return std::any_of(Log.Lines.begin(), Log.Lines.end(),
                           [&](const auto &line) { return line.Text == Text; });
    }

    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FSettings;
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    PostedLogRecorder Log;
    FakeWheelBaseView View;
    ConnectHost Host;
    TSimHidBackend *Sim = nullptr;
    std::shared_ptr<TSimWheelBase> Model;
    std::unique_ptr<THidDeviceController> Controller;
    std::unique_ptr<TDeviceManager> Registry;
    std::unique_ptr<TDeviceLink> Link;
    std::unique_ptr<TWheelBaseProfiles> Profiles;
    std::unique_ptr<TWheelBaseSave> Save;
    std::unique_ptr<TWheelBaseDispatcher> Dispatcher;
    std::uint64_t Handled = 0;

private:
    std::ptrdiff_t FMarkers = 0;
    std::size_t FSeen = 0;
};

// --- The start-up conversation -----------------------------------------------------------------------

struct TConnectCase
{
    const char *Name;
    TVersionReport Version;
    // Old firmware's second interface: the wheel base puts a byte before every reply's type; it is
    // plugged in (the link binds it to DataDevice), or the setting IntfNum says so.
    bool ReplyPrefix = false;
    bool PlugSecondInterface = false;
    int IntfNum = 1;
    // Replies held back by the device (request identifier, milliseconds), to change their order.
    std::map<int, int> Delays;
    // Which of the slot's three records comes in last and completes the profile load.
    int LastOfThree = 229;
};

void PrintTo(const TConnectCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class ConnectTest : public WheelBaseEndToEnd, public ::testing::WithParamInterface<TConnectCase>
{
};

TEST_P(ConnectTest, StartUpConversationLoadsTheActiveProfileAndWritesItBackOnce)
{
    const TConnectCase &c = GetParam();
    const bool legacy = c.Version.version == 0 || (c.Version.version == 1 && c.Version.major == 0 &&
                                                   c.Version.minor == 1 && c.Version.release < 13);
    FSettings->WriteInteger(QStringLiteral("Base"), QStringLiteral("IntfNum"), c.IntfNum);
    // The second device profile is the active one.
    FSettings->WriteInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 1);
    // The pages start out other than the device: the replies must bring its values.
    View.Sliders[TWbSlider::StopForce] = 1;
    View.Sliders[TWbSlider::UserSpringGain] = 1;
    View.SetListIndex(TWbList::PWMMode, 0);

    TSimWheelBaseOptions options;
    options.Identity.Version = c.Version;
    options.SecondInterface = c.ReplyPrefix;
    Plug(options, c.PlugSecondInterface);
    for (const auto &[id, ms] : c.Delays) {
        TSimReplyFault delay;
        delay.Kind = TSimReplyFault::TKind::Delay;
        delay.RequestID = static_cast<std::uint8_t>(id);
        delay.DelayMs = ms;
        Model->AddReplyFault(delay);
    }
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    ASSERT_EQ(DataDevice.HidDev != nullptr, c.PlugSecondInterface);
    EXPECT_TRUE(Link->WheelBaseConnecting());
    Settle();

    const std::vector<TSimRequest> received = Transcript();
    for (const TSimRequest &request : received)
        EXPECT_EQ(request.Status, TSimRequestStatus::Handled)
            << "action " << int{request.Action} << " type " << int{request.RequestType} << " id "
            << int{request.RequestID} << " target " << int{request.Obj};

    // The requests, in the order they left: the firmware version twice (255, then 0), then, from
    // the version reply, the load of slot 7 and its three records, the joystick ranges and the
    // motor settings; old firmware gets its record codes in the target byte.
    std::vector<TFields> requests;
    std::map<int, int> acks;
    std::vector<int> ackOrder;
    std::vector<std::size_t> writeBackAt;
    for (std::size_t i = 0; i < received.size(); ++i) {
        const TSimRequest &request = received[i];
        if (request.Action == 0x90) {
            ++acks[request.RequestID];
            ackOrder.push_back(request.RequestID);
        } else if (request.Action == 0x01) {
            writeBackAt.push_back(i);
        } else {
            requests.push_back(Fields(request));
        }
    }
    const std::vector<TFields> expected{
        Read(11, 0, 224, 255),
        Read(11, 0, 224, 0),
        {7, 2, 0, 254, 0, 0},
        Read(7, 3, 227, 0),
        Read(7, 5, 228, legacy ? 3 : 0),
        Read(7, 4, 229, legacy ? 4 : 0),
        Read(11, 1, 225, legacy ? 1 : 0),
        Read(11, 2, 226, legacy ? 2 : 0),
    };
    EXPECT_EQ(requests, expected);
    // Every reply acknowledged once (the second version reply is not: 224 was answered); the
    // version's acknowledgement follows the requests it caused.
    EXPECT_EQ(acks,
              (std::map<int, int>{{224, 1}, {225, 1}, {226, 1}, {227, 1}, {228, 1}, {229, 1}, {254, 1}}));
    ASSERT_FALSE(ackOrder.empty());
    EXPECT_EQ(ackOrder.front(), 224);
    // The write-back, once: the base and user-effect records right after the acknowledgement of
    // the last of 227, 228 and 229 to arrive.
    ASSERT_EQ(writeBackAt.size(), 2u);
    EXPECT_EQ(writeBackAt[1], writeBackAt[0] + 1);
    const TSimRequest &before = received[writeBackAt[0] - 1];
    EXPECT_EQ(before.Action, 0x90);
    int lastOfThree = 0;
    for (const int id : ackOrder)
        if (id >= 227 && id <= 229)
            lastOfThree = id;
    EXPECT_EQ(lastOfThree, c.LastOfThree);
    EXPECT_EQ(before.RequestID, c.LastOfThree);
    EXPECT_EQ(Fields(received[writeBackAt[0]]),
              (TFields{7, 1, 3, 0, 0, TSimProtocolDevice::Crc32(received[writeBackAt[0]].Payload)}));
    EXPECT_EQ(
        Fields(received[writeBackAt[1]]),
        (TFields{7, 1, 5, 0, legacy ? 3 : 0, TSimProtocolDevice::Crc32(received[writeBackAt[1]].Payload)}));
    EXPECT_EQ(PendingLoads.Value(QStringLiteral("Loading")), QStringLiteral("0"));

    // The connect ended with the last of its seven replies: six were answered before it.
    EXPECT_FALSE(Link->WheelBaseConnecting());
    EXPECT_EQ(Host.AnsweredWhenConnectEnded, std::vector<int>{6});

    // The pages show the device, and what went back is what the device had.
    EXPECT_EQ(WheelBaseDev.VersionString, c.Version.Text());
    EXPECT_EQ(View.ProfileIndex(), 1);
    EXPECT_EQ(View.Sliders[TWbSlider::StopForce], 1500);
    EXPECT_EQ(View.Sliders[TWbSlider::UserSpringGain], 100);
    EXPECT_EQ(View.ListIndex(TWbList::PWMMode), 1);
    EXPECT_TRUE(Host.Axes[TWbAxis::Y]);
    EXPECT_EQ(View.Numbers[TWbNumber::MaxY], 65535);
    EXPECT_FALSE(Host.Axes[TWbAxis::RX]);
    EXPECT_EQ(Model->BaseConfig(7)->Get(TSimWheelBaseConfig::StopForce), 1500);
    EXPECT_EQ(Model->UserEffects(7)->Get(TSimUserEffectConfig::SpringGain), 10000);
    EXPECT_EQ(Model->ActiveSlot(), 7);
    // The slot load's reply (254) restarted nothing.
    EXPECT_EQ(Model->RestartCount(), 0);
    EXPECT_EQ(Dispatcher->ShortReportCount(), 0u);
    // Old firmware is warned about, in red; the text carries its own line break.
    const QString warning = QStringLiteral(
        "This firmware may not work correctly with UI 2.7+. Please use UI 2.6 or update your firmware\r\n");
    const auto warned = std::find_if(Log.Lines.begin(), Log.Lines.end(),
                                     [&](const auto &Line) { return Line.Text == warning; });
    EXPECT_EQ(warned != Log.Lines.end(), c.Version.version == 0);
    if (warned != Log.Lines.end()) {
        EXPECT_EQ(warned->Color, 0x000000FFu);
    }
    EXPECT_TRUE(Posted(QStringLiteral("FW Version: ") + c.Version.Text()));
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, ConnectTest,
    ::testing::Values(
        TConnectCase{"current", {1, 0, 2, 0}},
        TConnectCase{"current_base_config_last", {1, 0, 2, 0}, false, false, 1, {{227, 50}}, 227},
        TConnectCase{"current_joystick_and_motor_first",
                     {1, 0, 1, 13},
                     false,
                     false,
                     1,
                     {{254, 80}, {227, 60}, {228, 40}, {229, 20}},
                     227},
        TConnectCase{"current_version_last_of_all", {1, 0, 2, 0}, false, false, 1, {{224, 30}, {229, 60}}},
        TConnectCase{"v1_0_1_12", {1, 0, 1, 12}, false, false, 1, {{228, 30}}, 228},
        TConnectCase{"v0_5_0_1", {0, 5, 0, 1}},
        TConnectCase{"v1_0_1_12_second_interface", {1, 0, 1, 12}, true, true, 1, {{226, 20}}},
        TConnectCase{"v1_0_1_12_IntfNum_2", {1, 0, 1, 12}, true, false, 2}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// --- The hardware save --------------------------------------------------------------------------------

class HardwareSaveTest : public WheelBaseEndToEnd
{
protected:
    void Connect()
    {
        Plug(TSimWheelBaseOptions{});
        ASSERT_NE(WheelBaseDev.HidDev, nullptr);
        Settle();
        ASSERT_FALSE(Link->WheelBaseConnecting());
        Transcript();
    }
};

TEST_F(HardwareSaveTest, SaveIsAcknowledgedThenTheWheelBaseRestartsAfterTheSaveDelay)
{
    Connect();
    View.Numbers[TWbNumber::MaxRZ] = 4000;
    const qint64 clicked = Clock.Now();
    Save->btnHardwareSaveClick();
    EXPECT_FALSE(Host.HardwareSaveEnabled);
    Settle();

    const std::vector<TSimRequest> received = Transcript();
    ASSERT_GE(received.size(), 5u);
    EXPECT_EQ(Fields(received[0]), (TFields{6, 1, 1, 0, 0, TSimProtocolDevice::Crc32(received[0].Payload)}));
    EXPECT_EQ(Fields(received[1]), (TFields{6, 1, 2, 0, 0, TSimProtocolDevice::Crc32(received[1].Payload)}));
    EXPECT_EQ(Fields(received[2]), (TFields{11, 3, 7, 254, 0, 0}));
    EXPECT_EQ(Fields(received[3]), AckOf(254));
    EXPECT_EQ(Fields(received[4]), (TFields{6, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(Model->RestartCount(), 1);
    // What was saved survived the restart.
    EXPECT_EQ(SimRecordAs<TJoystickConfig>(Model->Joystick()).MaxRZ, 4000);
    ASSERT_EQ(Host.SaveEnabledAt.size(), 1u);
    EXPECT_GE(Host.SaveEnabledAt[0] - clicked, TWheelBaseSave::SaveDelayMs);
    EXPECT_TRUE(Host.HardwareSaveEnabled);

    // The wheel base comes back and connects again; its slot load's reply restarts nothing.
    Controller->Rescan();
    Settle();
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    EXPECT_FALSE(Link->WheelBaseConnecting());
    EXPECT_EQ(Model->RestartCount(), 1);
    Clock.Advance(10000);
    EXPECT_FALSE(Posted(QStringLiteral("Timeout while saving data")));
}

TEST_F(HardwareSaveTest, UnansweredSaveTimesOut)
{
    Connect();
    Model->DropRepliesTo(254);
    const qint64 clicked = Clock.Now();
    Save->btnHardwareSaveClick();
    Settle();
    EXPECT_FALSE(Host.HardwareSaveEnabled);
    Clock.Advance(clicked + TWheelBaseSave::SaveTimeoutMs - Clock.Now() - 1);
    EXPECT_FALSE(Posted(QStringLiteral("Timeout while saving data")));
    Clock.Advance(1);
    EXPECT_TRUE(Posted(QStringLiteral("Timeout while saving data")));
    EXPECT_TRUE(Host.HardwareSaveEnabled);
    EXPECT_EQ(Model->RestartCount(), 0);
}

// --- The diagnostics stream --------------------------------------------------------------------------

TEST_F(WheelBaseEndToEnd, DiagnosticsAreShownNeverAcknowledgedAndShortOnesAreCounted)
{
    Plug(TSimWheelBaseOptions{});
    Settle();
    Transcript();
    Host.Page = pgDebug;
    // Debug mode on: the wheel base streams its diagnostic replies (identifier 255). The first
    // set comes cut after four data bytes: all of it but the PWM report is too short.
    SendGeneralConfig(View, TGeneralConfig{1.0f, false, true});
    Model->TruncateNextReplies(1 + 2 + 5, 8);
    Round();
    EXPECT_EQ(Dispatcher->ShortReportCount(), 7u);
    // Then whole sets.
    Round();
    Round();
    SendGeneralConfig(View, TGeneralConfig{1.0f, false, false});
    Settle();

    EXPECT_EQ(Host.Label(TWbDiagLabel::PPR), QStringLiteral("1000 "));
    EXPECT_EQ(Host.Label(TWbDiagLabel::CPR), QStringLiteral("4000 "));
    EXPECT_EQ(Host.Label(TWbDiagLabel::PWMMode), QStringLiteral("Signal +/- "));
    EXPECT_EQ(Host.Label(TWbDiagLabel::PWMFreq), QStringLiteral("16.8 kHz "));
    EXPECT_EQ(Host.Label(TWbDiagLabel::CalcStopForce), QStringLiteral("1500.00 "));
    EXPECT_EQ(Host.Label(TWbDiagLabel::TotalForce), QStringLiteral("0.00 "));
    EXPECT_EQ(Host.Biquad(1, TWbBiquadColumn::Fc), QStringLiteral("200.00"));
    EXPECT_EQ(Host.Biquad(3, TWbBiquadColumn::Q), QStringLiteral("0.71"));
    for (const TSimRequest &request : Transcript())
        EXPECT_NE(request.Action, 0x90) << "acknowledged " << int{request.RequestID};
    EXPECT_EQ(Dispatcher->ShortReportCount(), 7u);
}

// A user profile chosen at the last run is selected at the next start, and the start loads slot 10,
// where the wheel base keeps the chosen user profile: the page shows what the wheel base holds
// there and writes that back, so that the page and the wheel base agree, and that is all: a wheel
// base that forgot its slot (or had it written elsewhere) wins without a word. Chosen in the list,
// the profile's files go to the page and into the slot, and the next load finds them there.
TEST_F(WheelBaseEndToEnd, AtStartTheWheelBasesSlotWinsOverAUserProfilesFiles)
{
    FSettings->WriteInteger(QStringLiteral("UserProfiles"), QStringLiteral("Total"), 1);
    FSettings->WriteString(QStringLiteral("UserProfiles"), QStringLiteral("Name0"),
                           QStringLiteral("Monza GT3"));
    FSettings->WriteInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 4);
    Profiles->LoadProfileNames();
    // The profile as an earlier run saved it: Overall 61 %.
    TWheelBaseConfig saved;
    TUserEffectConfig savedEffects;
    ASSERT_TRUE(ReadWheelBaseConfigFromUI(View, saved));
    ReadUserEffectConfigFromUI(View, savedEffects);
    saved.TotalForceGain = 6100;
    const QString folder = TWheelBaseProfiles::ProfileFolder(0);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        WriteTextFile(folder + QStringLiteral("/wheelbase.json"), Trec4Json<TWheelBaseConfig>::Rec2J(saved)));
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("/usereffects.json"),
                              Trec4Json<TUserEffectConfig>::Rec2J(savedEffects)));

    // A wheel base that does not hold the profile in slot 10.
    Plug(TSimWheelBaseOptions{});
    Settle();
    ASSERT_FALSE(Link->WheelBaseConnecting());
    EXPECT_EQ(View.ProfileIndex(), 4);
    const int deviceOverall = Model->BaseConfig(10)->Get(TSimWheelBaseConfig::TotalForceGain) / 100;
    ASSERT_NE(deviceOverall, 61);
    EXPECT_EQ(View.Sliders[TWbSlider::Overall], deviceOverall) << "the page shows the wheel base's slot 10";
    EXPECT_EQ(Model->BaseConfig(10)->Get(TSimWheelBaseConfig::TotalForceGain), deviceOverall * 100)
        << "and wrote back what it shows";
    EXPECT_TRUE(Posted(QStringLiteral("Writing profile data")));
    EXPECT_TRUE(std::none_of(Log.Lines.begin(), Log.Lines.end(),
                             [](const auto &line) { return line.Text.contains(QStringLiteral("Monza GT3")); }))
        << "nothing is said of the profile's files";

    // Chosen again, the profile's values go to the page and into slot 10.
    Profiles->LoadCustomProfile();
    Settle();
    EXPECT_EQ(View.Sliders[TWbSlider::Overall], 61);
    EXPECT_EQ(Model->BaseConfig(10)->Get(TSimWheelBaseConfig::TotalForceGain), 6100);
    EXPECT_EQ(Model->BaseConfig(10, true)->Get(TSimWheelBaseConfig::TotalForceGain), 6100)
        << "saved in the slot";

    // The next load (as at the next start) finds them there: nothing to say.
    View.Sliders[TWbSlider::Overall] = 5;
    Profiles->LoadSelectedProfile();
    Settle();
    EXPECT_EQ(View.Sliders[TWbSlider::Overall], 61);
}

} // namespace
