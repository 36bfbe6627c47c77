#pragma once
// The link between one simulated device and the handles the host has open on it. Internal to the
// simulated backend.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// The input reports waiting for one open read handle.
struct TSimReadQueue
{
    // As hidraw's own buffer, a full queue drops the newest report.
    static constexpr std::size_t Capacity = 4096;

    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::vector<std::uint8_t>> Reports;
    bool Cancelled = false;
    bool Gone = false;
};

class TSimPort
{
public:
    explicit TSimPort(bool manualDelivery) : FManual(manualDelivery) {}

    // A report from the device model: straight to the read handles, or held for DeliverPending.
    void Push(std::span<const std::uint8_t> report);
    // Hands the held reports to the read handles; returns how many reports were held.
    std::size_t DeliverPending();
    void AddReader(const std::shared_ptr<TSimReadQueue> &queue);
    void RemoveReader(const TSimReadQueue *queue);
    // The device was unplugged: reads and writes fail from now on.
    void MarkGone();
    bool IsGone() const;

    // Serialises the model's callbacks (output reports, ticks).
    std::mutex ModelLock;

private:
    void DeliverLocked(std::span<const std::uint8_t> report);

    mutable std::mutex FLock;
    const bool FManual;
    bool FGone = false;
    std::vector<std::weak_ptr<TSimReadQueue>> FReaders;
    std::deque<std::vector<std::uint8_t>> FPending;
};
