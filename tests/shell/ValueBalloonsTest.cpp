// The value balloons of sliders and range selectors.

#include "accessories/RangeSlider.h"
#include "shell/ValueBalloons.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"
#include "ui/BrixBalloonHint.h"
#include "ui/BrixCustomHintWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <functional>

#include <memory>
#include <vector>

namespace {

TEST(ValueBalloonTexts, AsTheUserReadsThem)
{
    EXPECT_EQ(TValueBalloons::TrackBarText(900, 1080), QStringLiteral("900\u00B0"));
    EXPECT_EQ(TValueBalloons::TrackBarText(900, 0), QStringLiteral("900"));
    EXPECT_EQ(TValueBalloons::TrackBarText(-5, 1079), QStringLiteral("-5"));

    const struct
    {
        int First, Second;
        const char *Expected;
    } ranges[] = {
        {10, 90, "Force Range: 6553-58981"},
        {0, 100, "Force Range: 0-65535"},
        {1, 2, "Force Range: 655-1310"},
        {-1, 0, "Force Range: -655-0"},
        {100000, 100000, "Force Range: 65535000-65535000"},
    };
    for (const auto &r : ranges)
        EXPECT_EQ(TValueBalloons::RangeSelectorText(r.First, r.Second), QString::fromLatin1(r.Expected));
}

TEST(ValueBalloonPoint, AboveTheThumbUnlessInTheLowerHalf)
{
    const struct
    {
        QRect Thumb;
        QRect WorkArea;
        QPoint Expected;
    } cases[] = {
        {{100, 100, 10, 20}, {0, 0, 800, 600}, {100, 80}},
        {{100, 400, 10, 20}, {0, 0, 800, 600}, {100, 400}}, // lower half: at the thumb's top
        {{100, 320, 10, 20}, {0, 0, 800, 600}, {100, 300}}, // exactly half way is not lower
        {{100, 321, 10, 20}, {0, 0, 800, 600}, {100, 321}},
        {{5, 390, 10, 20}, {0, 100, 800, 600}, {5, 370}},        // a work area that starts lower
        {{1000, 300, 10, 20}, {800, 0, 800, 1000}, {1000, 280}}, // a second screen
        {{1000, 700, 10, 20}, {800, 0, 800, 1000}, {1000, 700}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Thumb.top());
        EXPECT_EQ(TValueBalloons::BalloonPoint(c.Thumb, c.WorkArea), c.Expected);
    }
}

struct TShown
{
    QString Title;
    int HideAfterMs;
    QPoint At;
};

// The thumb moved by the user: the path a drag of the thumb takes through the slider.
void UserMovesTo(QSlider *Slider, int Value)
{
    Slider->setSliderPosition(Value);
}

class ValueBalloonsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FForm = std::make_unique<QWidget>();
        FForm->setGeometry(0, 0, 400, 200);
        FSteering = new QSlider(Qt::Horizontal, FForm.get());
        FSteering->setProperty("Tag", 1080);
        FSteering->setRange(180, 1080);
        FSteering->setGeometry(10, 10, 300, 24);
        FOther = new QSlider(Qt::Horizontal, FForm.get());
        FOther->setRange(0, 1000);
        FOther->setGeometry(10, 50, 300, 24);
        FForm->show();

        FBalloons.ShowBalloon = [this](const QString &Title, int HideAfterMs, const QPoint &At) {
            FShown.push_back({Title, HideAfterMs, At});
        };
        FBalloons.SetSteeringAngle = [this](int Angle) { FAngles.push_back(Angle); };
        FBalloons.AttachTrackBars(FForm.get());
    }

    std::unique_ptr<QWidget> FForm;
    QSlider *FSteering = nullptr;
    QSlider *FOther = nullptr;
    TValueBalloons FBalloons;
    std::vector<TShown> FShown;
    std::vector<int> FAngles;
};

TEST_F(ValueBalloonsTest, SteeringSliderFeedsTheAngleEditAndShowsDegreesOnce)
{
    FBalloons.AttachTrackBars(FForm.get()); // attaching twice changes nothing
    UserMovesTo(FSteering, 900);
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].Title, QStringLiteral("900\u00B0"));
    EXPECT_EQ(FShown[0].HideAfterMs, 2000);
    EXPECT_EQ(FAngles, std::vector<int>{900});

    // A second change event with 900: the angle edit hears of it, no new balloon.
    FBalloons.TrackBarChange(FSteering);
    EXPECT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FAngles, (std::vector<int>{900, 900}));

    // The last value is shared by all sliders.
    UserMovesTo(FOther, 900);
    EXPECT_EQ(FShown.size(), 1u);
    UserMovesTo(FOther, 450);
    ASSERT_EQ(FShown.size(), 2u);
    EXPECT_EQ(FShown[1].Title, QStringLiteral("450"));
    EXPECT_EQ(FAngles.size(), 2u) << "only the steering slider reaches the angle edit";
}

TEST_F(ValueBalloonsTest, TheBalloonPointsAboveTheThumbOrAtItNearTheBottom)
{
    const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        int FormTop;
        int Lift; // how far above the thumb's top
    } cases[] = {{0, 20}, {workArea.bottom() - 100, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.FormTop);
        FShown.clear();
        FForm->move(0, c.FormTop);
        QApplication::processEvents();
        UserMovesTo(FOther, FOther->value() + 100);
        ASSERT_EQ(FShown.size(), 1u);
        const QRect thumb = TValueBalloons::ThumbOnScreen(FOther);
        EXPECT_EQ(FShown[0].At, QPoint(thumb.left(), thumb.top() - c.Lift));
        // The thumb really is where the slider shows its value.
        EXPECT_TRUE(FOther->rect().contains(FOther->mapFromGlobal(thumb.center())));
    }
}

TEST_F(ValueBalloonsTest, ASliderOffTheScreenShowsNoBalloonButStillFeedsTheAngle)
{
    FForm->hide();
    UserMovesTo(FSteering, 720);
    EXPECT_TRUE(FShown.empty()) << "a page not shown has no thumb to point at";
    EXPECT_EQ(FAngles, std::vector<int>{720});
    // Not remembered either: the same value shows once the slider is on the screen.
    FForm->show();
    FBalloons.TrackBarChange(FSteering);
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].Title, QStringLiteral("720\u00B0"));
}

// Every change of a position shows its balloon, whoever made it: the user's drag, key or wheel as
// much as a device's reply, a profile or the Base page's -/+ buttons setting the value.
TEST_F(ValueBalloonsTest, EveryChangeShowsABalloonWhoeverMadeIt)
{
    const struct
    {
        const char *Name;
        std::function<void(QSlider *)> Change;
    } cases[] = {
        {"set by code (a device's reply)", [](QSlider *s) { s->setValue(s->value() + 10); }},
        {"stepped by code (a -/+ button)", [](QSlider *s) { s->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
        {"key Right", [](QSlider *s) { QTest::keyClick(s, Qt::Key_Right); }},
        {"key Page Up", [](QSlider *s) { QTest::keyClick(s, Qt::Key_PageUp); }},
        {"the mouse wheel",
         [](QSlider *s) {
             QWheelEvent wheel(QPointF(5, 5), QPointF(s->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, 120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(s, &wheel);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FShown.clear();
        FAngles.clear();
        for (QSlider *slider : {FOther, FSteering}) {
            const int before = slider->value();
            c.Change(slider);
            ASSERT_NE(slider->value(), before) << "the case changes the value";
        }
        ASSERT_EQ(FShown.size(), 2u);
        EXPECT_EQ(FShown[0].Title, TValueBalloons::TrackBarText(FOther->value(), 0));
        EXPECT_EQ(FShown[1].Title, TValueBalloons::TrackBarText(FSteering->value(), 1080));
        const QRect thumb = TValueBalloons::ThumbOnScreen(FSteering);
        EXPECT_EQ(FShown[1].At, QPoint(thumb.left(), thumb.top() - TValueBalloons::Lift));
        ASSERT_FALSE(FAngles.empty());
        EXPECT_EQ(FAngles.back(), FSteering->value());
    }
    // The same position set again by code shows none.
    FShown.clear();
    FSteering->setValue(FSteering->value() + 90);
    FOther->setValue(FSteering->value());
    EXPECT_EQ(FShown.size(), 1u);
}

TEST_F(ValueBalloonsTest, ThumbFollowsTheValue)
{
    FOther->setValue(0);
    const int left = TValueBalloons::ThumbOnScreen(FOther).left();
    FOther->setValue(1000);
    EXPECT_GT(TValueBalloons::ThumbOnScreen(FOther).left(), left + 200);
}

TEST_F(ValueBalloonsTest, RangeSelectorShowsTheForceRangeOncePerPair)
{
    const QRect thumb(50, 60, 8, 16);
    FBalloons.RangeSelectorChange(10, 90, thumb);
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].Title, QStringLiteral("Force Range: 6553-58981"));
    EXPECT_EQ(FShown[0].At, QPoint(50, 40));
    FBalloons.RangeSelectorChange(10, 90, thumb);
    EXPECT_EQ(FShown.size(), 1u);
    FBalloons.RangeSelectorChange(10, 80, thumb);
    ASSERT_EQ(FShown.size(), 2u);
    EXPECT_EQ(FShown[1].Title, QStringLiteral("Force Range: 6553-52428"));
}

// A dead-zone selector's every change, by the user or by code (a device's reply), shows the force
// range over its first thumb once per pair; one that is not on the screen shows none.
TEST_F(ValueBalloonsTest, RangeSelectorsShowTheForceRangeOverTheirFirstThumb)
{
    auto *selector = new TRangeSlider(FForm.get());
    selector->SetRange(0, 100);
    selector->SetValues(0, 100);
    selector->setGeometry(10, 100, 300, 36);
    selector->show();
    FBalloons.AttachTrackBars(FForm.get());
    FBalloons.AttachTrackBars(FForm.get()); // once per selector however often

    selector->SetValues(10, 90);
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].Title, QStringLiteral("Force Range: 6553-58981"));
    EXPECT_EQ(FShown[0].HideAfterMs, 2000);
    const QRect thumb = selector->ThumbRect(TRangeSlider::TThumb::Lower);
    EXPECT_EQ(FShown[0].At, selector->mapToGlobal(thumb.topLeft()) - QPoint(0, TValueBalloons::Lift));
    EXPECT_TRUE(selector->rect().contains(thumb.center()));
    EXPECT_EQ(selector->ValueAt(thumb.center().x()), 10) << "the first thumb is where its value is";

    // The user's key moves the upper thumb: a new pair.
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key_Tab); // to the upper thumb
    QTest::keyClick(selector, Qt::Key_Left);
    ASSERT_EQ(selector->Upper(), 89);
    ASSERT_EQ(FShown.size(), 2u);
    EXPECT_EQ(FShown[1].Title, QStringLiteral("Force Range: 6553-58326"));

    FForm->hide();
    selector->SetValues(20, 80);
    EXPECT_EQ(FShown.size(), 2u) << "a page not shown has no thumb to point at";
}

// The mouse as the user holds it: press on the thumb, drag with the button down, let go.
void SendMouse(QWidget *Widget, QEvent::Type Type, const QPoint &At, Qt::MouseButtons Buttons)
{
    QMouseEvent event(Type, QPointF(At), QPointF(Widget->mapToGlobal(At)), Qt::LeftButton, Buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(Widget, &event);
}

TEST(ValueBalloonDrag, DraggingAThumbShowsItsValueOverItOnTheScreen)
{
    VirtualClockHost host;
    VirtualTimerSource timers{host};
    TBrixBalloonHint hint;
    hint.SetDelay(20);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char *Name;
        QPoint FormAt;
        int Tag;
    } cases[] = {
        {"steering slider at the top left", {screen.left(), screen.top() + 30}, 1080},
        {"plain slider at the bottom right", {screen.right() - 320, screen.bottom() - 60}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget form;
        form.setGeometry(QRect(c.FormAt, QSize(320, 50)));
        auto *slider = new QSlider(Qt::Horizontal, &form);
        slider->setProperty("Tag", c.Tag);
        slider->setRange(180, 1080);
        slider->setValue(180);
        slider->setGeometry(0, 10, 320, 24);
        TValueBalloons balloons;
        balloons.ShowIn(&hint);
        balloons.AttachTrackBars(&form);
        form.show();
        QApplication::processEvents();

        QPoint at = slider->mapFromGlobal(TValueBalloons::ThumbOnScreen(slider).center());
        SendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
        ASSERT_TRUE(slider->isSliderDown()) << "the press caught the thumb";
        int shown = 0;
        for (int step = 0; step < 4; ++step) {
            at += QPoint(60, 0);
            SendMouse(slider, QEvent::MouseMove, at, Qt::LeftButton);
            ASSERT_TRUE(slider->isSliderDown());
            const TBrixCustomHintWindow *window = hint.Hint();
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->Title(), TValueBalloons::TrackBarText(slider->value(), c.Tag))
                << "while dragging";
            EXPECT_TRUE(screen.contains(window->geometry()));
            // Over the thumb: level with it horizontally, and no further from it than the balloon's
            // lift and its own height.
            const QRect thumb = TValueBalloons::ThumbOnScreen(slider);
            EXPECT_LE(std::abs(window->geometry().center().x() - thumb.left()), window->width());
            EXPECT_LE(std::abs(window->geometry().center().y() - thumb.top()), 20 + window->height());
            shown = slider->value();
        }
        SendMouse(slider, QEvent::MouseButtonRelease, at, Qt::NoButton);
        EXPECT_GT(shown, 180 + 100) << "the drag moved the slider";
        host.Advance(20);
        const TBrixCustomHintWindow *last = hint.Hint();
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(last->isVisible()) << "shown after the hint's delay";
        EXPECT_EQ(last->Title(), TValueBalloons::TrackBarText(shown, c.Tag));
        host.Advance(5000);
    }
}

} // namespace
