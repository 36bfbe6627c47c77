#include "telemetry/TickSchedule.h"

#include <algorithm>

TTickSchedule::TTickSchedule(std::int64_t IntervalNs, std::int64_t CatchUpGapNs, int MaxBehind)
    : FIntervalNs(std::max<std::int64_t>(1, IntervalNs)),
      FCatchUpGapNs(std::clamp<std::int64_t>(CatchUpGapNs, 0, FIntervalNs)),
      FMaxBehind(std::max(0, MaxBehind))
{
}

void TTickSchedule::Start(std::int64_t NowNs)
{
    FDeadlineNs = NowNs + FIntervalNs;
    FNextFireNs = FDeadlineNs;
    FBehind = 0;
}

void TTickSchedule::Fired(std::int64_t NowNs)
{
    if (FBehind > 0)
        ++FCaughtUp;
    FDeadlineNs += FIntervalNs;
    FBehind = 0;
    if (FDeadlineNs <= NowNs) {
        std::int64_t behind = (NowNs - FDeadlineNs) / FIntervalNs + 1;
        if (behind > FMaxBehind) {
            const std::int64_t givenUp = behind - FMaxBehind;
            FMissed += static_cast<std::uint64_t>(givenUp);
            FDeadlineNs += givenUp * FIntervalNs;
            behind = FMaxBehind;
        }
        FBehind = static_cast<int>(behind);
    }
    // Never sooner than the gap after this fire: a fire right behind another would only be folded
    // into it on the GUI thread.
    FNextFireNs = std::max(FDeadlineNs, NowNs + FCatchUpGapNs);
}
