// Qt's timers behind the timer interface: a handler may end its own timer.
#include "ui/TimerSource.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

namespace {

TEST(QtTimerSourceTest, AHandlerMayDestroyItsOwnTimer)
{
    TQtTimerSource source;
    std::unique_ptr<ITimer> timer = source.CreateTimer();
    EXPECT_FALSE(timer->Enabled()) << "off after creation";
    int ticks = 0;
    timer->SetInterval(1);
    timer->SetOnTimer([&] {
        ++ticks;
        timer.reset();
    });
    timer->SetEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer == nullptr; }, 5000));
    // Let the event loop run on: the destroyed timer must neither tick again nor be touched.
    QTest::qWait(5);
    EXPECT_EQ(ticks, 1);
}

TEST(QtTimerSourceTest, AHandlerMaySwitchItsTimerOff)
{
    std::unique_ptr<ITimer> timer = TimerSource().CreateTimer();
    int ticks = 0;
    timer->SetInterval(1);
    timer->SetOnTimer([&] {
        if (++ticks == 3)
            timer->SetEnabled(false);
    });
    timer->SetEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timer->Enabled(); }, 5000));
    QTest::qWait(5);
    EXPECT_EQ(ticks, 3);
}

} // namespace
