// Faults injected into the wheel base's conversations, one at a time, at every point of each:
// the connect (arrival and start-up synchronisation, while another page is shown), Apply, the
// hardware save (with the restart and the connect that follows it) and the load of a device
// profile. The simulated wheel base drops, duplicates, delays past every wait, or cuts short its
// k-th reply of the conversation, or fails the k-th command report written to it, or vanishes
// right after taking it. After every run the same checks hold: nothing waits for ever, a request
// still pending is one of the conversation's and nothing is said of it, no file changed, and once
// the wheel base is plugged in again the connect and the conversation itself succeed.
//
// The number of writes and replies of each conversation is counted here by hand from the protocol;
// a clean run of each confirms them, so the k of the matrix cover every conversation whole.
#include "wheelbase/WheelBaseDispatcher.h"

#include "FakeWheelBaseView.h"
#include "WheelBaseLinkHost.h"
#include "WheelBaseRig.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/Pages.h"
#include "device/Send.h"
#include "device/sim/SimWheelBase.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/SimConversation.h"
#include "support/SimRecordAs.h"
#include "support/VirtualTimerSource.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseSave.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class TConversation
{
    Connect,
    Apply,
    HardwareSave,
    ProfileLoad,
};

struct TConversationInfo
{
    TConversation Conversation;
    const char *Name;
    // Command reports the program writes and replies the wheel base sends in a clean run.
    int Writes;
    int Replies;
};

// Connect: "RFWVer" twice, then from the version reply "Load-7", "RBaseConf", "RUserEffects",
// "RTelemetry", "RJoystick", "RMotorConf" (8 requests, 8 replies); the seven replies handled are
// acknowledged (7); the last of the slot's three records writes "WBaseConf" and "WUserEffect" back.
// Apply: "WBaseConf", "WUserEffect", no reply.
// Hardware save: "WJoystickConf", "WMotorConf", "Save-11", the acknowledgement of its reply and
// "ARestart"; the wheel base restarts and the connect follows.
// Profile load: "Load-7", the three records, four acknowledgements, the write-back.
constexpr TConversationInfo Conversations[] = {
    {TConversation::Connect, "Connect", 8 + 7 + 2, 8},
    {TConversation::Apply, "Apply", 2, 0},
    {TConversation::HardwareSave, "HardwareSave", 5 + 17, 1 + 8},
    {TConversation::ProfileLoad, "ProfileLoad", 4 + 4 + 2, 4},
};

const TConversationInfo &Info(TConversation Conversation)
{
    return Conversations[static_cast<int>(Conversation)];
}

struct TMatrixCase
{
    TConversation Conversation;
    TSimFault Fault;
    int K;
};

void PrintTo(const TMatrixCase &Case, std::ostream *Out)
{
    *Out << Info(Case.Conversation).Name << " " << SimFaultName(Case.Fault) << " " << Case.K;
}

std::vector<TMatrixCase> MatrixCases()
{
    std::vector<TMatrixCase> cases;
    for (const TConversationInfo &info : Conversations) {
        for (const TSimFault fault : SimReplyFaults)
            for (int k = 1; k <= info.Replies; ++k)
                cases.push_back({info.Conversation, fault, k});
        for (const TSimFault fault : SimWriteFaults)
            for (int k = 1; k <= info.Writes; ++k)
                cases.push_back({info.Conversation, fault, k});
    }
    return cases;
}

// Past every wait of the program: the save delay (3 s) and the save timeout (5 s); past 10 s, too,
// in which nothing may be said of a request that waits.
constexpr int kLateMs = 12000;
// Quiet time that ends a run: longer than kLateMs.
constexpr qint64 kQuietMs = 15000;
// Quiet time that ends a run without faults: longer than any pause between its steps.
constexpr qint64 kCleanQuietMs = 3000;

// The pages as the second device profile shows them; slot 7 on the wheel base.
constexpr int kProfileIndex = 1;
constexpr std::uint8_t kSlot = 7;

// The caption each start-up request goes out with, by its identifier; 254 is the slot load's or
// the hardware save's.
const std::map<int, std::vector<QString>> kCaptions{
    {224, {QStringLiteral("RFWVer")}},
    {225, {QStringLiteral("RJoystick")}},
    {226, {QStringLiteral("RMotorConf")}},
    {227, {QStringLiteral("RBaseConf")}},
    {228, {QStringLiteral("RUserEffects")}},
    {229, {QStringLiteral("RTelemetry")}},
    {254, {QStringLiteral("Load-7"), QStringLiteral("Save-11")}},
};

class WheelBaseFaultMatrix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetAppFolder(FDir.path() + QLatin1Char('/'));
        ASSERT_TRUE(OpenLogFiles());
        // The second device profile is the active one, and a user profile lies on disk beside the
        // settings: nothing here may touch either file.
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("profiles/0")));
        ASSERT_TRUE(WriteFile(QStringLiteral("profiles/0/wheelbase.json"), "{\"StopForce\": 1234}"));
        ASSERT_TRUE(WriteFile(QStringLiteral("profiles/0/usereffects.json"), "{\"SpringGain\": 500}"));
        FSettings = std::make_unique<TBrixConfig>();
        FSettings->SetPath(FDir.path() + QStringLiteral("/settings.ini"));
        // Written in one go, as the store lays it out.
        FSettings->SetAutoUpdateIniFile(false);
        FSettings->WriteInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), kProfileIndex);
        FSettings->WriteInteger(QStringLiteral("UserProfiles"), QStringLiteral("Total"), 1);
        FSettings->WriteString(QStringLiteral("UserProfiles"), QStringLiteral("Name0"),
                               QStringLiteral("Mine"));
        ASSERT_TRUE(FSettings->UpdateIniFile());
        FSettings->SetAutoUpdateIniFile(true);
        Config = FSettings.get();
        WheelBaseRig::ResetProgramGlobals();

        Profiles = std::make_unique<TWheelBaseProfiles>(View, *FSettings);
        Profiles->LoadProfileNames();
        ASSERT_EQ(Profiles->GetActiveProfileIndex(), kProfileIndex);

        Conv = std::make_unique<SimConversation>(Clock, WheelBaseDev);
        Registry = std::make_unique<TDeviceManager>();
        Link = std::make_unique<TDeviceLink>(Conv->Controller(), *Registry, Host.Modules, Host);
        ConnectWriteErrors(Conv->Controller());
        Save = std::make_unique<TWheelBaseSave>(View, Host);
        Dispatcher = std::make_unique<TWheelBaseDispatcher>(View, Host, *Profiles, *Save);
        Host.Link = Link.get();
        Host.Dispatcher = Dispatcher.get();
        Host.Profiles = Profiles.get();
        Host.View = &View;
        Model = std::make_shared<TSimWheelBase>();
        Model->SetInputRate(0);
        Conv->Start();
        Link->StartDeviceMonitor();
    }

    void TearDown() override
    {
        Clock.Recover();
        Link->StopDeviceMonitor();
        Dispatcher.reset();
        Save.reset();
        for (TvDevice *record :
             {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice})
            record->HidDev = nullptr;
        Link.reset();
        Registry.reset();
        Conv.reset();
        Profiles.reset();
        WheelBaseDev.Version = TVersionReport{};
        WheelBaseDev.VersionString = NoVersionText;
        InitDevice(WheelBaseDev, typWheelBase, nullptr, 30);
        PendingLoads.Clear();
        Config = nullptr;
        QLocale::setDefault(QLocale::system());
        CloseLogFiles();
    }

    bool WriteFile(const QString &Name, const QByteArray &Bytes)
    {
        QFile file(FDir.path() + QLatin1Char('/') + Name);
        return file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size();
    }

    static int PageOf(TConversation Conversation)
    {
        switch (Conversation) {
        case TConversation::Connect:
            // The wheel base arrives while the user looks at another page: the start-up replies
            // must be handled all the same.
            return pgPedal;
        case TConversation::HardwareSave:
            return pgHardware;
        default:
            return pgBase;
        }
    }

    // Plugs the wheel base in and lets the connect run to its end.
    void Connect()
    {
        Conv->Plug(Model);
        ASSERT_TRUE(Conv->Settle(kCleanQuietMs));
    }

    // The user's action that starts the conversation (the connect starts with the arrival).
    void Start(TConversation Conversation)
    {
        Clock.StartStep();
        switch (Conversation) {
        case TConversation::Connect:
            Conv->Plug(Model);
            break;
        case TConversation::Apply:
            SendWheelBaseAndUserEffects(View);
            break;
        case TConversation::HardwareSave:
            Save->btnHardwareSaveClick();
            break;
        case TConversation::ProfileLoad:
            Profiles->LoadSelectedProfile();
            break;
        }
    }

    void ClearFaults()
    {
        Model->ClearFaults();
        Model->FailCommandWrite(0);
        Model->VanishAfterCommandWrite(0);
    }

    // The connect ended well: the version is shown, every start-up request was answered, the
    // profile load completed and wrote the page back once, and the page shows the device's slot.
    void ExpectConnected(const std::vector<TSimRequest> &Received)
    {
        ASSERT_NE(WheelBaseDev.HidDev, nullptr);
        EXPECT_FALSE(Link->WheelBaseConnecting());
        EXPECT_TRUE(Dispatcher->AwaitedStartUpReplies().empty());
        EXPECT_EQ(WheelBaseDev.VersionString, QStringLiteral("1.0.2.0"));
        for (const auto &[id, captions] : kCaptions)
            EXPECT_EQ(WheelBaseDev.RequestQ.Value(QString::number(id)), QStringLiteral("0")) << id;
        EXPECT_EQ(PendingLoads.Value(QStringLiteral("Loading")), QStringLiteral("0"));
        int baseWrites = 0;
        int effectWrites = 0;
        for (const TSimRequest &request : Received) {
            EXPECT_EQ(request.Status, TSimRequestStatus::Handled)
                << "action " << int{request.Action} << " type " << int{request.RequestType};
            if (request.Action == 1) {
                baseWrites += request.RequestType == 3 ? 1 : 0;
                effectWrites += request.RequestType == 5 ? 1 : 0;
            }
        }
        EXPECT_EQ(baseWrites, 1);
        EXPECT_EQ(effectWrites, 1);
        EXPECT_EQ(View.ProfileIndex(), kProfileIndex);
        EXPECT_EQ(View.Sliders[TWbSlider::StopForce],
                  Model->BaseConfig(kSlot, true)->Get(TSimWheelBaseConfig::StopForce));
        EXPECT_EQ(Model->ActiveSlot(), kSlot);
    }

    // Runs the conversation without faults on a connected wheel base and checks that it did its
    // work.
    void RunCleanAndExpectSuccess(TConversation Conversation)
    {
        Host.Page = PageOf(Conversation);
        switch (Conversation) {
        case TConversation::Connect:
            ExpectConnected(Conv->Transcript());
            return;
        case TConversation::Apply: {
            View.Sliders[TWbSlider::StopForce] = 2345;
            View.Sliders[TWbSlider::UserSpringGain] = 12;
            Start(Conversation);
            ASSERT_TRUE(Conv->Settle(kCleanQuietMs));
            EXPECT_EQ(Model->BaseConfig(kSlot)->Get(TSimWheelBaseConfig::StopForce), 2345);
            EXPECT_EQ(Model->UserEffects(kSlot)->Get(TSimUserEffectConfig::SpringGain), 1200);
            return;
        }
        case TConversation::HardwareSave: {
            const int restarts = Model->RestartCount();
            View.Numbers[TWbNumber::MaxRZ] = 4321;
            Start(Conversation);
            ASSERT_TRUE(Conv->Settle(kCleanQuietMs));
            EXPECT_EQ(Model->RestartCount(), restarts + 1);
            EXPECT_EQ(SimRecordAs<TJoystickConfig>(Model->Joystick(true)).MaxRZ, 4321);
            EXPECT_TRUE(Host.HardwareSaveEnabled);
            EXPECT_FALSE(Save->HardwareSaveOutstanding());
            ExpectConnected(Conv->Transcript());
            return;
        }
        case TConversation::ProfileLoad: {
            View.Sliders[TWbSlider::StopForce] = 1;
            Start(Conversation);
            ASSERT_TRUE(Conv->Settle(kCleanQuietMs));
            EXPECT_EQ(View.Sliders[TWbSlider::StopForce],
                      Model->BaseConfig(kSlot, true)->Get(TSimWheelBaseConfig::StopForce));
            EXPECT_EQ(PendingLoads.Value(QStringLiteral("Loading")), QStringLiteral("0"));
            for (const int id : {227, 228, 229, 254})
                EXPECT_EQ(WheelBaseDev.RequestQ.Value(QString::number(id)), QStringLiteral("0")) << id;
            return;
        }
        }
    }

    // One case of the matrix: the conversation with its fault, and what must hold after it.
    void RunWithFault(const TMatrixCase &c)
    {
        Host.Page = PageOf(c.Conversation);
        if (c.Conversation != TConversation::Connect) {
            Connect();
            ExpectConnected(Conv->Transcript());
        }
        const std::map<QString, QByteArray> files = FolderSnapshot(FDir.path());
        InjectSimFault(*Model, c.Fault, c.K, kLateMs);
        Start(c.Conversation);
        EXPECT_TRUE(Conv->Settle(kQuietMs)) << "the conversation did not come to rest";
        CheckAfterRun(c.Conversation, files);
    }

    // What must hold after every run, faulty or not.
    void CheckAfterRun(TConversation Conversation, const std::map<QString, QByteArray> &FilesBefore)
    {
        // Nothing waited for ever, and no handler is still inside a wait.
        EXPECT_FALSE(Clock.Hung()) << "a wait did not end";
        Clock.Recover();
        EXPECT_EQ(Link->ReadingData(), 0);
        // A request still pending is one of the conversation's, waiting for a reply that may yet
        // come; nothing is said of it, nor of any other.
        for (const auto &[key, value] : WheelBaseDev.RequestQ.Items()) {
            if (value == QStringLiteral("1")) {
                ASSERT_TRUE(kCaptions.count(key.toInt()) != 0) << "unexpected request " << key.toStdString();
            }
        }
        for (const auto &[id, captions] : kCaptions)
            for (const QString &caption : captions)
                EXPECT_FALSE(SaidOfTheWait(Clock, caption)) << caption.toStdString();
        // No file changed.
        EXPECT_EQ(FolderSnapshot(FDir.path()), FilesBefore);

        // Plugged in again, the wheel base connects, and the conversation itself succeeds.
        Conv->Unplug();
        EXPECT_EQ(WheelBaseDev.HidDev, nullptr);
        ClearFaults();
        Host.Page = PageOf(Conversation);
        Clock.StartStep();
        Connect();
        EXPECT_FALSE(Clock.Hung());
        ExpectConnected(Conv->Transcript());
        if (Conversation != TConversation::Connect)
            RunCleanAndExpectSuccess(Conversation);
        EXPECT_FALSE(Clock.Hung()) << "a wait did not end";
    }

    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FSettings;
    GuardedClockHost Clock;
    VirtualTimerSource Timers{Clock};
    PostedLogRecorder Log;
    FakeWheelBaseView View;
    WheelBaseLinkHost Host;
    std::unique_ptr<SimConversation> Conv;
    std::unique_ptr<TDeviceManager> Registry;
    std::unique_ptr<TDeviceLink> Link;
    std::unique_ptr<TWheelBaseProfiles> Profiles;
    std::unique_ptr<TWheelBaseSave> Save;
    std::unique_ptr<TWheelBaseDispatcher> Dispatcher;
    std::shared_ptr<TSimWheelBase> Model;
};

// --- A clean run of each conversation: what it writes and what comes back -----------------------

class CleanConversation : public WheelBaseFaultMatrix, public ::testing::WithParamInterface<TConversationInfo>
{
};

TEST_P(CleanConversation, WritesAndRepliesAreThoseTheMatrixCounts)
{
    const TConversationInfo &info = GetParam();
    Host.Page = PageOf(info.Conversation);
    if (info.Conversation != TConversation::Connect) {
        Connect();
        Conv->Transcript();
    }
    const std::uint64_t writes = Model->CommandWriteCount();
    const std::uint64_t replies = Model->ReplyCount();
    Start(info.Conversation);
    ASSERT_TRUE(Conv->Settle(kQuietMs));
    EXPECT_FALSE(Clock.Hung()) << "a wait did not end";
    EXPECT_EQ(Model->CommandWriteCount() - writes, static_cast<std::uint64_t>(info.Writes));
    EXPECT_EQ(Model->ReplyCount() - replies, static_cast<std::uint64_t>(info.Replies));
    // Nothing is left waiting, so nothing is told of.
    for (const auto &[key, value] : WheelBaseDev.RequestQ.Items())
        EXPECT_NE(value, QStringLiteral("1")) << key.toStdString();
    for (const auto &message : Clock.StatusMessages())
        EXPECT_FALSE(message.second.contains(QStringLiteral("No reply"))) << message.second.toStdString();
}

INSTANTIATE_TEST_SUITE_P(WheelBase, CleanConversation, ::testing::ValuesIn(Conversations),
                         [](const auto &Param) { return std::string(Param.param.Name); });

// --- The matrix ------------------------------------------------------------------------------------

class FaultMatrix : public WheelBaseFaultMatrix, public ::testing::WithParamInterface<TMatrixCase>
{
};

TEST_P(FaultMatrix, NoHangNoFileChangeAndTheNextConnectSucceeds)
{
    RunWithFault(GetParam());
}

INSTANTIATE_TEST_SUITE_P(WheelBase, FaultMatrix, ::testing::ValuesIn(MatrixCases()), [](const auto &Param) {
    return std::string(Info(Param.param.Conversation).Name) + "_" + SimFaultName(Param.param.Fault) + "_" +
           std::to_string(Param.param.K);
});

// --- The HID threads held up, as on a loaded machine -------------------------------------------------

// The read thread stops between the two copies of the save's reply: the first is handled, the save
// delay runs out and the wheel base restarts with the second copy unread, which goes with it. The
// conversation goes on with the wheel base that came back, and what the matrix checks holds all
// the same.
TEST_F(WheelBaseFaultMatrix, ReadThreadHeldUpWhileTheWheelBaseRestarts)
{
    Conv->Sim().SetReadLag(100);
    RunWithFault({TConversation::HardwareSave, TSimFault::DuplicateReply, 1});
}

} // namespace
