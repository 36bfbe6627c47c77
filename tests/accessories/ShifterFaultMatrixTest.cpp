// Faults injected into the shifter's conversations, one at a time at every point: the connect
// (version, configuration, position stream stopped by acknowledging 243) and the diagnosis (six
// version requests). The simulated shifter drops, duplicates, delays past every wait or cuts
// short its k-th reply, or fails the k-th command report written to it, or vanishes right after
// it. After every run: no wait hangs, no handler is left running, a read whose reply never came
// stays pending and nothing is said of it, the position stream is not left running, the diagnosis
// gives back the quiet flag and its button and closes its log, and once plugged in again the
// connect runs whole.
#include "AccessoryRig.h"

#include "accessories/FrameShifter.h"
#include "device/sim/SimShifter.h"

#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLateMs = 12000;
constexpr qint64 kQuietMs = 15000;
// The connect: three replies (version, configuration, the first position reply) and four writes
// (three reads, the acknowledgement of 243).
constexpr int kConnectReplies = 3;
constexpr int kConnectWrites = 4;
// The diagnosis: six version requests and their six replies.
constexpr int kDiagExchanges = 6;

enum class TStage
{
    Connect,
    Diagnosis
};

struct TShifterCase
{
    TStage Stage;
    TSimFault Fault;
    int K;
};

void PrintTo(const TShifterCase &Case, std::ostream *Out)
{
    *Out << (Case.Stage == TStage::Connect ? "Connect " : "Diagnosis ") << SimFaultName(Case.Fault) << " "
         << Case.K;
}

std::vector<TShifterCase> ShifterCases()
{
    std::vector<TShifterCase> cases;
    for (const TSimFault fault : SimReplyFaults) {
        for (int k = 1; k <= kConnectReplies; ++k)
            cases.push_back({TStage::Connect, fault, k});
        for (int k = 1; k <= kDiagExchanges; ++k)
            cases.push_back({TStage::Diagnosis, fault, k});
    }
    for (const TSimFault fault : SimWriteFaults) {
        for (int k = 1; k <= kConnectWrites; ++k)
            cases.push_back({TStage::Connect, fault, k});
        for (int k = 1; k <= kDiagExchanges; ++k)
            cases.push_back({TStage::Diagnosis, fault, k});
    }
    return cases;
}

class ShifterFaultMatrix : public ::testing::TestWithParam<TShifterCase>
{
protected:
    void SetUp() override
    {
        Rig.Start(pgShifter);
        Model = std::make_shared<TSimShifter>();
        Model->SetInputRate(0);
        Rig.Link->StartDeviceMonitor();
    }

    TFrameShifter &Page() { return *Rig.Page; }

    // The connect ran whole: three reads in order, 243 acknowledged, the stream stopped.
    void ExpectWholeConnect()
    {
        std::vector<int> reads;
        std::vector<int> acks;
        for (const TSimRequest &request : Rig.Conv->Transcript()) {
            if (request.Action == 0x90)
                acks.push_back(request.RequestID);
            else if (request.Action == 0)
                reads.push_back(request.RequestID);
        }
        EXPECT_EQ(reads, (std::vector<int>{241, 242, 243}));
        // 243 is acknowledged once, and once more when the shifter was still streaming from before
        // it left.
        EXPECT_FALSE(acks.empty());
        EXPECT_LE(acks.size(), 2u);
        EXPECT_TRUE(std::all_of(acks.begin(), acks.end(), [](int Id) { return Id == 243; }));
        EXPECT_FALSE(Model->Streaming());
        EXPECT_EQ(Page().FirmwareLabel()->text(), QStringLiteral("2.0.1.0"));
    }

    // One case of the matrix: the stage with its fault, what must hold after it, and the connect
    // that follows.
    void RunWithFault(const TShifterCase &c);

    AccessoryRig<TFrameShifter> Rig{ShifterDev};
    std::shared_ptr<TSimShifter> Model;
};

TEST_P(ShifterFaultMatrix, NoHangNoRunawayStreamAndTheNextConnectRunsWhole)
{
    RunWithFault(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shifter, ShifterFaultMatrix, ::testing::ValuesIn(ShifterCases()),
                         [](const auto &Param) {
                             return std::string(Param.param.Stage == TStage::Connect ? "Connect_"
                                                                                     : "Diagnosis_") +
                                    SimFaultName(Param.param.Fault) + "_" + std::to_string(Param.param.K);
                         });

// The read thread held up, as on a loaded machine, while the shifter that vanished in the middle
// of its connect comes back still streaming: the reports of one round are on their way while a
// queue step's wait runs the next round, and the connect still runs whole.
TEST_F(ShifterFaultMatrix, ReadThreadHeldUpWhileTheConnectRunsAgain)
{
    Rig.Conv->Sim().SetReadLag(100);
    RunWithFault({TStage::Connect, TSimFault::UnplugAfterWrite, 3});
}

void ShifterFaultMatrix::RunWithFault(const TShifterCase &c)
{
    if (c.Stage == TStage::Diagnosis) {
        Rig.Conv->Plug(Model);
        ASSERT_TRUE(Rig.Conv->Settle(3000));
        ASSERT_NE(ShifterDev.HidDev, nullptr);
        Rig.Conv->Transcript();
    }
    InjectSimFault(*Model, c.Fault, c.K, kLateMs);
    PostedLogRecorder log;
    if (c.Stage == TStage::Connect) {
        Rig.Conv->Plug(Model);
    } else {
        Model->SetInputRate(500);
        Page().btnShifterDiagClick();
        Model->SetInputRate(0);
        EXPECT_FALSE(QuietSend);
        EXPECT_TRUE(Page().DiagButton()->isEnabled() || ShifterDev.HidDev == nullptr);
        EXPECT_FALSE(Page().Diagnosing());
        const auto results = std::count_if(log.Lines.begin(), log.Lines.end(), [](const auto &Line) {
            return Line.Continuous && (Line.Text.startsWith(QStringLiteral("PASS")) ||
                                       Line.Text.startsWith(QStringLiteral("FAIL")));
        });
        EXPECT_EQ(results, 3);
        ASSERT_FALSE(log.Lines.empty());
        const auto end = std::find_if(log.Lines.begin(), log.Lines.end(), [](const auto &Line) {
            return Line.Text == QStringLiteral("======DIAG END======");
        });
        EXPECT_NE(end, log.Lines.end());
        // One lost answer of six still passes; a shifter gone after the k-th request does not.
        const bool gone = c.Fault == TSimFault::UnplugAfterWrite && c.K < kDiagExchanges;
        const bool dataInPassed = std::any_of(log.Lines.begin(), log.Lines.end(), [&](const auto &Line) {
            return Line.Continuous && Line.Text == QStringLiteral("PASS\r\n") &&
                   &Line == &log.Lines.back() - 1;
        });
        if (c.Fault != TSimFault::UnplugAfterWrite) {
            EXPECT_TRUE(dataInPassed);
        }
        if (gone) {
            EXPECT_FALSE(dataInPassed);
        }
    }
    EXPECT_TRUE(Rig.Conv->Settle(kQuietMs)) << "the conversation did not come to rest";
    EXPECT_FALSE(Rig.Clock.Hung()) << "a wait did not end";
    Rig.Clock.Recover();
    EXPECT_EQ(Rig.Link->ReadingData(), 0);
    // A stream left running would never let the conversation rest; said outright:
    EXPECT_TRUE(!Model->Streaming() || !Rig.Conv->Present());
    if (c.Stage == TStage::Connect) {
        const std::pair<int, const char *> reads[] = {{241, "RFWVer"}, {242, "RShifterConf"}, {243, "RShifterPos"}};
        for (const auto &[id, caption] : reads)
            EXPECT_FALSE(SaidOfTheWait(Rig.Clock, QString::fromLatin1(caption))) << caption;
        // The version or the configuration got no reply (lost, cut short), or the k-th read never
        // reached a shifter that stayed: that read stays pending. (A lost position reply is
        // followed by the next one of the stream.)
        const bool lostReply = (c.Fault == TSimFault::DropReply || c.Fault == TSimFault::ShortReply) && c.K <= 2;
        const bool lostRead = (c.Fault == TSimFault::FailWrite || c.Fault == TSimFault::UnplugAfterWrite) && c.K <= 3;
        if (lostReply || lostRead) {
            const auto &[id, caption] = reads[c.K - 1];
            EXPECT_EQ(ShifterDev.RequestQ.Value(QString::number(id)), QStringLiteral("1")) << caption;
        }
    }

    // Plugged in again, the connect runs whole.
    Rig.Conv->Unplug();
    EXPECT_EQ(ShifterDev.HidDev, nullptr);
    Model->ClearFaults();
    Model->FailCommandWrite(0);
    Model->VanishAfterCommandWrite(0);
    ShifterDev.RequestQ.Clear();
    while (ShifterDev.CmdQueue.Pop()) {
    }
    Rig.Conv->Plug(Model);
    ASSERT_TRUE(Rig.Conv->Settle(3000));
    EXPECT_FALSE(Rig.Clock.Hung());
    ASSERT_NE(ShifterDev.HidDev, nullptr);
    ExpectWholeConnect();
}

} // namespace
