// The two-thumb range slider of the dead zones, driven by offscreen mouse and key events.
#include "accessories/RangeSlider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

#include <vector>

namespace {

// Each test starts from a 210 by 36 slider over 0 to 100 with its thumbs at 20 and 80, and records
// every pair that UserChanged sends, so the tests can tell what the user's gestures reported.
class RangeSliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Slider.resize(210, 36);
        Slider.SetRange(0, 100);
        Slider.SetValues(20, 80);
        QObject::connect(&Slider, &TRangeSlider::UserChanged,
                         [this](int Lower, int Upper) { UserChanges.emplace_back(Lower, Upper); });
    }

    // The event holds the left button down on a press and a move, and on a release names it as the
    // button that changed while none stays held. sendEvent delivers it at once, so the values can
    // be checked on the next line.
    void Mouse(QEvent::Type Type, QPoint At)
    {
        QMouseEvent event(Type, QPointF(At), Slider.mapToGlobal(QPointF(At)),
                          Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Slider, &event);
    }
    // A single move makes the thumb jump straight to the target, not slide through the points
    // between.
    void Drag(QPoint From, QPoint To)
    {
        Mouse(QEvent::MouseButtonPress, From);
        Mouse(QEvent::MouseMove, To);
        Mouse(QEvent::MouseButtonRelease, To);
    }
    void Key(int Code)
    {
        QKeyEvent event(QEvent::KeyPress, Code, Qt::NoModifier);
        QApplication::sendEvent(&Slider, &event);
    }
    // Maps a value to a point in the groove from the two thumb centres. Example: lower thumb (20)
    // at x 40 and upper thumb (80) at x 160 give 2 pixels per unit, so 35 lands at x 70. The
    // thumbs must hold different values, or the divisor is zero.
    QPoint At(int Value) const
    {
        const QPoint lower = Slider.ThumbCenter(TRangeSlider::TThumb::Lower);
        // The groove is linear: two known points give every other.
        const QPoint upper = Slider.ThumbCenter(TRangeSlider::TThumb::Upper);
        const double perUnit = static_cast<double>(upper.x() - lower.x()) / (Slider.Upper() - Slider.Lower());
        return {lower.x() + static_cast<int>(std::lround((Value - Slider.Lower()) * perUnit)), lower.y()};
    }

    TRangeSlider Slider;
    std::vector<std::pair<int, int>> UserChanges;
};

TEST_F(RangeSliderTest, EachThumbMovesAndTheLowerNeverPassesTheUpper)
{
    // At(35) is worked out before the press, while the thumbs still sit at 20 and 80.
    Drag(Slider.ThumbCenter(TRangeSlider::TThumb::Lower), At(35));
    EXPECT_EQ(Slider.Lower(), 35);
    EXPECT_EQ(Slider.Upper(), 80);
    Drag(Slider.ThumbCenter(TRangeSlider::TThumb::Upper), At(95));
    EXPECT_EQ(Slider.Upper(), 95);
    // Pulled past the other thumb, a thumb stops on it.
    Drag(Slider.ThumbCenter(TRangeSlider::TThumb::Lower), QPoint(Slider.width() - 2, 18));
    EXPECT_EQ(Slider.Lower(), 95);
    EXPECT_EQ(Slider.Upper(), 95);
    // Both on one spot: a pull to the left takes the lower thumb, to the right the upper one.
    Drag(Slider.ThumbCenter(TRangeSlider::TThumb::Upper) + QPoint(2, 0), QPoint(Slider.width() - 1, 18));
    EXPECT_EQ(Slider.Upper(), 100);
    EXPECT_EQ(Slider.Lower(), 95);
    Drag(Slider.ThumbCenter(TRangeSlider::TThumb::Lower) - QPoint(2, 0), QPoint(0, 18));
    EXPECT_EQ(Slider.Lower(), 0);
    EXPECT_EQ(Slider.Upper(), 100);
    ASSERT_FALSE(UserChanges.empty());
    EXPECT_EQ(UserChanges.back(), std::make_pair(0, 100));
}

// The expected values show steps of 1 for arrows and 10 for page keys, Home and End going to the
// limits, and the lower thumb as the active one after setup.
TEST_F(RangeSliderTest, KeysMoveTheActiveThumbWithinItsLimits)
{
    Slider.setFocus();
    Key(Qt::Key_Right);
    EXPECT_EQ(Slider.Lower(), 21);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Slider.Lower(), 31);
    Key(Qt::Key_End);
    EXPECT_EQ(Slider.Lower(), 80) << "stops at the upper thumb";
    Key(Qt::Key_Home);
    EXPECT_EQ(Slider.Lower(), 0);
    Key(Qt::Key_Left);
    EXPECT_EQ(Slider.Lower(), 0);
    // A press near the upper thumb makes it the one the keys move.
    Mouse(QEvent::MouseButtonPress, Slider.ThumbCenter(TRangeSlider::TThumb::Upper));
    Mouse(QEvent::MouseButtonRelease, Slider.ThumbCenter(TRangeSlider::TThumb::Upper));
    EXPECT_EQ(Slider.ActiveThumb(), TRangeSlider::TThumb::Upper);
    // The upper thumb, now active, goes from 80 down to 70.
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Slider.Upper(), 70);
}

TEST_F(RangeSliderTest, ValuesSetByCodeAreHeldInRangeAndNotTakenForTheUsers)
{
    const struct
    {
        int Lower, Upper, ShownLower, ShownUpper;
    } cases[] = {{-5, 120, 0, 100}, {70, 30, 30, 30}, {40, 60, 40, 60}};
    for (const auto &c : cases) {
        Slider.SetValues(c.Lower, c.Upper);
        EXPECT_EQ(Slider.Lower(), c.ShownLower);
        EXPECT_EQ(Slider.Upper(), c.ShownUpper);
    }
    // Values set by code send no UserChanged.
    EXPECT_TRUE(UserChanges.empty());
}

} // namespace
