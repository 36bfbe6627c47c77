// The theme cursor on the offscreen platform: the animation is driven by calling the timer's tick
// directly, and the application's override cursor is what every window shows.

#include "ui/ThemeCursor.h"
#include "core/Consts.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <memory>
#include <vector>

namespace {

// An animated cursor whose frames differ by their hot spots: frame i has its hot spot at
// (FirstHotX + i, 1).
TAnimatedCursor MakeCursor(const std::vector<int> &DurationsMs, int FirstHotX)
{
    TAnimatedCursor cursor;
    for (std::size_t i = 0; i < DurationsMs.size(); ++i) {
        TCursorFrame frame;
        frame.Image = QImage(16, 16, QImage::Format_ARGB32);
        // 10 * i keeps the red channel within 0..255 for up to 26 frames. The tests tell frames
        // apart only by hot spot and duration.
        frame.Image.fill(QColor(10 * int(i), 200, 30, 255));
        frame.HotSpot = QPoint(FirstHotX + int(i), 1);
        frame.DurationMs = DurationsMs[i];
        cursor.Frames.push_back(frame);
    }
    return cursor;
}

// The application and its override-cursor stack are shared by every test in the process, so
// restoring until the stack is empty removes pushes left behind by an earlier test.
void ClearOverrideCursors()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

class ThemeCursorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearOverrideCursors();
        // CursorIndex is a global that the code under test reads; storing 0 starts each test
        // before any theme, whatever the previous test left.
        CursorIndex.store(0);
        FCursor = std::make_unique<TThemeCursor>();
        // Slot 1 has frames of 50, 120 and 30 ms with hot spots at x 0, 1 and 2; slot 2 has two
        // 200 ms frames with hot spots at x 8 and 9.
        FCursor->SetSlot(1, MakeCursor({50, 120, 30}, 0));
        FCursor->SetSlot(2, MakeCursor({200, 200}, 8));
    }

    void TearDown() override
    {
        // The cursor is destroyed before the stack is cleared, so its destructor takes off its own
        // override first, and the loop catches anything else.
        FCursor.reset();
        ClearOverrideCursors();
        CursorIndex.store(0);
    }

    // The cursor every window shows now.
    static const QCursor *Shown() { return QGuiApplication::overrideCursor(); }

    std::unique_ptr<TThemeCursor> FCursor;
};

TEST_F(ThemeCursorTest, FramesAdvanceWithTheirDurations)
{
    CursorIndex.store(1);
    FCursor->Install();
    ASSERT_NE(Shown(), nullptr);

    // Three frames of 50, 120 and 30 ms, round and round.
    const struct
    {
        int Frame;
        int HotX;
        int WaitMs;
    } steps[] = {{0, 0, 50}, {1, 1, 120}, {2, 2, 30}, {0, 0, 50}, {1, 1, 120}};
    // Step 0 checks what Install leaves: frame 0 with 50 ms. Each later row calls Step once, and
    // after frame 2 the index wraps back to 0.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        if (i > 0)
            FCursor->Step();
        EXPECT_EQ(FCursor->ShownSlot(), 1);
        EXPECT_EQ(FCursor->FrameIndex(), steps[i].Frame);
        // NextStepMs is the duration of the frame now shown: frame 1 stays up for 120 ms.
        EXPECT_EQ(FCursor->NextStepMs(), steps[i].WaitMs);
        EXPECT_EQ(Shown()->shape(), Qt::BitmapCursor);
        EXPECT_EQ(Shown()->hotSpot(), QPoint(steps[i].HotX, 1));
    }
}

TEST_F(ThemeCursorTest, ShownSlotFollowsCursorIndex)
{
    FCursor->Install();
    const struct
    {
        int Index;
        int Slot;
        Qt::CursorShape Shape;
        QPoint HotSpot;
    } cases[] = {
        {0, 0, Qt::ArrowCursor, {}},      // before the first theme: the arrow
        {1, 1, Qt::BitmapCursor, {0, 1}}, // dark
        {2, 2, Qt::BitmapCursor, {8, 1}}, // light, from its first frame
        {1, 1, Qt::BitmapCursor, {0, 1}}, // back to dark
        {7, 0, Qt::ArrowCursor, {}},      // no such slot
        {-1, 0, Qt::ArrowCursor, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Index);
        // Refresh rereads the global. Indexes 7 and -1 have no slot and fall back to slot 0, the
        // plain arrow.
        CursorIndex.store(c.Index);
        FCursor->Refresh();
        EXPECT_EQ(FCursor->ShownSlot(), c.Slot);
        ASSERT_NE(Shown(), nullptr);
        EXPECT_EQ(Shown()->shape(), c.Shape);
        if (c.Shape == Qt::BitmapCursor)
            EXPECT_EQ(Shown()->hotSpot(), c.HotSpot);
        else
            EXPECT_EQ(FCursor->NextStepMs(), 0) << "the arrow is not animated";
    }
}

TEST_F(ThemeCursorTest, TheAnimationTickNoticesAThemeChange)
{
    CursorIndex.store(1);
    FCursor->Install();
    FCursor->Step();
    ASSERT_EQ(FCursor->FrameIndex(), 1);

    CursorIndex.store(2);
    // Step reads CursorIndex itself, so a theme change shows at the next tick without Refresh. The
    // new slot starts at its frame 0, not at the old slot's frame 1.
    FCursor->Step();
    EXPECT_EQ(FCursor->ShownSlot(), 2);
    EXPECT_EQ(FCursor->FrameIndex(), 0);
    EXPECT_EQ(Shown()->hotSpot(), QPoint(8, 1));
    EXPECT_EQ(FCursor->NextStepMs(), 200);
}

TEST_F(ThemeCursorTest, AMissingCursorShowsTheArrowAndNothingStops)
{
    // An empty frame list counts as a missing cursor: the arrow is shown and the next step time is
    // 0.
    FCursor->SetSlot(2, TAnimatedCursor{});
    CursorIndex.store(2);
    FCursor->Install();
    EXPECT_EQ(FCursor->ShownSlot(), 0);
    EXPECT_EQ(Shown()->shape(), Qt::ArrowCursor);
    EXPECT_EQ(FCursor->NextStepMs(), 0);
    FCursor->Step(); // a tick with nothing to show is harmless
    EXPECT_EQ(Shown()->shape(), Qt::ArrowCursor);

    // The other theme is untouched.
    CursorIndex.store(1);
    FCursor->Refresh();
    EXPECT_EQ(FCursor->ShownSlot(), 1);
}

TEST_F(ThemeCursorTest, ReplacingTheShownFramesRestartsFromTheNewFirstFrame)
{
    CursorIndex.store(1);
    FCursor->Install();
    FCursor->Step();
    FCursor->Step();
    // Replacing the shown slot takes effect at once. After two steps the old cursor is at frame 2;
    // the new one starts at frame 0 with hot spot (4, 1) and a 40 ms wait.
    FCursor->SetSlot(1, MakeCursor({40, 60}, 4));
    EXPECT_EQ(FCursor->FrameIndex(), 0);
    EXPECT_EQ(Shown()->hotSpot(), QPoint(4, 1));
    EXPECT_EQ(FCursor->NextStepMs(), 40);
}

TEST_F(ThemeCursorTest, AnotherOverrideCursorOnTopIsLeftAloneUntilRestored)
{
    CursorIndex.store(1);
    FCursor->Install();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);

    // While another override sits on top of the stack, Step neither replaces it nor pops it.
    FCursor->Step();
    EXPECT_EQ(Shown()->shape(), Qt::WaitCursor) << "the wait cursor must stay while it is up";

    QGuiApplication::restoreOverrideCursor();
    FCursor->Step();
    EXPECT_EQ(Shown()->shape(), Qt::BitmapCursor);
    // Slot 1 frames have their hot spot at (FrameIndex, 1), so this ties the image shown to the
    // current frame.
    EXPECT_EQ(Shown()->hotSpot(), QPoint(FCursor->FrameIndex(), 1));

    FCursor.reset();
    EXPECT_EQ(Shown(), nullptr) << "destroying the theme cursor takes its override off";
}

TEST_F(ThemeCursorTest, OursIsPutBackWhenSomebodyRestoredItAway)
{
    CursorIndex.store(1);
    FCursor->Install();
    // This pops the theme cursor's own override and leaves the stack empty.
    QGuiApplication::restoreOverrideCursor(); // one restore too many elsewhere
    ASSERT_EQ(Shown(), nullptr);
    FCursor->Step();
    ASSERT_NE(Shown(), nullptr);
    // Install showed frame 0 and Step moved to frame 1, so the override pushed again carries that
    // frame's hot spot.
    EXPECT_EQ(Shown()->hotSpot(), QPoint(1, 1));
}

TEST(ThemeCursorResources, BothThemeCursorsLoad)
{
    TThemeCursor cursor;
    // LoadCursors fills slots 1 and 2 from the program's resources; slot 0, the arrow, has no
    // frames.
    EXPECT_TRUE(cursor.LoadCursors());
    EXPECT_GT(cursor.SlotFrameCount(1), 0);
    EXPECT_GT(cursor.SlotFrameCount(2), 0);
    EXPECT_EQ(cursor.SlotFrameCount(0), 0);
}

} // namespace
