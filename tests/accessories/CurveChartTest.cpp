// The curve chart's point editing by mouse (offscreen events), its live trace and how often the
// trace repaints.
#include "accessories/CurveChart.h"

#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Each test gets a fresh 420 by 300 chart holding a flat curve of 21 points at 30000. The virtual
// clock and its timer source let the frame-rate test move time by hand with Clock.Advance instead
// of waiting in real time.
class CurveChartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Chart = std::make_unique<TCurveChart>();
        Chart->resize(420, 300);
        Chart->SetCurve(std::vector<double>(21, 30000.0));
    }

    // A mouse event as the window system delivers it, at a position in the chart.
    void Mouse(QEvent::Type Type, QPointF At, Qt::MouseButton Button = Qt::LeftButton)
    {
        // A release reports no buttons held, while a press or a move reports the given button as
        // held. The event's own button is NoButton for moves, which matches what Qt delivers for a
        // move while a button is down.
        const Qt::MouseButtons held =
            Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
        QMouseEvent event(Type, At, Chart->mapToGlobal(At), Type == QEvent::MouseMove ? Qt::NoButton : Button,
                          held, Qt::NoModifier);
        QApplication::sendEvent(Chart.get(), &event);
    }

    QPointF PointAt(int Index) const
    {
        // This is the pixel of point Index at its current value, so a press there always lands
        // exactly on that point.
        return Chart->ValueToPixel(Index, Chart->Curve()[static_cast<std::size_t>(Index)]);
    }

    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    std::unique_ptr<TCurveChart> Chart;
};

// Whichever button drags, the value is clamped to 0 through 65535 when the mouse leaves the series
// area. Inside the area the value keeps the exact, unrounded result of PixelToValue.
TEST_F(CurveChartTest, DraggingAPointSetsItsValueHeldWithinTheRange)
{
    const QRectF area = Chart->SeriesRect();
    struct TCase
    {
        const char *Name;
        int Index;
        Qt::MouseButton Button;
        double ToY; // pixel row the mouse is moved to
        double Value;
    };
    // Only the y of this pixel matters. Because the expected value is PixelToValue of the same
    // row, the comparison is exact, and the checks after the loop show it lies within 0.5 of
    // 1234.8 and keeps a fraction.
    const double row1234 = Chart->ValueToPixel(0, 1234.8).y();
    const std::vector<TCase> cases = {
        {"above the top", 7, Qt::LeftButton, area.top() - 80, 65535.0},
        {"far above the window", 8, Qt::LeftButton, -5000, 65535.0},
        {"below the bottom", 3, Qt::RightButton, area.bottom() + 40, 0.0},
        {"inside, unrounded", 12, Qt::MiddleButton, row1234, Chart->PixelToValue(row1234)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<double> before = Chart->Curve();
        const QPointF start = PointAt(c.Index);
        Mouse(QEvent::MouseButtonPress, start, c.Button);
        EXPECT_EQ(Chart->DragIdx(), c.Index);
        EXPECT_TRUE(Chart->Dragging());
        // The move goes 3 pixels sideways as well. The drag stays on the picked index, since the
        // expected curve differs from the one before only there.
        Mouse(QEvent::MouseMove, QPointF(start.x() + 3, c.ToY), c.Button);
        Mouse(QEvent::MouseButtonRelease, QPointF(start.x() + 3, c.ToY), c.Button);
        EXPECT_FALSE(Chart->Dragging());
        std::vector<double> expected = before;
        expected[static_cast<std::size_t>(c.Index)] = c.Value;
        EXPECT_EQ(Chart->Curve(), expected);
        // A move after the release changes nothing.
        Mouse(QEvent::MouseMove, QPointF(start.x(), area.center().y()), Qt::NoButton);
        EXPECT_EQ(Chart->Curve(), expected);
    }
    EXPECT_NEAR(Chart->Curve()[12], 1234.8, 0.5);
    EXPECT_NE(Chart->Curve()[12], std::trunc(Chart->Curve()[12]));
}

// The pick radius includes its edge: an offset of (3, 4) is exactly 5 pixels away and still picks
// the point, while (3, 4.1) is about 5.08 pixels away and picks nothing.
TEST_F(CurveChartTest, APressPicksTheFirstPointWithinFivePixels)
{
    const QPointF point = PointAt(10);
    struct TCase
    {
        const char *Name;
        QPointF At;
        int Picked;
    };
    const std::vector<TCase> cases = {
        {"on the point", point, 10},
        {"five pixels off", point + QPointF(3, 4), 10},
        {"just beyond five pixels", point + QPointF(3, 4.1), -1},
        {"empty pane", Chart->SeriesRect().center() + QPointF(0, 80), -1},
    };
    for (const TCase &c : cases) {
        Chart->ChartMouseDown(c.At);
        EXPECT_EQ(Chart->DragIdx(), c.Picked) << c.Name;
        EXPECT_EQ(Chart->Dragging(), c.Picked >= 0) << c.Name;
        // Each press is released, so the next case starts with no drag in progress.
        Chart->ChartMouseUp();
    }
    // Squeezed so that neighbours lie within five pixels of each other: the lower index wins.
    Chart->resize(44 + 12 + 60, 300);
    // This assert guards the premise of the check below. Pressing on point 6 also lies within 5
    // pixels of point 5, and index 5 is picked because the search takes the first hit.
    ASSERT_LT(PointAt(6).x() - PointAt(5).x(), 5.0);
    Chart->ChartMouseDown(PointAt(6));
    EXPECT_EQ(Chart->DragIdx(), 5);
}

// Once the curve is cleared mid-drag, later moves write nothing, even after a new and shorter
// curve arrives. Index 20 no longer exists in that curve, and SetPointValue refuses it.
TEST_F(CurveChartTest, ACurveClearedDuringADragIsNotWritten)
{
    const QPointF start = PointAt(20);
    Mouse(QEvent::MouseButtonPress, start);
    ASSERT_EQ(Chart->DragIdx(), 20);
    // A reply or a preset replaced the curve while the button was held.
    Chart->ClearCurve();
    Mouse(QEvent::MouseMove, start + QPointF(0, -50));
    EXPECT_TRUE(Chart->Curve().empty());
    Chart->SetCurve({1.0, 2.0});
    Mouse(QEvent::MouseMove, QPointF(10, 10));
    EXPECT_EQ(Chart->Curve(), (std::vector<double>{1.0, 2.0}));
    EXPECT_FALSE(Chart->SetPointValue(20, 5.0));
}

// The trace holds at most 21 values. The 22nd value drops the oldest, so 0 leaves the front and
// 100 becomes the front.
TEST_F(CurveChartTest, TheTraceFillsTwentyOnePointsThenScrolls)
{
    for (int i = 0; i < 21; ++i)
        Chart->AddTraceValue(i * 100.0);
    ASSERT_EQ(Chart->Trace().size(), 21u);
    EXPECT_EQ(Chart->Trace().front(), 0.0);
    EXPECT_EQ(Chart->Trace().back(), 2000.0);
    Chart->AddTraceValue(9999.0);
    ASSERT_EQ(Chart->Trace().size(), 21u);
    EXPECT_EQ(Chart->Trace().front(), 100.0);
    EXPECT_EQ(Chart->Trace()[19], 2000.0);
    EXPECT_EQ(Chart->Trace().back(), 9999.0);
}

// There are 2000 values, one per millisecond, against a 16 ms interval. That allows at most
// 2000/16+1 = 126 frames and requires at least 2000/17 = 117 of them.
TEST_F(CurveChartTest, TheTraceAsksForAtMostOneFrameARefreshInterval)
{
    Chart->SetFrameIntervalMs(16);
    // 1000 values a second for two seconds, one every millisecond.
    for (int ms = 0; ms < 2000; ++ms) {
        Chart->AddTraceValue(ms);
        Clock.Advance(1);
    }
    const std::uint64_t frames = Chart->TraceFrameCount();
    EXPECT_LE(frames, 2000u / 16 + 1);
    // Still every frame that was due: the trace does not freeze while values keep coming.
    EXPECT_GE(frames, 2000u / 17);
    // The last value gets its frame once the interval has passed.
    Chart->AddTraceValue(5.0);
    Clock.Advance(20);
    EXPECT_EQ(Chart->TraceFrameCount(), frames + 1);
    // With no new value, a further 100 ms brings no extra frame.
    Clock.Advance(100);
    EXPECT_EQ(Chart->TraceFrameCount(), frames + 1);
}

// Value 0 at index 0 maps to the bottom-left corner, and 65535 at index 20 maps to the top-right
// corner. Pixels outside the area convert to values beyond the range without clamping, so the
// clamp seen when dragging happens elsewhere.
TEST_F(CurveChartTest, PixelsAndValuesConvertBothWays)
{
    const QRectF area = Chart->SeriesRect();
    EXPECT_EQ(Chart->ValueToPixel(0, 0), area.bottomLeft());
    EXPECT_EQ(Chart->ValueToPixel(20, 65535), area.topRight());
    for (const double value : {0.0, 1.0, 32767.5, 65535.0})
        EXPECT_NEAR(Chart->PixelToValue(Chart->ValueToPixel(3, value).y()), value, 1e-6);
    EXPECT_GT(Chart->PixelToValue(area.top() - 1), 65535.0);
    EXPECT_LT(Chart->PixelToValue(area.bottom() + 1), 0.0);
}

} // namespace
