#include "telemetry/TelemetryOutbox.h"

#include <algorithm>
#include <thread>

void TTelemetryOutbox::Publish(std::span<const std::uint8_t> Report, std::shared_ptr<THidReportWriter> Writer)
{
    TSlot &slot = FSlots[FBack];
    slot.Size = std::min(Report.size(), slot.Bytes.size());
    std::copy_n(Report.begin(), slot.Size, slot.Bytes.begin());
    slot.Writer = slot.Size > 0 ? std::move(Writer) : nullptr;
    // Release: the clock thread that takes this slot sees all of it. Acquire: the slot handed back
    // is no longer read there.
    FBack = FMiddle.exchange(FBack | FreshBit, std::memory_order_acq_rel) & IndexMask;
    FPublished.fetch_add(1, std::memory_order_relaxed);
}

void TTelemetryOutbox::Withdraw()
{
    Publish({}, nullptr);
    // A send that began before the publication may still be handing over the withdrawn report: it
    // set its flag before it looked for a newer publication, this looks at the flag after
    // publishing (both in one total order), so it is seen here when it missed the withdrawal.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (FSending.load(std::memory_order_seq_cst))
        std::this_thread::yield();
}

void TTelemetryOutbox::Open()
{
    FOpen.store(true, std::memory_order_seq_cst);
}

void TTelemetryOutbox::Close()
{
    // With SendLatest's two steps in the opposite order, one of the two threads sees the other's
    // flag: either the send sees the outbox closed and sends nothing, or this sees the send under
    // way and waits for its end, a few microseconds unless the system holds the clock thread.
    FOpen.store(false, std::memory_order_seq_cst);
    while (FSending.load(std::memory_order_seq_cst))
        std::this_thread::yield();
    Publish({}, nullptr);
}

bool TTelemetryOutbox::SendLatest()
{
    FSending.store(true, std::memory_order_seq_cst);
    if (!FOpen.load(std::memory_order_seq_cst)) {
        FSending.store(false, std::memory_order_release);
        return false;
    }
    if ((FMiddle.load(std::memory_order_seq_cst) & FreshBit) != 0) {
        FFront = FMiddle.exchange(FFront, std::memory_order_acq_rel) & IndexMask;
        FFrontSent = false;
    }
    const TSlot &slot = FSlots[FFront];
    bool sent = false;
    if (slot.Writer)
        sent = slot.Writer->Enqueue({slot.Bytes.data(), slot.Size}, THidWriteKind::Telemetry);
    if (sent) {
        FSent.fetch_add(1, std::memory_order_relaxed);
        if (FFrontSent)
            FRepeated.fetch_add(1, std::memory_order_relaxed);
        FFrontSent = true;
    }
    FSending.store(false, std::memory_order_release);
    return sent;
}
