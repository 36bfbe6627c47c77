#pragma once
// A conversation between the program and one simulated protocol device over the real HID
// controller, on a virtual clock, and the faults injected into it, for the fault-injection matrices.
//
// Round by round: the device takes what was written so far (a marker report that is not a command
// report shows when), the controller looks for departures and arrivals (a device that vanished or
// restarted), the clock moves on, the device sends what it has due, and what it sent is handed over
// and handled on this thread. Only the hand-over between the GUI thread and the HID threads is
// waited for in real time, and only as a guard against a hang.
//
// How long the HID threads take to hand a report over never changes what the program sees: a round
// waits for every report handed to the device's read handle so far, its own and those of the round
// around it (a handler's wait may run a round while reports of an earlier one are still on their
// way), and stops waiting only for reports that left with their device (it went, or restarted, and
// the record now holds the new one).
//
// Header only: included by the device and wheel-base suites, which link the device library.

#include "core/Consts.h"
#include "device/Device.h"
#include "device/HidDevice.h"
#include "device/HidDeviceController.h"
#include "device/Send.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimProtocolDevice.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

// A virtual clock that notices a wait that does not end: once a step (StartStep) has waited more
// than HangBoundMs of virtual time, the wait is broken off (Closing makes every message-pumping wait
// return) and Hung tells so.
class GuardedClockHost : public VirtualClockHost
{
public:
    static constexpr qint64 HangBoundMs = 60000;

    void Delay(qint64 Ms) override
    {
        if (!FHung && Now() - FStepStart > HangBoundMs) {
            FHung = true;
            Closing = true;
        }
        VirtualClockHost::Delay(Ms);
    }
    void StartStep() { FStepStart = Now(); }
    bool Hung() const { return FHung; }
    // After a hang was reported: the program may run again.
    void Recover()
    {
        FHung = false;
        Closing = false;
    }

private:
    qint64 FStepStart = 0;
    bool FHung = false;
};

// The faults of the fault-injection matrices, each at the k-th reply the device makes or the k-th
// command report written to it in a conversation.
enum class TSimFault
{
    None,
    DropReply,
    DuplicateReply,
    DelayReply,
    ShortReply,
    FailWrite,
    UnplugAfterWrite,
};

// Counted over the device's replies, and over the command reports written to it.
inline constexpr TSimFault SimReplyFaults[] = {TSimFault::DropReply, TSimFault::DuplicateReply,
                                               TSimFault::DelayReply, TSimFault::ShortReply};
inline constexpr TSimFault SimWriteFaults[] = {TSimFault::FailWrite, TSimFault::UnplugAfterWrite};

inline const char *SimFaultName(TSimFault Fault)
{
    switch (Fault) {
    case TSimFault::None:
        return "Clean";
    case TSimFault::DropReply:
        return "DropReply";
    case TSimFault::DuplicateReply:
        return "DuplicateReply";
    case TSimFault::DelayReply:
        return "DelayReply";
    case TSimFault::ShortReply:
        return "ShortReply";
    case TSimFault::FailWrite:
        return "FailWrite";
    case TSimFault::UnplugAfterWrite:
        return "UnplugAfterWrite";
    }
    return "?";
}

// Arms Fault on Model at its K-th reply or command write from now. A delayed reply comes LateMs
// late; a short reply keeps the report identifier, the type, the request identifier and one
// payload byte.
inline void InjectSimFault(TSimProtocolDevice &Model, TSimFault Fault, int K, int LateMs)
{
    TSimReplyFault fault;
    fault.Skip = K - 1;
    switch (Fault) {
    case TSimFault::None:
        return;
    case TSimFault::DropReply:
        fault.Kind = TSimReplyFault::TKind::Drop;
        break;
    case TSimFault::DuplicateReply:
        fault.Kind = TSimReplyFault::TKind::Duplicate;
        break;
    case TSimFault::DelayReply:
        fault.Kind = TSimReplyFault::TKind::Delay;
        fault.DelayMs = LateMs;
        break;
    case TSimFault::ShortReply:
        fault.Kind = TSimReplyFault::TKind::Truncate;
        fault.Length = 4;
        break;
    case TSimFault::FailWrite:
        Model.FailCommandWrite(K);
        return;
    case TSimFault::UnplugAfterWrite:
        Model.VanishAfterCommandWrite(K);
        return;
    }
    Model.AddReplyFault(fault);
}

// Whether the status line said anything of the request captioned Caption beyond how its report
// went out ("[caption][12B]Sent to 0x...", "... Failed to send to ...", "... Not sent to ...",
// "[caption]Device not accessible"). A request that waits for its reply waits in silence: it
// stays pending, and a late reply is handled as ever.
inline bool SaidOfTheWait(const VirtualClockHost &Clock, const QString &Caption)
{
    const QRegularExpression sending(QStringLiteral("^\\[") + QRegularExpression::escape(Caption) +
                                     QStringLiteral("\\](\\[\\d+B\\](Sent to|Failed to send to|Not sent to) |"
                                                    "Device not accessible$)"));
    const QString tag = QLatin1Char('[') + Caption + QLatin1Char(']');
    const auto &messages = Clock.StatusMessages();
    return std::any_of(messages.begin(), messages.end(), [&](const auto &Message) {
        return Message.second.startsWith(tag) && !sending.match(Message.second).hasMatch();
    });
}

// The contents of every file under Folder but the log files, by relative path.
inline std::map<QString, QByteArray> FolderSnapshot(const QString &Folder)
{
    std::map<QString, QByteArray> files;
    const QDir root(Folder);
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        if (relative.startsWith(QStringLiteral("logs/")))
            continue;
        QFile file(path);
        files[relative] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    return files;
}

class SimConversation
{
public:
    // Only a guard against a hang while reports cross the HID threads.
    static constexpr int GuardMs = 10000;

    // Record is the device record the program binds the device to. Made before the program's
    // parts that listen to the controller, so that a report counts as handed over before the
    // program's handler runs: a handler that waits, and runs a round meanwhile, has had its report.
    SimConversation(GuardedClockHost &Clock, TvDevice &Record) : FClock(Clock), FRecord(Record)
    {
        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Manual);
        FSim = backend.get();
        FOwnController = std::make_unique<THidDeviceController>(std::move(backend));
        FController = FOwnController.get();
        TrackDevice();
        CountHandOvers();
    }

    // The same over a controller and its manual-delivery backend that someone else owns (the main
    // window's); both must outlive the conversation. The program listens to that controller
    // already, so a report counts as handed over once its handler returned: the clock's waits must
    // not run rounds (a round inside a handler would wait for that handler's own report).
    SimConversation(GuardedClockHost &Clock, TvDevice &Record, THidDeviceController &Controller,
                    TSimHidBackend &Sim)
        : FClock(Clock), FRecord(Record), FSim(&Sim), FController(&Controller)
    {
        TrackDevice();
        CountHandOvers();
    }

    THidDeviceController &Controller() { return *FController; }
    TSimHidBackend &Sim() { return *FSim; }

    void Start() { FController->Start(); }

    // Plugs the model in (or again) and lets the controller see it.
    void Plug(std::shared_ptr<TSimProtocolDevice> Model)
    {
        FModel = std::move(Model);
        FModel->SetClock([this] { return static_cast<std::int64_t>(FClock.Now()); });
        FPath = FSim->AddDevice(FModel);
        // What the model received before is not this conversation's.
        const std::vector<TSimRequest> all = FModel->Transcript();
        FSeen = all.size();
        FMarkers = std::count_if(all.begin(), all.end(), IsMarker);
        FClock.StartStep();
        FController->Rescan();
    }

    // Pulls the device's cable, if it is still plugged in, and lets the controller see it.
    void Unplug()
    {
        for (const THidDeviceInfo &info : FSim->Enumerate())
            if (info.VendorID == FModel->VendorID() && info.ProductID == FModel->ProductID())
                FSim->RemoveDevice(info.DevicePath);
        FClock.StartStep();
        FController->Rescan();
    }

    bool Present()
    {
        const std::vector<THidDeviceInfo> present = FSim->Enumerate();
        return std::any_of(present.begin(), present.end(), [&](const THidDeviceInfo &Info) {
            return Info.VendorID == FModel->VendorID() && Info.ProductID == FModel->ProductID();
        });
    }

    // One round; StepMs of virtual time pass. Returns whether anything went either way.
    bool Round(qint64 StepMs = 10)
    {
        const std::uint64_t before = FModel->CommandWriteCount();
        FClock.StartStep();
        Flush();
        FController->Rescan();
        FClock.Advance(StepMs);
        FSim->Tick();
        const std::size_t delivered = FSim->DeliverInput();
        if (delivered != 0)
            WaitForHandOver(delivered);
        // What the device took in the round (markers aside) and what came back.
        return delivered != 0 || FModel->CommandWriteCount() != before;
    }

    // Rounds until nothing went either way for QuietMs of virtual time; the idle rounds grow
    // longer, so waits of seconds cost few rounds. False when it did not come to rest.
    bool Settle(qint64 QuietMs)
    {
        qint64 quietSince = FClock.Now();
        qint64 step = 10;
        for (int round = 0; round < 5000; ++round) {
            if (Round(step)) {
                quietSince = FClock.Now();
                step = 10;
            } else if (FClock.Now() - quietSince >= QuietMs) {
                return true;
            } else {
                step = std::min<qint64>(step * 2, 2000);
            }
        }
        return false;
    }

    // What the device received since the last call, without the markers.
    std::vector<TSimRequest> Transcript()
    {
        Flush();
        std::vector<TSimRequest> fresh;
        const std::vector<TSimRequest> all = FModel->Transcript();
        for (std::size_t i = FSeen; i < all.size(); ++i)
            if (!IsMarker(all[i]))
                fresh.push_back(all[i]);
        FSeen = all.size();
        return fresh;
    }

    const std::shared_ptr<TSimProtocolDevice> &Model() const { return FModel; }

private:
    // Not a command report (report 0x7E): the device records it as malformed and does nothing,
    // and it does not count as a command write.
    static std::vector<std::uint8_t> Marker()
    {
        return {0x7E, 0x0C, 0x4D, 0x4B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    }
    static bool IsMarker(const TSimRequest &Request)
    {
        return Request.Status == TSimRequestStatus::Malformed && Request.ProfileID == 0x4D &&
               Request.Action == 0x4B;
    }

    // The path of the device the record holds while its reports can reach the program (plugged in
    // and checked out); empty otherwise.
    QString ServedPath() const
    {
        const THidDevice *device = FRecord.HidDev;
        return device != nullptr && device->IsPluggedIn() && device->IsCheckedOut() ? device->Path()
                                                                                    : QString();
    }

    // Delivered reports were handed to the read handle of the device the record holds: waits until
    // they and every report owed from before have reached the program. Reports owed by a device
    // the record no longer holds are not waited for: a device that went, or was checked in, never
    // hands over what it had read (a restart unplugs it with its replies unread, and the record
    // holds the device that came back before this thread looks again).
    void WaitForHandOver(std::size_t Delivered)
    {
        const QString path = ServedPath();
        if (path != FOwedPath) {
            FOwedPath = path;
            FOwed = 0;
        }
        if (path.isEmpty())
            return;
        FOwed += Delivered;
        const auto until = [] {
            return std::chrono::steady_clock::now() + std::chrono::milliseconds(GuardMs);
        };
        // A guard against a hang, not a time limit: it runs out only when no report crossed for
        // GuardMs, however long the hand-over takes on a loaded machine.
        auto deadline = until();
        std::uint64_t crossed = FCrossed;
        for (;;) {
            QCoreApplication::processEvents();
            if (FOwed == 0 || ServedPath() != path)
                return;
            if (FCrossed != crossed) {
                crossed = FCrossed;
                deadline = until();
            } else if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "reports did not cross the HID threads";
                FOwed = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    // Waits until the device took everything written so far, or the writes fail (it has left).
    void Flush()
    {
        // A page may unbind its record while the device stays open (an accessory stays checked
        // out while it is registered): what was queued to it still goes out first.
        THidDevice *device = FRecord.HidDev;
        if (device == nullptr && FDevice != nullptr && FDevice->IsCheckedOut())
            device = FDevice;
        if (device == nullptr) {
            // Let go: what the program queued before that still reaches the device.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(GuardMs);
            while (FController->RetiringSessions() != 0) {
                if (std::chrono::steady_clock::now() > until) {
                    ADD_FAILURE() << "a device let go kept its threads";
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            return;
        }
        if (!device->IsPluggedIn())
            return;
        const std::uint64_t failed = device->WriteErrors();
        if (!SendReport(device, Marker(), QStringLiteral("Marker"), true))
            return;
        ++FMarkers;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(GuardMs);
        while (device->WriteErrors() == failed) {
            const std::vector<TSimRequest> transcript = FModel->Transcript();
            if (std::count_if(transcript.begin(), transcript.end(), IsMarker) >= FMarkers)
                return;
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "the device did not take the marker";
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        --FMarkers;
    }

    // Counts the reports the controller hands to the program (see the constructors for when).
    void CountHandOvers()
    {
        QObject::connect(FController, &THidDeviceController::OnDeviceData, FController,
                         [this](THidDevice *Device, quint8, const quint8 *, quint16) {
                             ++FCrossed;
                             if (FOwed > 0 && Device != nullptr && Device->Path() == FOwedPath)
                                 --FOwed;
                         });
    }

    // The controller's object for the model's interface while it is present.
    void TrackDevice()
    {
        QObject::connect(FController, &THidDeviceController::OnArrival, FController,
                         [this](THidDevice *Device) {
                             if (!FPath.isEmpty() && Device->Path() == FPath)
                                 FDevice = Device;
                         });
        QObject::connect(FController, &THidDeviceController::OnDeviceUnplug, FController,
                         [this](THidDevice *Device) {
                             if (Device == FDevice)
                                 FDevice = nullptr;
                         });
    }

    GuardedClockHost &FClock;
    TvDevice &FRecord;
    THidDevice *FDevice = nullptr;
    TSimHidBackend *FSim = nullptr;
    std::unique_ptr<THidDeviceController> FOwnController;
    THidDeviceController *FController = nullptr;
    std::shared_ptr<TSimProtocolDevice> FModel;
    QString FPath;
    // Reports handed to the read handle of the device at FOwedPath and not yet to the program.
    QString FOwedPath;
    std::uint64_t FOwed = 0;
    // Reports handed to the program, of any device.
    std::uint64_t FCrossed = 0;
    std::ptrdiff_t FMarkers = 0;
    std::size_t FSeen = 0;
};
