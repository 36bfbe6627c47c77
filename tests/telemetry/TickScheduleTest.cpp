// The telemetry clock's schedule, driven by hand: a clock thread that wakes when the schedule asks,
// or later when the test makes it oversleep, and fires every time it wakes.
#include "telemetry/TickSchedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

constexpr std::int64_t Ms = 1'000'000;
constexpr std::int64_t Us = 1'000;

struct TRun
{
    std::vector<std::int64_t> Fires;
};

// Wakes the schedule's clock thread Wakes times, starting at 0. Oversleep maps the index of a wake
// to how much later than asked the thread wakes that time (Late for every other wake).
TRun Drive(TTickSchedule &Schedule, int Wakes, const std::map<int, std::int64_t> &Oversleep,
           std::int64_t Late = 0)
{
    TRun run;
    Schedule.Start(0);
    for (int i = 0; i < Wakes; ++i) {
        const auto found = Oversleep.find(i);
        const std::int64_t now = Schedule.NextFireNs() + (found != Oversleep.end() ? found->second : Late);
        run.Fires.push_back(now);
        Schedule.Fired(now);
    }
    return run;
}

TEST(TickScheduleTest, FiresStayOnTheGridWhateverTheWakeUpLateness)
{
    for (const std::int64_t late : {std::int64_t{0}, 300 * Us, 750 * Us}) {
        SCOPED_TRACE(late);
        TTickSchedule schedule(1 * Ms, 250 * Us, 10);
        const TRun run = Drive(schedule, 1000, {}, late);
        // Deadline k is at k ms; waking late never pushes the later deadlines back.
        EXPECT_EQ(run.Fires.front(), 1 * Ms + late);
        EXPECT_EQ(run.Fires.back(), 1000 * Ms + late);
        EXPECT_EQ(schedule.Missed(), 0u);
        EXPECT_EQ(schedule.CaughtUp(), 0u);
    }
}

TEST(TickScheduleTest, DeadlinesSleptThroughAreFiredLateAtTheCatchUpGap)
{
    TTickSchedule schedule(1 * Ms, 250 * Us, 10);
    // The first wake is 3.5 ms late: at 4.5 ms, for the deadline of 1 ms. The deadlines of 2, 3, 4
    // and 5 ms follow 250 us apart, and the one of 6 ms is on time again.
    const TRun run = Drive(schedule, 7, {{0, 3500 * Us}});
    const std::vector<std::int64_t> expected{4500 * Us, 4750 * Us, 5000 * Us, 5250 * Us,
                                             5500 * Us, 6000 * Us, 7000 * Us};
    EXPECT_EQ(run.Fires, expected);
    EXPECT_EQ(schedule.CaughtUp(), 4u);
    EXPECT_EQ(schedule.Missed(), 0u);
    EXPECT_EQ(schedule.Behind(), 0);
}

TEST(TickScheduleTest, EveryDeadlineIsFiredOrCountedAsMissed)
{
    struct TCase
    {
        const char *Name;
        int MaxBehind;
        std::map<int, std::int64_t> Oversleep;
        std::uint64_t Missed;
    };
    const std::vector<TCase> cases{
        {"short stalls are caught up", 10, {{5, 2 * Ms}, {40, 7800 * Us}, {41, 900 * Us}}, 0},
        // Woken 50 ms late: 50 deadlines owed, the 40 oldest given up.
        {"a long stall is capped", 10, {{20, 50 * Ms}}, 40},
        // Without catching up, every deadline slept through is lost, as a clock that skips.
        {"no catching up", 0, {{20, 50 * Ms}, {60, 2500 * Us}}, 50 + 2},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        TTickSchedule schedule(1 * Ms, 250 * Us, test.MaxBehind);
        const TRun run = Drive(schedule, 300, test.Oversleep);
        EXPECT_EQ(schedule.Missed(), test.Missed);
        ASSERT_EQ(schedule.Behind(), 0) << "still catching up at the end of the run";
        // Back on the grid: the last fire is for deadline last/1 ms, and each deadline up to it
        // was fired once or given up.
        const std::int64_t last = run.Fires.back();
        ASSERT_EQ(last % Ms, 0);
        EXPECT_EQ(run.Fires.size() + schedule.Missed(), static_cast<std::uint64_t>(last / Ms));
        for (std::size_t i = 1; i < run.Fires.size(); ++i)
            ASSERT_GE(run.Fires[i] - run.Fires[i - 1], 250 * Us)
                << "fires closer than the catch-up gap at " << i;
    }
}

TEST(TickScheduleTest, AFireThatEndsLateStillLeavesTheGapBeforeTheNext)
{
    // Woken 900 us late: the next deadline is 100 us away, but the next fire waits for the gap.
    TTickSchedule schedule(1 * Ms, 250 * Us, 10);
    const TRun run = Drive(schedule, 3, {{0, 900 * Us}});
    const std::vector<std::int64_t> expected{1900 * Us, 2150 * Us, 3000 * Us};
    EXPECT_EQ(run.Fires, expected);
    EXPECT_EQ(schedule.CaughtUp(), 0u);
}

} // namespace
