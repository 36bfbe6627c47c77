// The application host: status line, message-pumping wait, and the virtual clock used by tests.
#include "core/AppHost.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "support/PostedLogRecorder.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <vector>

namespace {
// The closing flag is never cleared in the program; tests that raise it put it back.
class ClosingScope
{
public:
    // Raising the global flag lets these tests reach the closing paths, and the destructor lowers
    // it even when an assertion leaves the scope early.
    ClosingScope() { Closing = true; }
    ~ClosingScope() { Closing = false; }
    ClosingScope(const ClosingScope &) = delete;
    ClosingScope &operator=(const ClosingScope &) = delete;
};

void Post(std::function<void()> Call)
{
    // Queued on the application object, the call runs only when the event loop next processes
    // events, which is what the Delay tests count.
    QMetaObject::invokeMethod(qApp, std::move(Call), Qt::QueuedConnection);
}

TEST(StatusLine, TimeOfDayInBracketsBeforeTheMessage)
{
    // Hours, minutes and seconds are zero-padded to two digits each.
    EXPECT_EQ(StatusLineText(QTime(14, 5, 9), QStringLiteral("Settings saved.")),
              QStringLiteral("[14:05:09] Settings saved."));
    EXPECT_EQ(StatusLineText(QTime(0, 0, 0), QStringLiteral("x")), QStringLiteral("[00:00:00] x"));
    // An empty message still keeps the space after the bracket.
    EXPECT_EQ(StatusLineText(QTime(23, 59, 59), QString()), QStringLiteral("[23:59:59] "));
}

TEST(DefaultAppHost, SetAppStatusShowsTheTimeStampedMessageAndLogsItPosted)
{
    PostedLogRecorder posted;
    SetAppStatus(etInfo, QStringLiteral("Settings saved."));
    const QRegularExpression shape(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] Settings saved\\.$"));
    EXPECT_TRUE(shape.match(DefaultAppHost().StatusText()).hasMatch())
        << DefaultAppHost().StatusText().toStdString();
    // The log gets the message without the time stamp.
    ASSERT_EQ(posted.Lines.size(), 1U);
    EXPECT_EQ(posted.Lines[0].Text, QStringLiteral("Settings saved."));
    // Info messages are logged in silver and as separate lines.
    EXPECT_EQ(posted.Lines[0].Color, clSilver);
    EXPECT_FALSE(posted.Lines[0].Continuous);
}

TEST(DefaultAppHost, SetAppStatusDoesNothingWhileClosing)
{
    SetAppStatus(etInfo, QStringLiteral("before"));
    const QString shown = DefaultAppHost().StatusText();
    PostedLogRecorder posted;
    {
        // Inside this scope the error status must neither replace the shown text nor reach the
        // log.
        ClosingScope closing;
        SetAppStatus(etError, QStringLiteral("after"));
    }
    EXPECT_EQ(DefaultAppHost().StatusText(), shown);
    EXPECT_TRUE(posted.Lines.empty());
}

TEST(DefaultAppHost, DelayProcessesPendingEventsEvenForZeroOrLess)
{
    // Even a zero or negative wait must run both queued calls before returning.
    for (const qint64 ms : {qint64{0}, qint64{-5}}) {
        int runs = 0;
        Post([&runs] { ++runs; });
        Post([&runs] { ++runs; });
        Delay(ms);
        EXPECT_EQ(runs, 2) << "Delay(" << ms << ")";
    }
}

TEST(DefaultAppHost, DelayKeepsProcessingEventsWhileItWaits)
{
    bool fired = false;
    QTimer::singleShot(5, qApp, [&fired] { fired = true; });
    Delay(40);
    EXPECT_TRUE(fired);
}

TEST(DefaultAppHost, DelayReturnsAtOnceWhileClosing)
{
    int runs = 0;
    Post([&runs] { ++runs; });
    {
        ClosingScope closing;
        // Returns without waiting and without processing, so the queued call stays pending until
        // the explicit processEvents below.
        Delay(600'000); // would hang the suite if it waited
        EXPECT_EQ(runs, 0);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(DefaultAppHost, TicksFromTheTickSourceChosenAtStart)
{
    // TickCount64 is a global function pointer, so the test restores the saved one before it ends.
    const TTickCountFunc saved = TickCount64;
    TickCount64 = [] { return std::uint64_t{777}; };
    EXPECT_EQ(DefaultAppHost().TickCount64(), 777);
    // With no source chosen the monotonic clock is read, so two calls never go backwards and, in
    // this test run, read more than 777.
    TickCount64 = nullptr; // none chosen yet: the monotonic clock
    const qint64 first = DefaultAppHost().TickCount64();
    EXPECT_LE(first, DefaultAppHost().TickCount64());
    EXPECT_GT(first, 777);
    TickCount64 = saved;
}

class RecordingHost : public IAppHost
{
public:
    void SetAppStatus(TEventType Level, const QString &Msg) override { Status.emplace_back(Level, Msg); }
    void Delay(qint64 Ms) override { Delays.push_back(Ms); }
    qint64 TickCount64() override { return 4242; }

    std::vector<std::pair<TEventType, QString>> Status;
    std::vector<qint64> Delays;
};

TEST(AppHost, FreeRoutinesGoToTheInstalledHostUntilItIsRemoved)
{
    RecordingHost host;
    // The free routines go to the installed host; nullptr puts the default host back.
    SetAppHost(&host);
    SetAppStatus(etWarning, QStringLiteral("[RFWVer][12B]Sent to 0xA3D5"));
    Delay(150);
    EXPECT_EQ(AppHost().TickCount64(), 4242);
    SetAppHost(nullptr);

    ASSERT_EQ(host.Status.size(), 1U);
    EXPECT_EQ(host.Status[0].first, etWarning);
    EXPECT_EQ(host.Status[0].second, QStringLiteral("[RFWVer][12B]Sent to 0xA3D5"));
    EXPECT_EQ(host.Delays, std::vector<qint64>{150});
    EXPECT_EQ(&AppHost(), &DefaultAppHost());
    EXPECT_NE(AppHost().TickCount64(), 4242);
}

TEST(VirtualClockHost, DelayMovesVirtualTimeAndFiresDueTimersInOrder)
{
    // Virtual time starts at 1000 ms, and AppHost() now reads this clock.
    VirtualClockHost clock(1000);
    EXPECT_EQ(AppHost().TickCount64(), 1000);

    std::vector<std::pair<int, qint64>> fired;
    clock.AddTimer(300, [&] { fired.emplace_back(1, clock.Now()); });
    clock.AddTimer(100, [&] { fired.emplace_back(2, clock.Now()); });
    const int repeating = clock.AddTimer(
        200, [&] { fired.emplace_back(3, clock.Now()); }, true);
    clock.AddTimer(900, [&] { fired.emplace_back(4, clock.Now()); });

    int events = 0;
    Post([&events] { ++events; });
    Delay(500);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(AppHost().TickCount64(), 1500);
    EXPECT_EQ(clock.DelayedMs(), 500);
    // Within 500 ms the timers fall due at 1100 (100), 1200 and 1400 (the repeating 200) and 1300
    // (300); the 900 ms timer waits for 1900.
    const std::vector<std::pair<int, qint64>> expected{{2, 1100}, {3, 1200}, {1, 1300}, {3, 1400}};
    EXPECT_EQ(fired, expected);

    clock.RemoveTimer(repeating);
    clock.Advance(1000);
    // Advancing to 2500 fires only the 900 ms timer, at 1900, since the repeating one was removed.
    EXPECT_EQ(fired.back(), std::make_pair(4, qint64{1900}));
    EXPECT_EQ(fired.size(), 5U);
}

TEST(VirtualClockHost, TimerThatWaitsItselfDoesNotTurnTimeBack)
{
    VirtualClockHost clock(0);
    clock.AddTimer(10, [] { Delay(100); });
    clock.Advance(20);
    // The timer's own Delay carries time from 10 to 110, and Advance(20) does not pull it back to
    // 20.
    EXPECT_EQ(clock.Now(), 110);
}

TEST(VirtualClockHost, RecordsStatusAndIgnoresEverythingWhileClosing)
{
    VirtualClockHost clock(0);
    SetAppStatus(etInfo, QStringLiteral("Writing profile data"));
    {
        ClosingScope closing;
        SetAppStatus(etInfo, QStringLiteral("late"));
        Delay(1000);
    }
    ASSERT_EQ(clock.StatusMessages().size(), 1U);
    EXPECT_EQ(clock.StatusMessages()[0].second, QStringLiteral("Writing profile data"));
    // While closing, both the status and the one-second Delay are dropped, so time stays at 0.
    EXPECT_EQ(clock.Now(), 0);
}
} // namespace
