// Allowances of the incoming-message rate limiter, on the virtual clock.
#include "device/RateLimiter.h"
#include "core/BrixConfig.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {
// Drives the rate limiter directly and through the reply check, with time taken from a virtual
// clock that moves only when a test advances it. A key's first Check opens a window and sets an
// allowance of Limit. Check returns true only once that allowance is spent, and entries are
// removed by PurgeExpired, called either by the test or by a started limiter. RateLimitChk reads
// its enable flag and limit from a settings store and builds the key from the product, the report
// byte and the report's first two bytes. It reaches the limiter through the global RateLimiter
// pointer, which the fixture sets and clears.
TEST(RateLimiter, KeysAreUppercaseHexWithAtLeastTwoDigits)
{
    // The two-part form keeps 0x120 as three digits, so two digits is a minimum width, not a fixed
    // one.
    EXPECT_EQ(TRateLimiter::GenID(0xA3D5U, 0x120U), QStringLiteral("A3D5_120"));
    // Single hex digits are zero-padded in upper case: 0x5 becomes 05 and 0xA becomes 0A.
    EXPECT_EQ(TRateLimiter::GenID(0x5U, 0xAU), QStringLiteral("05_0A"));
    // The four-part form has the same shape as the key RateLimitChk builds: product, report byte,
    // reply type and request identifier.
    EXPECT_EQ(TRateLimiter::GenID(std::uint16_t{0xA3D5}, 0x41, 0x02, 0xE3), QStringLiteral("A3D5_41_02_E3"));
    // A product with only the top bit set still prints all four digits, 8000.
    EXPECT_EQ(TRateLimiter::GenID(std::uint16_t{0x8000}, 0x41, 0x00, 0x0F), QStringLiteral("8000_41_00_0F"));
}

class RateLimiterWindow : public ::testing::Test
{
protected:
    // A limit of 2 lets three messages through per window: the first creates the entry with
    // Remaining 2, and the next two spend it.
    RateLimiterWindow() { Limiter.SetLimit(2); }
    // Declared before the limiter, so the clock is constructed first and destroyed last.
    VirtualClockHost Clock;
    TRateLimiter Limiter;
    const QString Key = QStringLiteral("A3D5_41_02_E3");
};

TEST_F(RateLimiterWindow, AllowanceRunsOutWithinTheWindowAndReturnsAfterThePurge)
{
    // First message: the entry is created and nothing is limited.
    EXPECT_FALSE(Limiter.Check(Key));
    Clock.Advance(10);
    EXPECT_FALSE(Limiter.Check(Key));
    EXPECT_FALSE(Limiter.Check(Key));
    // The fourth message within the window finds the allowance spent, so Check reports it as
    // limited.
    EXPECT_TRUE(Limiter.Check(Key));
    Clock.Advance(980); // 990 ms after the first: still its window
    EXPECT_TRUE(Limiter.Check(Key));
    // A purge at 990 ms keeps the entry, so the limit still holds.
    Limiter.PurgeExpired();
    EXPECT_TRUE(Limiter.Check(Key));

    Clock.Advance(10); // the first message's window has passed
    Limiter.PurgeExpired();
    // At 1000 ms after FirstReceived, the purge removes the entry.
    EXPECT_EQ(Limiter.Find(Key), nullptr);
    EXPECT_FALSE(Limiter.Check(Key));
    ASSERT_NE(Limiter.Find(Key), nullptr);
    // The new entry has the full allowance again, and its window starts at the current virtual
    // time.
    EXPECT_EQ(Limiter.Find(Key)->Remaining, 2);
    EXPECT_EQ(Limiter.Find(Key)->FirstReceived, Clock.Now());
}

TEST_F(RateLimiterWindow, KeysHaveSeparateAllowances)
{
    // Three checks spend this key's allowance of 2.
    for (int i = 0; i < 3; ++i)
        Limiter.Check(Key);
    EXPECT_TRUE(Limiter.Check(Key));
    // Keys that differ in one digit of the last part or of the product have entries of their own.
    EXPECT_FALSE(Limiter.Check(QStringLiteral("A3D5_41_02_E4")));
    EXPECT_FALSE(Limiter.Check(QStringLiteral("A3DF_41_02_E3")));
}

TEST_F(RateLimiterWindow, NeverStartedLimiterLetsEverythingPassAfterTheFirstWindow)
{
    for (int i = 0; i < 3; ++i)
        Limiter.Check(Key);
    EXPECT_TRUE(Limiter.Check(Key));
    // With no purge the spent entry stays, but once its window has passed every check passes and
    // only LastReceived moves.
    Clock.Advance(1000);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(Limiter.Check(Key));
    EXPECT_EQ(Limiter.Find(Key)->LastReceived, Clock.Now());
}

TEST_F(RateLimiterWindow, StartedLimiterPurgesOnItsOwn)
{
    // Add creates the entry without a check; after 1000 ms it has expired but stays until a purge
    // runs.
    Limiter.Add(Key);
    Clock.Advance(1000);
    EXPECT_FALSE(Limiter.Started());
    Limiter.Start();
    EXPECT_TRUE(Limiter.Started());
    // qWaitFor processes Qt events for up to 5 s of real time, so the started limiter's own purge
    // can run while the virtual clock stands still.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Limiter.Count() == 0; }, 5000));
    Limiter.Stop();
    EXPECT_FALSE(Limiter.Started());
}
} // namespace

namespace {
// The reply check of the report handlers, reading its settings from a store in a temporary folder.
class RateLimitChkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Settings live in a new file in the temporary folder, so each test starts with no keys
        // and gets the defaults.
        Config.SetPath(Dir.filePath(QStringLiteral("settings.ini")));
        Config.SetAutoReload(false);
        // RateLimitChk reaches the limiter only through this global; TearDown clears it so that it
        // never points at a destroyed fixture member.
        RateLimiter = &Limiter;
    }
    void TearDown() override { RateLimiter = nullptr; }

    void Enable(int Limit)
    {
        Config.WriteBool(QStringLiteral("Packets"), QStringLiteral("Enabled"), true);
        Config.WriteInteger(QStringLiteral("Packets"), QStringLiteral("Limit"), Limit);
    }
    // One reply report of the given product: reply type and echoed request identifier first.
    bool Reply(std::uint16_t Product, std::uint8_t Type, std::uint8_t RequestID)
    {
        // The last two bytes are the same in every reply, so only Type and RequestID vary the key.
        const std::uint8_t data[] = {Type, RequestID, 0x55, 0x66};
        return RateLimitChk(&Config, Product, 0x41, data, sizeof data);
    }

    VirtualClockHost Clock;
    QTemporaryDir Dir;
    TBrixConfig Config;
    TRateLimiter Limiter;
};

TEST_F(RateLimitChkTest, DisabledByDefaultAndRecordsNothing)
{
    // 600 replies exceed the default limit of 450, but with the check disabled none is limited and
    // no entry is made.
    for (int i = 0; i < 600; ++i)
        ASSERT_FALSE(Reply(0xA3D5, 0x02, 0xE3));
    EXPECT_EQ(Limiter.Count(), 0);
    EXPECT_EQ(Limiter.Limit(), 450);

    // Nothing to read the settings from: the defaults hold.
    const std::uint8_t data[] = {0x02, 0xE3};
    EXPECT_FALSE(RateLimitChk(nullptr, 0xA3D5, 0x41, data, sizeof data));
    EXPECT_EQ(Limiter.Count(), 0);
}

TEST_F(RateLimitChkTest, LimitFromSettingsThenPassesAgainAfterThePurge)
{
    // With limit 2, the fourth reply within the window is the first one limited, as in the direct
    // tests.
    Enable(2);
    EXPECT_FALSE(Reply(0xA3D5, 0x02, 0xE3));
    EXPECT_FALSE(Reply(0xA3D5, 0x02, 0xE3));
    EXPECT_FALSE(Reply(0xA3D5, 0x02, 0xE3));
    EXPECT_TRUE(Reply(0xA3D5, 0x02, 0xE3));
    EXPECT_EQ(Limiter.Limit(), 2);
    EXPECT_NE(Limiter.Find(QStringLiteral("A3D5_41_02_E3")), nullptr);

    // One full window later, the purge drops the entry and the same reply passes again.
    Clock.Advance(1000);
    Limiter.PurgeExpired();
    EXPECT_FALSE(Reply(0xA3D5, 0x02, 0xE3));
}

TEST_F(RateLimitChkTest, EachKindOfReplyHasItsOwnAllowance)
{
    Enable(2);
    for (int i = 0; i < 3; ++i)
        Reply(0xA3D5, 0x02, 0xE3);
    ASSERT_TRUE(Reply(0xA3D5, 0x02, 0xE3));

    // Type 3 with request E2 adds up to the same sum as type 2 with request E3: still another reply.
    EXPECT_FALSE(Reply(0xA3D5, 0x03, 0xE2));
    EXPECT_FALSE(Reply(0xA3D5, 0x02, 0xE4));
    EXPECT_FALSE(Reply(0xA3D5, 0x01, 0xE3));
    EXPECT_FALSE(Reply(0xA3DF, 0x02, 0xE3));
}

TEST_F(RateLimitChkTest, ShortReportsAndMissingLimiterAreNeverLimited)
{
    // Even a limit of 0 does not limit reports shorter than two bytes, and they create no entry.
    Enable(0);
    const std::uint8_t one[] = {0x02};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(RateLimitChk(&Config, 0xA3D5, 0x41, one, sizeof one));
        EXPECT_FALSE(RateLimitChk(&Config, 0xA3D5, 0x41, nullptr, 0));
    }
    EXPECT_EQ(Limiter.Count(), 0);

    // With the global unset, every reply passes even though the check is enabled.
    RateLimiter = nullptr;
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(Reply(0xA3D5, 0x02, 0xE3));
}
} // namespace
