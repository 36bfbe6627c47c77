/*
 * Carries input reports from one simulated device to every open read queue, either at once or, in
 * manual delivery, held until DeliverPending hands them over. Readers are kept as weak pointers,
 * so a closed handle's queue drops out of delivery without the port keeping it alive. FLock guards
 * the port's state and each queue's own Lock guards its reports, always taken in that order.
 */
#include "device/sim/SimPort.h"

#include <algorithm>

void TSimPort::Push(std::span<const std::uint8_t> report)
{
    std::lock_guard lock(FLock);
    // Once MarkGone has run, reports from the model are discarded, even in manual delivery.
    if (FGone)
        return;
    if (FManual)
        FPending.emplace_back(report.begin(), report.end());
    else
        DeliverLocked(report);
}

std::size_t TSimPort::DeliverPending()
{
    std::lock_guard lock(FLock);
    const std::size_t count = FPending.size();
    for (const std::vector<std::uint8_t> &report : FPending)
        DeliverLocked(report);
    FPending.clear();
    return count;
}

// Runs with FLock held; a queue already at Capacity misses this report while other readers still
// get it, and Wake is notified after the queue lock is released.
void TSimPort::DeliverLocked(std::span<const std::uint8_t> report)
{
    for (const std::weak_ptr<TSimReadQueue> &weak : FReaders) {
        const std::shared_ptr<TSimReadQueue> queue = weak.lock();
        if (!queue)
            continue;
        {
            std::lock_guard queueLock(queue->Lock);
            if (queue->Reports.size() >= TSimReadQueue::Capacity)
                continue;
            queue->Reports.emplace_back(report.begin(), report.end());
        }
        queue->Wake.notify_all();
    }
}

void TSimPort::AddReader(const std::shared_ptr<TSimReadQueue> &queue)
{
    std::lock_guard lock(FLock);
    FReaders.push_back(queue);
}

void TSimPort::RemoveReader(const TSimReadQueue *queue)
{
    std::lock_guard lock(FLock);
    // Also prunes entries whose queue has already been destroyed.
    std::erase_if(FReaders, [queue](const std::weak_ptr<TSimReadQueue> &weak) {
        const auto shared = weak.lock();
        return !shared || shared.get() == queue;
    });
}

void TSimPort::MarkGone()
{
    // Live queues are gathered under FLock and flagged after it is released, so no queue lock is
    // taken while the port lock is held here.
    std::vector<std::shared_ptr<TSimReadQueue>> readers;
    {
        std::lock_guard lock(FLock);
        FGone = true;
        FPending.clear();
        for (const std::weak_ptr<TSimReadQueue> &weak : FReaders) {
            if (auto queue = weak.lock())
                readers.push_back(std::move(queue));
        }
    }
    for (const std::shared_ptr<TSimReadQueue> &queue : readers) {
        {
            std::lock_guard queueLock(queue->Lock);
            queue->Gone = true;
        }
        queue->Wake.notify_all();
    }
}

bool TSimPort::IsGone() const
{
    std::lock_guard lock(FLock);
    return FGone;
}
