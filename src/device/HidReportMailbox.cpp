/*
 * A mutex-guarded ring of reusable byte buffers: Push copies into slot (FHead + FCount) modulo the
 * capacity, Pop copies slot FHead out and advances it, and a full ring refuses the new report
 * rather than overwriting an old one.
 */
#include "device/HidReportMailbox.h"

#include <algorithm>

// A capacity of 0 becomes 1, so the modulo in Push and Pop never divides by zero.
THidReportMailbox::THidReportMailbox(std::size_t capacity) : FSlots(std::max<std::size_t>(capacity, 1)) {}

bool THidReportMailbox::Push(std::span<const std::uint8_t> report)
{
    std::lock_guard lock(FLock);
    if (FCount == FSlots.size()) {
        FDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Example with 4 slots, FHead 3 and FCount 2: the report goes to slot (3 + 2) % 4 = 1.
    FSlots[(FHead + FCount) % FSlots.size()].assign(report.begin(), report.end());
    ++FCount;
    return true;
}

bool THidReportMailbox::Pop(std::vector<std::uint8_t> &out)
{
    std::lock_guard lock(FLock);
    if (FCount == 0)
        return false;
    const std::vector<std::uint8_t> &slot = FSlots[FHead];
    out.assign(slot.begin(), slot.end());
    FHead = (FHead + 1) % FSlots.size();
    --FCount;
    return true;
}

void THidReportMailbox::Clear()
{
    std::lock_guard lock(FLock);
    FHead = 0;
    FCount = 0;
}

std::size_t THidReportMailbox::Count() const
{
    std::lock_guard lock(FLock);
    return FCount;
}
