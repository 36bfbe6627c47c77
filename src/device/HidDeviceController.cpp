#include "device/HidDeviceController.h"

#include "device/HidDeviceSession.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

QEvent::Type WakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool SameInterface(const THidDeviceInfo &a, const THidDeviceInfo &b)
{
    return a.DevicePath == b.DevicePath && a.VendorID == b.VendorID && a.ProductID == b.ProductID &&
           a.InterfaceNumber == b.InterfaceNumber;
}

} // namespace

// Shared by all copies of one checked-out reference; when the last copy goes, the check-out ends.
// Without this a record that forgets its device (as the suspend path does) would leave the device
// checked out and read by nobody, and no later check-out could have it.
struct THidCheckoutToken
{
    QPointer<THidDeviceController> Controller;
    std::shared_ptr<THidDevice> Device;
    std::uint64_t Generation = 0;

    ~THidCheckoutToken()
    {
        THidDeviceController *controller = Controller.data();
        if (!controller)
            return;
        if (QThread::currentThread() == controller->thread()) {
            controller->ReleaseCheckout(Device, Generation);
            return;
        }
        QMetaObject::invokeMethod(
            controller,
            [controller, device = Device, generation = Generation] {
                controller->ReleaseCheckout(device, generation);
            },
            Qt::QueuedConnection);
    }
};

THidDeviceController::THidDeviceController(std::unique_ptr<IHidBackend> backend, QObject *parent)
    : QObject(parent), FBackend(std::move(backend))
{
    FRescanTimer = new QTimer(this);
    FRescanTimer->setSingleShot(true);
    FRescanTimer->setInterval(RescanDelayMs);
    connect(FRescanTimer, &QTimer::timeout, this, &THidDeviceController::Rescan);
}

THidDeviceController::~THidDeviceController()
{
    if (FHotplugNotifier)
        FHotplugNotifier->setEnabled(false);
    // The threads post to this object: all of them end before it does.
    for (const std::shared_ptr<THidDevice> &device : FDevices) {
        device->FPluggedIn = false;
        device->FCheckedOut = false;
        ++device->FCheckoutGeneration;
        Retire(device->DetachSession());
    }
    for (const std::shared_ptr<THidDeviceSession> &session : FRetired)
        session->Stop();
    for (const std::shared_ptr<THidDeviceSession> &session : FRetired)
        session->Join();
    FRetired.clear();
    FDevices.clear();
}

void THidDeviceController::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    const int fd = FBackend->HotplugFd();
    if (fd >= 0) {
        FHotplugNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(FHotplugNotifier, &QSocketNotifier::activated, this, [this] {
            if (FBackend->ReadHotplugEvents())
                ScheduleRescan();
        });
    } else {
        FPollTimer = new QTimer(this);
        FPollTimer->setInterval(PollIntervalMs);
        connect(FPollTimer, &QTimer::timeout, this, &THidDeviceController::Rescan);
        FPollTimer->start();
    }
    Rescan();
}

bool THidDeviceController::IsPolling() const
{
    return FPollTimer != nullptr;
}

void THidDeviceController::ScheduleRescan()
{
    if (!FRescanTimer->isActive())
        FRescanTimer->start();
}

void THidDeviceController::Rescan()
{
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
    ReapSessions();
}

void THidDeviceController::RescanOnce()
{
    std::vector<THidDeviceInfo> present = FBackend->Enumerate();

    // Gone: the path is absent, another interface took it over, or the read thread lost the
    // device (a quick re-plug can bring the same path back before we look).
    std::vector<std::shared_ptr<THidDevice>> gone;
    for (const std::shared_ptr<THidDevice> &device : FDevices) {
        const auto match = std::find_if(present.begin(), present.end(), [&](const THidDeviceInfo &info) {
            return info.DevicePath == device->Path();
        });
        const bool readLost = device->FSession && device->FSession->ReadFailed();
        if (match == present.end() || !SameInterface(*match, device->FInfo) || readLost)
            gone.push_back(device);
    }
    for (const std::shared_ptr<THidDevice> &device : gone) {
        FDevices.erase(std::find(FDevices.begin(), FDevices.end(), device));
        device->FPluggedIn = false;
        Retire(device->DetachSession());
    }

    QSet<QString> presentPaths;
    for (const THidDeviceInfo &info : present)
        presentPaths.insert(info.DevicePath);
    for (auto it = FFailedPaths.begin(); it != FFailedPaths.end();) {
        if (presentPaths.contains(*it))
            ++it;
        else
            it = FFailedPaths.erase(it);
    }

    std::vector<std::shared_ptr<THidDevice>> arrived;
    for (THidDeviceInfo &info : present) {
        const bool known = std::any_of(FDevices.begin(), FDevices.end(),
                                       [&](const auto &device) { return device->Path() == info.DevicePath; });
        if (known || FFailedPaths.contains(info.DevicePath))
            continue;
        QString error;
        if (!FBackend->Inspect(info, error)) {
            bool handled = false;
            bool retryCreate = false;
            if (OnDeviceCreateError)
                OnDeviceCreateError(*this, info, handled, retryCreate);
            if (!retryCreate)
                FFailedPaths.insert(info.DevicePath);
            continue;
        }
        auto device = std::make_shared<THidDevice>(info);
        FDevices.push_back(device);
        arrived.push_back(device);
    }

    // The list is complete before the first event, so a handler that checks a device out finds
    // every interface that came with this enumeration.
    for (const std::shared_ptr<THidDevice> &device : gone)
        emit OnDeviceUnplug(device.get());
    for (const std::shared_ptr<THidDevice> &device : arrived) {
        if (device->FPluggedIn)
            emit OnArrival(device.get());
    }
}

int THidDeviceController::Enumerate()
{
    const std::vector<std::shared_ptr<THidDevice>> snapshot = FDevices;
    int offered = 0;
    for (const std::shared_ptr<THidDevice> &device : snapshot) {
        if (!device->FPluggedIn)
            continue;
        ++offered;
        if (OnEnumerate && !OnEnumerate(device.get(), offered - 1))
            break;
    }
    return offered;
}

bool THidDeviceController::CheckOutByID(THidDevicePtr &device, std::uint16_t vendorID,
                                        std::uint16_t productID)
{
    device.reset();
    for (const std::shared_ptr<THidDevice> &candidate : FDevices) {
        if (candidate->VendorID() == vendorID && candidate->ProductID() == productID &&
            !candidate->FCheckedOut) {
            device = MakeCheckout(candidate);
            break;
        }
    }
    return device != nullptr;
}

THidDevicePtr THidDeviceController::CheckOut(THidDevice *device)
{
    const auto it = std::find_if(FDevices.begin(), FDevices.end(),
                                 [device](const auto &present) { return present.get() == device; });
    if (it == FDevices.end() || (*it)->FCheckedOut)
        return nullptr;
    return MakeCheckout(*it);
}

THidDevicePtr THidDeviceController::MakeCheckout(const std::shared_ptr<THidDevice> &device)
{
    ReapSessions();
    QString error;
    std::unique_ptr<IHidHandle> reader = FBackend->Open(device->FInfo, THidOpenMode::Read, error);
    std::unique_ptr<IHidHandle> writer;
    if (reader && device->FInfo.HasReadWriteAccess)
        writer = FBackend->Open(device->FInfo, THidOpenMode::Write, error);
    // Access may have changed since the device arrived (permissions, a device on its way out): the
    // flag tells what works now, so the program reports the device as not accessible.
    if (!reader || !writer)
        device->FInfo.HasReadWriteAccess = false;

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
    auto session = std::make_shared<THidDeviceSession>(std::move(reader), std::move(writer),
                                                       device->OutputReportByteLength(), std::move(hooks));
    session->Start();
    device->FSession = std::move(session);
    device->FCheckedOut = true;
    const std::uint64_t generation = ++device->FCheckoutGeneration;

    auto token = std::make_shared<THidCheckoutToken>();
    token->Controller = this;
    token->Device = device;
    token->Generation = generation;
    THidDevice *raw = device.get();
    return THidDevicePtr(std::move(token), raw);
}

void THidDeviceController::CheckIn(THidDevicePtr &device)
{
    if (device && device->FCheckedOut)
        CheckInDevice(device.get());
    device.reset();
}

void THidDeviceController::CheckInDevice(THidDevice *device)
{
    device->FCheckedOut = false;
    ++device->FCheckoutGeneration;
    Retire(device->DetachSession());
}

void THidDeviceController::ReleaseCheckout(const std::shared_ptr<THidDevice> &device,
                                           std::uint64_t generation)
{
    if (device->FCheckedOut && device->FCheckoutGeneration == generation)
        CheckInDevice(device.get());
}

void THidDeviceController::Retire(std::shared_ptr<THidDeviceSession> session)
{
    if (!session)
        return;
    session->Stop();
    FRetired.push_back(std::move(session));
}

void THidDeviceController::ReapSessions()
{
    for (auto it = FRetired.begin(); it != FRetired.end();) {
        if ((*it)->Finished()) {
            (*it)->Join();
            it = FRetired.erase(it);
        } else {
            ++it;
        }
    }
}

void THidDeviceController::PostWake()
{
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

    // Handlers may pump messages (nested deliveries), check devices in, or change the device list;
    // every report is therefore taken one at a time and the device re-checked before each one.
    // Each pass takes at most what was waiting when it began, so a busy device cannot hold the GUI
    // thread here.
    const std::vector<std::shared_ptr<THidDevice>> snapshot = FDevices;
    std::vector<std::uint8_t> report;
    bool more = false;
    for (const std::shared_ptr<THidDevice> &device : snapshot) {
        const std::shared_ptr<THidDeviceSession> session = device->FSession;
        if (!session)
            continue;
        std::size_t budget = session->Mailbox().Count();
        while (budget > 0 && device->FSession == session && session->Mailbox().Pop(report)) {
            --budget;
            if (report.empty())
                continue;
            const auto size = static_cast<quint16>(std::min<std::size_t>(report.size() - 1, 0xFFFF));
            emit OnDeviceData(device.get(), report[0], report.data() + 1, size);
        }
        if (device->FSession == session && session->Mailbox().Count() > 0)
            more = true;
    }
    if (more)
        PostWake();
}

void THidDeviceController::CollectWriteErrors()
{
    const std::vector<std::shared_ptr<THidDevice>> snapshot = FDevices;
    for (const std::shared_ptr<THidDevice> &device : snapshot) {
        const std::shared_ptr<THidDeviceSession> session = device->FSession;
        if (!session || !session->WriteErrorNoticed())
            continue;
        const QString reason = session->AcknowledgeWriteErrors();
        emit OnWriteError(device.get(), device->WriteErrors(), reason);
    }
}
