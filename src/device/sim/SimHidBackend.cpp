/*
 * Keeps simulated device models in memory and serves them through the HID backend interface. Each
 * added model gets a "sim:<n>" path and a TSimPort, and the entry list is copied under FLock by
 * Snapshot so that enumeration, opening, ticking and delivery work on a copy without holding that
 * lock. A read handle registers its own report queue on the port, while a write handle passes
 * reports to the model under the port's ModelLock, the same lock TickAll takes around each OnTick.
 * Plugging and unplugging add to an eventfd counter that the host drains with ReadHotplugEvents,
 * and in threaded delivery a clock thread ticks every model about once a millisecond.
 */
#include "device/sim/SimHidBackend.h"

#include "core/ThreadPriority.h"
#include "device/sim/SimPort.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The read end of one device. It owns a queue registered with the port for its whole life, so
// every open read handle of a device gets its own copy of each report. The queue's lock and
// condition variable tie together the port's pushes, the device going away and CancelRead.
class TSimReadHandle : public IHidHandle
{
public:
    TSimReadHandle(std::shared_ptr<TSimPort> port, std::shared_ptr<const std::atomic<int>> lagMs)
        : FPort(std::move(port)), FQueue(std::make_shared<TSimReadQueue>()), FLagMs(std::move(lagMs))
    {
        // The destructor removes this same queue, so the port stops feeding it once the handle is
        // destroyed.
        FPort->AddReader(FQueue);
    }
    ~TSimReadHandle() override { FPort->RemoveReader(FQueue.get()); }
    TSimReadHandle(const TSimReadHandle &) = delete;
    TSimReadHandle &operator=(const TSimReadHandle &) = delete;

    // Gone is checked before the queued reports, so after an unplug a read fails with -1 even
    // while reports remain queued. A timeout or a cancel returns 0, and the Cancelled flag is
    // cleared so that a cancel ends only one read. For example, with a lag of 20 ms and two
    // reports queued, the first read returns at once and sets FHeldUp, and the next read waits 20
    // ms before taking the second, or fails if the device went meanwhile.
    int Read(std::uint8_t *buffer, std::size_t size, int timeoutMs) override
    {
        std::unique_lock lock(FQueue->Lock);
        if (FHeldUp) {
            // The reader was held up after its last report: the next waits, and the device may go
            // meanwhile. Only a stop of the reader ends the lag early.
            FHeldUp = false;
            FQueue->Wake.wait_for(lock, std::chrono::milliseconds(FLagMs->load()),
                                  [this] { return FQueue->Cancelled; });
        }
        FQueue->Wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
            return FQueue->Gone || FQueue->Cancelled || !FQueue->Reports.empty();
        });
        if (FQueue->Gone) {
            FLastError = QStringLiteral("device has been removed");
            return -1;
        }
        if (FQueue->Cancelled || FQueue->Reports.empty()) {
            FQueue->Cancelled = false;
            return 0;
        }
        const std::vector<std::uint8_t> &report = FQueue->Reports.front();
        // A report longer than the caller's buffer is cut to the buffer's size, and its remaining
        // bytes are dropped when the report is popped.
        const std::size_t count = std::min(size, report.size());
        if (count > 0)
            std::memcpy(buffer, report.data(), count);
        FQueue->Reports.pop_front();
        // The handle is held up only when another report was already waiting behind the one just
        // taken.
        FHeldUp = FLagMs->load() > 0 && !FQueue->Reports.empty();
        return static_cast<int>(count);
    }

    // The flag is set under the queue's lock, so a reader cannot check it and then start waiting
    // after the notify has already gone out.
    void CancelRead() override
    {
        {
            std::lock_guard lock(FQueue->Lock);
            FQueue->Cancelled = true;
        }
        FQueue->Wake.notify_all();
    }

    int Write(const std::uint8_t *, std::size_t) override
    {
        FLastError = QStringLiteral("handle not open for writing");
        return -1;
    }

    QString LastError() const override { return FLastError; }

private:
    std::shared_ptr<TSimPort> FPort;
    std::shared_ptr<TSimReadQueue> FQueue;
    const std::shared_ptr<const std::atomic<int>> FLagMs;
    bool FHeldUp = false;
    QString FLastError;
};

// The write end of one device. AcceptWrite can refuse a report before the model lock is taken, and
// OnOutputReport runs under ModelLock so that it never overlaps the model's OnTick. An accepted
// report returns its full size.
class TSimWriteHandle : public IHidHandle
{
public:
    TSimWriteHandle(std::shared_ptr<TSimPort> port, std::shared_ptr<ISimDevice> model)
        : FPort(std::move(port)), FModel(std::move(model))
    {
    }

    int Read(std::uint8_t *, std::size_t, int) override
    {
        FLastError = QStringLiteral("handle not open for reading");
        return -1;
    }

    int Write(const std::uint8_t *data, std::size_t size) override
    {
        if (FPort->IsGone()) {
            FLastError = QStringLiteral("device has been removed");
            return -1;
        }
        if (!FModel->AcceptWrite({data, size})) {
            FLastError = QStringLiteral("device refused the report");
            return -1;
        }
        std::lock_guard lock(FPort->ModelLock);
        FModel->OnOutputReport({data, size});
        return static_cast<int>(size);
    }

    QString LastError() const override { return FLastError; }

private:
    std::shared_ptr<TSimPort> FPort;
    std::shared_ptr<ISimDevice> FModel;
    QString FLastError;
};

} // namespace

// The link's Backend pointer lets ports reach back to this backend. The eventfd is non-blocking,
// so a read with no pending change fails instead of blocking. If eventfd fails, FEventFd stays
// negative and the hotplug calls do nothing.
TSimHidBackend::TSimHidBackend(TSimDelivery delivery)
    : FDelivery(delivery), FLink(std::make_shared<TSimBackendLink>())
{
    FLink->Backend = this;
    FEventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FDelivery == TSimDelivery::Threaded)
        FClock = std::thread([this] { ClockLoop(); });
}

// The order matters. The link's Backend pointer is cleared first, then the clock is stopped and
// joined so no TickAll can still be running. Only then is every port marked gone and every model
// detached, and the eventfd is closed last.
TSimHidBackend::~TSimHidBackend()
{
    {
        // Waits for a model that is unplugging or restarting itself right now.
        std::lock_guard lock(FLink->Lock);
        FLink->Backend = nullptr;
    }
    {
        std::lock_guard lock(FClockLock);
        FClockStop = true;
    }
    FClockWake.notify_all();
    if (FClock.joinable())
        FClock.join();
    for (const TEntry &entry : Snapshot()) {
        entry.Port->MarkGone();
        entry.Model->SetPort(nullptr);
    }
    if (FEventFd >= 0)
        ::close(FEventFd);
}

// A null model, or one that already has a port, is rejected with an empty path. FNextNumber only
// ever grows, so a path is never reused. The port is attached to the model before the entry
// becomes visible to Snapshot.
QString TSimHidBackend::AddDevice(std::shared_ptr<ISimDevice> device)
{
    if (!device || device->Port())
        return {};
    QString path;
    {
        std::lock_guard lock(FLock);
        path = QStringLiteral("sim:%1").arg(FNextNumber++);
        auto port = std::make_shared<TSimPort>(FDelivery == TSimDelivery::Manual, FLink, path);
        device->SetPort(port);
        FEntries.push_back({path, std::move(device), std::move(port)});
    }
    {
        // Taken so the clock cannot miss the wake-up between its check and its wait.
        std::lock_guard clockLock(FClockLock);
    }
    // Wakes the clock if it is asleep because the list was empty.
    FClockWake.notify_all();
    NotifyHotplug();
    return path;
}

// Negative values are stored as 0. The atomic is shared with every read handle, so the new lag
// applies from their next read.
void TSimHidBackend::SetReadLag(int ms)
{
    FReadLagMs->store(std::max(ms, 0));
}

// The entry is moved out under FLock. The port is marked gone and the model detached after the
// lock is released, and that detach is what lets the same model be added again.
bool TSimHidBackend::RemoveDevice(const QString &path)
{
    TEntry removed;
    {
        std::lock_guard lock(FLock);
        const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                                     [&](const TEntry &entry) { return entry.Path == path; });
        if (it == FEntries.end())
            return false;
        removed = std::move(*it);
        FEntries.erase(it);
    }
    removed.Port->MarkGone();
    removed.Model->SetPort(nullptr);
    NotifyHotplug();
    return true;
}

// The model pointer is kept before removal so the entry's last reference does not go with it. If
// another thread removes the path between the lookup and RemoveDevice, the result is an empty
// path.
QString TSimHidBackend::ReplugDevice(const QString &path)
{
    std::shared_ptr<ISimDevice> model;
    {
        std::lock_guard lock(FLock);
        const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                                     [&](const TEntry &entry) { return entry.Path == path; });
        if (it == FEntries.end())
            return {};
        model = it->Model;
    }
    if (!RemoveDevice(path))
        return {};
    return AddDevice(std::move(model));
}

// A copy taken under the lock. The entries hold shared pointers, so a model and its port stay
// alive for a caller's loop even if they are removed meanwhile.
std::vector<TSimHidBackend::TEntry> TSimHidBackend::Snapshot() const
{
    std::lock_guard lock(FLock);
    return FEntries;
}

std::size_t TSimHidBackend::DeliverInput()
{
    std::size_t count = 0;
    for (const TEntry &entry : Snapshot())
        count += entry.Port->DeliverPending();
    return count;
}

void TSimHidBackend::Tick()
{
    TickAll();
}

// Each model is ticked under its own port's ModelLock, the same lock a write handle takes, so a
// tick and an output report never interleave on one model.
void TSimHidBackend::TickAll()
{
    for (const TEntry &entry : Snapshot()) {
        std::lock_guard lock(entry.Port->ModelLock);
        entry.Model->OnTick();
    }
}

// FClockLock is held except while ticking. Ticks follow a deadline that advances by exactly 1 ms,
// and wait_until returns true only on a stop. After a 30 ms stall the missed ticks run back to
// back until the clock catches up. After an 80 ms stall the check below moves the deadline to now
// instead of running 80 ticks in a burst.
void TSimHidBackend::ClockLoop()
{
    pthread_setname_np(pthread_self(), "xqz-simclock");
    // The simulated devices stand in for the hardware and the kernel's side of USB, which do not
    // wait for ordinary threads.
    RaiseThreadPriority(TRealTimePriority::SimulatedDevice);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(FClockLock);
    while (!FClockStop) {
        // Nothing to tick: sleep until a device is plugged in.
        if (Snapshot().empty()) {
            FClockWake.wait(lock, [this] { return FClockStop || !Snapshot().empty(); });
            // Restarts the deadline from the moment of waking, so the idle time is not counted as
            // missed ticks.
            next = std::chrono::steady_clock::now();
            continue;
        }
        next += std::chrono::milliseconds(1);
        if (FClockWake.wait_until(lock, next, [this] { return FClockStop; }))
            break;
        lock.unlock();
        TickAll();
        lock.lock();
        // After a stall (a debugger, a loaded machine) carry on from now instead of catching up.
        const auto now = std::chrono::steady_clock::now();
        if (now - next > std::chrono::milliseconds(50))
            next = now;
    }
}

// Each write adds 1 to the eventfd's counter, so several changes before the host reads collapse
// into one event. A failed write is ignored.
void TSimHidBackend::NotifyHotplug()
{
    if (FEventFd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(FEventFd, &one, sizeof one);
}

// One read returns the whole counter and resets it, so any number of changes gives a single true.
// With nothing pending, the non-blocking read fails and the result is false.
bool TSimHidBackend::ReadHotplugEvents()
{
    if (FEventFd < 0)
        return false;
    std::uint64_t count = 0;
    return ::read(FEventFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

std::vector<THidDeviceInfo> TSimHidBackend::Enumerate()
{
    std::vector<THidDeviceInfo> result;
    for (const TEntry &entry : Snapshot()) {
        THidDeviceInfo info;
        info.DevicePath = entry.Path;
        info.VendorID = entry.Model->VendorID();
        info.ProductID = entry.Model->ProductID();
        info.ProductName = entry.Model->ProductName();
        info.InterfaceNumber = entry.Model->InterfaceNumber();
        result.push_back(info);
    }
    return result;
}

// The path is looked up in a fresh snapshot. A model's descriptor error is reported instead of the
// report lengths, and a path that is no longer listed is reported as removed.
bool TSimHidBackend::Inspect(THidDeviceInfo &info, QString &error)
{
    for (const TEntry &entry : Snapshot()) {
        if (entry.Path != info.DevicePath)
            continue;
        const QString descriptorError = entry.Model->DescriptorError();
        if (!descriptorError.isEmpty()) {
            error = descriptorError;
            return false;
        }
        info.OutputReportByteLength = entry.Model->OutputReportByteLength();
        info.InputReportByteLength = entry.Model->InputReportByteLength();
        info.UsesReportIDs = entry.Model->UsesReportIDs();
        info.HasReadWriteAccess = entry.Model->HasReadWriteAccess();
        return true;
    }
    error = QStringLiteral("device has been removed");
    return false;
}

// Access is checked before the mode is. A read handle gets the port and the shared lag value,
// while a write handle gets the port and the model.
std::unique_ptr<IHidHandle> TSimHidBackend::Open(const THidDeviceInfo &info, THidOpenMode mode,
                                                 QString &error)
{
    for (const TEntry &entry : Snapshot()) {
        if (entry.Path != info.DevicePath)
            continue;
        if (!entry.Model->HasReadWriteAccess()) {
            error = QStringLiteral("Permission denied");
            return nullptr;
        }
        if (mode == THidOpenMode::Read)
            return std::make_unique<TSimReadHandle>(entry.Port, FReadLagMs);
        return std::make_unique<TSimWriteHandle>(entry.Port, entry.Model);
    }
    error = QStringLiteral("device has been removed");
    return nullptr;
}
