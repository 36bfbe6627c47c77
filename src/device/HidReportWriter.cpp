#include "device/HidReportWriter.h"

#include <algorithm>

THidReportWriter::THidReportWriter(std::size_t capacity) : FCapacity(std::max<std::size_t>(capacity, 1)) {}

bool THidReportWriter::Enqueue(std::span<const std::uint8_t> report, THidWriteKind kind)
{
    {
        std::lock_guard lock(FLock);
        if (FClosed)
            return false;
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
        out.swap(FQueue.front());
        FQueue.pop_front();
        return true;
    }
    if (FHasTelemetry) {
        out.assign(FTelemetry.begin(), FTelemetry.end());
        FHasTelemetry = false;
        return true;
    }
    return false;
}

bool THidReportWriter::WaitNext(std::vector<std::uint8_t> &out)
{
    std::unique_lock lock(FLock);
    FWake.wait(lock, [this] { return FClosed || !FQueue.empty() || FHasTelemetry; });
    if (FClosed)
        return false;
    return TakeLocked(out);
}

bool THidReportWriter::TryNext(std::vector<std::uint8_t> &out)
{
    std::lock_guard lock(FLock);
    if (FClosed)
        return false;
    return TakeLocked(out);
}

void THidReportWriter::Close()
{
    {
        std::lock_guard lock(FLock);
        FClosed = true;
        FQueue.clear();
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
