// Message rates measured on the virtual clock.
#include "device/DeviceStats.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

namespace {
TEST(DeviceStats, NothingIsMeasuredBeforeReset)
{
    VirtualClockHost clock;
    TDeviceStats stats;
    stats.IncCounter();
    stats.IncCounter();
    clock.Advance(5000);
    stats.CalcRate();
    EXPECT_FALSE(stats.Available());
    EXPECT_EQ(stats.MsgRate(), 0);
    EXPECT_EQ(stats.Counter(), 2);
}

TEST(DeviceStats, RateIsTheCountOfEachWindowOfAtLeastOneSecond)
{
    VirtualClockHost clock;
    TDeviceStats stats;
    stats.IncCounter(); // counted before the reset: forgotten by it
    stats.Reset();
    for (int i = 0; i < 5; ++i)
        stats.IncCounter();

    clock.Advance(999);
    stats.CalcRate();
    EXPECT_FALSE(stats.Available());
    EXPECT_EQ(stats.Counter(), 5);

    clock.Advance(1);
    stats.CalcRate();
    EXPECT_TRUE(stats.Available());
    EXPECT_EQ(stats.MsgRate(), 5);
    EXPECT_EQ(stats.Counter(), 0);

    // The next window starts where the last one was measured, not where it was due.
    stats.IncCounter();
    stats.IncCounter();
    clock.Advance(600);
    stats.CalcRate();
    EXPECT_EQ(stats.MsgRate(), 5);
    clock.Advance(400);
    stats.CalcRate();
    EXPECT_EQ(stats.MsgRate(), 2);

    stats.Reset();
    EXPECT_FALSE(stats.Available());
    EXPECT_EQ(stats.MsgRate(), 0);
}
TEST(DeviceStats, ALongWindowIsScaledToOneSecondAndTheTotalRunsOnUntilReset)
{
    VirtualClockHost clock;
    TDeviceStats stats;
    stats.Reset();
    // A device that sends seldom: the window is measured only with its next message.
    for (int i = 0; i < 299; ++i)
        stats.IncCounter();
    clock.Advance(3000);
    stats.IncCounter();
    stats.CalcRate();
    EXPECT_EQ(stats.MsgRate(), 100);
    EXPECT_EQ(stats.Counter(), 0);
    EXPECT_EQ(stats.Total(), 300);

    // 1500 ms with 7 messages: 4.67 per second, rounded to 5; a silent second reads 0.
    for (int i = 0; i < 7; ++i)
        stats.IncCounter();
    clock.Advance(1500);
    stats.CalcRate();
    EXPECT_EQ(stats.MsgRate(), 5);
    clock.Advance(1000);
    stats.CalcRate();
    EXPECT_EQ(stats.MsgRate(), 0);
    EXPECT_EQ(stats.Total(), 307);

    stats.Reset();
    EXPECT_EQ(stats.Total(), 0);
}
} // namespace
