// The Base and Hardware pages over their widgets: the steering buttons and their repeat while held,
// the angle edit, the axis switches, values set from code, the user-effect groups and the wheel
// picture's paints. Timers run on a virtual clock.
#include "wheelbase/BasePage.h"
#include "wheelbase/HardwarePage.h"
#include "wheelbase/WheelBasePageView.h"
#include "wheelbase/WheelPicture.h"

#include "core/BrixConfig.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"
#include "ui/BrixGroupBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

class PagesTest : public ::testing::Test
{
protected:
    PagesTest()
    {
        Settings.SetPath(Dir.path() + QStringLiteral("/settings.ini"));
        Config = &Settings;
    }
    ~PagesTest() override { Config = nullptr; }

    void SetStep(int Step) { Settings.WriteInteger(QStringLiteral("Base"), QStringLiteral("WheelAngleStep"), Step); }
    QSlider *Angle() const { return Base.Slider(TWbSlider::MaxAngle); }
    QSpinBox *Edit(TWbNumber Which) const { return Hardware.IntEdit(Which); }

    QTemporaryDir Dir;
    TBrixConfig Settings;
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    TBasePage Base;
    THardwarePage Hardware;
    TWheelBasePageView View{Base, Hardware};
};

TEST_F(PagesTest, SteeringButtonsStepByTheSettingAndStopAtTheSliderEnds)
{
    struct TCase
    {
        int Start;
        int Step;
        bool Plus;
        int Expected;
    };
    const TCase cases[] = {
        {1080, 90, true, 1080}, {180, 90, false, 180}, {900, 90, true, 990},
        {900, 45, false, 855},  {1050, 90, true, 1080}, {200, 90, false, 180},
    };
    for (const TCase &c : cases) {
        SetStep(c.Step);
        Angle()->setValue(c.Start);
        QTest::mouseClick(c.Plus ? Base.IncWheelButton() : Base.DecWheelButton(), Qt::LeftButton);
        EXPECT_EQ(Angle()->value(), c.Expected) << c.Start << (c.Plus ? " + " : " - ") << c.Step;
        EXPECT_EQ(Base.AngleInput()->value(), c.Expected);
    }
    // A click is no hold: nothing repeats afterwards.
    Clock.Advance(1000);
    EXPECT_EQ(Angle()->value(), 180);
}

TEST_F(PagesTest, HoldingAButtonRepeatsEvery100MsReadingTheStepEachTimeAndStepsOnceMoreOnRelease)
{
    SetStep(90);
    Angle()->setValue(360);
    QTest::mousePress(Base.IncWheelButton(), Qt::LeftButton);
    Clock.Advance(350);
    EXPECT_EQ(Angle()->value(), 630); // three ticks
    QTest::mouseRelease(Base.IncWheelButton(), Qt::LeftButton);
    EXPECT_EQ(Angle()->value(), 720); // and the click of the release
    Clock.Advance(500);
    EXPECT_EQ(Angle()->value(), 720);

    // The step is read at every tick.
    QTest::mousePress(Base.DecWheelButton(), Qt::LeftButton);
    Clock.Advance(100);
    EXPECT_EQ(Angle()->value(), 630);
    SetStep(10);
    Clock.Advance(100);
    EXPECT_EQ(Angle()->value(), 620);
    QTest::mouseRelease(Base.DecWheelButton(), Qt::LeftButton);
    EXPECT_EQ(Angle()->value(), 610);
    EXPECT_FALSE(Base.DecAngle()->Enabled());
    EXPECT_FALSE(Base.IncAngle()->Enabled());
}

TEST_F(PagesTest, AngleEditAndSteeringSliderFollowEachOther)
{
    Base.AngleInput()->setValue(450);
    EXPECT_EQ(Angle()->value(), 450);
    Angle()->setValue(630);
    EXPECT_EQ(Base.AngleInput()->value(), 630);

    // From code (a reply, a profile): the edit follows without a change of its own, and the
    // slider's change reaches its handlers as a drag's does (the main window's value balloon).
    QSignalSpy sliderChanges(Angle(), &QSlider::valueChanged);
    QSignalSpy editChanges(Base.AngleInput(), &QSpinBox::valueChanged);
    View.SetSliderPosition(TWbSlider::MaxAngle, 720);
    EXPECT_EQ(Angle()->value(), 720);
    EXPECT_EQ(Base.AngleInput()->value(), 720);
    EXPECT_EQ(View.SliderPosition(TWbSlider::MaxAngle), 720);
    EXPECT_EQ(sliderChanges.count(), 1);
    EXPECT_EQ(editChanges.count(), 0);
}

TEST_F(PagesTest, SteeringMaximumIsHeldWithinTheSlidersLimits)
{
    struct TCase
    {
        int Asked;
        int Maximum;
    };
    for (const TCase c : {TCase{720, 720}, TCase{180, 180}, TCase{100, 180}, TCase{-5, 180}, TCase{2520, 2520},
                          TCase{7200, 7200}, TCase{7201, 7200}}) {
        EXPECT_EQ(Base.SetSteeringMaximum(c.Asked), c.Maximum) << c.Asked;
        EXPECT_EQ(Angle()->minimum(), 180) << c.Asked;
        EXPECT_EQ(Angle()->maximum(), c.Maximum) << c.Asked;
    }
    Base.SetSteeringMaximum(720);
    Angle()->setValue(900);
    EXPECT_EQ(Angle()->value(), 720);
}

TEST_F(PagesTest, AxisSwitchOnProposesTheFullRangeOffClearsItAndXStaysOn)
{
    Edit(TWbNumber::MinRX)->setValue(100);
    TAxisSwitch *rx = Hardware.AxisSwitch(TWbAxis::RX);
    ASSERT_FALSE(rx->isChecked());
    rx->click();
    EXPECT_TRUE(rx->isChecked());
    EXPECT_EQ(Edit(TWbNumber::MinRX)->value(), 100);
    EXPECT_EQ(Edit(TWbNumber::MaxRX)->value(), 65535);
    rx->click();
    EXPECT_FALSE(rx->isChecked());
    EXPECT_EQ(Edit(TWbNumber::MinRX)->value(), 0);
    EXPECT_EQ(Edit(TWbNumber::MaxRX)->value(), 0);

    TAxisSwitch *x = Hardware.AxisSwitch(TWbAxis::X);
    ASSERT_TRUE(x->isChecked());
    x->click();
    Hardware.EnableXClick();
    QTest::mouseClick(x, Qt::LeftButton, {}, x->rect().center());
    EXPECT_TRUE(x->isChecked());
    EXPECT_EQ(Edit(TWbNumber::MinX)->value(), -100000);
    EXPECT_EQ(Edit(TWbNumber::MaxX)->value(), 100000);

    // A switch set from code (a joystick reply) leaves the edits to the caller.
    Hardware.AxisSwitch(TWbAxis::Y)->setChecked(true);
    EXPECT_EQ(Edit(TWbNumber::MaxY)->value(), 0);
    // The default switches: X on, the others off.
    for (TWbAxis axis : {TWbAxis::Z, TWbAxis::RY, TWbAxis::RZ})
        EXPECT_FALSE(Hardware.AxisSwitch(axis)->isChecked());
}

TEST_F(PagesTest, LeavingTheGameEffectPanelTakesTheFocusAway3000MsLaterUnlessTheMouseComesBack)
{
    Base.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Base));
    QSlider *gain = Base.Slider(TWbSlider::SineGain);
    gain->setFocus();
    ASSERT_EQ(Base.window()->focusWidget(), gain);

    Base.gameEffectPanelMouseLeave();
    Clock.Advance(2000);
    Base.gameEffectPanelMouseEnter(); // back in time: the focus stays
    Clock.Advance(5000);
    EXPECT_EQ(Base.window()->focusWidget(), gain);

    Base.gameEffectPanelMouseLeave();
    Clock.Advance(2999);
    EXPECT_EQ(Base.window()->focusWidget(), gain);
    Clock.Advance(1);
    EXPECT_EQ(Base.window()->focusWidget(), nullptr);
    EXPECT_FALSE(Base.DefocusTimer()->Enabled());
}

TEST_F(PagesTest, UserEffectGroupCheckEnablesItsSlidersFromTheUserAndFromCode)
{
    TBrixGroupBox *damper = Base.UserGroup(TWbCheck::UserDamper);
    ASSERT_TRUE(damper->isChecked());
    damper->setChecked(false); // as the user's click does
    EXPECT_FALSE(Base.Slider(TWbSlider::UserDamperForce)->isEnabled());
    EXPECT_FALSE(Base.Slider(TWbSlider::UserDamperGain)->isEnabled());
    EXPECT_TRUE(Base.Slider(TWbSlider::UserSpringForce)->isEnabled());
    EXPECT_FALSE(View.Checked(TWbCheck::UserDamper));

    View.SetChecked(TWbCheck::UserDamper, true);
    View.SetChecked(TWbCheck::UserSpring, false);
    EXPECT_TRUE(Base.Slider(TWbSlider::UserDamperForce)->isEnabled());
    EXPECT_TRUE(Base.Slider(TWbSlider::UserDamperGain)->isEnabled());
    EXPECT_FALSE(Base.Slider(TWbSlider::UserSpringForce)->isEnabled());
    EXPECT_FALSE(Base.Slider(TWbSlider::UserSpringGain)->isEnabled());
    EXPECT_FALSE(View.Checked(TWbCheck::UserSpring));
}

TEST_F(PagesTest, ViewReachesEveryControlAndListsTakeNoPositionOutsideThem)
{
    View.SetListIndex(TWbList::FFBFrequency, 6);
    EXPECT_EQ(View.ListIndex(TWbList::FFBFrequency), 6);
    View.SetListIndex(TWbList::FFBFrequency, 7);
    EXPECT_EQ(View.ListIndex(TWbList::FFBFrequency), -1);
    View.SetListIndex(TWbList::PWMPeriod, -3);
    EXPECT_EQ(View.ListIndex(TWbList::PWMPeriod), -1);

    View.SetNumberValue(TWbNumber::Kd, 0.25);
    EXPECT_DOUBLE_EQ(View.NumberValue(TWbNumber::Kd), 0.25);
    View.SetNumberValue(TWbNumber::MaxRY, 70000); // held by the edit's limit
    EXPECT_EQ(View.NumberValue(TWbNumber::MaxRY), 65535);
    View.SetNumberValue(TWbNumber::MinX, -2147483647.0);
    EXPECT_EQ(View.NumberValue(TWbNumber::MinX), -2147483647.0);

    // Every slider of the enumeration is on the page.
    for (int i = 0; i < TBasePage::SliderCount; ++i)
        EXPECT_NE(Base.Slider(static_cast<TWbSlider>(i)), nullptr) << i;

    // Selecting a profile from code does not count as the user's choice.
    QSignalSpy chosen(Base.Profiles(), &QComboBox::activated);
    QSignalSpy changed(Base.Profiles(), &QComboBox::currentIndexChanged);
    View.SetProfileIndex(2);
    View.AddProfileItem(QStringLiteral("Mine"));
    EXPECT_EQ(View.ProfileIndex(), 2);
    EXPECT_EQ(View.ProfileCount(), 5);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PagesTest, WheelPictureTurnsWhenPaintedAndPaintsOnceForManyAngles)
{
    TWheelPicture *wheel = Base.WheelPicture();
    Base.resize(1075, 560);
    Base.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Base));
    QApplication::processEvents();
    const int before = wheel->PaintCount();

    for (int angle : {1, 2, 3, 45, -90})
        wheel->SetAngle(angle);
    QApplication::processEvents();
    EXPECT_EQ(wheel->PaintCount(), before + 1);
    EXPECT_EQ(wheel->Angle(), -90);

    // The angle shown already asks for no paint.
    wheel->SetAngle(-90);
    QApplication::processEvents();
    EXPECT_EQ(wheel->PaintCount(), before + 1);

    // -90 degrees turn the picture clockwise: the red mark at the top of the rim comes to the
    // right, and the grey rim stands at the left.
    const QImage shown = wheel->grab().toImage();
    const QColor top = TWheelPicture::DrawWheel(true).pixelColor(100, 12);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.green(), 80);
    const QColor right = shown.pixelColor(shown.width() - 13, shown.height() / 2);
    const QColor left = shown.pixelColor(12, shown.height() / 2);
    EXPECT_GT(right.red(), 200);
    EXPECT_LT(right.green(), 80);
    EXPECT_GT(left.green(), 150);
}

} // namespace
