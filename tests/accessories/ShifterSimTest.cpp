// The Shifter page against the simulated shifter over the real device link: the connect's read
// chain and position stream, saving, the old-firmware warning, calibration with the automatic
// line placement, and the diagnosis.
#include "AccessoryRig.h"

#include "accessories/FrameShifter.h"
#include "core/WireCodec.h"
#include "device/sim/SimShifter.h"

#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr std::uint8_t kAck = 0x90;

struct TSent
{
    std::vector<int> Reads; // request identifiers of reads, in order
    std::vector<int> Acks;
    std::vector<int> Actions; // action codes of the rest
};

TSent Split(const std::vector<TSimRequest> &Received)
{
    TSent sent;
    for (const TSimRequest &request : Received) {
        EXPECT_EQ(request.Status, TSimRequestStatus::Handled) << int(request.Action);
        if (request.Action == kAck)
            sent.Acks.push_back(request.RequestID);
        else if (request.Action == 0)
            sent.Reads.push_back(request.RequestID);
        else
            sent.Actions.push_back(request.Action);
    }
    return sent;
}

class ShifterSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Rig.Start(pgShifter);
        Model = std::make_shared<TSimShifter>();
        Model->SetInputRate(0);
    }

    TFrameShifter &Page() { return *Rig.Page; }
    void Connect()
    {
        Rig.Conv->Plug(Model);
        ASSERT_TRUE(Rig.Conv->Settle(3000));
        ASSERT_NE(ShifterDev.HidDev, nullptr);
    }
    int LinePos(TFrameShifter::TLine Line)
    {
        const QWidget *line = Page().Line(Line);
        return Line < TFrameShifter::lnY1 ? line->x() : line->y();
    }
    QString Stat(const char *Name) { return Page().StatLabel(QString::fromLatin1(Name))->text(); }
    // The diagnosis's lines in the log window, from its begin to its end.
    static std::vector<QString> DiagLines(const PostedLogRecorder &Log)
    {
        std::vector<QString> lines;
        bool in = false;
        for (const auto &line : Log.Lines) {
            if (line.Text == QStringLiteral("=====DIAG BEGIN====="))
                in = true;
            if (in && (line.Text.startsWith(QStringLiteral("[DIAG]")) ||
                       line.Text.startsWith(QStringLiteral("=")) || line.Continuous))
                lines.push_back(line.Text);
            if (line.Text == QStringLiteral("======DIAG END======"))
                in = false;
        }
        return lines;
    }

    AccessoryRig<TFrameShifter> Rig{ShifterDev};
    std::shared_ptr<TSimShifter> Model;
};

TEST_F(ShifterSim, ConnectReadsVersionThenConfigurationThenStopsThePositionStream)
{
    Connect();
    const TSent sent = Split(Rig.Conv->Transcript());
    EXPECT_EQ(sent.Reads, (std::vector<int>{241, 242, 243}));
    // The version and configuration replies each released the next read; the first position reply
    // acknowledged 243, which ends the stream.
    EXPECT_EQ(sent.Acks, std::vector<int>{243});
    EXPECT_FALSE(Model->Streaming());
    EXPECT_TRUE(ShifterDev.CmdQueue.Empty());

    EXPECT_EQ(Page().VidPid()->text(), QStringLiteral("0483/A3D7"));
    EXPECT_EQ(Page().FirmwareLabel()->text(), QStringLiteral("2.0.1.0"));
    // The simulated shifter's lines 1000, 2000, 3000, 1300, 2700 on a 255-pixel grid.
    EXPECT_EQ(LinePos(TFrameShifter::lnX1), 62);
    EXPECT_EQ(LinePos(TFrameShifter::lnX2), 125);
    EXPECT_EQ(LinePos(TFrameShifter::lnX3), 187);
    EXPECT_EQ(LinePos(TFrameShifter::lnY1), 81);
    EXPECT_EQ(LinePos(TFrameShifter::lnY2), 168);
    EXPECT_EQ(Stat("shifterX2"), QStringLiteral("2000 "));
    EXPECT_EQ(Page().Options()->FilterFactor()->value(), 50);
    EXPECT_TRUE(Page().Options()->EffectCheck(10)->isChecked());
    EXPECT_EQ(Page().Options()->FadeColor(), 0x0000FF00);
    EXPECT_EQ(Page().Options()->LEDSpeed()->value(), 50);
    EXPECT_EQ(Stat("ShifterX"), QStringLiteral("2048 "));
    EXPECT_EQ(Stat("ASXmax"), QStringLiteral("3800 "));

    // The report selector's second item runs the stream until it is set back.
    Page().ReportSelector()->setCurrentIndex(1);
    Page().comboDebugStatChange();
    Model->SetKnob(4095, 0);
    for (int i = 0; i < 5; ++i)
        Rig.Conv->Round(10);
    EXPECT_TRUE(Model->Streaming());
    EXPECT_EQ(Stat("GridX"), QStringLiteral("240 "));
    Page().ReportSelector()->setCurrentIndex(0);
    Page().comboDebugStatChange();
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    EXPECT_FALSE(Model->Streaming());
}

TEST_F(ShifterSim, SaveWritesWhatTheShifterKeepsAndASavedLineComesBackInPlace)
{
    Connect();
    Rig.Conv->Transcript();
    // Lines where no whole device unit falls on a pixel, every effect, sequential type.
    const int lefts[] = {59, 113, 201};
    for (int i = 0; i < 3; ++i)
        Page().Line(static_cast<TFrameShifter::TLine>(i))->move(lefts[i], 0);
    Page().Line(TFrameShifter::lnY1)->move(0, 33);
    Page().Line(TFrameShifter::lnY2)->move(0, 170);
    for (int k = 0; k < ShifterEffectCount; ++k)
        Page().Options()->EffectCheck(k)->setChecked(true);
    Page().btnShifterSaveClick();
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    EXPECT_EQ(Model->BadChecksumCount(), 0u);
    using R = TSimShifterConfig;
    TSimShifterConfig kept = Model->Config();
    EXPECT_EQ(kept.Get(R::X1), 947);
    EXPECT_EQ(kept.Get(R::Y1), 529);
    EXPECT_EQ(kept.Get(R::LEDEffects), 0xFFE00000u);
    EXPECT_EQ(kept.Get(R::Mode), 0);

    // Refresh reads it back: no line moved.
    Page().btnShifterRefreshClick();
    ASSERT_TRUE(Rig.Conv->Settle(3000));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LinePos(static_cast<TFrameShifter::TLine>(i)), lefts[i]);
    EXPECT_EQ(LinePos(TFrameShifter::lnY1), 33);
    EXPECT_EQ(LinePos(TFrameShifter::lnY2), 170);

    Page().ShifterType()->setCurrentIndex(1);
    Page().btnShifterSaveClick();
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    kept = Model->Config();
    EXPECT_EQ(kept.Get(R::Mode), 1);
    EXPECT_EQ(kept.Get(R::X1), 0);
    EXPECT_EQ(kept.Get(R::X2), 0);
    EXPECT_EQ(kept.Get(R::X3), 0);
    EXPECT_EQ(kept.Get(R::Y2), 2730);
    EXPECT_EQ(Model->BadChecksumCount(), 0u);
}

TEST_F(ShifterSim, OldFirmwareIsWarnedOfOnceAndTheSelectorMovesOn)
{
    TSimIdentity old = TSimShifter::DefaultIdentity();
    old.Version = {1, 1, 0, 0};
    Model = std::make_shared<TSimShifter>(old);
    Model->SetInputRate(0);
    PostedLogRecorder log;
    Rig.Conv->Plug(Model);
    ASSERT_TRUE(Rig.Conv->Settle(3000));
    const TSent sent = Split(Rig.Conv->Transcript());
    EXPECT_EQ(sent.Reads, std::vector<int>{241});
    EXPECT_EQ(sent.Acks, std::vector<int>{241});
    const auto warnings = std::count_if(log.Lines.begin(), log.Lines.end(), [](const auto &Line) {
        return Line.Text == TFrameShifter::OldFirmwareText && Line.Color == 0x000000FF;
    });
    EXPECT_EQ(warnings, 1);
    // The only shifter was the last item: the page is back on the placeholder, bound to nothing.
    EXPECT_EQ(Page().ShifterSelector()->currentIndex(), 0);
    EXPECT_EQ(ShifterDev.HidDev, nullptr);
    EXPECT_EQ(Page().VidPid()->text(), QStringLiteral("0000/0000"));
}

TEST_F(ShifterSim, CalibrationWidensTheBoundsAndFinishPlacesAndSavesTheLines)
{
    Connect();
    Page().btnShifterCalibrateClick();
    Rig.Conv->Round(10);
    EXPECT_TRUE(Model->Calibrating());
    EXPECT_TRUE(Model->Streaming());
    const auto enabled = [this](std::initializer_list<const char *> Names) {
        std::vector<bool> states;
        for (const char *name : Names)
            states.push_back(Page().findChild<QWidget *>(QString::fromLatin1(name))->isEnabled());
        return states;
    };
    const auto monitored = {"btnShifterCalibrate", "btnShifterSave",  "comboDebugStat",
                            "comboInversionMode",  "btnFactoryReset", "btnShifterDiag"};
    EXPECT_EQ(enabled({"btnShifterCalibrate", "btnShifterSave", "comboDebugStat", "comboInversionMode",
                       "btnFactoryReset"}),
              std::vector<bool>(5, false))
        << "the calibration's start; Finish waits for wide enough bounds";
    // The device monitor's ticks enable what it owns, also during the calibration, but for Factory
    // Reset and Diagnose. Finish among them: each position reply with bounds still too narrow
    // disables it again, so it is looked at right after a tick.
    Rig.Link->StartDeviceMonitor();
    Rig.Conv->Round(200);
    Rig.Link->DevMonTimer();
    EXPECT_EQ(enabled(monitored), (std::vector<bool>{true, true, true, true, false, false}));
    for (auto [x, y] : {std::pair{0, 0}, std::pair{4095, 4095}, std::pair{1446, 1928}}) {
        Model->SetKnob(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
        for (int i = 0; i < 5; ++i)
            Rig.Conv->Round(10);
    }
    EXPECT_TRUE(Page().CalibrateButton()->isEnabled());
    EXPECT_EQ(Page().ShifterCurPosOnGrid(), QPoint(90, 120));
    Page().btnShifterCalibrateClick();
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    EXPECT_FALSE(Model->Calibrating());
    EXPECT_FALSE(Model->Streaming());
    ASSERT_TRUE(Page().AutoPlaceGrid());

    // The knob rests between the rows: the next input report places the lines and saves them.
    Model->SetInputRate(500);
    Rig.Conv->Round(10);
    Model->SetInputRate(0);
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    EXPECT_FALSE(Page().AutoPlaceGrid());
    using R = TSimShifterConfig;
    const TSimShifterConfig kept = Model->Config();
    EXPECT_EQ((std::vector<int>{kept.Get(R::X1), kept.Get(R::X2), kept.Get(R::X3), kept.Get(R::Y1),
                                kept.Get(R::Y2)}),
              (std::vector<int>{1043, 2119, 3195, 1108, 2553}));
    EXPECT_EQ(Model->BadChecksumCount(), 0u);
}

TEST_F(ShifterSim, DiagnosisPassesWithFiveAnswersOfSixAndFailsWithFour)
{
    struct TCase
    {
        int Inputs;
        int DroppedVersions;
        const char *DataOut;
        const char *DataIn;
    } cases[] = {
        {6, 0, "PASS", "PASS"},
        {5, 1, "PASS", "PASS"},
        {4, 2, "FAIL", "FAIL"},
        {5, 2, "PASS", "FAIL"},
    };
    Connect();
    for (const TCase &c : cases) {
        Rig.Conv->Transcript();
        int inputs = c.Inputs;
        Rig.Clock.Round = [&](qint64 Ms) {
            // One input report per round while the budget lasts.
            Model->SetInputRate(inputs-- > 0 ? 500 : 0);
            Rig.Conv->Round(Ms);
        };
        Model->DropRepliesTo(241, c.DroppedVersions);
        PostedLogRecorder log;
        const qint64 start = Rig.Clock.Now();
        Page().btnShifterDiagClick();
        Model->SetInputRate(0);
        Model->ClearFaults();
        const std::vector<QString> expected = {
            "=====DIAG BEGIN=====",
            "[DIAG]R/W Access - ",
            "PASS",
            "[DIAG]DataOut - ",
            QString::fromLatin1(c.DataOut) + "\r\n",
            "[DIAG]DataIn - ",
            QString::fromLatin1(c.DataIn) + "\r\n",
            "======DIAG END======",
        };
        EXPECT_EQ(DiagLines(log), expected) << c.Inputs << "/" << c.DroppedVersions;
        // Six version requests, silently.
        const TSent sent = Split(Rig.Conv->Transcript());
        EXPECT_EQ(std::count(sent.Reads.begin(), sent.Reads.end(), 241), 6);
        EXPECT_FALSE(QuietSend);
        EXPECT_TRUE(Page().DiagButton()->isEnabled());
        // Six requests 500 ms apart and at most two waits of 5 s.
        EXPECT_LE(Rig.Clock.Now() - start, 3000 + 2 * 5000 + 500);
        Rig.Clock.Round = [this](qint64 Ms) { Rig.Conv->Round(Ms); };
        ASSERT_TRUE(Rig.Conv->Settle(1000));
    }
}

TEST_F(ShifterSim, DiagnosisEndsCleanlyWhenTheShifterIsUnpluggedDuringIt)
{
    Connect();
    int rounds = 0;
    Rig.Clock.Round = [&](qint64 Ms) {
        if (++rounds == 30)
            Rig.Conv->Unplug();
        Rig.Conv->Round(Ms);
    };
    PostedLogRecorder log;
    Page().btnShifterDiagClick();
    EXPECT_FALSE(Rig.Clock.Hung());
    EXPECT_EQ(ShifterDev.HidDev, nullptr);
    EXPECT_FALSE(QuietSend);
    EXPECT_TRUE(Page().DiagButton()->isEnabled());
    const std::vector<QString> lines = DiagLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), QStringLiteral("======DIAG END======"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), QStringLiteral("FAIL\r\n")), 2);

    // A diagnosis during a calibration does nothing at all.
    ShifterDev.Calibrating = true;
    PostedLogRecorder quiet;
    Page().btnShifterDiagClick();
    EXPECT_TRUE(DiagLines(quiet).empty());
    ShifterDev.Calibrating = false;
}

} // namespace
