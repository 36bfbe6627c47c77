// Allowances of the incoming-message rate limiter, on the virtual clock.
#include "device/RateLimiter.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

namespace {
TEST(RateLimiter, KeysAreUppercaseHexWithAtLeastTwoDigits)
{
    EXPECT_EQ(TRateLimiter::GenID(0xA3D5U, 0x120U), QStringLiteral("A3D5_120"));
    EXPECT_EQ(TRateLimiter::GenID(0x5U, 0xAU), QStringLiteral("05_0A"));
    EXPECT_EQ(TRateLimiter::GenID(std::uint16_t{0xA3D5}, 0x41, 0x02, 0xE3), QStringLiteral("A3D5_41_02_E3"));
    EXPECT_EQ(TRateLimiter::GenID(std::uint16_t{0x8000}, 0x41, 0x00, 0x0F), QStringLiteral("8000_41_00_0F"));
}

class RateLimiterWindow : public ::testing::Test
{
protected:
    RateLimiterWindow() { Limiter.SetLimit(2); }
    VirtualClockHost Clock;
    TRateLimiter Limiter;
    const QString Key = QStringLiteral("A3D5_41_02_E3");
};

TEST_F(RateLimiterWindow, AllowanceRunsOutWithinTheWindowAndReturnsAfterThePurge)
{
    EXPECT_FALSE(Limiter.Check(Key));
    Clock.Advance(10);
    EXPECT_FALSE(Limiter.Check(Key));
    EXPECT_FALSE(Limiter.Check(Key));
    EXPECT_TRUE(Limiter.Check(Key));
    Clock.Advance(980); // 990 ms after the first: still its window
    EXPECT_TRUE(Limiter.Check(Key));
    Limiter.PurgeExpired();
    EXPECT_TRUE(Limiter.Check(Key));

    Clock.Advance(10); // the first message's window has passed
    Limiter.PurgeExpired();
    EXPECT_EQ(Limiter.Find(Key), nullptr);
    EXPECT_FALSE(Limiter.Check(Key));
    ASSERT_NE(Limiter.Find(Key), nullptr);
    EXPECT_EQ(Limiter.Find(Key)->Remaining, 2);
    EXPECT_EQ(Limiter.Find(Key)->FirstReceived, Clock.Now());
}

TEST_F(RateLimiterWindow, KeysHaveSeparateAllowances)
{
    for (int i = 0; i < 3; ++i)
        Limiter.Check(Key);
    EXPECT_TRUE(Limiter.Check(Key));
    EXPECT_FALSE(Limiter.Check(QStringLiteral("A3D5_41_02_E4")));
    EXPECT_FALSE(Limiter.Check(QStringLiteral("A3DF_41_02_E3")));
}

TEST_F(RateLimiterWindow, NeverStartedLimiterLetsEverythingPassAfterTheFirstWindow)
{
    for (int i = 0; i < 3; ++i)
        Limiter.Check(Key);
    EXPECT_TRUE(Limiter.Check(Key));
    Clock.Advance(1000);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(Limiter.Check(Key));
    EXPECT_EQ(Limiter.Find(Key)->LastReceived, Clock.Now());
}

TEST_F(RateLimiterWindow, StartedLimiterPurgesOnItsOwn)
{
    Limiter.Add(Key);
    Clock.Advance(1000);
    EXPECT_FALSE(Limiter.Started());
    Limiter.Start();
    EXPECT_TRUE(Limiter.Started());
    EXPECT_TRUE(QTest::qWaitFor([this] { return Limiter.Count() == 0; }, 5000));
    Limiter.Stop();
    EXPECT_FALSE(Limiter.Started());
}
} // namespace
