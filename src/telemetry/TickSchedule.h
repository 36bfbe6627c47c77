#pragma once
// When the telemetry clock fires: deadlines on a fixed grid one interval apart, counted from the
// start, so a late wake-up never shifts the ones after it.
//
// The device gets one report per tick, so a deadline the clock thread slept through (the system
// did not run it in time) is not simply skipped: it is fired late, as soon as possible, and the
// clock works off what it owes until it is back on the grid. Two limits keep that sound:
//   - catch-up fires are at least CatchUpGapNs apart, so each one can reach the GUI thread and the
//     device's writer before the next (a burst would only be folded into one tick there);
//   - at most MaxBehind deadlines are owed: after a longer stall (the machine suspended, the
//     process stopped) the older ones are given up and counted as missed, rather than sent as a
//     long burst of stale reports.
// Pure arithmetic on times in nanoseconds, driven by the clock thread (or a test) with the time now.

#include <cstdint>

class TTickSchedule
{
public:
    TTickSchedule(std::int64_t IntervalNs, std::int64_t CatchUpGapNs, int MaxBehind);

    // The first deadline is one interval after Now.
    void Start(std::int64_t NowNs);
    // When the next fire is due.
    std::int64_t NextFireNs() const { return FNextFireNs; }
    // The fire due at NextFireNs has been made at Now: moves on to the next deadline.
    void Fired(std::int64_t NowNs);

    std::int64_t IntervalNs() const { return FIntervalNs; }
    // Deadlines given up because more than MaxBehind were owed.
    std::uint64_t Missed() const { return FMissed; }
    // Fires made for a deadline that had already passed when the fire before it was made.
    std::uint64_t CaughtUp() const { return FCaughtUp; }
    // Deadlines passed and not fired yet, as of the last Fired.
    int Behind() const { return FBehind; }

private:
    const std::int64_t FIntervalNs;
    const std::int64_t FCatchUpGapNs;
    const int FMaxBehind;
    std::int64_t FDeadlineNs = 0;
    std::int64_t FNextFireNs = 0;
    std::uint64_t FMissed = 0;
    std::uint64_t FCaughtUp = 0;
    int FBehind = 0;
};
