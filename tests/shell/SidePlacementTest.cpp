// Where the log window stands beside the main window, and where the main window goes to make room
// for it, on screens large and small. Rectangles are outer frames; the main window's frame is
// 1082 x 656 (1080 x 630 with a title bar and thin borders).
#include "shell/SidePlacement.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

constexpr int kGap = 5;
constexpr int kMinWidth = 204;     // 200 wide plus the frame
const QSize kLog(304, 656);        // 300 x 630 wanted, frame included
const QSize kOwnerSize(1082, 656); // frame

QRect Owner(int X, int Y)
{
    return QRect(QPoint(X, Y), kOwnerSize);
}

TEST(SidePlacement, BesideTheOwnerWhereThereIsRoomOtherwiseInTheRoomThatIsLeft)
{
    const struct
    {
        const char *Name;
        QRect Area;
        QRect Owner;
        QRect Expected;
        bool Beside;
    } cases[] = {
        {"room on the right", {0, 0, 1600, 1000}, Owner(100, 172), {1187, 172, 304, 656}, true},
        {"room on the left only", {0, 0, 1600, 1000}, Owner(500, 172), {191, 172, 304, 656}, true},
        {"a small screen: the room on the right that is left",
         {0, 0, 1366, 768},
         Owner(0, 56),
         {1087, 56, 279, 656},
         true},
        {"the roomier side", {0, 0, 1366, 768}, Owner(260, 56), {0, 56, 255, 656}, true},
        {"on a second screen", {1366, 0, 1600, 1000}, Owner(1400, 100), {2487, 100, 304, 656}, true},
        {"an owner low on the screen: the window stays on it",
         {0, 0, 1366, 768},
         Owner(0, 300),
         {1087, 112, 279, 656},
         true},
        // No room: at the screen's edge over the owner, below its title bar (at 80).
        {"an owner as wide as the screen",
         {0, 0, 1366, 900},
         QRect(0, 56, 1366, 656),
         {1062, 80, 304, 656},
         false},
        {"a narrow room on both sides", {0, 0, 1366, 768}, Owner(142, 56), {1062, 80, 304, 656}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TSidePlace place = PlaceBeside(c.Owner, c.Owner.top() + 24, kLog, kMinWidth, kGap, c.Area);
        EXPECT_EQ(place.Frame, c.Expected);
        EXPECT_EQ(place.Beside, c.Beside);
        EXPECT_TRUE(c.Area.contains(place.Frame)) << "on the screen";
        if (c.Beside) {
            EXPECT_FALSE(place.Frame.intersects(c.Owner)) << "nothing of the owner covered";
        }
    }
}

TEST(SidePlacement, TheOwnerMakesRoomWhenTheWindowIsShown)
{
    const struct
    {
        const char *Name;
        QRect Area;
        QRect Owner;
        QPoint Expected;
    } cases[] = {
        {"room already", {0, 0, 1600, 1000}, Owner(100, 172), {100, 172}},
        {"room on the left already", {0, 0, 1600, 1000}, Owner(400, 172), {400, 172}},
        {"both fit: just far enough to the left", {0, 0, 1600, 1000}, Owner(250, 172), {209, 172}},
        {"a small screen: to its left edge", {0, 0, 1366, 768}, Owner(142, 56), {0, 56}},
        {"a screen too small even then: it stays", {0, 0, 1200, 768}, Owner(59, 56), {59, 56}},
        {"held within the screen", {0, 0, 1366, 768}, Owner(142, 300), {0, 112}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QPoint at = MakeRoomBeside(c.Owner, kLog.width(), kMinWidth, kGap, c.Area);
        EXPECT_EQ(at, c.Expected);
        const QRect moved(at, c.Owner.size());
        const TSidePlace place = PlaceBeside(moved, moved.top() + 24, kLog, kMinWidth, kGap, c.Area);
        if (c.Area.width() >= kOwnerSize.width() + kGap + kMinWidth) {
            EXPECT_TRUE(place.Beside);
            EXPECT_FALSE(place.Frame.intersects(moved));
        }
    }
}

} // namespace
