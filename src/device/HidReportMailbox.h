#pragma once
// A bounded first-in-first-out store of input reports between a device's read thread and the GUI
// thread. The read thread never waits for the GUI: when the mailbox is full the new report is
// dropped and counted.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

class THidReportMailbox
{
public:
    static constexpr std::size_t DefaultCapacity = 1024;

    explicit THidReportMailbox(std::size_t capacity = DefaultCapacity);

    // Stores a copy of report. Returns false when the mailbox is full (the report is dropped).
    bool Push(std::span<const std::uint8_t> report);
    // Takes the oldest report into out (its storage is reused). Returns false when empty.
    bool Pop(std::vector<std::uint8_t> &out);
    // Discards every stored report (they are not counted as dropped).
    void Clear();

    std::size_t Count() const;
    std::size_t Capacity() const { return FSlots.size(); }
    std::uint64_t Dropped() const { return FDropped.load(std::memory_order_relaxed); }

private:
    mutable std::mutex FLock;
    // A ring of slots whose buffers keep their capacity, so steady traffic allocates nothing.
    std::vector<std::vector<std::uint8_t>> FSlots;
    std::size_t FHead = 0;
    std::size_t FCount = 0;
    std::atomic<std::uint64_t> FDropped{0};
};
