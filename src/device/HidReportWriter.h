#pragma once
// The queue between the GUI thread and a device's write thread. Ordinary reports are written in
// the order they were queued; telemetry reports share one slot in which the newest report replaces
// one not yet written, so a device that takes reports slower than the telemetry clock produces them
// always gets the latest values and the queue never grows.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

enum class THidWriteKind
{
    Normal,    // requests, acknowledgements, configuration writes: every one is written
    Telemetry, // live telemetry: only the newest report not yet written counts
};

class THidReportWriter
{
public:
    static constexpr std::size_t DefaultCapacity = 256;

    explicit THidReportWriter(std::size_t capacity = DefaultCapacity);

    // Queues a copy of report. Returns false when the writer is closed or, for an ordinary
    // report, when capacity reports are already waiting.
    bool Enqueue(std::span<const std::uint8_t> report, THidWriteKind kind);
    // Takes the next report to write: the ordinary reports first, then the telemetry slot. Waits
    // for one; returns false once the writer is closed and nothing is left to drain.
    bool WaitNext(std::vector<std::uint8_t> &out);
    // As WaitNext without waiting: false when nothing waits.
    bool TryNext(std::vector<std::uint8_t> &out);
    // Wakes WaitNext for good; later Enqueue calls are refused. Reports still waiting are
    // discarded, or, with Drain, the first DrainLimit ordinary ones are still handed out (an
    // acknowledgement sent just before a device is let go must reach it); the telemetry slot is
    // stale by then and always goes.
    static constexpr std::size_t DrainLimit = 16;
    void Close(bool Drain = false);

    std::size_t Pending() const;
    // Nothing waits and nothing taken is still being written (the taker calls Done after it).
    bool Idle() const;
    void Done();
    // Telemetry reports replaced before they were written.
    std::uint64_t Replaced() const;

private:
    bool TakeLocked(std::vector<std::uint8_t> &out);

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::vector<std::uint8_t>> FQueue;
    std::size_t FCapacity;
    std::vector<std::uint8_t> FTelemetry;
    bool FHasTelemetry = false;
    bool FClosed = false;
    bool FBusy = false;
    std::uint64_t FReplaced = 0;
};
