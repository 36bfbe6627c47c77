// Faults injected into the read chains of the Pedal and Handbrake pages, one at a time, at every
// point of them, with the real pages handling the replies. The pedals' chain (brake chosen):
// "RFWVer", then "RPedalAxes", "RPedalDz" and "RPedalConf" each released by the reply before it, the
// last reply acknowledged. The handbrake's: "RFWVer", then "RHandbrakeShapingConf", acknowledged.
//
// The device drops, duplicates, delays past every wait or cuts short its k-th reply, or fails the
// k-th command report written to it, or vanishes right after it. After every run: nothing waits for
// ever, nothing is said of a request that waits for its reply, whose reply never came stays pending
// (a late reply would still be acknowledged), no file changed, what the page shows is the device's
// or nothing (never a half-read record), and once the device is plugged in again the chain runs
// whole.
//
// A removal in the middle of a calibration: the page's calibration ends through its normal finish
// path, the controls come back, and the device plugged in again reads as usual.
#include "PedalHandbrakeRig.h"

#include "accessories/CurveChart.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"

#include <QComboBox>
#include <QPushButton>

#include <string>

namespace {

using namespace AccessoryRig;

enum class TChain
{
    Pedal,
    Handbrake
};

struct TChainInfo
{
    const char *Name;
    // The requests in order: caption, identifier.
    std::vector<std::pair<const char *, int>> Requests;
    int Replies;
    int Writes; // the requests and the last acknowledgement
};

const TChainInfo &Info(TChain Chain)
{
    static const TChainInfo pedal{
        "Pedal", {{"RFWVer", 241}, {"RPedalAxes", 247}, {"RPedalDz", 248}, {"RPedalConf", 244}}, 4, 5};
    static const TChainInfo handbrake{"Handbrake", {{"RFWVer", 241}, {"RHandbrakeShapingConf", 242}}, 2, 3};
    return Chain == TChain::Pedal ? pedal : handbrake;
}

constexpr int kLateMs = 12000;
constexpr qint64 kQuietMs = 15000;

struct TMatrixCase
{
    TChain Chain;
    TSimFault Fault;
    int K;
};

void PrintTo(const TMatrixCase &Case, std::ostream *Out)
{
    *Out << Info(Case.Chain).Name << " " << SimFaultName(Case.Fault) << " " << Case.K;
}

std::vector<TMatrixCase> MatrixCases()
{
    std::vector<TMatrixCase> cases;
    for (const TChain chain : {TChain::Pedal, TChain::Handbrake}) {
        for (const TSimFault fault : SimReplyFaults)
            for (int k = 1; k <= Info(chain).Replies; ++k)
                cases.push_back({chain, fault, k});
        for (const TSimFault fault : SimWriteFaults)
            for (int k = 1; k <= Info(chain).Writes; ++k)
                cases.push_back({chain, fault, k});
    }
    return cases;
}

class ChainRig : public Rig
{
protected:
    void Start(TChain Chain)
    {
        FChain = Chain;
        if (Chain == TChain::Pedal) {
            SetUpRig(PedalDev, pgPedal);
            Pedal->AxisCombo()->setCurrentIndex(2);
            auto model = std::make_shared<TSimPedals>();
            model->SetInputRate(0);
            Model = model;
        } else {
            SetUpRig(HandbrakeDev, pgHandbrake);
            auto model = std::make_shared<TSimHandbrake>();
            model->SetInputRate(0);
            Model = model;
        }
    }

    TvDevice &Record() const { return FChain == TChain::Pedal ? PedalDev : HandbrakeDev; }
    TCurveChart *Chart() const { return FChain == TChain::Pedal ? Pedal->Chart() : Handbrake->Chart(); }
    std::vector<std::uint16_t> DeviceCurve() const
    {
        const TSimShapingConfig shaping = FChain == TChain::Pedal
                                              ? *std::static_pointer_cast<TSimPedals>(Model)->Shaping(2)
                                              : std::static_pointer_cast<TSimHandbrake>(Model)->Shaping();
        const std::array<std::uint16_t, 21> curve = shaping.Get(TSimShapingConfig::TravelRanges);
        return {curve.begin(), curve.end()};
    }

    // The chain ran whole: each request once, in order, and only the last reply acknowledged.
    void ExpectWholeChain()
    {
        const std::vector<TSimRequest> received = Received();
        std::vector<int> expected;
        for (const auto &request : Info(FChain).Requests)
            expected.push_back(request.second);
        for (const TSimRequest &request : received)
            EXPECT_EQ(request.Status, TSimRequestStatus::Handled);
        EXPECT_EQ(Ids(received, 0), expected);
        EXPECT_EQ(Ids(received, 0x90), std::vector<int>{expected.back()});
        EXPECT_TRUE(Record().CmdQueue.Empty());
        const std::vector<std::uint16_t> curve = DeviceCurve();
        EXPECT_EQ(Chart()->Curve(), std::vector<double>(curve.begin(), curve.end()));
    }

    // Plugged in again (a fresh device: pulling the cable powers it off), the chain runs whole.
    template <class TModel> void ReplugFresh()
    {
        auto model = std::make_shared<TModel>();
        model->SetInputRate(0);
        Model = model;
        Conv->Plug(Model);
        ASSERT_TRUE(Conv->Settle(3000));
        EXPECT_FALSE(Clock.Hung());
        ASSERT_NE(Record().HidDev, nullptr);
        ExpectWholeChain();
    }

    void ReplugFresh()
    {
        if (FChain == TChain::Pedal)
            ReplugFresh<TSimPedals>();
        else
            ReplugFresh<TSimHandbrake>();
    }

    std::shared_ptr<TSimProtocolDevice> Model;
    PostedLogRecorder Log;

private:
    TChain FChain = TChain::Pedal;
};

class AccessoryChainFaultMatrix : public ChainRig, public ::testing::WithParamInterface<TMatrixCase>
{
};

TEST_P(AccessoryChainFaultMatrix, NoHangNoFileChangeAndTheNextChainRunsWhole)
{
    const TMatrixCase &c = GetParam();
    Start(c.Chain);
    const std::map<QString, QByteArray> files = FolderSnapshot(Dir.path());
    InjectSimFault(*Model, c.Fault, c.K, kLateMs);
    Conv->Plug(Model);
    EXPECT_TRUE(Conv->Settle(kQuietMs)) << "the chain did not come to rest";
    EXPECT_FALSE(Clock.Hung()) << "a wait did not end";
    Clock.Recover();
    EXPECT_EQ(Link->ReadingData(), 0);

    Received();
    const auto &requests = Info(c.Chain).Requests;
    for (const auto &[caption, id] : requests)
        EXPECT_FALSE(SaidOfTheWait(Clock, QString::fromLatin1(caption))) << caption;
    // The k-th request got no reply: it was lost, cut short, or its report never reached a device
    // that stayed. It stays pending.
    const bool unanswered = c.Fault == TSimFault::DropReply || c.Fault == TSimFault::ShortReply ||
                            c.Fault == TSimFault::FailWrite || c.Fault == TSimFault::UnplugAfterWrite;
    if (unanswered && c.K <= static_cast<int>(requests.size())) {
        const auto &[caption, id] = requests[static_cast<std::size_t>(c.K - 1)];
        EXPECT_EQ(Record().RequestQ.Value(QString::number(id)), QStringLiteral("1")) << caption;
    }
    EXPECT_EQ(FolderSnapshot(Dir.path()), files);
    // The chart shows the device's curve or none, never part of one.
    if (!Chart()->Curve().empty()) {
        const std::vector<std::uint16_t> curve = DeviceCurve();
        EXPECT_EQ(Chart()->Curve(), std::vector<double>(curve.begin(), curve.end()));
    }

    Conv->Unplug();
    EXPECT_EQ(Record().HidDev, nullptr);
    ReplugFresh();
}

INSTANTIATE_TEST_SUITE_P(Chains, AccessoryChainFaultMatrix, ::testing::ValuesIn(MatrixCases()),
                         [](const auto &Param) {
                             return std::string(Info(Param.param.Chain).Name) + "_" +
                                    SimFaultName(Param.param.Fault) + "_" + std::to_string(Param.param.K);
                         });

class AccessoryRemovalMidCalibration : public ChainRig, public ::testing::WithParamInterface<TChain>
{
};

TEST_P(AccessoryRemovalMidCalibration, EndsTheCalibrationAndTheNextDeviceReadsAsUsual)
{
    Start(GetParam());
    const bool pedal = GetParam() == TChain::Pedal;
    Conv->Plug(Model);
    ASSERT_TRUE(Conv->Settle(3000));
    Received();
    QPushButton *button = pedal ? Pedal->CalibrateButton() : Handbrake->CalibrateButton();
    if (pedal)
        Pedal->bCalibPedalClick();
    else
        Handbrake->bCalibHandbrakeClick();
    ASSERT_EQ(button->text(), QStringLiteral("Finish"));
    ASSERT_TRUE(Record().Calibrating);
    for (int i = 0; i < 3; ++i)
        Conv->Round();

    Conv->Unplug();
    EXPECT_EQ(Record().HidDev, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Calibrate"));
    EXPECT_FALSE(Record().Calibrating);
    const QString canceled = pedal ? QStringLiteral("Pedal calibration canceled.")
                                   : QStringLiteral("Handbrake calibration canceled.");
    EXPECT_TRUE(std::any_of(Log.Lines.begin(), Log.Lines.end(),
                            [&](const auto &Line) { return Line.Text.endsWith(canceled); }));
    // The device monitor sees it gone; nothing is left waiting.
    Conv->Round(250);
    EXPECT_TRUE(Record().CmdQueue.Empty());
    EXPECT_FALSE(Clock.Hung());

    Received();
    ReplugFresh();
    EXPECT_EQ(button->text(), QStringLiteral("Calibrate"));
    if (pedal) {
        EXPECT_TRUE(Pedal->AxisCombo()->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccessoryRemovalMidCalibration,
                         ::testing::Values(TChain::Pedal, TChain::Handbrake),
                         [](const auto &Param) { return std::string(Info(Param.param).Name); });

} // namespace
