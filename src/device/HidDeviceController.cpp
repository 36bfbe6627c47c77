/*
 * Tracks the HID interfaces the backend enumerates and turns each enumeration into removal and
 * arrival signals. It checks devices out by starting a THidDeviceSession for them, then brings
 * their input reports and write failures onto the GUI thread. Device objects are owned by three
 * lists: FDevices holds present ones, FGoneCheckedOut holds those that left while checked out, and
 * FDeparted holds released ones that FreeDeparted frees once no TBusy scope, nested loop or Delay
 * wait is active. Stopped sessions wait in FRetired until Finished shows that their threads have
 * exited, and are joined then. Read threads call PostWake, which keeps at most one wake event
 * pending; customEvent answers it with DeliverReports.
 */
#include "device/HidDeviceController.h"

#include "device/HidDeviceSession.h"

#include "core/AppHost.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// The type is registered once, on the first call, so that PostWake and customEvent always compare
// against the same value.
QEvent::Type WakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// All five fields must match. The same path with a new InstanceID counts as a different interface,
// so the old object is treated as gone.
bool SameInterface(const THidDeviceInfo &a, const THidDeviceInfo &b)
{
    return a.DevicePath == b.DevicePath && a.InstanceID == b.InstanceID && a.VendorID == b.VendorID &&
           a.ProductID == b.ProductID && a.InterfaceNumber == b.InterfaceNumber;
}

// Remembers an interface that could not be described until it goes: a new device on the same path
// is tried afresh.
QString FailureKey(const THidDeviceInfo &info)
{
    // The newline keeps path and instance apart, so the key stands for the pair and not for either
    // part alone.
    return info.DevicePath + QLatin1Char('\n') + info.InstanceID;
}

// Repeated failures are logged the first time and then once per thousand.
bool WorthLogging(std::uint64_t logged, std::uint64_t now)
{
    // Worked values: with logged 0 and now 1 this logs. With logged 1 and now 999 it does not,
    // since 0 equals 0. With now 1000 it logs, since 1 is greater than 0. With logged 1000, it
    // next logs at now 2000. A count that has not grown never logs.
    return now > logged && (logged == 0 || now / 1000 > logged / 1000);
}

// Ownership moves out of the list and the slot is erased. When the list does not hold device, the
// result is nullptr and the list is unchanged.
std::unique_ptr<THidDevice> TakeFrom(std::vector<std::unique_ptr<THidDevice>> &list, const THidDevice *device)
{
    const auto it =
        std::find_if(list.begin(), list.end(), [device](const auto &held) { return held.get() == device; });
    if (it == list.end())
        return nullptr;
    std::unique_ptr<THidDevice> taken = std::move(*it);
    list.erase(it);
    return taken;
}

} // namespace

// Scoped counter. Nested scopes stack, so FBusyDepth stays above zero until the outermost scope
// ends. Copying is deleted so that one guard cannot decrement twice.
class THidDeviceController::TBusy
{
public:
    explicit TBusy(THidDeviceController &controller) : FController(controller) { ++FController.FBusyDepth; }
    ~TBusy() { --FController.FBusyDepth; }
    TBusy(const TBusy &) = delete;
    TBusy &operator=(const TBusy &) = delete;

private:
    THidDeviceController &FController;
};

THidDeviceController::THidDeviceController(std::unique_ptr<IHidBackend> backend, QObject *parent)
    : QObject(parent), FBackend(std::move(backend))
{
    // Single-shot, and ScheduleRescan starts it only when idle, so a burst of hot-plug
    // notifications within RescanDelayMs leads to one Rescan.
    FRescanTimer = new QTimer(this);
    FRescanTimer->setSingleShot(true);
    FRescanTimer->setInterval(RescanDelayMs);
    connect(FRescanTimer, &QTimer::timeout, this, &THidDeviceController::Rescan);
}

THidDeviceController::~THidDeviceController()
{
    // The notifier is disabled first so that no hot-plug activation reaches this object during
    // teardown.
    if (FHotplugNotifier)
        FHotplugNotifier->setEnabled(false);
    // The threads post to this object: all of them end before it does.
    for (const auto &device : FDevices)
        Retire(device->DetachSession());
    // Every session is told to stop before any is joined, so their threads wind down in parallel
    // rather than one after another.
    for (const std::shared_ptr<THidDeviceSession> &session : FRetired)
        session->Stop();
    for (const std::shared_ptr<THidDeviceSession> &session : FRetired)
        session->Join();
    FRetired.clear();
}

void THidDeviceController::Start()
{
    // Later calls return here, so the notifier or the poll timer is created only once.
    if (FStarted)
        return;
    FStarted = true;
    const int fd = FBackend->HotplugFd();
    // A negative descriptor means the backend has no hot-plug source. A repeating poll timer then
    // drives Rescan instead.
    if (fd >= 0) {
        LogMessage(etDebug, QStringLiteral("HID devices: watching hot-plug events"));
        FHotplugNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(FHotplugNotifier, &QSocketNotifier::activated, this, [this] {
            // A rescan is scheduled only when ReadHotplugEvents returns true.
            if (FBackend->ReadHotplugEvents())
                ScheduleRescan();
        });
    } else {
        LogMessage(etDebug, QStringLiteral("HID devices: no hot-plug events here, enumerating every %1 ms")
                                .arg(PollIntervalMs));
        FPollTimer = new QTimer(this);
        FPollTimer->setInterval(PollIntervalMs);
        connect(FPollTimer, &QTimer::timeout, this, &THidDeviceController::Rescan);
        FPollTimer->start();
    }
    // Interfaces already present arrive before Start returns.
    Rescan();
}

bool THidDeviceController::IsPolling() const
{
    return FPollTimer != nullptr;
}

bool THidDeviceController::IsPresent(const THidDevice *device) const
{
    return std::any_of(FDevices.begin(), FDevices.end(),
                       [device](const auto &held) { return held.get() == device; });
}

void THidDeviceController::ScheduleRescan()
{
    if (!FRescanTimer->isActive())
        FRescanTimer->start();
}

void THidDeviceController::Rescan()
{
    // Reentrancy guard. A Rescan from inside an OnArrival or OnDeviceUnplug handler only sets
    // FRescanAgain, and the do-while below runs another pass once the current one ends.
    if (FRescanning) {
        FRescanAgain = true;
        return;
    }
    FRescanning = true;
    do {
        FRescanAgain = false;
        RescanOnce();
    } while (FRescanAgain);
    FRescanning = false;
    // Joining and freeing wait until every pass is done, when none of our signal handlers is still
    // on the stack.
    ReapSessions();
    FreeDeparted();
}

void THidDeviceController::RescanOnce()
{
    // Holds off FreeDeparted until this pass's signals have been raised.
    TBusy busy(*this);
    std::vector<THidDeviceInfo> present = FBackend->Enumerate();

    // Gone: the path is absent, another interface (or a new appearance of the same one) took it
    // over, or the read thread lost the device.
    std::vector<THidDevice *> gone;
    for (const auto &device : FDevices) {
        const auto match = std::find_if(present.begin(), present.end(), [&](const THidDeviceInfo &info) {
            return info.DevicePath == device->Path();
        });
        // A failed read thread marks the device gone even while its path still enumerates. The
        // next pass then adds it afresh under the same path.
        const bool readLost = device->FSession && device->FSession->ReadFailed();
        // Example: a quick unplug and replug can return the same path with a new InstanceID.
        // SameInterface then fails, the old object is removed here, and the arrival loop below
        // adds a new one.
        if (match == present.end() || !SameInterface(*match, device->FInfo) || readLost)
            gone.push_back(device.get());
    }
    // Departed objects stay alive until the events below have been raised.
    std::vector<THidDevice *> released;
    for (THidDevice *device : gone) {
        std::unique_ptr<THidDevice> held = TakeFrom(FDevices, device);
        device->FPluggedIn = false;
        // The session is stopped and parked in FRetired. ReapSessions joins its threads later.
        Retire(device->DetachSession());
        // A checked-out device stays owned in FGoneCheckedOut until CheckIn. Any other device
        // waits in FDeparted for FreeDeparted.
        if (device->FCheckedOut)
            FGoneCheckedOut.push_back(std::move(held));
        else
            FDeparted.push_back(std::move(held));
    }

    QSet<QString> presentKeys;
    for (const THidDeviceInfo &info : present)
        presentKeys.insert(FailureKey(info));
    // Failure keys of interfaces no longer enumerated are dropped, so an interface that returns is
    // inspected again.
    for (auto it = FFailedInterfaces.begin(); it != FFailedInterfaces.end();) {
        if (presentKeys.contains(*it))
            ++it;
        else
            it = FFailedInterfaces.erase(it);
    }

    std::vector<THidDevice *> arrived;
    for (THidDeviceInfo &info : present) {
        const bool known = std::any_of(FDevices.begin(), FDevices.end(),
                                       [&](const auto &device) { return device->Path() == info.DevicePath; });
        // Skipping interfaces already held (matched by path) and marked failures means Inspect
        // runs once per new interface.
        if (known || FFailedInterfaces.contains(FailureKey(info)))
            continue;
        QString error;
        if (!FBackend->Inspect(info, error)) {
            LogMessage(etWarning,
                       QStringLiteral("HID device %1 cannot be described: %2").arg(info.DevicePath, error));
            bool handled = false;
            bool retryCreate = false;
            // Without a handler, or when it leaves retryCreate false, the key is recorded and the
            // interface is skipped until it disappears.
            if (OnDeviceCreateError)
                OnDeviceCreateError(*this, info, handled, retryCreate);
            if (!retryCreate)
                FFailedInterfaces.insert(FailureKey(info));
            continue;
        }
        FDevices.push_back(std::make_unique<THidDevice>(info));
        arrived.push_back(FDevices.back().get());
    }

    // The list is complete before the first event, so a handler that checks a device out finds
    // every interface that came with this enumeration.
    for (THidDevice *device : gone)
        emit OnDeviceUnplug(device);
    // Each arrival is raised only if the device is still in FDevices when its turn comes.
    for (THidDevice *device : arrived) {
        if (IsPresent(device))
            emit OnArrival(device);
    }
}

int THidDeviceController::Enumerate()
{
    int offered = 0;
    {
        TBusy busy(*this);
        // A snapshot is walked because a handler may change FDevices. The busy guard keeps every
        // snapshotted object alive meanwhile.
        std::vector<THidDevice *> snapshot;
        for (const auto &device : FDevices)
            snapshot.push_back(device.get());
        for (THidDevice *device : snapshot) {
            if (!device->FPluggedIn)
                continue;
            ++offered;
            // The count includes the device the handler answered false for. Index is zero-based:
            // the third device offered gets index 2, and offered returns 3.
            if (OnEnumerate && !OnEnumerate(device, offered - 1))
                break;
        }
    }
    // Freeing runs after the busy scope closes, so devices that departed during the handlers can
    // be released.
    FreeDeparted();
    return offered;
}

bool THidDeviceController::CheckOutByID(THidDevice *&device, std::uint16_t vendorID, std::uint16_t productID)
{
    device = nullptr;
    // The first free match in arrival order is taken. Devices already checked out are passed over,
    // so two identical products can be checked out by two calls.
    for (const auto &candidate : FDevices) {
        if (candidate->VendorID() == vendorID && candidate->ProductID() == productID &&
            !candidate->FCheckedOut) {
            StartSession(candidate.get());
            device = candidate.get();
            break;
        }
    }
    return device != nullptr;
}

bool THidDeviceController::CheckOut(THidDevice *device)
{
    // Returns false for null, for pointers not in FDevices (gone devices included) and for devices
    // already checked out.
    if (!device || !IsPresent(device) || device->FCheckedOut)
        return false;
    StartSession(device);
    return true;
}

void THidDeviceController::StartSession(THidDevice *device)
{
    // Finished sessions are joined first so that retired threads do not pile up across repeated
    // check-outs.
    ReapSessions();
    QString error;
    // Even when this open fails a session is still created; Start makes a thread only for each
    // handle it was given.
    std::unique_ptr<IHidHandle> reader = FBackend->Open(device->FInfo, THidOpenMode::Read, error);
    if (!reader)
        LogMessage(etError,
                   QStringLiteral("Cannot open HID device %1 for reading: %2").arg(device->LogName(), error));
    std::unique_ptr<IHidHandle> writer;
    // The writer is opened only after the reader succeeded, and only for devices that reported
    // read-write access.
    if (reader && device->FInfo.HasReadWriteAccess) {
        writer = FBackend->Open(device->FInfo, THidOpenMode::Write, error);
        if (!writer)
            LogMessage(
                etError,
                QStringLiteral("Cannot open HID device %1 for writing: %2").arg(device->LogName(), error));
    }
    // Access may have changed since the device arrived (permissions, a device on its way out): the
    // flag tells what works now, so the program reports the device as not accessible.
    if (!reader || !writer)
        device->FInfo.HasReadWriteAccess = false;

    // These hooks run on session threads. InputReady only posts a coalesced event, and the others
    // queue a call onto this object's thread, so controller state is changed only on the GUI
    // thread.
    THidSessionHooks hooks;
    hooks.InputReady = [this] { PostWake(); };
    hooks.ReadFailed = [this] {
        QMetaObject::invokeMethod(
            this, [this] { ScheduleRescan(); }, Qt::QueuedConnection);
    };
    hooks.WriteFailed = [this] {
        QMetaObject::invokeMethod(
            this, [this] { CollectWriteErrors(); }, Qt::QueuedConnection);
    };
    hooks.ThreadExited = [this] {
        QMetaObject::invokeMethod(
            this, [this] { ReapSessions(); }, Qt::QueuedConnection);
    };
    auto session =
        std::make_shared<THidDeviceSession>(device->LogName(), std::move(reader), std::move(writer),
                                            device->OutputReportByteLength(), std::move(hooks));
    session->Start();
    device->FSession = std::move(session);
    device->FCheckedOut = true;
}

void THidDeviceController::CheckIn(THidDevice *&device)
{
    // The caller's pointer is emptied first, on every path, so it cannot be used after the call.
    THidDevice *const checkedIn = device;
    device = nullptr;
    if (!checkedIn || !checkedIn->FCheckedOut)
        return;
    checkedIn->FCheckedOut = false;
    // With the session detached, DeliverReports' check of device->FSession against its session
    // fails. Reports still in that mailbox are therefore never delivered.
    Retire(checkedIn->DetachSession());
    // A device that went while checked out is released now.
    if (std::unique_ptr<THidDevice> gone = TakeFrom(FGoneCheckedOut, checkedIn))
        FDeparted.push_back(std::move(gone));
    FreeDeparted();
}

void THidDeviceController::CheckInGone(const THidDevice *identity)
{
    // Only addresses are compared, and only against FGoneCheckedOut, so a pointer to an already
    // freed device is never dereferenced.
    const auto held = std::find_if(FGoneCheckedOut.begin(), FGoneCheckedOut.end(),
                                   [identity](const auto &gone) { return gone.get() == identity; });
    if (held == FGoneCheckedOut.end())
        return;
    // A local copy is passed because CheckIn takes the pointer by reference and empties it.
    THidDevice *device = held->get();
    CheckIn(device);
}

void THidDeviceController::FreeDeparted()
{
    // A wait in Delay pumps messages without a nested event loop, so the loop level alone does not
    // show a handler that waits holding a device.
    if (FDeparted.empty() || FBusyDepth > 0 || QThread::currentThread()->loopLevel() > 1 || WaitingInDelay())
        return;
    FDeparted.clear();
}

void THidDeviceController::Retire(std::shared_ptr<THidDeviceSession> session)
{
    if (!session)
        return;
    session->Stop();
    FRetired.push_back(std::move(session));
}

std::size_t THidDeviceController::RetiringSessions() const
{
    return static_cast<std::size_t>(std::count_if(FRetired.begin(), FRetired.end(),
                                                  [](const auto &Session) { return !Session->Finished(); }));
}

void THidDeviceController::ReapSessions()
{
    for (auto it = FRetired.begin(); it != FRetired.end();) {
        // Finished means both thread counts were released, so Join here only waits for the rest of
        // the thread's exit.
        if ((*it)->Finished()) {
            (*it)->Join();
            it = FRetired.erase(it);
        } else {
            ++it;
        }
    }
}

void THidDeviceController::PromptAllInput()
{
    bool waiting = false;
    for (const auto &device : FDevices) {
        if (!device->FSession)
            continue;
        device->FSession->SetPromptInput(true);
        // Reports already waiting get one wake now. The read thread calls InputReady only when it
        // pushes again.
        waiting = waiting || device->FSession->Mailbox().Count() > 0;
    }
    if (waiting)
        PostWake();
}

void THidDeviceController::PostWake()
{
    // The exchange returns the old flag, so only the call that turns it from false to true posts.
    // Many read-thread calls between deliveries therefore produce one event.
    if (!FWakePosted.exchange(true, std::memory_order_acq_rel))
        QCoreApplication::postEvent(this, new QEvent(WakeEventType()));
}

void THidDeviceController::customEvent(QEvent *event)
{
    if (event->type() == WakeEventType()) {
        DeliverReports();
        return;
    }
    QObject::customEvent(event);
}

void THidDeviceController::DeliverReports()
{
    // Cleared before the mailboxes are read: a report stored after our last look posts a new event.
    FWakePosted.store(false, std::memory_order_release);

    bool more = false;
    {
        TBusy busy(*this);
        // Handlers may pump messages (nested deliveries), check devices in, or change the device
        // list; every report is therefore taken one at a time and the device re-checked before each
        // one. Each pass takes at most what was waiting when it began, so a busy device cannot hold
        // the GUI thread here.
        std::vector<THidDevice *> snapshot;
        snapshot.reserve(FDevices.size());
        for (const auto &device : FDevices) {
            if (device->FSession)
                snapshot.push_back(device.get());
        }
        std::vector<std::uint8_t> report;
        for (THidDevice *device : snapshot) {
            const std::shared_ptr<THidDeviceSession> session = device->FSession;
            if (!session)
                continue;
            // Example: if a mailbox holds 5 reports when the pass starts, at most 5 are delivered
            // even if more arrive meanwhile. The leftovers set more, and a new wake is posted.
            std::size_t budget = session->Mailbox().Count();
            // The session comparison ends delivery as soon as a handler checks the device in or it
            // is checked out anew.
            while (budget > 0 && device->FSession == session && session->Mailbox().Pop(report)) {
                --budget;
                // An empty report has no ID byte and is skipped, but it still uses up budget.
                if (report.empty())
                    continue;
                // Byte 0 is the report ID and the rest is the payload, capped at 0xFFFF to fit
                // quint16. For example, a 9-byte report gives ID report[0] and size 8.
                const auto size = static_cast<quint16>(std::min<std::size_t>(report.size() - 1, 0xFFFF));
                emit OnDeviceData(device, report[0], report.data() + 1, size);
            }
            if (device->FSession == session && session->Mailbox().Count() > 0)
                more = true;
            // Drop warnings use the same throttle as write errors: the first one, then once per
            // thousand.
            const std::uint64_t dropped = device->DroppedReports();
            if (WorthLogging(device->FLoggedDrops, dropped)) {
                LogMessage(etWarning,
                           QStringLiteral("%1 input reports of %2 dropped so far: they came faster "
                                          "than they were handled")
                               .arg(dropped)
                               .arg(device->LogName()));
                device->FLoggedDrops = dropped;
            }
        }
    }
    if (more)
        PostWake();
    FreeDeparted();
}

void THidDeviceController::CollectWriteErrors()
{
    {
        TBusy busy(*this);
        std::vector<THidDevice *> snapshot;
        for (const auto &device : FDevices)
            snapshot.push_back(device.get());
        for (THidDevice *device : snapshot) {
            const std::shared_ptr<THidDeviceSession> session = device->FSession;
            // The write thread sets the noticed flag only on the first failure since the last
            // acknowledgement. Acknowledging clears it, so later failures call the hook again.
            if (!session || !session->WriteErrorNoticed())
                continue;
            const QString reason = session->AcknowledgeWriteErrors();
            const std::uint64_t failed = device->WriteErrors();
            if (WorthLogging(device->FLoggedWriteErrors, failed)) {
                LogMessage(etWarning, QStringLiteral("HID write failed on %1 (%2 failed so far): %3")
                                          .arg(device->LogName())
                                          .arg(failed)
                                          .arg(reason));
                device->FLoggedWriteErrors = failed;
            }
            // The event is raised on every collection, whether or not the log line was throttled.
            emit OnWriteError(device, failed, reason);
        }
    }
    FreeDeparted();
}
