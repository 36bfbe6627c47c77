// Faults injected into the pedals' read chain, one at a time, at every point of it. The chain is
// what choosing the pedals on their page starts: "RFWVer" at once, "RPedalAxes" queued behind its
// reply, "RPedalDz" behind the axes' reply and "RPedalConf" of the brake behind the dead zones'
// reply; each handled reply runs the device link's queue step, which releases the next request
// after the queue delay, and the last reply is acknowledged. The Pedal page itself lives above
// this layer, so its reply handler is stood in for here by the part that drives the chain: a
// reply of a known type and whole length runs the queue step with the identifier its type
// releases. What is tested is the queue step, the send routines, the request queue, the device
// monitor and the HID controller against the simulated pedals.
//
// The simulated pedals drop, duplicate, delay past every wait, or cut short their k-th reply, or
// fail the k-th command report written to them, or vanish right after it. After every run the
// same checks hold: nothing waits for ever, a request whose reply was never handled stays pending
// and nothing is said of it, no file changed, and once the pedals are plugged in again the chain
// runs whole.
#include "FakeLinkHost.h"

#include "accessories/PedalRecords.h"
#include "accessories/ShapingRecords.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "core/WireCodec.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/Pages.h"
#include "device/Send.h"
#include "device/sim/SimPedals.h"
#include "support/QtPrinters.h"
#include "support/SimConversation.h"
#include "support/TempAppFolder.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The brake: its configuration is read with request identifier 242 + 2.
constexpr std::uint8_t kAxis = 2;
constexpr std::uint8_t kPedalCode = 8;

// The chain's requests: caption, request type, identifier, and the identifier whose handled reply
// releases it (255: sent at once).
struct TChainRequest
{
    const char *Caption;
    std::uint8_t ProfileID;
    std::uint8_t RequestType;
    std::uint8_t RequestID;
    std::uint8_t After;
};

constexpr TChainRequest kChain[] = {
    {"RFWVer", 0, 0, 241, 255},
    {"RPedalAxes", 0, 192, 247, 241},
    {"RPedalDz", 0, 193, 248, 247},
    {"RPedalConf", kAxis, 1, 242 + kAxis, 248},
};

// A clean chain: the four requests and the acknowledgement of the last reply (the others each
// released a request instead); four replies.
constexpr int kChainWrites = 4 + 1;
constexpr int kChainReplies = 4;

// Past every wait: the queue delay (500 ms) and the acknowledgement's 150 ms; past 10 s, too, in
// which nothing may be said of the request that waits.
constexpr int kLateMs = 12000;
constexpr qint64 kQuietMs = 15000;

struct TPedalCase
{
    TSimFault Fault;
    int K;
};

void PrintTo(const TPedalCase &Case, std::ostream *Out)
{
    *Out << SimFaultName(Case.Fault) << " " << Case.K;
}

std::vector<TPedalCase> PedalCases()
{
    std::vector<TPedalCase> cases;
    for (const TSimFault fault : SimReplyFaults)
        for (int k = 1; k <= kChainReplies; ++k)
            cases.push_back({fault, k});
    for (const TSimFault fault : SimWriteFaults)
        for (int k = 1; k <= kChainWrites; ++k)
            cases.push_back({fault, k});
    return cases;
}

// The main window with the Pedal page shown: the chain's part of the page's reply handler.
class PedalPageHost : public FakeLinkHost
{
public:
    void HandlePedalReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                           std::uint16_t Size) override
    {
        FakeLinkHost::HandlePedalReport(Device, ReportID, Data, Size);
        if (ReportID != 0x41 || Size < 2)
            return;
        const std::uint8_t type = Data[0];
        std::size_t payload = 0;
        std::uint8_t releases = 0;
        switch (type) {
        case 0:
        case 25:
            payload = 4; // the version
            releases = 241;
            break;
        case 192:
            payload = WireSize<TAxesState>();
            releases = 247;
            break;
        case 193:
            payload = WireSize<TDeadZone>();
            releases = 248;
            break;
        case 1:
        case 38:
            payload = WireSize<TShapingConfig>();
            releases = 242 + kAxis;
            break;
        default:
            return;
        }
        // A reply too short for its record is not shown, so it releases nothing.
        if (Size < 2 + payload)
            return;
        Handled.push_back(releases);
        Link->SendQueue(PedalDev, releases, kPedalCode);
    }

    // The selection of the pedals on the shown page.
    void SelectPedal(bool First) override
    {
        FakeLinkHost::SelectPedal(First);
        if (PedalDev.HidDev == nullptr)
            return;
        for (const TChainRequest &request : kChain)
            SendRequest(PedalDev, request.ProfileID, request.RequestType, kPedalCode, request.RequestID,
                        QString::fromLatin1(request.Caption), false, request.After != 255, request.After);
    }

    TDeviceLink *Link = nullptr;
    // The identifiers released by the replies handled, in order.
    std::vector<std::uint8_t> Handled;
};

class PedalChainFaultMatrix : public ::testing::TestWithParam<TPedalCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTempAppFolder(FDir, FSettings));
        Closing = false;
        Suspended = false;
        QuietSend = false;
        QueueDelayMs = 500;
        for (TvDevice *record :
             {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice})
            record->HidDev = nullptr;
        FSelector.addItem(QStringLiteral("Select Pedal"));
        InitDevice(PedalDev, typPedal, &FSelector, 30);
        PedalDev.VersionString = NoVersionText;

        Conv = std::make_unique<SimConversation>(Clock, PedalDev);
        Registry = std::make_unique<TDeviceManager>();
        Link = std::make_unique<TDeviceLink>(Conv->Controller(), *Registry, Host.Modules, Host);
        ConnectWriteErrors(Conv->Controller());
        Host.Link = Link.get();
        Host.Page = pgPedal;
        Model = std::make_shared<TSimPedals>();
        Model->SetInputRate(0);
        Conv->Start();
        Link->StartDeviceMonitor();
    }

    void TearDown() override
    {
        Clock.Recover();
        Link->StopDeviceMonitor();
        for (TvDevice *record :
             {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice})
            record->HidDev = nullptr;
        Link.reset();
        Registry.reset();
        Conv.reset();
        InitDevice(PedalDev, typPedal, nullptr, 30);
        Config = nullptr;
        CloseLogFiles();
    }

    // The chain ran whole: every request went out once, in order, each after the reply before it
    // was handled, and only the last reply was acknowledged.
    void ExpectWholeChain(const std::vector<TSimRequest> &Received)
    {
        std::vector<int> requests;
        std::vector<int> acks;
        for (const TSimRequest &request : Received) {
            EXPECT_EQ(request.Status, TSimRequestStatus::Handled);
            if (request.Action == 0x90)
                acks.push_back(request.RequestID);
            else
                requests.push_back(request.RequestID);
        }
        EXPECT_EQ(requests, (std::vector<int>{241, 247, 248, 242 + kAxis}));
        EXPECT_EQ(acks, std::vector<int>{242 + kAxis});
        EXPECT_EQ(Host.Handled, (std::vector<std::uint8_t>{241, 247, 248, 242 + kAxis}));
        EXPECT_TRUE(PedalDev.CmdQueue.Empty());
    }

    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FSettings;
    GuardedClockHost Clock;
    VirtualTimerSource Timers{Clock};
    QComboBox FSelector;
    PedalPageHost Host;
    std::unique_ptr<SimConversation> Conv;
    std::unique_ptr<TDeviceManager> Registry;
    std::unique_ptr<TDeviceLink> Link;
    std::shared_ptr<TSimPedals> Model;
};

TEST_F(PedalChainFaultMatrix, CleanChainWritesAndRepliesAreThoseTheMatrixCounts)
{
    Conv->Plug(Model);
    ASSERT_TRUE(Conv->Settle(kQuietMs));
    EXPECT_EQ(Model->CommandWriteCount(), static_cast<std::uint64_t>(kChainWrites));
    EXPECT_EQ(Model->ReplyCount(), static_cast<std::uint64_t>(kChainReplies));
    ExpectWholeChain(Conv->Transcript());
    for (const auto &message : Clock.StatusMessages())
        EXPECT_FALSE(message.second.contains(QStringLiteral("No reply"))) << message.second.toStdString();
}

TEST_P(PedalChainFaultMatrix, NoHangNoFileChangeAndTheNextChainRunsWhole)
{
    const TPedalCase &c = GetParam();
    const std::map<QString, QByteArray> files = FolderSnapshot(FDir.path());
    InjectSimFault(*Model, c.Fault, c.K, kLateMs);
    Conv->Plug(Model);
    EXPECT_TRUE(Conv->Settle(kQuietMs)) << "the chain did not come to rest";

    EXPECT_FALSE(Clock.Hung()) << "a wait did not end";
    Clock.Recover();
    EXPECT_EQ(Link->ReadingData(), 0);
    // A request whose reply was never handled stays pending, so a late reply is still
    // acknowledged; nothing is said of any of them.
    for (const TChainRequest &request : kChain) {
        const bool handled =
            std::find(Host.Handled.begin(), Host.Handled.end(), request.RequestID) != Host.Handled.end();
        if (!handled) {
            EXPECT_EQ(PedalDev.RequestQ.Value(QString::number(request.RequestID)), QStringLiteral("1"))
                << request.Caption;
        }
        EXPECT_FALSE(SaidOfTheWait(Clock, QString::fromLatin1(request.Caption))) << request.Caption;
    }
    EXPECT_EQ(FolderSnapshot(FDir.path()), files);

    // Plugged in again, the chain runs whole.
    Conv->Unplug();
    EXPECT_EQ(PedalDev.HidDev, nullptr);
    Model->ClearFaults();
    Model->FailCommandWrite(0);
    Model->VanishAfterCommandWrite(0);
    Host.Handled.clear();
    Conv->Plug(Model);
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_FALSE(Clock.Hung());
    ASSERT_NE(PedalDev.HidDev, nullptr);
    ExpectWholeChain(Conv->Transcript());
}

INSTANTIATE_TEST_SUITE_P(Pedals, PedalChainFaultMatrix, ::testing::ValuesIn(PedalCases()),
                         [](const auto &Param) {
                             return std::string(SimFaultName(Param.param.Fault)) + "_" +
                                    std::to_string(Param.param.K);
                         });

} // namespace
