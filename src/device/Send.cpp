#include "device/Send.h"

#include "core/AppHost.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Command.h"
#include "device/FormatPacket.h"
#include "device/HidDevice.h"
#include "device/HidDeviceController.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// The identifiers of the three records a profile load asks for, and their PendingLoads entries.
constexpr std::uint8_t WheelBaseConfigID = 227;
constexpr std::uint8_t UserEffectConfigID = 228;
constexpr std::uint8_t TelemetryConfigID = 229;

// A status note per device and second at most: a device that refuses the telemetry stream would
// otherwise fill the status line and the log a thousand times a second.
constexpr qint64 WriteErrorNoteIntervalMs = 1000;

std::function<void()> gProfileLoadWriteBack;
std::atomic<std::uint64_t> gSendFailures{0};
// The last write-error note of each device path: when, and the device's failure count then.
struct TWriteErrorNote
{
    qint64 Tick = 0;
    quint64 FailedWrites = 0;
};
QHash<QString, TWriteErrorNote> gLastWriteErrorNote;

QString Hex(unsigned Value, int Digits)
{
    return QString::number(Value, 16).toUpper().rightJustified(Digits, QLatin1Char('0'));
}

bool CaptureRawSendPkts()
{
    return Config != nullptr &&
           Config->ReadBool(QStringLiteral("Packets"), QStringLiteral("CaptureRawSendPkts"), false);
}

} // namespace

bool SendReport(THidDevice *HidDev, std::span<const std::uint8_t> Report, const QString &Caption, bool Silent,
                THidWriteKind Kind)
{
    // Every report that is not handed to the device is counted, silent or not.
    if (HidDev == nullptr) {
        gSendFailures.fetch_add(1, std::memory_order_relaxed);
        if (!Silent)
            SetAppStatus(etError, QStringLiteral("Failed to send data to device"));
        return false;
    }
    if (!Silent && CaptureRawSendPkts()) {
        const auto size = static_cast<std::int32_t>(Report.size());
        DebugLogger().Debug(QStringLiteral("[OUT][") + Caption + QLatin1Char(']') +
                            FormatPacket(0, Report, 1, size - 1, true));
    }
    // Told even for silent sends: only a program fault builds such a report.
    if (Report.size() > MaxReportSize) {
        gSendFailures.fetch_add(1, std::memory_order_relaxed);
        LogMessage(etError,
                   QStringLiteral("Packet size larger than 64 bytes. Actual size: %1").arg(Report.size()),
                   true);
        return false;
    }
    // Built only for a note: the telemetry stream sends silently a thousand times a second.
    const auto sizeTag = [&] { return QStringLiteral("[%1][%2B]").arg(Caption).arg(Report.size()); };
    const auto productID = [&] { return Hex(HidDev->ProductID(), 4); };
    if (!HidDev->HasReadWriteAccess()) {
        gSendFailures.fetch_add(1, std::memory_order_relaxed);
        if (!Silent) {
            LogMessage(etError,
                       QLatin1Char('[') + Caption + QLatin1Char(']') + HidDev->ProductName() +
                           QStringLiteral(" is not accessible"),
                       true);
            SetAppStatus(etError, QLatin1Char('[') + Caption + QStringLiteral("]Device not accessible"));
        }
        return false;
    }
    // Cutting a longer report to the device's length would hand it a broken record (its checksum
    // sits at the end), so it is refused instead.
    const int outputLength = HidDev->OutputReportByteLength();
    if (Report.size() > static_cast<std::size_t>(outputLength)) {
        gSendFailures.fetch_add(1, std::memory_order_relaxed);
        if (!Silent)
            SetAppStatus(etError,
                         sizeTag() + QStringLiteral("Not sent to 0x%1: its output reports are %2 bytes long")
                                         .arg(productID())
                                         .arg(outputLength));
        return false;
    }
    // The device's writer pads the report with zero bytes to the output-report length.
    if (!HidDev->WriteFile(Report, Kind)) {
        gSendFailures.fetch_add(1, std::memory_order_relaxed);
        if (!Silent)
            SetAppStatus(etError, sizeTag() + QStringLiteral("Failed to send to 0x") + productID());
        return false;
    }
    if (!Silent && !QuietSend.load())
        SetAppStatus(etInfo, sizeTag() + QStringLiteral("Sent to 0x") + productID());
    return true;
}

void SendRequest(TvDevice &Dev, std::uint8_t ProfileID, std::uint8_t RequestType, std::uint8_t Obj,
                 std::uint8_t RequestID, const QString &Caption, bool Silent, bool Queued,
                 std::uint8_t PriorReqID)
{
    if (Dev.HidDev == nullptr)
        return;
    const TCommand request = BuildReadRequest(ProfileID, RequestType, RequestID, Obj);
    if (Queued) {
        if (Dev.CmdQueue.Exists(PriorReqID)) {
            DebugLogger().Warn(QStringLiteral("RequestID %1 already in queue.").arg(Hex(PriorReqID, 4)));
        } else {
            TQueuedCommand command;
            std::copy_n(request.Bytes.begin(), command.Data.size(), command.Data.begin());
            command.Size = request.Size;
            command.Identifier = Caption;
            command.PriorReqID = PriorReqID;
            // The queue keeps what it holds rather than overwrite a waiting command.
            if (Dev.CmdQueue.Push(command) < 0)
                LogMessage(etWarning, QStringLiteral("[%1]Request queue full (%2 commands): request dropped.")
                                          .arg(Caption)
                                          .arg(TCmdQueue::Capacity));
        }
    } else {
        SendReport(Dev.HidDev, request.View(), Caption, Silent);
    }
    // Marked even when the command was dropped: its reply may still come from an earlier request.
    MarkRequestPending(Dev, RequestID);
}

void MarkRequestPending(TvDevice &Dev, std::uint8_t RequestID)
{
    Dev.RequestQ.SetValue(QString::number(RequestID), QStringLiteral("1"));
}

void SendAck(TvDevice &Dev, std::uint8_t RequestID, std::uint8_t Value)
{
    const QString key = QString::number(RequestID);
    if (Dev.RequestQ.Value(key) != QStringLiteral("1"))
        return;
    const TCommand ack = BuildAck(RequestID, Value);
    SendReport(Dev.HidDev, ack.View(), QStringLiteral("Ack][0x") + Hex(RequestID, 2), false);
    Dev.RequestQ.SetValue(key, QStringLiteral("0"));

    if (PendingLoads.Value(QStringLiteral("Loading")) != QStringLiteral("1"))
        return;
    // Only the wheel base answering one of the load's own reads moves the load on. A load made
    // while no wheel base was open sent no reads and left the entries of the load before it at
    // "0": any other acknowledgement (an accessory's, or the wheel base's of another request)
    // would otherwise complete it and write the page's unread values over what the wheel base
    // holds.
    if (Dev.DeviceType != typWheelBase)
        return;
    switch (RequestID) {
    case WheelBaseConfigID:
        PendingLoads.SetValue(QStringLiteral("WheelBase"), QStringLiteral("0"));
        break;
    case UserEffectConfigID:
        PendingLoads.SetValue(QStringLiteral("UserEffect"), QStringLiteral("0"));
        break;
    case TelemetryConfigID:
        PendingLoads.SetValue(QStringLiteral("Telemetry"), QStringLiteral("0"));
        break;
    default:
        return;
    }
    const QString zero = QStringLiteral("0");
    if (PendingLoads.Value(QStringLiteral("WheelBase")) != zero ||
        PendingLoads.Value(QStringLiteral("UserEffect")) != zero ||
        PendingLoads.Value(QStringLiteral("Telemetry")) != zero)
        return;
    LogMessage(etInfo, QStringLiteral("Writing profile data"), true);
    // The load ends before the write-back runs: the write-back waits for its replies while pumping
    // messages, and an acknowledgement handled meanwhile must not start it a second time.
    PendingLoads.SetValue(QStringLiteral("Loading"), zero);
    if (gProfileLoadWriteBack) {
        // A copy: the write-back may install another one.
        const std::function<void()> writeBack = gProfileLoadWriteBack;
        writeBack();
    }
}

void SetProfileLoadWriteBack(std::function<void()> WriteBack)
{
    gProfileLoadWriteBack = std::move(WriteBack);
}

std::uint64_t SendFailureCount()
{
    return gSendFailures.load(std::memory_order_relaxed);
}

void ReportWriteError(THidDevice *Device, quint64 FailedWrites, const QString &Reason)
{
    if (Device == nullptr)
        return;
    const qint64 now = AppHost().TickCount64();
    const auto last = gLastWriteErrorNote.constFind(Device->Path());
    // A device's count only grows: a smaller one is another device at a reused path.
    if (last != gLastWriteErrorNote.constEnd() && FailedWrites > last->FailedWrites && now >= last->Tick &&
        now - last->Tick < WriteErrorNoteIntervalMs)
        return;
    gLastWriteErrorNote.insert(Device->Path(), {now, FailedWrites});
    SetAppStatus(etError, QStringLiteral("Write to 0x%1 failed: %2 (%3 failed so far)")
                              .arg(Hex(Device->ProductID(), 4), Reason)
                              .arg(FailedWrites));
}

void ConnectWriteErrors(THidDeviceController &Controller)
{
    QObject::connect(&Controller, &THidDeviceController::OnWriteError, &Controller, &ReportWriteError);
}
