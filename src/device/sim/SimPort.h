#pragma once
// The link between one simulated device and the handles the host has open on it. Internal to the
// simulated backend.

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

class TSimHidBackend;

// The way back from a plugged-in device to its backend, for models that unplug or restart
// themselves. The backend empties it before it goes; Lock is held across every call through it, so
// the backend waits for a call in progress.
struct TSimBackendLink
{
    std::mutex Lock;
    TSimHidBackend *Backend = nullptr;
};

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
    TSimPort(bool manualDelivery, std::shared_ptr<TSimBackendLink> link, QString path)
        : Link(std::move(link)), Path(std::move(path)), FManual(manualDelivery)
    {
    }

    // A report from the device model: straight to the read handles, or held for DeliverPending.
    void Push(std::span<const std::uint8_t> report);
    // Hands the held reports to the read handles; returns how many reports were held.
    std::size_t DeliverPending();
    void AddReader(const std::shared_ptr<TSimReadQueue> &queue);
    void RemoveReader(const TSimReadQueue *queue);
    // The device was unplugged: reads and writes fail from now on.
    void MarkGone();
    bool IsGone() const;
    bool Manual() const { return FManual; }

    // Serialises the model's callbacks (output reports, ticks).
    std::mutex ModelLock;
    const std::shared_ptr<TSimBackendLink> Link;
    // The device's path in the backend.
    const QString Path;

private:
    void DeliverLocked(std::span<const std::uint8_t> report);

    mutable std::mutex FLock;
    const bool FManual;
    bool FGone = false;
    std::vector<std::weak_ptr<TSimReadQueue>> FReaders;
    std::deque<std::vector<std::uint8_t>> FPending;
};
