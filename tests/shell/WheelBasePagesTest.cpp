// The Base and Hardware pages in the main window, against the simulated wheel base: Apply and
// Save of the Hardware page as the device decodes them, the save's failure and timeout, the
// filter sliders' limit, the group balloons, the start-up settings of the steering slider and the
// animation, and the wheel picture fed by input reports. Time is virtual; only the hand-over of
// reports to the HID write thread is waited for.
#include "MainFormTestKit.h"

#include "device/HidDeviceController.h"
#include "device/Send.h"
#include "device/sim/SimWheelBase.h"
#include "ui/BrixBalloonHint.h"
#include "ui/BrixCustomHintWindow.h"
#include "ui/BrixGroupBox.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/FormSettings.h"
#include "wheelbase/FrameDebug.h"
#include "wheelbase/HardwarePage.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBasePageView.h"
#include "wheelbase/WheelBaseSave.h"
#include "wheelbase/WheelPicture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kGuardMs = 20000;
using Bytes = std::vector<std::uint8_t>;

// Written after everything else to know that the device took all before it (the writer keeps the
// order); the wheel base ignores it, its target code is not the wheel base's.
const Bytes kMarker{0x14, 0x0C, 0x00, 0x08, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00};

bool IsMarker(const TSimRequest &Request)
{
    return Request.Action == 0x08 && Request.Obj == 0x09;
}

class WheelBasePagesTest : public ::testing::Test, public MainFormTestKit
{
protected:
    // The main window with the simulated wheel base arrived and open.
    TMainForm &CreateWithWheelBase()
    {
        TMainForm &form = Create();
        Wheel = std::make_shared<TSimWheelBase>();
        Path = Sim->AddDevice(Wheel);
        form.HIDCtl()->Start();
        form.FormActivate();
        Clock.Advance(200);
        EXPECT_NE(WheelBaseDev.HidDev, nullptr);
        // What the version reply would tell (the conversation itself is not run here): current
        // firmware, which the device expects target byte 0 from.
        WheelBaseDev.Version = Wheel->Version();
        Received();
        return form;
    }

    // Waits until the device took everything written so far.
    void Flush()
    {
        if (WheelBaseDev.HidDev == nullptr)
            return;
        ASSERT_TRUE(SendReport(WheelBaseDev.HidDev, kMarker, QStringLiteral("Marker"), true));
        ++FMarkers;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto transcript = Wheel->Transcript();
                return std::count_if(transcript.begin(), transcript.end(), IsMarker) >= FMarkers;
            },
            kGuardMs));
    }

    // What the device received since it was last cleared, without the markers.
    std::vector<TSimRequest> Received()
    {
        Flush();
        std::vector<TSimRequest> fresh;
        for (const TSimRequest &request : Wheel->Transcript())
            if (!IsMarker(request))
                fresh.push_back(request);
        Wheel->ClearTranscript();
        FMarkers = 0;
        return fresh;
    }

    THardwarePage &Hardware() { return *Form->WheelBase()->HardwarePage(); }
    TBasePage &Base() { return *Form->WheelBase()->BasePage(); }

    std::shared_ptr<TSimWheelBase> Wheel;
    QString Path;

private:
    long FMarkers = 0;
};

TEST_F(WheelBasePagesTest, HardwareApplySendsTheRangesThenTheMotorSettingsAsShown)
{
    TMainForm &form = CreateWithWheelBase();
    form.ShowPage(pgHardware);
    Received();
    // The second device profile: writes carry its slot 7.
    form.WheelBase()->WheelBaseView()->SetProfileIndex(1);
    THardwarePage &page = Hardware();
    page.IntEdit(TWbNumber::MinX)->setValue(-50000);
    page.IntEdit(TWbNumber::MaxX)->setValue(50000);
    page.AxisSwitch(TWbAxis::Y)->click(); // on: 0..65535
    page.IntEdit(TWbNumber::MinY)->setValue(10);
    page.List(TWbList::PWMMode)->setCurrentIndex(2);         // "Signal & Dir"
    page.List(TWbList::PWMFrequency)->setCurrentIndex(1);    // 8400 Hz
    page.Check(TWbCheck::AbsEncoder)->setChecked(true);
    page.Check(TWbCheck::UseZIndex)->setChecked(false);
    page.Check(TWbCheck::ReverseEncoder)->setChecked(true);
    page.IntEdit(TWbNumber::PPR)->setValue(4096);
    page.List(TWbList::PIDMode)->setCurrentIndex(1);         // "Manual"
    page.List(TWbList::CtlDirection)->setCurrentIndex(0);    // "Direct"
    page.FloatEdit(TWbNumber::Kp)->setValue(2.5);
    page.FloatEdit(TWbNumber::Ki)->setValue(0.5);
    page.FloatEdit(TWbNumber::Kd)->setValue(0.25);
    page.IntEdit(TWbNumber::SampleTime)->setValue(2);
    page.List(TWbList::FFBFrequency)->setCurrentIndex(6);    // 4000 Hz
    page.List(TWbList::MotorController)->setCurrentIndex(2); // "External DAC" = 3
    page.List(TWbList::PWMPeriod)->setCurrentIndex(10);      // 199

    QTest::mouseClick(page.ApplyButton(), Qt::LeftButton);
    const std::vector<TSimRequest> received = Received();
    ASSERT_EQ(received.size(), 2u);

    const TSimRequest &joystick = received[0];
    EXPECT_EQ(joystick.Status, TSimRequestStatus::Handled); // the device's own CRC agrees
    EXPECT_EQ(joystick.ProfileID, 7);
    EXPECT_EQ(joystick.Action, 1);
    EXPECT_EQ(joystick.RequestType, 1);
    EXPECT_EQ(joystick.RequestID, 0);
    EXPECT_EQ(joystick.Obj, 0);
    Bytes ranges = {0xB0, 0x3C, 0xFF, 0xFF,  // X min -50000
                    0x50, 0xC3, 0x00, 0x00,  // X max 50000
                    0x0A, 0x00, 0x00, 0x00,  // Y min 10
                    0xFF, 0xFF, 0x00, 0x00}; // Y max 65535
    ranges.resize(48, 0x00);                 // Z, RX, RY, RZ off
    EXPECT_EQ(joystick.Payload, ranges);

    const TSimRequest &motor = received[1];
    EXPECT_EQ(motor.Status, TSimRequestStatus::Handled);
    EXPECT_EQ(motor.ProfileID, 7);
    EXPECT_EQ(motor.Action, 1);
    EXPECT_EQ(motor.RequestType, 2);
    EXPECT_EQ(motor.RequestID, 0);
    const Bytes settings = {
        0x02,                   // PWM mode
        0xD0, 0x20,             // 8400 Hz
        0x01, 0x00, 0x01,       // absolute encoder, no Z index, reversed
        0x00, 0x10, 0x00, 0x00, // PPR 4096
        0x01, 0x00,             // PID manual, direct
        0x00, 0x00, 0x20, 0x40, // Kp 2.5
        0x00, 0x00, 0x00, 0x3F, // Ki 0.5
        0x00, 0x00, 0x80, 0x3E, // Kd 0.25
        0x02, 0x00, 0x00, 0x00, // 2 ms
        0xA0, 0x0F,             // 4000 Hz
        0x03,                   // controller 3
        0xC7, 0x00,             // period 199
    };
    EXPECT_EQ(motor.Payload, settings);
    // Apply saves nothing.
    EXPECT_TRUE(form.WheelBase()->SaveDelayElapsed());
    EXPECT_TRUE(page.SaveButton()->isEnabled());
}

TEST_F(WheelBasePagesTest, BaseApplyWritesTheConfigurationThenTheUserEffectsAndCenterizeCentres)
{
    TMainForm &form = CreateWithWheelBase();
    form.WheelBase()->WheelBaseView()->SetProfileIndex(2); // slot 8
    Base().Slider(TWbSlider::Overall)->setValue(55);
    Base().UserGroup(TWbCheck::UserSpring)->setChecked(false);
    Received();

    QTest::mouseClick(Base().findChild<QPushButton *>(QStringLiteral("btnApply")), Qt::LeftButton);
    std::vector<TSimRequest> received = Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].Status, TSimRequestStatus::Handled);
    EXPECT_EQ(received[0].RequestType, 3); // "WBaseConf"
    EXPECT_EQ(received[0].ProfileID, 8);
    ASSERT_EQ(received[0].Payload.size(), 50u);
    EXPECT_EQ(received[0].Payload[8], 0x84); // steering 900 = 0x0384
    EXPECT_EQ(received[0].Payload[9], 0x03);
    EXPECT_EQ(received[0].Payload[22], 0x7C); // overall 55 % = 5500 = 0x157C
    EXPECT_EQ(received[0].Payload[23], 0x15);
    EXPECT_EQ(received[1].Status, TSimRequestStatus::Handled);
    EXPECT_EQ(received[1].RequestType, 5); // "WUserEffect"
    ASSERT_EQ(received[1].Payload.size(), 28u);
    EXPECT_EQ(Bytes(received[1].Payload.begin() + 24, received[1].Payload.end()), (Bytes{1, 1, 1, 0}));
    EXPECT_EQ(Wheel->BaseConfig(8)->Get(TSimWheelBaseConfig::TotalForceGain), 5500);

    // A Q factor that is no number sends neither.
    Base().QFactorEdit()->setText(QStringLiteral("abc"));
    QTest::mouseClick(Base().findChild<QPushButton *>(QStringLiteral("btnApply")), Qt::LeftButton);
    EXPECT_TRUE(Received().empty());

    QTest::mouseClick(Base().findChild<QPushButton *>(QStringLiteral("btnCenterize")), Qt::LeftButton);
    received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Action, 5);
    EXPECT_EQ(received[0].ProfileID, 8);
}

TEST_F(WheelBasePagesTest, HardwareSaveWithoutAWheelBaseSendsNothingSaysSoAndStaysEnabled)
{
    TMainForm &form = CreateWithWheelBase();
    Sim->RemoveDevice(Path);
    form.HIDCtl()->Rescan();
    Clock.Advance(200);
    ASSERT_EQ(WheelBaseDev.HidDev, nullptr);
    Log.Lines.clear();

    QTest::mouseClick(Hardware().SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(Wheel->Transcript().empty());
    EXPECT_TRUE(Logged(QStringLiteral("Failed to send data to device")));
    EXPECT_TRUE(Hardware().SaveButton()->isEnabled());
    EXPECT_FALSE(form.WheelBase()->WheelBaseSave()->HardwareSaveOutstanding());
    Clock.Advance(10000);
    EXPECT_FALSE(Logged(QStringLiteral("Timeout while saving data")));
    EXPECT_TRUE(Hardware().SaveButton()->isEnabled());
}

// The Hardware page's buttons do not wait for a wheel base: Save waits only for a save of its own
// (its reply, or the timeout), also when the wheel base leaves meanwhile, and Reconnect without a
// wheel base looks for one and binds the first it finds.
TEST_F(WheelBasePagesTest, HardwareButtonsStayWithoutAWheelBaseAndReconnectFindsOne)
{
    TMainForm &form = CreateWithWheelBase();
    const auto enabled = [this] {
        std::vector<QString> names;
        for (const QPushButton *button :
             {Hardware().ApplyButton(), Hardware().SaveButton(), Hardware().ReconnectButton()})
            if (button->isEnabled())
                names.push_back(button->text());
        return names;
    };
    const std::vector<QString> all{"Apply", "Save", "Reconnect"};
    Wheel->DropRepliesTo(TWheelBaseDispatcher::SaveReplyID);
    Clock.Advance(200);
    EXPECT_EQ(enabled(), all);

    QTest::mouseClick(Hardware().SaveButton(), Qt::LeftButton);
    EXPECT_EQ(enabled(), (std::vector<QString>{"Apply", "Reconnect"}));
    Sim->RemoveDevice(Path);
    form.HIDCtl()->Rescan();
    Clock.Advance(200);
    ASSERT_EQ(WheelBaseDev.HidDev, nullptr);
    EXPECT_EQ(enabled(), (std::vector<QString>{"Apply", "Reconnect"})) << "Save waits for its save";
    Clock.Advance(TWheelBaseSave::SaveTimeoutMs - 200);
    EXPECT_TRUE(Logged(QStringLiteral("Timeout while saving data")));
    EXPECT_EQ(enabled(), all) << "without a wheel base";

    // Two wheel bases arrive, the second takes over; once it left, the first is there but unbound:
    // Reconnect finds it and binds it.
    Wheel = std::make_shared<TSimWheelBase>();
    Path = Sim->AddDevice(Wheel);
    form.HIDCtl()->Rescan();
    Clock.Advance(200);
    const QString second = Sim->AddDevice(std::make_shared<TSimWheelBase>());
    form.HIDCtl()->Rescan();
    Clock.Advance(200);
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    ASSERT_EQ(WheelBaseDev.HidDev->Path(), second);
    Sim->RemoveDevice(second);
    form.HIDCtl()->Rescan();
    Clock.Advance(200);
    ASSERT_EQ(WheelBaseDev.HidDev, nullptr);
    EXPECT_EQ(enabled(), all);
    QTest::mouseClick(Hardware().ReconnectButton(), Qt::LeftButton);
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    EXPECT_EQ(WheelBaseDev.HidDev->Path(), Path);
    EXPECT_TRUE(Logged(QStringLiteral("Wheelbased re-connected.")));
    Clock.Advance(200);
    EXPECT_EQ(enabled(), all);
}

TEST_F(WheelBasePagesTest, HardwareSaveWithoutAReplyTimesOutAfter5000MsAndEnablesSaveAgain)
{
    TMainForm &form = CreateWithWheelBase();
    Wheel->DropRepliesTo(TWheelBaseDispatcher::SaveReplyID);
    Log.Lines.clear();

    QTest::mouseClick(Hardware().SaveButton(), Qt::LeftButton);
    EXPECT_FALSE(Hardware().SaveButton()->isEnabled());
    EXPECT_FALSE(form.WheelBase()->SaveDelayElapsed());
    const std::vector<TSimRequest> received = Received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].RequestType, 1); // "WJoystickConf"
    EXPECT_EQ(received[1].RequestType, 2); // "WMotorConf"
    // "Save-11" with identifier 254.
    EXPECT_EQ(received[2].ProfileID, 11);
    EXPECT_EQ(received[2].Action, 3);
    EXPECT_EQ(received[2].RequestType, 7);
    EXPECT_EQ(received[2].RequestID, 254);

    // The device answers only when told to deliver; its answer is dropped anyway.
    Sim->Tick();
    Sim->DeliverInput();
    QApplication::processEvents();
    Clock.Advance(3000);
    EXPECT_TRUE(form.WheelBase()->SaveDelayElapsed());
    Clock.Advance(1999);
    EXPECT_FALSE(Hardware().SaveButton()->isEnabled());
    EXPECT_FALSE(Logged(QStringLiteral("Timeout while saving data")));
    Clock.Advance(1);
    EXPECT_TRUE(Hardware().SaveButton()->isEnabled());
    EXPECT_TRUE(Logged(QStringLiteral("Timeout while saving data")));
    // Nothing restarted the wheel base.
    for (const TSimRequest &request : Received())
        EXPECT_NE(request.Action, 0xFF);
}

// The filter sliders end at half the force-feedback rate while the Base page is shown, once a
// motor reply of the wheel base told its rate; before that they keep their own range.
TEST_F(WheelBasePagesTest, FilterSlidersReachHalfTheFFBRefreshRateOnceTheWheelBaseToldIt)
{
    // The device monitor applies the limit every 200 ms; the wheel base's replies to its connection
    // are not handled here.
    TMainForm &form = CreateWithWheelBase();
    form.ShowPage(pgBase);
    const TWbSlider filters[] = {TWbSlider::OverallFilter, TWbSlider::DamperFilter, TWbSlider::InertiaFilter,
                                 TWbSlider::FrictionFilter};
    const auto expectMaximum = [&](int Maximum, const char *When) {
        for (TWbSlider filter : filters)
            EXPECT_EQ(Base().Slider(filter)->maximum(), Maximum) << When;
    };
    for (const int index : {3, 0}) {
        form.WheelBase()->WheelBaseView()->SetListIndex(TWbList::FFBFrequency, index);
        Clock.Advance(200);
        expectMaximum(TBasePage::FilterDesignMaximum, "no rate read");
    }

    // The wheel base's motor settings, sent of its own accord: 3 kHz.
    std::vector<std::uint8_t> motor(2 + 33, 0);
    motor[0] = 2; // motor configuration
    motor[1] = TWheelBaseDispatcher::UnsolicitedID;
    motor[2 + 28] = 3000 & 0xFF; // FFBFrequency
    motor[2 + 29] = 3000 >> 8;
    form.WheelBase()->HandleReport(nullptr, TWheelBaseDispatcher::ReplyReportID, motor.data(),
                                   static_cast<std::uint16_t>(motor.size()));
    ASSERT_EQ(Hardware().List(TWbList::FFBFrequency)->currentIndex(), 4);
    Clock.Advance(200);
    expectMaximum(1500, "3 kHz read");
    struct TCase
    {
        int Index;
        int Maximum;
    };
    for (const TCase c : {TCase{0, 500}, TCase{6, 2000}, TCase{-1, 1250}, TCase{1, 750}, TCase{3, 1250}}) {
        form.WheelBase()->WheelBaseView()->SetListIndex(TWbList::FFBFrequency, c.Index);
        Clock.Advance(200);
        expectMaximum(c.Maximum, "the rate read");
    }
    // Another page shown: the limit stays as it was.
    form.WheelBase()->WheelBaseView()->SetListIndex(TWbList::FFBFrequency, 0);
    form.ShowPage(pgHardware);
    Clock.Advance(400);
    EXPECT_EQ(Base().Slider(TWbSlider::DamperFilter)->maximum(), 1250);
}

TEST_F(WheelBasePagesTest, GroupBalloonShowsOnlyForTheGlyphSquare)
{
    TMainForm &form = Create();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TBrixGroupBox *filter = Base().FilterGroup();
    const QRect glyph = filter->CaptionGlyphRect();
    ASSERT_EQ(glyph.size(), QSize(16, 16));

    // A click elsewhere on the group explains nothing.
    QTest::mouseClick(filter, Qt::LeftButton, {}, filter->rect().center());
    QTest::mouseClick(filter, Qt::LeftButton, {}, glyph.topLeft() + QPoint(17, 8));
    EXPECT_EQ(form.BalloonHint()->Hint(), nullptr);
    // A click on the glyph shows the filter text for 3500 ms.
    QTest::mouseClick(filter, Qt::LeftButton, {}, glyph.center());
    ASSERT_NE(form.BalloonHint()->Hint(), nullptr);
    EXPECT_EQ(form.BalloonHint()->Title(), TBasePage::FilterText);
    EXPECT_EQ(form.BalloonHint()->HideAfter(), 3500);
    QTest::mouseClick(Base().UserEffectGroup(), Qt::LeftButton, {}, Base().UserEffectGroup()->CaptionGlyphRect().center());
    EXPECT_EQ(form.BalloonHint()->Title(), TBasePage::UserEffectText);

    // The square's bounds count as inside.
    struct TCase
    {
        QPoint Offset;
        bool Shown;
    };
    const TCase cases[] = {
        {{0, 0}, true},  {{16, 16}, true},  {{16, 0}, true},   {{0, 16}, true},    {{8, 8}, true},
        {{17, 8}, false}, {{8, 17}, false}, {{-1, 8}, false}, {{8, -1}, false}, {{200, 60}, false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(form.WheelBase()->ShowGroupBalloon(filter, QStringLiteral("t"), 0, 100,
                                                     glyph.topLeft() + c.Offset),
                  c.Shown)
            << c.Offset.x() << "," << c.Offset.y();
}

struct SteeringCase
{
    const char *Name;
    QByteArray Ini;
    int Maximum;
    bool Animate;
};

class SteeringSettings : public ::testing::TestWithParam<SteeringCase>, public MainFormTestKit
{
};

TEST_P(SteeringSettings, SetTheSliderMaximumWithinItsLimitsAndTheAnimationCheck)
{
    const SteeringCase &c = GetParam();
    ASSERT_TRUE(WriteSettings(c.Ini));
    TMainForm &form = Create();
    const QSlider *slider = form.WheelBase()->BasePage()->Slider(TWbSlider::MaxAngle);
    EXPECT_EQ(slider->minimum(), 180);
    EXPECT_EQ(slider->maximum(), c.Maximum);
    EXPECT_EQ(form.WheelBase()->AnimateChecked(), c.Animate);
    // The angle edit follows the slider's maximum at the next UI-state tick.
    form.AppCtlTimer();
    EXPECT_EQ(form.WheelBase()->BasePage()->AngleInput()->maximum(), c.Maximum);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SteeringSettings,
    ::testing::Values(SteeringCase{"defaults", "", 1080, false},
                      SteeringCase{"narrower", "[Base]\nWheelMaxAngle=720\n[General]\nAnimatedWheel=1\n", 720, true},
                      SteeringCase{"at_minimum", "[Base]\nWheelMaxAngle=180\n", 180, false},
                      SteeringCase{"wider", "[Base]\nWheelMaxAngle=2520\n", 2520, false},
                      SteeringCase{"below_minimum", "[Base]\nWheelMaxAngle=100\n", 180, false},
                      SteeringCase{"above_limit", "[Base]\nWheelMaxAngle=9000\n", 7200, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(WheelBasePagesTest, AnimationCheckIsStoredWhenClicked)
{
    TMainForm &form = Create();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCheckBox *animate = Base().AnimateCheck();
    QTest::mouseClick(animate, Qt::LeftButton, {}, QPoint(8, animate->height() / 2));
    ASSERT_TRUE(animate->isChecked());
    EXPECT_TRUE(Config->ReadBool(QStringLiteral("General"), QStringLiteral("AnimatedWheel"), false));
    QTest::mouseClick(animate, Qt::LeftButton, {}, QPoint(8, animate->height() / 2));
    EXPECT_FALSE(Config->ReadBool(QStringLiteral("General"), QStringLiteral("AnimatedWheel"), true));
}

TEST_F(WheelBasePagesTest, InputReportsTurnTheWheelPictureOncePerPaintAndItsAngleShowsInTheStatusBar)
{
    TMainForm &form = Create();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Base().AnimateCheck()->setChecked(true);
    QApplication::processEvents();
    TWheelPicture *wheel = Base().WheelPicture();
    const int paints = wheel->PaintCount();

    // Report 1: the wheel's position (-100000..100000) at data byte 4; 900 degrees of steering.
    const auto input = [&](std::int32_t position) {
        std::uint8_t data[TWheelBaseDispatcher::InputReportSize] = {};
        std::memcpy(data + 4, &position, 4);
        form.WheelBase()->HandleReport(nullptr, TWheelBaseDispatcher::InputReportID, data, sizeof data);
    };
    input(20000); // 90 degrees
    input(20100); // still 90: no new angle
    EXPECT_EQ(wheel->Angle(), 90);
    input(-40000);
    input(40000);
    EXPECT_EQ(wheel->Angle(), 180);
    QApplication::processEvents();
    EXPECT_EQ(wheel->PaintCount(), paints + 1);

    // With the mouse over the picture the angle shows in the status bar's detail panel.
    Base().DstImgMouseEnter();
    Clock.Advance(500);
    EXPECT_EQ(form.StatusPanelText(2), QStringLiteral("180°"));
    input(-100000);
    Base().DstImgMouseLeave();
    Clock.Advance(1000);
    EXPECT_EQ(form.StatusPanelText(2), QStringLiteral("180°"));

    // Switched off, the picture stands still.
    Base().AnimateCheck()->setChecked(false);
    input(0);
    EXPECT_EQ(wheel->Angle(), -450);
}

TEST_F(WheelBasePagesTest, LiveInputIsFollowedOnTheDebugPageAndByTheTurningWheelPictureOnly)
{
    TMainForm &form = Create();
    struct Case
    {
        int Page;
        bool Animate;
        bool Followed;
    };
    const Case cases[] = {{pgBase, false, false}, {pgBase, true, true},   {pgHardware, true, false},
                          {pgDebug, false, true}, {pgPedal, true, false}, {pgNone, true, false}};
    for (const Case &c : cases) {
        Base().AnimateCheck()->setChecked(c.Animate);
        EXPECT_EQ(form.WheelBase()->LiveInputFollowed(c.Page), c.Followed) << c.Page << " " << c.Animate;
    }
}

TEST_F(WheelBasePagesTest, ProfileListIsFilledAtStartSelectedWithoutLoadingAndStoredOnExit)
{
    ASSERT_TRUE(WriteSettings("[Profiles]\nActiveProfile=3\nName1=Rally\n[UserProfiles]\nTotal=1\nName0=Drift\n"));
    TMainForm &form = CreateWithWheelBase();
    const QComboBox *list = form.WheelBase()->BasePage()->Profiles();
    ASSERT_EQ(list->count(), 5);
    EXPECT_EQ(list->itemText(0), QStringLiteral("Profile 1"));
    EXPECT_EQ(list->itemText(1), QStringLiteral("Rally"));
    EXPECT_EQ(list->itemText(4), QStringLiteral("Drift"));
    // The arrival selected the stored profile; selecting it loaded nothing.
    EXPECT_EQ(list->currentIndex(), 3);
    form.WheelBase()->WheelBaseView()->SetProfileIndex(0);
    form.WheelBase()->Arrived();
    EXPECT_EQ(list->currentIndex(), 3);
    for (const TSimRequest &request : Received())
        EXPECT_NE(request.Action, 2) << "a slot was loaded";

    form.WheelBase()->WheelBaseView()->SetProfileIndex(4);
    form.ProgramExit();
    EXPECT_EQ(ExitCodes, std::vector<int>{0});
    EXPECT_EQ(Config->ReadInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), -1), 4);
}

TEST_F(WheelBasePagesTest, DiagnosticsFrameShowsTheInputReportAndMirrorsTheDebugLogSwitch)
{
    ASSERT_TRUE(WriteSettings("[Debug]\nLogToFile=1\n"));
    TMainForm &form = Create();
    TFrameDebug *frame = form.WheelBase()->FrameDebug();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->parentWidget(), form.Page(pgDebug));
    EXPECT_TRUE(form.WheelBase()->WheelBaseDispatcher()->DebugLogToFile());
    EXPECT_TRUE(frame->LogToFileChecked());

    // Shown on any page: the frame exists from the start.
    std::uint8_t data[TWheelBaseDispatcher::InputReportSize] = {};
    const std::int32_t x = -50000;
    std::memcpy(data + 4, &x, 4);
    data[8] = 7; // Y
    form.WheelBase()->HandleReport(nullptr, TWheelBaseDispatcher::InputReportID, data, sizeof data);
    EXPECT_EQ(frame->DiagnosticText(TWbDiagLabel::X), QStringLiteral("-50000 "));
    EXPECT_EQ(frame->DiagnosticText(TWbDiagLabel::Y), QStringLiteral("7 "));

    // The user's switch reaches the dispatcher; the page's show handler shows the dispatcher's.
    frame->DebugToFileCheck()->click();
    EXPECT_FALSE(form.WheelBase()->WheelBaseDispatcher()->DebugLogToFile());
    EXPECT_FALSE(Config->ReadBool(QStringLiteral("Debug"), QStringLiteral("LogToFile"), true));
    form.WheelBase()->WheelBaseDispatcher()->SetDebugLogToFile(true);
    form.Action(QStringLiteral("ShowDebugAction"))->setChecked(true);
    form.ShowPage(pgDebug);
    EXPECT_TRUE(frame->LogToFileChecked());
}

TEST_F(WheelBasePagesTest, PreferencesDialogIsModalAsksTheWheelBaseAndSetsTheSteeringMaximum)
{
    TMainForm &form = CreateWithWheelBase();
    TFormSettings *dialog = form.WheelBase()->FormSettings();
    ASSERT_NE(dialog, nullptr);
    bool modal = false;
    QTimer::singleShot(0, dialog, [&] {
        modal = dialog->isVisible() && dialog->isModal();
        dialog->reject();
    });
    form.Action(QStringLiteral("PreferencesAction"))->trigger();
    EXPECT_TRUE(modal);
    // Showing asked for the general configuration, wherever the main window stands.
    EXPECT_TRUE(form.WheelBase()->GeneralConfigPending());
    const std::vector<TSimRequest> asked = Received();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().RequestType, 6); // "RGeneralConf"

    // The reply's values reach the dialog through the main window.
    form.WheelBase()->ShowGeneralConfig(TGeneralConfig{2.5F, true, false});
    EXPECT_DOUBLE_EQ(dialog->findChild<QDoubleSpinBox *>(QStringLiteral("forceMultiplier"))->value(), 2.5);

    // "OK" with 720: the steering slider ends there.
    Base().Slider(TWbSlider::MaxAngle)->setValue(900);
    dialog->findChild<QSpinBox *>(QStringLiteral("prefWheelMaxAngle"))->setValue(720);
    dialog->btnOKClick();
    EXPECT_EQ(Base().Slider(TWbSlider::MaxAngle)->maximum(), 720);
    EXPECT_EQ(Base().Slider(TWbSlider::MaxAngle)->value(), 720);
}

} // namespace
