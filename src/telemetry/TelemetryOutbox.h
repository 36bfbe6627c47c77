#pragma once
// The telemetry report on its way from the GUI thread, where the tick script fills it, to the
// clock thread, which hands it to the device's writer at every deadline. Neither thread ever waits
// for the other: the GUI thread publishes each script run's report with the device it goes to, and
// the clock thread sends the latest complete one, again if no newer one came. So a GUI thread that
// is late costs the device the freshness of one report, not the report.
//
// Three slots change hands through one atomic exchange (a triple buffer): the GUI thread writes
// the slot it holds and swaps it into the middle, the clock thread swaps the middle for the slot it
// holds when a newer one is there. Each slot is only ever touched by the thread that holds it, so a
// report the clock thread sends is always one whole publication (bytes and device together), never
// parts of two.

#include "device/Command.h"
#include "device/HidReportWriter.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class TTelemetryOutbox
{
public:
    TTelemetryOutbox() = default;
    TTelemetryOutbox(const TTelemetryOutbox &) = delete;
    TTelemetryOutbox &operator=(const TTelemetryOutbox &) = delete;

    // GUI thread. From the next send on, Report (at most 64 bytes) goes to Writer until the next
    // publication; a null Writer or an empty report: nothing goes out.
    void Publish(std::span<const std::uint8_t> Report, std::shared_ptr<THidReportWriter> Writer);
    // GUI thread. Withdraws what was published and returns once a send under way on the clock
    // thread has ended: nothing of it goes out after, until the next publication.
    void Withdraw();
    // GUI thread. Open lets sends through. Close withdraws what was published: nothing goes out
    // after it, until Open and a new publication.
    void Open();
    void Close();
    bool IsOpen() const { return FOpen.load(std::memory_order_acquire); }

    // The clock thread (one thread at a time): hands the latest publication to its writer as a
    // telemetry write (the newest replaces one the writer has not taken yet). False when nothing
    // went: closed, nothing published, or the writer refused it (the device is gone).
    bool SendLatest();

    // Publications so far.
    std::uint64_t Published() const { return FPublished.load(std::memory_order_relaxed); }
    // Reports the writers took.
    std::uint64_t Sent() const { return FSent.load(std::memory_order_relaxed); }
    // Of those, reports sent again because no newer one had been published since.
    std::uint64_t Repeated() const { return FRepeated.load(std::memory_order_relaxed); }

private:
    struct TSlot
    {
        std::array<std::uint8_t, MaxReportSize> Bytes{};
        std::size_t Size = 0;
        std::shared_ptr<THidReportWriter> Writer;
    };

    static constexpr unsigned IndexMask = 3;
    // The middle slot holds a publication the clock thread has not taken yet.
    static constexpr unsigned FreshBit = 4;

    std::array<TSlot, 3> FSlots;
    std::atomic<unsigned> FMiddle{1};
    // The GUI thread's slot.
    unsigned FBack = 0;
    // The clock thread's slot.
    unsigned FFront = 2;
    // The clock thread's slot has gone out once already.
    bool FFrontSent = false;

    std::atomic<bool> FOpen{false};
    // A send is under way (Close waits for it).
    std::atomic<bool> FSending{false};
    std::atomic<std::uint64_t> FPublished{0};
    std::atomic<std::uint64_t> FSent{0};
    std::atomic<std::uint64_t> FRepeated{0};
};
