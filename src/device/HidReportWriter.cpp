/*
 * A mutex and a condition variable guard two sources of reports: a bounded deque of ordinary
 * reports and one telemetry slot. Enqueue fills them and wakes one waiter. WaitNext and TryNext
 * hand out the next report through TakeLocked and mark the writer busy until the taker calls Done.
 * Close refuses later reports and wakes every waiter.
 */
#include "device/HidReportWriter.h"

#include <algorithm>

THidReportWriter::THidReportWriter(std::size_t capacity) : FCapacity(std::max<std::size_t>(capacity, 1)) {}

bool THidReportWriter::Enqueue(std::span<const std::uint8_t> report, THidWriteKind kind)
{
    {
        std::lock_guard lock(FLock);
        if (FClosed)
            return false;
        // A telemetry report is never refused for capacity; it overwrites one not yet written and
        // counts the replacement.
        if (kind == THidWriteKind::Telemetry) {
            if (FHasTelemetry)
                ++FReplaced;
            FTelemetry.assign(report.begin(), report.end());
            FHasTelemetry = true;
        } else {
            if (FQueue.size() >= FCapacity)
                return false;
            FQueue.emplace_back(report.begin(), report.end());
        }
    }
    FWake.notify_one();
    return true;
}

bool THidReportWriter::TakeLocked(std::vector<std::uint8_t> &out)
{
    if (!FQueue.empty()) {
        // swap hands the queued buffer over without copying; out's previous buffer lands in the
        // front element, which is popped next.
        out.swap(FQueue.front());
        FQueue.pop_front();
        FBusy = true;
        return true;
    }
    if (FHasTelemetry) {
        out.assign(FTelemetry.begin(), FTelemetry.end());
        FHasTelemetry = false;
        FBusy = true;
        return true;
    }
    return false;
}

bool THidReportWriter::Idle() const
{
    std::lock_guard lock(FLock);
    return !FBusy && FQueue.empty() && !FHasTelemetry;
}

void THidReportWriter::Done()
{
    std::lock_guard lock(FLock);
    FBusy = false;
}

bool THidReportWriter::WaitNext(std::vector<std::uint8_t> &out)
{
    std::unique_lock lock(FLock);
    // After Close with nothing left, FClosed satisfies the predicate and TakeLocked finds nothing,
    // so WaitNext returns false.
    FWake.wait(lock, [this] { return FClosed || !FQueue.empty() || FHasTelemetry; });
    return TakeLocked(out);
}

bool THidReportWriter::TryNext(std::vector<std::uint8_t> &out)
{
    std::lock_guard lock(FLock);
    return TakeLocked(out);
}

void THidReportWriter::Close(bool Drain)
{
    {
        std::lock_guard lock(FLock);
        FClosed = true;
        if (Drain) {
            if (FQueue.size() > DrainLimit)
                FQueue.resize(DrainLimit);
        } else {
            FQueue.clear();
        }
        FHasTelemetry = false;
    }
    FWake.notify_all();
}

std::size_t THidReportWriter::Pending() const
{
    std::lock_guard lock(FLock);
    return FQueue.size() + (FHasTelemetry ? 1 : 0);
}

std::uint64_t THidReportWriter::Replaced() const
{
    std::lock_guard lock(FLock);
    return FReplaced;
}
