// The Pedal page against the simulated pedals over the real HID controller and device link: the
// read chain, the selection rules, calibration, and every write as the device received it (its
// checksum checked by the device's own CRC, the bytes written out here from the protocol).
#include "PedalHandbrakeRig.h"

#include "accessories/AxisConfigForm.h"
#include "accessories/CurveChart.h"
#include "accessories/CurveShapes.h"
#include "accessories/RangeSlider.h"
#include "accessories/ShapingPrefTab.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <functional>

namespace {

using namespace AccessoryRig;

// The curve write's payload for the unchanged "Linear" curve: calibrated range 0, the 21 points,
// the three settings 0.
const char *const kLinearPayload = "00 00 00 00 "
                                   "00 00 CC 0C 99 19 66 26 33 33 FF 3F CC 4C 99 59 66 66 32 73 FF 7F "
                                   "CC 8C 99 99 65 A6 32 B3 FF BF CC CC 98 D9 65 E6 32 F3 FF FF "
                                   "00 00 00 00 00 00";

class PedalSimTest : public Rig, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        SetUpRig(PedalDev, pgPedal);
        Model = std::make_shared<TSimPedals>();
        Model->SetInputRate(0);
    }

    // The pedals plugged in with the brake chosen, the read chain run.
    void PlugWithBrake()
    {
        Pedal->AxisCombo()->setCurrentIndex(2);
        PlugAndSettle(Model);
        Received();
    }

    // One request or write received since the last look, with its bytes.
    Bytes OnlyReceived()
    {
        const std::vector<TSimRequest> received = Received();
        EXPECT_EQ(received.size(), 1u);
        if (received.size() != 1)
            return {};
        EXPECT_EQ(received[0].Status, TSimRequestStatus::Handled);
        return WireBytes(received[0]);
    }

    std::shared_ptr<TSimPedals> Model;
    PostedLogRecorder Log;
};

TEST_P(PedalSimTest, TheReadChainRunsOneRequestPerHandledReply)
{
    Model->SetAlternateReplyTypes(GetParam());
    Pedal->AxisCombo()->setCurrentIndex(2);
    PlugAndSettle(Model);
    const std::vector<TSimRequest> received = Received();
    for (const TSimRequest &request : received)
        EXPECT_EQ(request.Status, TSimRequestStatus::Handled);
    // Version, axes, dead zones, the brake's curve; only the last reply is acknowledged, the
    // others each released the next request instead.
    EXPECT_EQ(Ids(received, 0), (std::vector<int>{241, 247, 248, 244}));
    EXPECT_EQ(Ids(received, 0x90), std::vector<int>{244});
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(WireBytes(received[3]), Hex("14 0C 02 00 01 F4 08 00 FF FF FF FF"));

    EXPECT_EQ(PedalDev.VersionString, QStringLiteral("1.0.3.2"));
    EXPECT_EQ(Pedal->Attributes()->text(), QStringLiteral("0483/A3DF"));
    EXPECT_TRUE(Pedal->EnableCheck(1)->isChecked());
    EXPECT_TRUE(Pedal->EnableCheck(3)->isChecked());
    EXPECT_FALSE(Pedal->EnableCheck(4)->isChecked());
    EXPECT_EQ(Pedal->DeadZone(2)->Upper(), 100);
    const std::array<std::uint16_t, 21> brake = Model->Shaping(2)->Get(TSimShapingConfig::TravelRanges);
    EXPECT_EQ(Pedal->Chart()->Curve(), std::vector<double>(brake.begin(), brake.end()));
    EXPECT_EQ(Pedal->AxisMinLabel()->text(), QStringLiteral("1200"));
    EXPECT_EQ(Pedal->AxisMaxLabel()->text(), QStringLiteral("64000"));
    EXPECT_EQ(Pedal->ShapingSettings().Get(PedalDev.HidDev), (TShapingSettings{50, 2000, 63000}));
    EXPECT_TRUE(PedalDev.CmdQueue.Empty());
}

INSTANTIATE_TEST_SUITE_P(ReplyTypes, PedalSimTest, ::testing::Values(false, true), [](const auto &Info) {
    return Info.param ? std::string("Types25And38") : std::string("Types0And1");
});

TEST_F(PedalSimTest, ABindingMadeWhileHiddenIsReadWhenThePageIsShown)
{
    Host.Page = pgBase;
    PlugAndSettle(Model);
    EXPECT_TRUE(Received().empty()) << "the arrival on another page reads nothing";
    // A click in the side panel binds the pedals while the page is still hidden.
    Pedal->Chart()->SetCurve(std::vector<double>(21, 5.0));
    Pedal->SelectPedal(false);
    Pedal->Selector()->setCurrentIndex(1);
    Pedal->SelectPedal(false);
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_TRUE(Received().empty());
    EXPECT_NE(PedalDev.HidDev, nullptr);
    EXPECT_TRUE(Pedal->Chart()->Curve().empty()) << "another device's curve is not shown as this one's";

    Host.Page = pgPedal;
    Pedal->SelectPedal(true);
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_EQ(Ids(Received(), 0), (std::vector<int>{241, 247, 248}));
    // Showing the page again with the same device reads nothing more.
    Pedal->SelectPedal(true);
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_TRUE(Received().empty());
}

TEST_F(PedalSimTest, ChoosingAnAxisReadsItsCurveAtOnce)
{
    PlugAndSettle(Model);
    Received();
    Pedal->AxisCombo()->setCurrentIndex(3);
    Pedal->cPedalAxisChange();
    EXPECT_EQ(Pedal->Presets()->currentIndex(), 0);
    ASSERT_TRUE(Conv->Settle(3000));
    const std::vector<TSimRequest> received = Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(WireBytes(received[0]), Hex("14 0C 03 00 01 F5 08 00 FF FF FF FF"));
    EXPECT_EQ(WireBytes(received[1]), Hex("14 0C 00 90 90 F5 08 00 FF FF FF FF"));
    const std::array<std::uint16_t, 21> clutch = Model->Shaping(3)->Get(TSimShapingConfig::TravelRanges);
    EXPECT_EQ(Pedal->Chart()->Curve(), std::vector<double>(clutch.begin(), clutch.end()));
}

TEST_F(PedalSimTest, CalibrationStartsAndFinishesOnTheChosenAxis)
{
    PlugAndSettle(Model);
    Received();
    Pedal->bCalibPedalClick();
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(Pedal->CalibrateButton()->text(), QStringLiteral("Calibrate"));
    ASSERT_FALSE(Log.Lines.empty());
    EXPECT_EQ(Log.Lines.back().Text.right(34), QStringLiteral("Please select an axis to calibrate"));

    Pedal->AxisCombo()->setCurrentIndex(3);
    Model->SetAxisValues(0, 0, 0, 20000);
    Pedal->bCalibPedalClick();
    EXPECT_EQ(OnlyReceived(), Hex("14 0C 03 06 2E FC 08 00 00 00 00 00"));
    EXPECT_EQ(Model->CalibratingAxis(), 3);
    EXPECT_TRUE(PedalDev.Calibrating);
    EXPECT_EQ(Pedal->CalibrateButton()->text(), QStringLiteral("Finish"));
    EXPECT_FALSE(Pedal->AxisCombo()->isEnabled());
    EXPECT_FALSE(Pedal->Presets()->isEnabled());
    // The device reports the running range while the clutch moves.
    Model->SetAxisValues(0, 0, 0, 5000);
    Model->SetAxisValues(0, 0, 0, 60000);
    for (int i = 0; i < 5; ++i)
        Conv->Round();
    EXPECT_EQ(Pedal->AxisMinLabel()->text(), QStringLiteral("5000"));
    EXPECT_EQ(Pedal->AxisMaxLabel()->text(), QStringLiteral("60000"));
    // The device monitor's next tick enables what it owns, the axis among them, calibration or not.
    Conv->Round(250);
    EXPECT_TRUE(Pedal->AxisCombo()->isEnabled());
    EXPECT_TRUE(Pedal->findChild<QWidget *>(QStringLiteral("bSavePedalPreset"))->isEnabled());
    EXPECT_FALSE(Pedal->findChild<QWidget *>(QStringLiteral("bLoadPedalPreset"))->isEnabled()) << "not the monitor's";

    Pedal->bCalibPedalClick();
    const std::vector<TSimRequest> finish = Received();
    ASSERT_FALSE(finish.empty());
    EXPECT_EQ(WireBytes(finish.front()), Hex("14 0C 03 07 00 FC 08 00 00 00 00 00"));
    EXPECT_FALSE(Model->CalibratingAxis().has_value());
    EXPECT_EQ(Model->Shaping(3)->Get(TSimShapingConfig::AxisMin), 5000);
    EXPECT_EQ(Model->Shaping(3)->Get(TSimShapingConfig::AxisMax), 60000);
    EXPECT_FALSE(PedalDev.Calibrating);
    EXPECT_EQ(Pedal->CalibrateButton()->text(), QStringLiteral("Calibrate"));
    EXPECT_TRUE(Pedal->AxisCombo()->isEnabled());
}

// The axis stays choosable during a calibration (the device monitor enables it), but the pedals
// measure the axis the calibration started on: Finish ends that one, whatever the page shows then.
TEST_F(PedalSimTest, FinishEndsTheAxisTheCalibrationStartedOnWhateverAxisIsShown)
{
    PlugAndSettle(Model);
    for (const int shown : {2, 0}) {
        SCOPED_TRACE(shown);
        Pedal->AxisCombo()->setCurrentIndex(3);
        Model->SetAxisValues(0, 0, 0, 20000);
        Received();
        Pedal->bCalibPedalClick();
        EXPECT_EQ(OnlyReceived(), Hex("14 0C 03 06 2E FC 08 00 00 00 00 00"));
        Model->SetAxisValues(0, 0, 0, 7000 + shown);
        Model->SetAxisValues(0, 0, 0, 50000);
        Conv->Round(250);
        ASSERT_TRUE(Pedal->AxisCombo()->isEnabled());
        Pedal->AxisCombo()->setCurrentIndex(shown);
        Pedal->cPedalAxisChange();
        // The running range keeps coming while the pedals calibrate.
        for (int i = 0; i < 10; ++i)
            Conv->Round(100);
        Received();

        Pedal->bCalibPedalClick();
        EXPECT_EQ(OnlyReceived(), Hex("14 0C 03 07 00 FC 08 00 00 00 00 00"));
        EXPECT_FALSE(Model->CalibratingAxis().has_value());
        EXPECT_EQ(Model->Shaping(3)->Get(TSimShapingConfig::AxisMin), 7000 + shown);
        EXPECT_EQ(Model->Shaping(3)->Get(TSimShapingConfig::AxisMax), 50000);
        EXPECT_EQ(Pedal->CalibrateButton()->text(), QStringLiteral("Calibrate"));
        EXPECT_EQ(Pedal->AxisCombo()->currentIndex(), shown);
    }
}

TEST_F(PedalSimTest, WritesReachThePedalsAsTheProtocolLaysThemOut)
{
    PlugWithBrake();

    // The unchanged "Linear" curve of the brake.
    Pedal->Presets()->setCurrentIndex(bcLinear);
    Pedal->cPedalPresetsChange();
    Pedal->bSavePedalPresetClick();
    EXPECT_EQ(OnlyReceived(), Hex(std::string("14 40 02 01 00 00 08 34 ") + kLinearPayload + " C6 5E 4E 82"));
    const TTravelRange linear = {0,     3276,  6553,  9830,  13107, 16383, 19660, 22937, 26214, 29490, 32767,
                                 36044, 39321, 42597, 45874, 49151, 52428, 55704, 58981, 62258, 65535};
    EXPECT_EQ(Model->Shaping(2)->Get(TSimShapingConfig::TravelRanges), linear);

    // Only the brake enabled.
    for (int axis = 1; axis <= 4; ++axis)
        Pedal->EnableCheck(axis)->setChecked(axis == 2);
    Pedal->bSaveAxesClick();
    EXPECT_EQ(OnlyReceived(), Hex("14 10 00 01 C0 00 08 04 00 01 00 00 37 6A C2 01"));
    EXPECT_EQ(Model->Axes().Get(TSimAxesState::RX), false);
    EXPECT_EQ(Model->Axes().Get(TSimAxesState::RY), true);

    // The brake's minimum and maximum.
    Pedal->MinEdit()->setValue(0x1234);
    Pedal->MaxEdit()->setValue(0xFEDC);
    Pedal->bSetPedalMinMaxClick();
    const Bytes minMax = OnlyReceived();
    EXPECT_EQ(Slice(minMax, 0, 12), Hex("14 10 02 01 C2 00 08 04 34 12 DC FE"));
    EXPECT_EQ(Model->Shaping(2)->Get(TSimShapingConfig::AxisMin), 0x1234);
    EXPECT_EQ(Model->Shaping(2)->Get(TSimShapingConfig::AxisMax), 0xFEDC);
}

TEST_F(PedalSimTest, NoAxisNoCurveNoWrite)
{
    PlugAndSettle(Model);
    Received();
    struct TCase
    {
        const char *Name;
        int Axis;
        int Preset;
        // A plain function rather than a pointer to member: gcc's UBSan instrumentation misreads a
        // call through one here and reports a misaligned fixture.
        std::function<void(TPedalPage &)> Click;
        const char *Said;
    };
    const std::vector<TCase> cases = {
        {"curve without an axis", 0, bcLinear, [](TPedalPage &Page) { Page.bSavePedalPresetClick(); },
         "No axis selected."},
        {"minimum and maximum without an axis", 0, bcLinear,
         [](TPedalPage &Page) { Page.bSetPedalMinMaxClick(); }, "No axis selected."},
        {"preset without an axis", 0, bcLinear, [](TPedalPage &Page) { Page.bAddPPresetClick(); },
         "No axis selected."},
        {"empty curve", 1, bcSelectPreset, [](TPedalPage &Page) { Page.bSavePedalPresetClick(); },
         "Invalid number of chart points"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Pedal->AxisCombo()->setCurrentIndex(c.Axis);
        Pedal->Presets()->setCurrentIndex(c.Preset);
        Pedal->cPedalPresetsChange();
        Log.Lines.clear();
        c.Click(*Pedal);
        EXPECT_TRUE(Received().empty());
        ASSERT_FALSE(Log.Lines.empty());
        EXPECT_TRUE(Log.Lines.back().Text.endsWith(QString::fromLatin1(c.Said)))
            << Log.Lines.back().Text.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(AppFolder() + QStringLiteral("presets")));
}

TEST_F(PedalSimTest, DeadZonesSurviveASaveAndReload)
{
    PlugWithBrake();
    const int saved[4][2] = {{1, 50}, {0, 100}, {33, 67}, {49, 51}};
    for (int axis = 1; axis <= 4; ++axis)
        Pedal->DeadZone(axis)->SetValues(saved[axis - 1][0], saved[axis - 1][1]);
    Pedal->BrakeLimit()->setValue(99);
    Pedal->bSaveDeadZoneClick();
    const Bytes write = OnlyReceived();
    EXPECT_EQ(Slice(write, 0, 8), Hex("14 1E 00 01 C1 00 08 12"));
    // Each percentage p is stored as p * 65535 div 100.
    EXPECT_EQ(Slice(write, 8, 18), Hex("8F 02 FF 7F 00 00 FF FF 6F FD 7A 54 84 AB 70 7D 8E 82"));

    for (int axis = 1; axis <= 4; ++axis)
        Pedal->DeadZone(axis)->SetValues(10, 20);
    Pedal->BrakeLimit()->setValue(3);
    Pedal->bReloadDzClick();
    ASSERT_TRUE(Conv->Settle(3000));
    for (int axis = 1; axis <= 4; ++axis) {
        EXPECT_EQ(Pedal->DeadZone(axis)->Lower(), saved[axis - 1][0]) << axis;
        EXPECT_EQ(Pedal->DeadZone(axis)->Upper(), saved[axis - 1][1]) << axis;
    }
    EXPECT_EQ(Pedal->BrakeLimit()->value(), 99);
}

TEST_F(PedalSimTest, TheAxisDialogStartsFromThePageAndSavesWhatItShows)
{
    PlugWithBrake();
    // The module's dialog, shown without a modal loop of its own.
    TAxisConfigForm &form = *PedalModule->AxisConfigForm();

    // Shown and saved at once: the page's axes go back, not four unticked boxes.
    form.show();
    EXPECT_EQ(OnlyReceived(), Hex("14 0C 00 00 C0 F7 08 00 FF FF FF FF"));
    form.btnSaveClick();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(OnlyReceived(), Hex("14 10 00 01 C0 00 08 04 01 01 01 00 13 3C 65 A0"));
    ASSERT_TRUE(Conv->Settle(3000));
    Received();

    // Only "Enable Brake" ticked.
    form.show();
    ASSERT_TRUE(Conv->Settle(3000));
    for (int axis : {1, 3})
        form.EnableCheck(axis)->click();
    EXPECT_EQ(form.AxesState().RY, true);
    form.btnSaveClick();
    const std::vector<TSimRequest> received = Received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(WireBytes(received.back()), Hex("14 10 00 01 C0 00 08 04 00 01 00 00 37 6A C2 01"));
    EXPECT_EQ(Ids(received, 0), std::vector<int>{247});

    // Closed without Save: the read of its showing and nothing else.
    form.show();
    form.reject();
    ASSERT_TRUE(Conv->Settle(3000));
    const std::vector<TSimRequest> closed = Received();
    EXPECT_EQ(Ids(closed, 0), std::vector<int>{247});
    EXPECT_EQ(Ids(closed, 1), std::vector<int>{});
}

TEST_F(PedalSimTest, ThePreferencesTabWritesOnlyValuesItHasRead)
{
    TShapingPrefTab pref(TShapingPrefTab::TKind::Pedal, PedalDev, Pedal->ShapingSettings());

    // Bound while the page is hidden: nothing was read from these pedals yet.
    Host.Page = pgBase;
    PlugAndSettle(Model);
    Pedal->Selector()->setCurrentIndex(1);
    Pedal->SelectPedal(false);
    ASSERT_NE(PedalDev.HidDev, nullptr);
    pref.Refresh(); // the Preferences dialog is shown
    EXPECT_FALSE(pref.SaveButton()->isEnabled());
    EXPECT_FALSE(pref.RBufEdit()->isEnabled());
    EXPECT_FALSE(pref.Note()->text().isEmpty());
    pref.SaveClick();
    EXPECT_TRUE(Received().empty());

    // The page reads them.
    Host.Page = pgPedal;
    Pedal->AxisCombo()->setCurrentIndex(1);
    Pedal->SelectPedal(true);
    ASSERT_TRUE(Conv->Settle(3000));
    Received();
    pref.Refresh(); // the Preferences dialog is shown
    EXPECT_TRUE(pref.SaveButton()->isEnabled());
    EXPECT_TRUE(pref.RBufEdit()->isEnabled());
    EXPECT_TRUE(pref.Note()->text().isEmpty());
    EXPECT_EQ(pref.RBufEdit()->value(), 50);
    EXPECT_EQ(pref.AxisMinEdit()->value(), 2000);
    EXPECT_EQ(pref.AxisMaxEdit()->value(), 63000);

    pref.RBufEdit()->setValue(90);
    pref.AxisMinEdit()->setValue(32767);
    pref.AxisMaxEdit()->setValue(32767);
    pref.SaveClick();
    const Bytes write = OnlyReceived();
    EXPECT_EQ(Slice(write, 0, 8), Hex("14 40 00 01 F9 00 08 34"));
    EXPECT_EQ(Slice(write, 8, 46), Bytes(46, 0));
    EXPECT_EQ(Slice(write, 54, 6), Hex("5A 00 FF 7F FF 7F"));
    EXPECT_EQ(Slice(write, 60, 4), Hex("D2 93 23 7F"));
    for (int axis = 1; axis <= 4; ++axis)
        EXPECT_EQ(Model->Shaping(axis)->Get(TSimShapingConfig::RBuf_Count), 90) << axis;

    // Shown again before the device answers anything: the saved values.
    pref.RBufEdit()->setValue(1);
    pref.Refresh(); // the Preferences dialog is shown
    EXPECT_EQ(pref.RBufEdit()->value(), 90);
    EXPECT_EQ(pref.AxisMinEdit()->value(), 32767);
}

} // namespace

namespace {

TEST_F(PedalSimTest, AReadCutShortByLeavingThePageRunsAgainOnReturn)
{
    Pedal->AxisCombo()->setCurrentIndex(2);
    Conv->Plug(Model);
    Host.Page = pgHandbrake;
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_EQ(Ids(Received(), 0), std::vector<int>{241});

    Modules.ShowPage(pgPedal);
    ASSERT_TRUE(Conv->Settle(3000));
    const std::vector<TSimRequest> received = Received();
    EXPECT_EQ(Ids(received, 0), (std::vector<int>{241, 247, 248, 244}));
    EXPECT_EQ(Ids(received, 0x90), std::vector<int>{244});
    const std::array<std::uint16_t, 21> brake = Model->Shaping(2)->Get(TSimShapingConfig::TravelRanges);
    EXPECT_EQ(Pedal->Chart()->Curve(), std::vector<double>(brake.begin(), brake.end()));
    EXPECT_TRUE(PedalDev.CmdQueue.Empty());

    Modules.ShowPage(pgPedal);
    ASSERT_TRUE(Conv->Settle(3000));
    EXPECT_TRUE(Received().empty());
}

} // namespace
