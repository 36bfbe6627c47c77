// The Shifter page on its own: replies and input reports handed straight to its handler, no
// device bound unless a test binds a stand-alone one (what it sends is the sim suite's business).
#include "accessories/FrameShifter.h"

#include "PageTestKit.h"
#include "accessories/AccessoryPageHost.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "device/Device.h"
#include "device/Pages.h"

#include "support/FakeDialogs.h"
#include "support/QtPrinters.h"
#include "support/TempAppFolder.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

// Records what the page asks of its host instead of acting on it. Page decides which page counts
// as shown; it starts on pgShifter, and tests switch it to pgBase to check the page's on-screen
// conditions.
class PageHost : public IAccessoryPageHost
{
public:
    int ShownPage() const override { return Page; }
    void SendQueue(TvDevice &, std::uint8_t ReplyID, std::uint8_t DeviceCode) override
    {
        // Each entry is (ReplyID, DeviceCode); for example, a configuration reply is acknowledged
        // as {242, 6} and a version reply as {241, 6}.
        Queued.push_back({ReplyID, DeviceCode});
    }
    void SetDetailText(const QString &Text) override { Detail = Text; }
    // Title and timeout are kept so that the LED mask test can check both (3500 ms).
    void ShowBalloon(QWidget *, const QString &Title, int HideAfterMs) override
    {
        BalloonTitle = Title;
        BalloonMs = HideAfterMs;
    }
    int Page = pgShifter;
    std::vector<std::pair<int, int>> Queued;
    QString Detail;
    QString BalloonTitle;
    int BalloonMs = 0;
};

// Places the type byte and the echo byte in front of the payload, so the payload starts at index
// 2. For example, Reply(25, {2, 0, 3, 1}) gives {25, 0, 2, 0, 3, 1}.
std::vector<std::uint8_t> Reply(std::uint8_t Type, std::vector<std::uint8_t> Payload, std::uint8_t Echo = 0)
{
    Payload.insert(Payload.begin(), {Type, Echo});
    return Payload;
}

// Little-endian: 4095 is written as 0xFF, 0x0F. Only the low 16 bits survive.
void Put16(std::vector<std::uint8_t> &Out, int Value)
{
    Out.push_back(static_cast<std::uint8_t>(Value));
    Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

// A type 2 reply of six 16-bit values: the knob's X and Y, then the X and Y sensor ranges. That is
// 12 payload bytes, and the defaults give the full 0..4095 range on both axes.
std::vector<std::uint8_t> Position(int X, int Y, int XMin = 0, int XMax = 4095, int YMin = 0, int YMax = 4095)
{
    std::vector<std::uint8_t> payload;
    for (int value : {X, Y, XMin, XMax, YMin, YMax})
        Put16(payload, value);
    return Reply(2, payload);
}

// A configuration by hand, answering the configuration read (242) unless Echo says otherwise: the
// five lines, LED on with only "Static Color", analog mode, inversion "Y Only", filter 77, colour
// 0x00336699, brightness 10, speed 20.
std::vector<std::uint8_t> Configuration(std::uint8_t Type, std::uint8_t Mode, int X1, int X2, int X3, int Y1,
                                        int Y2, std::uint8_t Echo = 242)
{
    // The first payload byte; in these tests it ends up as the shifter type selector's index (0 or
    // 1) once the reply is read.
    std::vector<std::uint8_t> payload = {Mode};
    for (int value : {X1, X2, X3, Y1, Y2})
        Put16(payload, value);
    // Payload index 11, right after the five lines, is the LED switch; the LED test clears data[2
    // + 11] to turn it off.
    payload.push_back(1);
    // The effects mask, little-endian 0x00200000. Effect k is bit 31 - k, so this is effect 10
    // alone.
    payload.insert(payload.end(), {0x00, 0x00, 0x20, 0x00});
    payload.push_back(1);
    // Analog mode (1) is written just before these eight zero bytes.
    payload.insert(payload.end(), 8, 0);
    // Inversion index 2 and filter 77 come first. Colour bytes 0x99, 0x66, 0x33, 0x00 read
    // little-endian as 0x00336699, and brightness 10 and speed 20 are the last two bytes.
    payload.insert(payload.end(), {2, 77, 0x99, 0x66, 0x33, 0x00, 0, 10, 20});
    return Reply(Type, payload, Echo);
}

class FrameShifterTest : public ::testing::Test
{
protected:
    // ShifterDev and the flags are globals shared by every page, so they are reset before the page
    // is built; the page then starts from a known device state.
    void SetUp() override
    {
        ASSERT_TRUE(OpenTempAppFolder(Dir, Settings));
        Closing = false;
        Suspended = false;
        QuietSend = false;
        ShifterDev.HidDev = nullptr;
        ShifterDev.Calibrating = false;
        ShifterDev.RequestQ.Clear();
        Page = std::make_unique<TFrameShifter>(Host);
    }
    // The page is destroyed before Config and the log files it may use go away.
    void TearDown() override
    {
        Page.reset();
        Config = nullptr;
        CloseLogFiles();
    }

    // Report 0x41 carries replies and report 1 carries the button word.
    void Feed(std::uint8_t ReportID, const std::vector<std::uint8_t> &Data)
    {
        Page->HandleShifterReport(nullptr, ReportID, Data.data(), static_cast<std::uint16_t>(Data.size()));
    }
    // Low byte first. Bit n - 1 stands for button n, so 0x0004 is gear 3 and 0x0400 is button 11.
    void Buttons(std::uint16_t Word)
    {
        Feed(1, {static_cast<std::uint8_t>(Word), static_cast<std::uint8_t>(Word >> 8)});
    }
    // The enum lists the X lines before lnY1, so those are measured by x() and the rest by y().
    int LinePos(TFrameShifter::TLine Line) const
    {
        const QWidget *line = Page->Line(Line);
        return Line < TFrameShifter::lnY1 ? line->x() : line->y();
    }
    // Same order as the expected vectors in the tests: X1, X2, X3, Y1, Y2.
    std::vector<int> Lines() const
    {
        return {LinePos(TFrameShifter::lnX1), LinePos(TFrameShifter::lnX2), LinePos(TFrameShifter::lnX3),
                LinePos(TFrameShifter::lnY1), LinePos(TFrameShifter::lnY2)};
    }
    QString Stat(const char *Name) const { return Page->StatLabel(QString::fromLatin1(Name))->text(); }

    QTemporaryDir Dir;
    std::unique_ptr<TBrixConfig> Settings;
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    FakeDialogs Dialogs;
    PageHost Host;
    std::unique_ptr<TFrameShifter> Page;
};

// The cases map sensor values onto the 255-pixel grid: 1446 × 255 / 4095 ≈ 90 and 2088 gives 130.
// Placement needs no gear bit and an X of 90 here, while 0 and 130 are refused.
TEST_F(FrameShifterTest, AutomaticPlacementWaitsForNeutralWithTheKnobInTheSecondQuarter)
{
    struct TCase
    {
        int X, Y;
        std::uint16_t Buttons;
        bool Placed;
    } cases[] = {
        {1446, 1928, 0x000, true},  // P = (90, 120)
        {1446, 1928, 0xC00, true},  // buttons 11 and 12 do not count as a gear
        {1446, 1928, 0x001, false}, // gear 1 engaged
        {2088, 1928, 0x000, false}, // P.X = 130, beyond 2 x 63
        {0, 1928, 0x000, false},    // P.X = 0, before the quarter
    };
    for (const TCase &c : cases) {
        // A fresh page per case, because a successful placement clears AutoPlaceGrid and cannot be
        // repeated.
        Page = std::make_unique<TFrameShifter>(Host);
        const std::vector<int> design = Lines();
        // Starting and then finishing a calibration is what arms automatic placement.
        Page->btnShifterCalibrateClick(); // start
        Page->btnShifterCalibrateClick(); // finish
        ASSERT_TRUE(Page->AutoPlaceGrid());
        Feed(0x41, Position(c.X, c.Y));
        Buttons(c.Buttons);
        // A placement clears the flag; a refused position leaves the page waiting and the lines
        // untouched.
        EXPECT_EQ(Page->AutoPlaceGrid(), !c.Placed) << c.X << " " << c.Buttons;
        if (!c.Placed) {
            EXPECT_EQ(Lines(), design) << c.X << " " << c.Buttons;
            continue;
        }
        EXPECT_EQ(Page->ShifterCurPosOnGrid(), QPoint(90, 120));
        // The lines are placed around P = (90, 120) with X1 < 90 < X2 and Y1 < 120 < Y2.
        EXPECT_EQ(Lines(), (std::vector<int>{65, 132, 199, 69, 159}));
        // Saved values are the pixels scaled back and truncated: 65 × 4095 / 255 = 1043.8 is saved
        // as 1043, and 159 gives 2553.35, saved as 2553.
        const TShifterConfig saved = ShifterConfigFromPage(Page->PageValues());
        EXPECT_EQ((std::vector<int>{saved.X1, saved.X2, saved.X3, saved.Y1, saved.Y2}),
                  (std::vector<int>{1043, 2119, 3195, 1108, 2553}));
    }
}

// The cases put the limit at a range of 200: X 1000..1199 is refused and 1000..1200 is accepted. Y
// 100..299 is refused. Sequential (type 1) accepts an X range of 0 with a Y range of 200. A
// maximum below its minimum is refused.
TEST_F(FrameShifterTest, FinishIsEnabledOnlyOnceTheSensorRangesAreWideEnough)
{
    struct TCase
    {
        int Type;
        int XMin, XMax, YMin, YMax;
        bool Enabled;
    } cases[] = {
        {0, 1000, 1199, 0, 4095, false}, // X range 199
        {0, 1000, 1200, 0, 4095, true},  {0, 0, 4095, 100, 299, false},
        {1, 1000, 1000, 0, 200, true},  // sequential: only Y counts
        {0, 3000, 100, 0, 4095, false}, // a maximum below its minimum
    };
    for (const TCase &c : cases) {
        Page = std::make_unique<TFrameShifter>(Host);
        Page->ShifterType()->setCurrentIndex(c.Type);
        Page->btnShifterCalibrateClick();
        ASSERT_EQ(Page->CalibrateButton()->text(), QStringLiteral("Finish"));
        ASSERT_TRUE(ShifterDev.Calibrating);
        Feed(0x41, Position(2000, 2000, c.XMin, c.XMax, c.YMin, c.YMax));
        EXPECT_EQ(Page->CalibrateButton()->isEnabled(), c.Enabled) << c.XMin << ".." << c.XMax;
        // The sequential type has no X axis, so its X minimum is shown as a dash.
        EXPECT_EQ(Stat("ASXmin"), c.Type == 0 ? QString::number(c.XMin) + ' ' : QStringLiteral("- "));
        // The second click ends the calibration before the page is replaced.
        Page->btnShifterCalibrateClick();
    }
    // Starting a calibration opens the step dialog with the CalibrationSteps text and offsets 80
    // and 75.
    ASSERT_FALSE(Dialogs.Calls().empty());
    EXPECT_EQ(Dialogs.Calls().front().Text, TFrameShifter::CalibrationSteps);
    EXPECT_EQ(Dialogs.Calls().front().HOffset, 80);
    EXPECT_EQ(Dialogs.Calls().front().WOffset, 75);
}

TEST_F(FrameShifterTest, ConfigurationReplyPlacesLinesAndShowsOptionsUnlessCalibrating)
{
    Feed(0x41, Configuration(22, 0, 947, 1798, 2810, 1316, 2633));
    // Values are scaled from 0..4095 onto 255 pixels, e.g. 947 × 255 / 4095 ≈ 58.97, shown at 59.
    EXPECT_EQ(Lines(), (std::vector<int>{59, 112, 175, 82, 164}));
    EXPECT_EQ(Stat("shifterX1"), QStringLiteral("947 "));
    EXPECT_TRUE(Page->Options()->EnableLEDGroup()->isChecked());
    EXPECT_TRUE(Page->Options()->EffectCheck(10)->isChecked());
    EXPECT_FALSE(Page->Options()->EffectCheck(0)->isChecked());
    EXPECT_TRUE(Page->Options()->AnalogModeCheck()->isChecked());
    EXPECT_EQ(Page->Options()->InversionMode()->currentIndex(), 2);
    EXPECT_EQ(Page->Options()->FilterFactor()->value(), 77);
    EXPECT_EQ(Page->Options()->FadeColor(), 0x00336699);
    EXPECT_EQ(Page->Options()->LEDBrightness()->value(), 10);
    EXPECT_EQ(Page->Options()->LEDSpeed()->value(), 20);
    // Reading the configuration queues exactly one acknowledgement for request 242.
    EXPECT_EQ(Host.Queued, (std::vector<std::pair<int, int>>{{242, 6}}));

    // During a calibration the lines move, the options and the type stay.
    Page->Options()->FilterFactor()->setValue(5);
    // Starting a calibration; the option changed just before must survive the reply.
    Page->btnShifterCalibrateClick();
    Feed(0x41, Configuration(1, 1, 2000, 3000, 4000, 1000, 3000));
    // 2000 × 255 / 4095 = 124.5, placed at 125: the lines follow the reply during a calibration.
    EXPECT_EQ(LinePos(TFrameShifter::lnX1), 125);
    EXPECT_EQ(Page->Options()->FilterFactor()->value(), 5);
    EXPECT_EQ(Page->ShifterType()->currentIndex(), 0);
    // Once the calibration has finished, the same reply does set the type, to index 1.
    Page->btnShifterCalibrateClick();
    Feed(0x41, Configuration(1, 1, 2000, 3000, 4000, 1000, 3000));
    EXPECT_EQ(Page->ShifterType()->currentIndex(), 1);
}

// The wheel base that serves the Shifter page serves the Pedal page too, and the pedals' curve
// (echoing 243..246) comes as a configuration reply: only the answer to the shifter's own read
// (242) is the shifter's configuration.
TEST_F(FrameShifterTest, AConfigurationReplyIsReadOnlyWhenItAnswersTheShiftersOwnRead)
{
    // The page's starting lines, which equal those the earlier configuration reply produced.
    const std::vector<int> designLines{59, 112, 175, 82, 164};
    // 241 (the version request) and 0 are refused just like the pedal echoes.
    for (const std::uint8_t echo : {243, 244, 245, 246, 241, 0}) {
        SCOPED_TRACE(int(echo));
        Feed(0x41, Configuration(1, 1, 2000, 3000, 4000, 1000, 3000, echo));
        // Both reply types are tried for each echo, since the first test reads type 22 and others
        // read type 1.
        Feed(0x41, Configuration(22, 1, 2000, 3000, 4000, 1000, 3000, echo));
        EXPECT_EQ(Lines(), designLines);
        EXPECT_EQ(Stat("shifterX1"), QStringLiteral("0 "));
        EXPECT_EQ(Page->ShifterType()->currentIndex(), 0);
        EXPECT_FALSE(Page->Options()->EnableLEDGroup()->isChecked());
        EXPECT_FALSE(Page->Options()->EffectCheck(10)->isChecked());
        // The page defaults: filter 32 and colour 0x00FFFFFF, untouched by any refused reply.
        EXPECT_EQ(Page->Options()->FilterFactor()->value(), 32);
        EXPECT_EQ(Page->Options()->FadeColor(), 0x00FFFFFF);
        EXPECT_TRUE(Host.Queued.empty());
    }

    // The default echo, 242, is read.
    Feed(0x41, Configuration(1, 1, 2000, 3000, 4000, 1000, 3000));
    EXPECT_EQ(LinePos(TFrameShifter::lnX1), 125);
    EXPECT_EQ(Stat("shifterX1"), QStringLiteral("2000 "));
    EXPECT_EQ(Page->ShifterType()->currentIndex(), 1);
    EXPECT_EQ(Page->Options()->FilterFactor()->value(), 77);
    EXPECT_EQ(Host.Queued, (std::vector<std::pair<int, int>>{{242, 6}}));
}

TEST_F(FrameShifterTest, RepliesShorterThanTheirRecordsAndUnknownTypesAreDropped)
{
    const std::vector<std::uint8_t> version = Reply(25, {2, 0, 3, 1});
    const std::vector<std::uint8_t> config = Configuration(1, 0, 947, 1798, 2810, 1316, 2633);
    const std::vector<std::uint8_t> position = Position(4095, 0);
    for (const std::vector<std::uint8_t> *full : {&version, &config, &position}) {
        // Each full reply with its last byte cut must be ignored whole.
        std::vector<std::uint8_t> cut(full->begin(), full->end() - 1);
        Feed(0x41, cut);
    }
    // Type 3 is no reply the page reads, whatever its length.
    Feed(0x41, Reply(3, std::vector<std::uint8_t>(34, 0xFF)));
    // A button report needs two bytes, so one byte lights nothing.
    Feed(1, {0x01});
    EXPECT_EQ(Page->FirmwareLabel()->text(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(Stat("shifterX1"), QStringLiteral("0 "));
    EXPECT_EQ(Stat("ShifterX"), QStringLiteral("0 "));
    EXPECT_FALSE(Page->GearLit(1));
    EXPECT_TRUE(Host.Queued.empty());

    Feed(0x41, version);
    Feed(0x41, position);
    EXPECT_EQ(Page->FirmwareLabel()->text(), QStringLiteral("2.0.3.1"));
    // Only the version is acknowledged; the position reply queues nothing.
    EXPECT_EQ(Host.Queued, (std::vector<std::pair<int, int>>{{241, 6}}));
    // The marker keeps its whole size inside the grid.
    EXPECT_EQ(Stat("GridX"), QStringLiteral("240 "));
    EXPECT_EQ(Stat("GridY"), QStringLiteral("0 "));
}

TEST_F(FrameShifterTest, GearLabelsFollowTheButtonWordAndTheShifterType)
{
    // Bits 2 and 10 light gears 3 and 11 and nothing else.
    Buttons(0x0004 | 0x0400);
    EXPECT_TRUE(Page->GearLit(3));
    EXPECT_TRUE(Page->GearLit(11));
    EXPECT_FALSE(Page->GearLit(1));
    EXPECT_FALSE(Page->GearLit(12));

    struct TCase
    {
        int Version;
        int Type;
        std::uint16_t Buttons;
        const char *First;
        bool FirstLit;
    } cases[] = {
        {2, 1, 0x0100, "9", true},  {2, 1, 0x0001, "9", false}, {1, 1, 0x0001, "1", true},
        {1, 1, 0x0100, "1", false}, {2, 0, 0x0001, "1", true},
    };
    for (const TCase &c : cases) {
        // The version is set before the type, and both before the buttons, because the label and
        // its lit bit depend on the two together. With version 2 and the sequential type, label 1
        // reads "9" and follows bit 8 (0x0100); with version 1 it reads "1" and follows bit 0.
        Page->SetShifterVersion(c.Version);
        Page->ShifterType()->setCurrentIndex(c.Type);
        Buttons(c.Buttons);
        EXPECT_EQ(Page->GearLabel(1)->text(), QString::fromLatin1(c.First)) << c.Version << "/" << c.Type;
        EXPECT_EQ(Page->GearLit(1), c.FirstLit) << c.Version << "/" << c.Type << " " << c.Buttons;
    }
}

TEST_F(FrameShifterTest, DraggedLinesKeepTheirDistances)
{
    // A 255-pixel grid so that the edge limits below are known.
    Page->Grid()->resize(255, 255);
    // X2 toward X1 and toward X3; X3 toward the right edge; Y1 up to the top.
    Page->Grid()->StartLineDrag(TFrameShifter::lnX2, QPoint(500, 500));
    // Dragging far to the left stops X2 10 pixels right of X1; dragging far to the right stops it
    // 10 pixels left of X3.
    Page->Grid()->LineMouseMove(TFrameShifter::lnX2, QPoint(300, 500));
    EXPECT_EQ(LinePos(TFrameShifter::lnX2), LinePos(TFrameShifter::lnX1) + 10);
    Page->Grid()->LineMouseMove(TFrameShifter::lnX2, QPoint(800, 500));
    EXPECT_EQ(LinePos(TFrameShifter::lnX2), LinePos(TFrameShifter::lnX3) - 10);
    // After EndLineDrag, mouse moves have no drag to apply.
    Page->Grid()->EndLineDrag();
    EXPECT_FALSE(Page->Grid()->Dragging());
    // Without a drag the mouse moves nothing.
    Page->Grid()->LineMouseMove(TFrameShifter::lnX2, QPoint(0, 0));
    EXPECT_EQ(LinePos(TFrameShifter::lnX2), LinePos(TFrameShifter::lnX3) - 10);

    Page->Grid()->StartLineDrag(TFrameShifter::lnX3, QPoint(0, 0));
    Page->Grid()->LineMouseMove(TFrameShifter::lnX3, QPoint(1000, 0));
    // X3 stops 20 pixels from the right edge.
    EXPECT_EQ(LinePos(TFrameShifter::lnX3), 255 - 20);
    Page->Grid()->EndLineDrag();
    Page->Grid()->StartLineDrag(TFrameShifter::lnY1, QPoint(0, 0));
    Page->Grid()->LineMouseMove(TFrameShifter::lnY1, QPoint(0, -1000));
    // Y1 stops 10 pixels below the top, and on the way down 10 pixels above Y2.
    EXPECT_EQ(LinePos(TFrameShifter::lnY1), 10);
    Page->Grid()->LineMouseMove(TFrameShifter::lnY1, QPoint(0, 1000));
    EXPECT_EQ(LinePos(TFrameShifter::lnY1), LinePos(TFrameShifter::lnY2) - 10);
}

TEST_F(FrameShifterTest, DisplayTimerHidesTheSequentialLinesAndPlacesTheLabelsInTheirCells)
{
    // A bound device, because the display timer uses it.
    const std::unique_ptr<THidDevice> shifter = PageTestKit::StandAloneDevice(0xA3D7);
    ShifterDev.HidDev = shifter.get();
    Page->ShifterPosTimer();
    // Each label is centred in its cell with integer division; gear 1 sits between 0 and X1 = 59,
    // at 29. Rows are centred on Y and lifted 15 pixels.
    EXPECT_EQ(Page->GearLabel(1)->x(), 59 / 2);
    EXPECT_EQ(Page->GearLabel(3)->x(), (112 - 59) / 2 + 59);
    EXPECT_EQ(Page->GearLabel(8)->x(), (255 - 175) / 2 + 175);
    EXPECT_EQ(Page->GearLabel(1)->y(), 82 / 2 - 15);
    EXPECT_EQ(Page->GearLabel(2)->y(), (255 - 164) / 2 + 164 - 15);
    EXPECT_EQ(Stat("gridX2"), QStringLiteral("112 "));

    // Sequential type: the X lines and the extra gear labels are hidden, the X figures read "- ",
    // and label 1 is centred across the whole width.
    Page->ShifterType()->setCurrentIndex(1);
    Page->ShifterPosTimer();
    EXPECT_FALSE(Page->Line(TFrameShifter::lnX1)->isVisibleTo(Page.get()));
    EXPECT_FALSE(Page->GearLabel(3)->isVisibleTo(Page.get()));
    EXPECT_EQ(Stat("gridX1"), QStringLiteral("- "));
    EXPECT_EQ(Page->GearLabel(1)->x(), (255 - Page->GearLabel(1)->width()) / 2);

    // On another page the timer leaves everything as it is.
    Host.Page = pgBase;
    // Type 0 again, yet with pgBase shown the timer does not bring the X lines back.
    Page->ShifterType()->setCurrentIndex(0);
    Page->ShifterPosTimer();
    EXPECT_FALSE(Page->Line(TFrameShifter::lnX1)->isVisibleTo(Page.get()));
    ShifterDev.HidDev = nullptr;
}

// Without a shifter the display timer marks the knob's last place in grey: the offline marker, or,
// with "Display trails", the grey crosshair drawn on the grid. The line figures follow the lines
// whether or not a shifter is bound, and a departure takes neither the place nor the figures.
TEST_F(FrameShifterTest, DisplayTimerMarksTheLastPlaceGreyWithoutAShifterAndShowsTheLinesEitherWay)
{
    QLabel *online = Page->Grid()->OnlineMarker();
    QLabel *offline = Page->Grid()->OfflineMarker();
    // The middle of the crosshair drawn for the knob at P (its top 15 pixels above P).
    const auto trailCentre = [this] {
        const QPoint p = Page->ShifterCurPosOnGrid();
        return Page->Grid()->grab().toImage().pixelColor(p.x() + TShifterGrid::MarkerSize / 2,
                                                         p.y() - 15 + TShifterGrid::MarkerSize / 2);
    };
    const std::unique_ptr<THidDevice> shifter = PageTestKit::StandAloneDevice(0xA3D7);
    ShifterDev.HidDev = shifter.get();
    Page->EnableControls(true, false);
    Feed(0x41, Position(2048, 1024));
    // 2048 × 255 / 4095 ≈ 127.5 and 1024 × 255 / 4095 ≈ 63.8, shown as (127, 63).
    const QPoint p(127, 63); // 2048 and 1024 of 0..4095 on a grid of 255
    ASSERT_EQ(Page->ShifterCurPosOnGrid(), p);
    for (const bool trails : {false, true}) {
        SCOPED_TRACE(trails ? "with trails" : "without trails");
        Page->TrailsCheck()->setChecked(trails);
        Page->chkTrailsClick();
        // Bound, the green marker follows the knob while the position stream is followed.
        ShifterDev.HidDev = shifter.get();
        Page->EnableControls(true, false);
        // Index 1 follows the position stream; it is put back to 0 before the device goes.
        Page->ReportSelector()->setCurrentIndex(1);
        Page->ShifterPosTimer();
        EXPECT_EQ(online->isVisibleTo(Page.get()), !trails);
        EXPECT_FALSE(offline->isVisibleTo(Page.get()));
        if (trails) {
            const QColor green = trailCentre();
            // Green here means the green channel is more than 60 above the red.
            EXPECT_GT(green.green(), green.red() + 60) << green.name().toStdString();
        }
        Page->ReportSelector()->setCurrentIndex(0);

        // The shifter goes, as the device monitor sees it.
        ShifterDev.HidDev = nullptr;
        Page->EnableControls(false, false);
        // The trails setting is applied again with no device bound, and the background is sampled
        // before the timer draws the grey mark.
        Page->chkTrailsClick();
        const QColor background = trailCentre();
        Page->ShifterPosTimer();
        EXPECT_EQ(Page->ShifterCurPosOnGrid(), p);
        EXPECT_FALSE(online->isVisibleTo(Page.get()));
        EXPECT_EQ(offline->isVisibleTo(Page.get()), !trails);
        if (!trails) {
            EXPECT_EQ(offline->pos(), p);
        } else {
            ASSERT_TRUE(Page->Grid()->HasTrails());
            const QColor grey = trailCentre();
            // Grey differs from the background and keeps its red and green within 30 of each
            // other.
            EXPECT_NE(grey, background);
            EXPECT_LT(std::abs(grey.green() - grey.red()), 30) << grey.name().toStdString();
        }
        // The line figures are the same whether a device is bound or not.
        for (const auto &[stat, figure] : {std::pair{"gridX1", "59 "}, std::pair{"gridX2", "112 "},
                                           std::pair{"gridX3", "175 "}, std::pair{"gridY1", "82 "},
                                           std::pair{"gridY2", "164 "}})
            EXPECT_EQ(Stat(stat), QString::fromLatin1(figure)) << stat;
        EXPECT_EQ(Page->GearLabel(3)->x(), (112 - 59) / 2 + 59);
    }
    ShifterDev.HidDev = nullptr;
}

TEST_F(FrameShifterTest, RequestsNeedTheShifterPageOnScreen)
{
    Host.Page = pgBase;
    // With another page shown, neither queue key is set.
    Page->RequestShifterConfig(false);
    EXPECT_FALSE(ShifterDev.RequestQ.Contains(QStringLiteral("WarningReceived")));
    EXPECT_FALSE(ShifterDev.RequestQ.Contains(QStringLiteral("LoadPosOnce")));
    Host.Page = pgShifter;
    Page->RequestShifterConfig(false);
    // On the Shifter page, both keys are set, to "0" and "1".
    EXPECT_EQ(ShifterDev.RequestQ.Value(QStringLiteral("WarningReceived")), QStringLiteral("0"));
    EXPECT_EQ(ShifterDev.RequestQ.Value(QStringLiteral("LoadPosOnce")), QStringLiteral("1"));
    // No device: nothing was marked pending.
    EXPECT_FALSE(ShifterDev.RequestQ.Contains(QStringLiteral("241")));
    EXPECT_EQ(Page->VidPid()->text(), QStringLiteral("0000/0000"));
}

TEST_F(FrameShifterTest, LedMaskShowsInTheStatusBarAndTheBalloon)
{
    for (int k = 0; k < ShifterEffectCount; ++k)
        Page->Options()->EffectCheck(k)->setChecked(true);
    Page->Options()->chkEnableLEDMouseMove();
    // All eleven effects set bits 31 down to 21: 0xFFE00000.
    EXPECT_EQ(Host.Detail, QStringLiteral("0xFFE00000"));
    Page->Options()->EsImage1Click();
    EXPECT_EQ(Host.BalloonTitle,
              QStringLiteral("Static LED will use FadeColor. Enabled LED Effects: 1111111111100000"));
    EXPECT_EQ(Host.BalloonMs, 3500);
    Page->Options()->EffectCheck(0)->setChecked(false);
    Page->Options()->chkEnableLEDMouseMove();
    // Clearing effect 0 clears bit 31: 0x7FE00000.
    EXPECT_EQ(Host.Detail, QStringLiteral("0x7FE00000"));
}

// The LED switch in the group's caption is an option of its own: the eleven effects, the fade
// colour, the brightness and the speed stay usable whether it is ticked or not, and a Save writes
// each as it stands.
TEST_F(FrameShifterTest, TheLedSwitchGreysNothingInItsGroup)
{
    TShifterOptions &options = *Page->Options();
    QGroupBox *group = options.EnableLEDGroup();
    std::vector<QWidget *> inside{options.FadeColorSelector(), options.LEDBrightness(), options.LEDSpeed()};
    for (int k = 0; k < ShifterEffectCount; ++k)
        inside.push_back(options.EffectCheck(k));
    // The colour selector, brightness and speed plus eleven effects make 14.
    ASSERT_EQ(inside.size(), 14u);
    const auto greyed = [&inside] {
        std::vector<QString> names;
        for (QWidget *control : inside)
            if (!control->isEnabled())
                names.push_back(control->objectName());
        return names;
    };
    // The page is shown and exposed so that real mouse clicks reach the group box and check box.
    Page->resize(1000, 700);
    Page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Page.get()));
    // Where the caption's check box is drawn.
    const auto clickSwitch = [group] {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.subControls =
            QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.text = group->title();
        option.lineWidth = 1;
        const QRect box =
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, group);
        QTest::mouseClick(group, Qt::LeftButton, {}, box.center());
    };

    EXPECT_FALSE(group->isChecked()) << "the start";
    EXPECT_TRUE(greyed().empty());
    Feed(0x41, Configuration(1, 0, 947, 1798, 2810, 1316, 2633));
    ASSERT_TRUE(group->isChecked());
    std::vector<std::uint8_t> ledOff = Configuration(1, 0, 947, 1798, 2810, 1316, 2633);
    // Data index 2 + 11 is payload byte 11, the LED switch.
    ledOff[2 + 11] = 0;
    Feed(0x41, ledOff);
    EXPECT_FALSE(group->isChecked()) << "a configuration with the LEDs off";
    EXPECT_TRUE(greyed().empty());
    clickSwitch();
    EXPECT_TRUE(group->isChecked());
    EXPECT_TRUE(greyed().empty());
    clickSwitch();
    EXPECT_FALSE(group->isChecked());
    EXPECT_TRUE(greyed().empty());

    // An effect ticked by the user while the switch is off.
    QCheckBox *first = options.EffectCheck(0);
    ASSERT_FALSE(first->isChecked());
    // The click lands 6 pixels in, on the indicator, to tick it.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(6, first->height() / 2));
    EXPECT_TRUE(first->isChecked());
    const TShifterConfig written = ShifterConfigFromPage(Page->PageValues());
    EXPECT_FALSE(written.EnableLED);
    // Bit 31 (effect 0, just ticked) plus bit 21 (effect 10 from the configuration) are written
    // with the switch off.
    EXPECT_EQ(written.LEDEffects, 0x80200000u) << "the first and the last effect";
}

TEST_F(FrameShifterTest, TipsChangeAtRandomWhileThePageIsShown)
{
    EXPECT_EQ(Page->TipsGroup()->Label()->text(), TShifterTips::Texts[1]);
    EXPECT_EQ(Page->TipsGroup()->Timer()->Interval(), 3000);
    std::vector<std::pair<int, int>> asked;
    int next = 0;
    const int answers[] = {5, 7000, 1, 3000};
    // The hook records each range it is asked for and returns 5, 7000, 1, 3000 in turn. A pick of
    // 5 from 1..5 selects Texts[4], and 7000 becomes the next interval.
    Page->TipsGroup()->RandomRange = [&](int Low, int High) {
        asked.push_back({Low, High});
        return answers[next++ % 4];
    };
    Clock.Advance(3000);
    EXPECT_EQ(Page->TipsGroup()->Label()->text(), TShifterTips::Texts[4]);
    EXPECT_EQ(Page->TipsGroup()->Timer()->Interval(), 7000);
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1, 5}, {3000, 7000}}));
    // With another page shown, the tick changes neither the tip nor the interval.
    Host.Page = pgBase;
    Clock.Advance(7000);
    EXPECT_EQ(Page->TipsGroup()->Label()->text(), TShifterTips::Texts[4]);
    EXPECT_EQ(Page->TipsGroup()->Timer()->Interval(), 7000);

    // The program's own choice stays within the five tips and the 3..7 s window.
    Page = std::make_unique<TFrameShifter>(Host);
    Host.Page = pgShifter;
    std::set<QString> seen;
    // 200 ticks with the program's own random choice are expected to show all five tips.
    for (int i = 0; i < 200; ++i) {
        Page->TipsGroup()->timerTipsTimer();
        seen.insert(Page->TipsGroup()->Label()->text());
        EXPECT_GE(Page->TipsGroup()->Timer()->Interval(), 3000);
        EXPECT_LE(Page->TipsGroup()->Timer()->Interval(), 7000);
    }
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(FrameShifterTest, TestLogCountsGearOneAndTwoEngagements)
{
    // Counting and the log file only work while Debug/TestShifter is set.
    Settings->WriteBool(QStringLiteral("Debug"), QStringLiteral("TestShifter"), true);
    const QString file = Dir.path() + QStringLiteral("/TestShifter.txt");
    Page->SetTestLogFile(file);
    // Three press-and-release pairs for gear 1, then one gear 2 press: counts 3 and 1.
    for (int i = 0; i < 3; ++i) {
        Buttons(0x0001);
        Buttons(0x0000);
    }
    Buttons(0x0002);
    EXPECT_EQ(Page->Gear1Count(), 3);
    EXPECT_EQ(Page->Gear2Count(), 1);
    EXPECT_EQ(Host.Detail, QStringLiteral("3/1"));
    QFile log(file);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // The file ends with a newline, so the split leaves an empty last element, and lines[size - 2]
    // is the last written line.
    EXPECT_GE(lines.size(), 7);
    EXPECT_TRUE(lines.first().endsWith("1/0\r")) << lines.first().toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].endsWith("3/1\r"));

    // Clicking the grid group clears the counts.
    Page->GroupGridClick();
    EXPECT_EQ(Page->Gear1Count(), 0);
    Settings->WriteBool(QStringLiteral("Debug"), QStringLiteral("TestShifter"), false);
    // With the setting off, a gear 1 press is not counted.
    Buttons(0x0001);
    EXPECT_EQ(Page->Gear1Count(), 0);
}

} // namespace
