// The Handbrake page against the simulated handbrake over the real HID controller and device link:
// the read chain, the selection rules, calibration, the curve and settings writes as the device
// received them, and the live force.
#include "PedalHandbrakeRig.h"

#include "accessories/CurveChart.h"
#include "accessories/CurveShapes.h"
#include "accessories/ShapingPrefTab.h"
#include "support/QtPrinters.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

namespace {

using namespace AccessoryRig;

// Each test gets a fresh simulated handbrake with an input rate of 0; the force test raises it to
// 1000 before it expects live reports. The bool parameter matters only to the read-chain test.
class HandbrakeSimTest : public Rig, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // The host starts on the Handbrake page; tests that need another page set Host.Page
        // themselves.
        SetUpRig(HandbrakeDev, pgHandbrake);
        Model = std::make_shared<TSimHandbrake>();
        Model->SetInputRate(0);
    }

    // Received() drains what the device took, so this sees only the requests since the last drain.
    // On any count but one it returns empty bytes, so the caller's comparisons fail instead of
    // reading a missing request.
    Bytes OnlyReceived()
    {
        const std::vector<TSimRequest> received = Received();
        EXPECT_EQ(received.size(), 1u);
        if (received.size() != 1)
            return {};
        EXPECT_EQ(received[0].Status, TSimRequestStatus::Handled);
        return WireBytes(received[0]);
    }

    std::shared_ptr<TSimHandbrake> Model;
};

// The version read (F1) leads to the shaping read (F2), which leads to a second F2 request marked
// 0x90. Because the command queue must end up empty, every handled reply has started exactly one
// next request and nothing was left waiting.
TEST_P(HandbrakeSimTest, TheReadChainRunsOneRequestPerHandledReply)
{
    Model->SetAlternateReplyTypes(GetParam());
    PlugAndSettle(Model);
    const std::vector<TSimRequest> received = Received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(WireBytes(received[0]), Hex("14 0C 00 00 00 F1 07 00 FF FF FF FF"));
    EXPECT_EQ(WireBytes(received[1]), Hex("14 0C 00 00 01 F2 07 00 FF FF FF FF"));
    EXPECT_EQ(WireBytes(received[2]), Hex("14 0C 00 90 90 F2 07 00 FF FF FF FF"));
    EXPECT_EQ(HandbrakeDev.VersionString, QStringLiteral("1.0.2.1"));
    EXPECT_EQ(Handbrake->Attributes()->text(), QStringLiteral("0483/A3DE"));
    const std::array<std::uint16_t, 21> curve = Model->Shaping().Get(TSimShapingConfig::TravelRanges);
    EXPECT_EQ(Handbrake->Chart()->Curve(), std::vector<double>(curve.begin(), curve.end()));
    EXPECT_EQ(Handbrake->MinLabel()->text(), QStringLiteral("800"));
    EXPECT_EQ(Handbrake->MaxLabel()->text(), QStringLiteral("62000"));
    // These are the read-buffer size and initial range from the settings part of the record read
    // above, not the calibrated 800..62000.
    EXPECT_EQ(Handbrake->ShapingSettings().Get(HandbrakeDev.HidDev), (TShapingSettings{50, 2000, 63000}));
    EXPECT_TRUE(HandbrakeDev.CmdQueue.Empty());
}

// Both reply-type pairs must give the same three requests and the same page state.
INSTANTIATE_TEST_SUITE_P(ReplyTypes, HandbrakeSimTest, ::testing::Values(false, true), [](const auto &Info) {
    return Info.param ? std::string("Types25And22") : std::string("Types0And1");
});

// While another page is shown, selecting the handbrake must neither reach the device nor fill the
// attributes. Showing the page and selecting again runs the whole read chain.
TEST_F(HandbrakeSimTest, SelectedWhileHiddenItSendsNothingUntilThePageIsShown)
{
    Host.Page = pgPedal;
    PlugAndSettle(Model);
    Handbrake->Selector()->setCurrentIndex(1);
    Handbrake->SelectHandbrake(false);
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(Handbrake->Attributes()->text(), QStringLiteral("0000/0000"));
    Host.Page = pgHandbrake;
    Handbrake->SelectHandbrake(true);
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_EQ(Ids(Received(), 0), (std::vector<int>{241, 242}));
    EXPECT_EQ(Handbrake->Attributes()->text(), QStringLiteral("0483/A3DE"));
}

// Sizes 1 to 3 all fall short of the 4-byte force, so 3 × 60 = 180 reports are counted and
// dropped. Whole reports must not add to the count.
TEST_F(HandbrakeSimTest, ALiveReportShorterThanItsForceIsDroppedAndCounted)
{
    PlugAndSettle(Model);
    const int before = Handbrake->ForceBar()->value();
    const std::uint64_t counted = Handbrake->ShortReportCount();
    const auto input = [&](std::size_t Size, std::uint8_t Fill) {
        // A buffer of exactly the report's length: a read past it shows under the sanitizers.
        const std::vector<std::uint8_t> data(Size, Fill);
        Handbrake->HandleHandbrakeReport(HandbrakeDev.HidDev, 1, data.data(), static_cast<std::uint16_t>(Size));
    };
    for (std::size_t size = 1; size < 4; ++size)
        for (int i = 0; i < 60; ++i)
            input(size, 0xFF);
    EXPECT_EQ(Handbrake->ShortReportCount(), counted + 180);
    EXPECT_EQ(Handbrake->ForceBar()->value(), before);
    // Whole reports move the bar again.
    for (int i = 0; i < 60; ++i)
        input(4, 0x40);
    // A fill of 0x40 gives 0x40404040, and the bar takes its low 16 bits, 0x4040.
    EXPECT_EQ(Handbrake->ForceBar()->value(), 0x4040);
    EXPECT_EQ(Handbrake->ShortReportCount(), counted + 180);
}

TEST_F(HandbrakeSimTest, CalibrationAndCurveGoOutAsTheProtocolLaysThemOut)
{
    PlugAndSettle(Model);
    Received();
    Model->SetForce(30000);
    Handbrake->bCalibHandbrakeClick();
    // Byte 3 is 06 to start calibration and 07 to finish it, and byte 6 is 07 for the handbrake,
    // as in the finish request below.
    EXPECT_EQ(OnlyReceived(), Hex("14 0C 00 06 1E 00 07 00 00 00 00 00"));
    EXPECT_TRUE(Model->Calibrating());
    EXPECT_EQ(Handbrake->CalibrateButton()->text(), QStringLiteral("Finish"));
    Model->SetForce(1000);
    Model->SetForce(50000);
    for (int i = 0; i < 5; ++i)
        Conv->Round();
    EXPECT_EQ(Handbrake->MinLabel()->text(), QStringLiteral("1000"));
    EXPECT_EQ(Handbrake->MaxLabel()->text(), QStringLiteral("50000"));
    Handbrake->bCalibHandbrakeClick();
    const std::vector<TSimRequest> finish = Received();
    ASSERT_FALSE(finish.empty());
    EXPECT_EQ(WireBytes(finish.front()), Hex("14 0C 00 07 00 00 07 00 00 00 00 00"));
    EXPECT_FALSE(Model->Calibrating());
    EXPECT_EQ(Model->Shaping().Get(TSimShapingConfig::AxisMin), 1000);
    EXPECT_EQ(Model->Shaping().Get(TSimShapingConfig::AxisMax), 50000);

    // The linear preset must reach the device as the evenly spaced points, 3276 apart to 65535,
    // with axis 04 in byte 2 as the golden test writes the handbrake's curve.
    Handbrake->Presets()->setCurrentIndex(bcLinear);
    Handbrake->cHandbrakePresetsChange();
    Handbrake->bSaveHandbrakePresetClick();
    const Bytes curve = OnlyReceived();
    EXPECT_EQ(Slice(curve, 0, 8), Hex("14 40 04 01 00 00 07 34"));
    EXPECT_EQ(Slice(curve, 60, 4), Hex("C6 5E 4E 82"));
    EXPECT_EQ(Model->Shaping().Get(TSimShapingConfig::TravelRanges)[1], 3276);
    EXPECT_EQ(Model->Shaping().Get(TSimShapingConfig::TravelRanges)[20], 65535);
}

TEST_F(HandbrakeSimTest, TheForceMovesBarTraceAndDetailField)
{
    PlugAndSettle(Model);
    // Data bytes 01 02 03 04: the bar and the trace take the low 16 bits, the status bar the whole
    // 32-bit value.
    Model->SetForce(0x04030201);
    Model->SetInputRate(1000);
    for (int i = 0; i < 30; ++i)
        Conv->Round(1);
    // 0x04030201 has low 16 bits 0x0201 = 513, and as a whole it is 67305985, the detail text.
    EXPECT_EQ(Handbrake->ForceBar()->value(), 513);
    ASSERT_FALSE(Handbrake->Chart()->Trace().empty());
    EXPECT_EQ(Handbrake->Chart()->Trace().back(), 513.0);
    ASSERT_FALSE(Modules.DetailTexts.isEmpty());
    EXPECT_EQ(Modules.DetailTexts.back(), QStringLiteral("67305985"));
}

TEST_F(HandbrakeSimTest, ThePreferencesTabWritesTheHandbrakesSettings)
{
    TShapingPrefTab pref(TShapingPrefTab::TKind::Handbrake, HandbrakeDev, Handbrake->ShapingSettings());
    PlugAndSettle(Model);
    Received();
    pref.Refresh(); // the Preferences dialog is shown
    EXPECT_EQ(pref.RBufEdit()->objectName(), QStringLiteral("edtRbufSize"));
    EXPECT_EQ(pref.RBufEdit()->value(), 50);
    pref.RBufEdit()->setValue(2048);
    pref.AxisMinEdit()->setValue(1);
    pref.AxisMaxEdit()->setValue(65535);
    pref.SaveClick();
    const Bytes write = OnlyReceived();
    // Id F9 (249) sent to axis 0 is the settings write. After the 8-byte header come the 4-byte
    // calibration range and the 42-byte curve, so offset 54 holds 2048 as 00 08, then 1 as 01 00
    // and 65535 as FF FF.
    EXPECT_EQ(Slice(write, 0, 8), Hex("14 40 00 01 F9 00 07 34"));
    EXPECT_EQ(Slice(write, 54, 6), Hex("00 08 01 00 FF FF"));
    EXPECT_EQ(Model->Shaping().Get(TSimShapingConfig::RBuf_Count), 2048);
    EXPECT_EQ(Model->Shaping().Get(TSimShapingConfig::InitAxisMin), 1);
    EXPECT_EQ(Model->Shaping().Get(TSimShapingConfig::InitAxisMax), 65535);
}

} // namespace

namespace {

// The plug is not settled here, so the page is left while the version reply is still pending.
TEST_F(HandbrakeSimTest, AReadCutShortByLeavingThePageRunsAgainOnReturn)
{
    Conv->Plug(Model);
    // Left for another page before the version's reply came: that reply goes unhandled and the
    // curve's read stays queued.
    Host.Page = pgPedal;
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_EQ(Ids(Received(), 0), std::vector<int>{241});
    EXPECT_TRUE(Handbrake->Chart()->Curve().empty());

    // On return the chain starts over from the version read, with the 0x90 request following the
    // curve read once, and it ends with an empty queue.
    Modules.ShowPage(pgHandbrake);
    ASSERT_TRUE(Conv->Settle(3000));
    const std::vector<TSimRequest> received = Received();
    EXPECT_EQ(Ids(received, 0), (std::vector<int>{241, 242}));
    EXPECT_EQ(Ids(received, 0x90), std::vector<int>{242});
    const std::array<std::uint16_t, 21> curve = Model->Shaping().Get(TSimShapingConfig::TravelRanges);
    EXPECT_EQ(Handbrake->Chart()->Curve(), std::vector<double>(curve.begin(), curve.end()));
    EXPECT_TRUE(HandbrakeDev.CmdQueue.Empty());

    // Read whole, it is not read again.
    Modules.ShowPage(pgHandbrake);
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_TRUE(Received().empty());
}

} // namespace
