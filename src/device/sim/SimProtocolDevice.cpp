/*
 * Implements the command-protocol device: each output report is either passed whole to a served
 * accessory or decoded, checked for address and checksum, dispatched to the model's handlers and
 * recorded, all under the device lock. Replies pass through Emit, where the fault switches can
 * drop, delay, duplicate, corrupt or truncate them; delayed ones wait in FDelayed until OnTick
 * sends them. OnTick then animates, sends paced live input reports and lets the model stream.
 * Unplug, restart and bootloader entry are only flagged under the lock and carried out after it is
 * released.
 */
#include "device/sim/SimProtocolDevice.h"

#include <algorithm>
#include <chrono>

namespace {

// Header and checksum sizes give a report length of 12 + payload; 52 is the largest payload
// accepted.
constexpr std::size_t HeaderBytes = 8;
constexpr std::size_t ChecksumBytes = 4;
constexpr std::size_t LargestPayload = 52;
constexpr std::uint8_t ReadAction = 0;
constexpr std::uint8_t WriteAction = 1;
constexpr std::uint8_t TelemetryRequestType = 4;
constexpr std::size_t TelemetryPayload = 52;

// Little-endian: p[0] is the lowest byte.
std::uint32_t ReadLE32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

// The input length is raised to at least 8 bytes.
TSimProtocolDevice::TSimProtocolDevice(TSimIdentity identity, std::uint8_t targetCode, int outputLength,
                                       int inputLength)
    : FIdentity(std::move(identity)), FTarget(targetCode), FOutputLength(outputLength),
      FInputLength(std::max(inputLength, 8))
{
}

TSimProtocolDevice::~TSimProtocolDevice() = default;

// Bitwise, one byte at a time; an empty span gives 0.
std::uint32_t TSimProtocolDevice::Crc32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

QString TSimProtocolDevice::ProductName() const
{
    const TLock lock = Lock();
    return FNameReadable ? FIdentity.ProductName : QString();
}

bool TSimProtocolDevice::HasReadWriteAccess() const
{
    const TLock lock = Lock();
    return FReadWriteAccess;
}

// An empty report yields no request; any other report comes back with Status Malformed unless
// every check passes, and fields read from a short report stay zero.
std::optional<TSimRequest> TSimProtocolDevice::Decode(std::span<const std::uint8_t> report) const
{
    TSimRequest request;
    request.Status = TSimRequestStatus::Malformed;
    if (report.size() < HeaderBytes)
        return report.empty() ? std::nullopt : std::optional<TSimRequest>(request);
    request.ProfileID = report[2];
    request.Action = report[3];
    request.RequestType = report[4];
    request.RequestID = report[5];
    request.Obj = report[6];
    // Worked example: payload length 4 needs total 16; the report may be longer (padded to its
    // output length), and bytes after the checksum are ignored.
    const std::size_t total = report[1];
    const std::size_t size = report[7];
    if (report[0] != CommandReportID || size > LargestPayload ||
        total != HeaderBytes + size + ChecksumBytes || total > report.size())
        return request;
    request.Payload.assign(report.begin() + HeaderBytes,
                           report.begin() + static_cast<std::ptrdiff_t>(HeaderBytes + size));
    request.Checksum = ReadLE32(report.data() + HeaderBytes + size);
    request.Status = TSimRequestStatus::Handled;
    return request;
}

bool TSimProtocolDevice::IsTelemetry(const TSimRequest &request) const
{
    return AcceptsTelemetry() && request.Action == WriteAction && request.RequestType == TelemetryRequestType;
}

// Telemetry and any action other than read, write or acknowledgement expect 0.
std::uint32_t TSimProtocolDevice::ExpectedChecksum(const TSimRequest &request) const
{
    if (request.Action == ReadAction || request.Action == AckAction)
        return 0xFFFFFFFFu;
    if (request.Action == WriteAction && !IsTelemetry(request))
        return Crc32(request.Payload);
    return 0;
}

bool TSimProtocolDevice::AddressedToMe(const TSimRequest &request) const
{
    if (request.Action == AckAction)
        return true;
    if (IsTelemetry(request))
        return request.Obj == 0;
    return request.Obj == FTarget;
}

void TSimProtocolDevice::OnOutputReport(std::span<const std::uint8_t> report)
{
    constexpr std::size_t TargetByte = 6;
    // Reports for an accessory count only in this device's FOutputCount; their status, transcript
    // and vanish counters are the accessory's, and they never count down FVanishAfter here.
    if (report.size() > TargetByte && report[0] == CommandReportID) {
        if (TSimProtocolDevice *accessory = ServedAccessory(report[TargetByte])) {
            {
                const TLock lock = Lock();
                ++FOutputCount;
            }
            // Outside this device's lock: the accessory's replies go out through this device's
            // interface, and its ticks run inside this device's lock.
            accessory->OnOutputReport(report);
            return;
        }
    }
    bool unplug = false;
    bool restart = false;
    bool bootloader = false;
    {
        const TLock lock = Lock();
        ++FOutputCount;
        // An empty report gives no request and is only counted as Malformed, never recorded.
        std::optional<TSimRequest> request = Decode(report);
        if (request) {
            const bool telemetry = IsTelemetry(*request);
            if (request->Status == TSimRequestStatus::Handled) {
                if (!AddressedToMe(*request))
                    request->Status = TSimRequestStatus::Misaddressed;
                else if (request->Checksum != ExpectedChecksum(*request))
                    request->Status = TSimRequestStatus::BadChecksum;
                else
                    request->Status = Handle(*request);
            }
            bootloader = request->Status == TSimRequestStatus::Handled && request->Action == BootloaderAction;
            // Handled telemetry is only counted; telemetry that fails a check is recorded like any
            // other report.
            if (telemetry && request->Status == TSimRequestStatus::Handled)
                ++FStatusCounts[static_cast<std::size_t>(TSimRequestStatus::Handled)];
            else
                Record(std::move(*request));
        } else {
            ++FStatusCounts[static_cast<std::size_t>(TSimRequestStatus::Malformed)];
        }
        // FVanishAfter counts every report reaching this point, malformed ones included; 0
        // disables it.
        if (FVanishAfter > 0 && --FVanishAfter == 0)
            FUnplugDue = true;
        // FCommandWrites was already raised by AcceptWrite for this report, so the device still
        // handles the nth command write before it goes.
        if (!report.empty() && report[0] == CommandReportID && FVanishCommandAt != 0 &&
            FCommandWrites >= FVanishCommandAt) {
            FVanishCommandAt = 0;
            FUnplugDue = true;
        }
        // Bootloader entry always unplugs, and an unplug wins over a restart; both flags are
        // cleared so the next report starts afresh.
        unplug = FUnplugDue || bootloader;
        restart = FRestartDue && !unplug;
        FUnplugDue = false;
        FRestartDue = false;
    }
    // The backend is called without the device lock: its threads take the lock on ticks.
    if (bootloader)
        AddDfuDevice();
    // AddDfuDevice runs before UnplugSelf when the bootloader was entered.
    if (unplug)
        UnplugSelf();
    else if (restart)
        ReplugSelf();
}

TSimRequestStatus TSimProtocolDevice::Handle(const TSimRequest &request)
{
    // A telemetry payload of any length but 52 is Malformed.
    if (IsTelemetry(request)) {
        if (request.Payload.size() != TelemetryPayload)
            return TSimRequestStatus::Malformed;
        ++FTelemetryCount;
        FLastTelemetry = request.Payload;
        return TSimRequestStatus::Handled;
    }
    // The acknowledgement and bootloader actions are handled here and never reach the model's
    // OnAction.
    switch (request.Action) {
    case ReadAction:
        return OnRead(request);
    case WriteAction:
        return OnWrite(request);
    case AckAction:
        OnAck(request.RequestID);
        return TSimRequestStatus::Handled;
    case BootloaderAction:
        EnterBootloader();
        return TSimRequestStatus::Handled;
    default:
        return OnAction(request);
    }
}

void TSimProtocolDevice::EnterBootloader()
{
    ++FBootloaderCount;
    // Whatever was still to be sent is lost with the restart.
    FDelayed.clear();
}

// The transcript keeps only the newest TranscriptCapacity entries, dropping the oldest first; the
// status count grows either way.
void TSimProtocolDevice::Record(TSimRequest request)
{
    ++FStatusCounts[static_cast<std::size_t>(request.Status)];
    if (FTranscript.size() >= TranscriptCapacity)
        FTranscript.pop_front();
    FTranscript.push_back(std::move(request));
}

// Worked example: no prefix, a 4-byte version payload and input length 64 give 0x41, type, id, 4
// bytes, then 58 zeros; a payload that would pass the input length is cut.
void TSimProtocolDevice::SendReply(std::uint8_t type, std::uint8_t requestID,
                                   std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> bytes{ReplyReportID};
    bytes.insert(bytes.end(), FReplyPrefix.begin(), FReplyPrefix.end());
    bytes.push_back(type);
    bytes.push_back(requestID);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Sent at the input-report length: zeros after the payload, never longer.
    bytes.resize(static_cast<std::size_t>(FInputLength), 0);
    Emit(std::move(bytes));
}

void TSimProtocolDevice::SendVersionReply(std::uint8_t requestID, std::uint8_t type)
{
    const std::uint8_t version[] = {FIdentity.Version.version, FIdentity.Version.major,
                                    FIdentity.Version.minor, FIdentity.Version.release};
    SendReply(type, requestID, version);
}

void TSimProtocolDevice::Emit(std::vector<std::uint8_t> bytes)
{
    ++FReplies;
    // The request identifier sits after the identifier byte, the prefix and the type; a report too
    // short to hold it matches as identifier 0.
    const std::size_t idAt = 2 + FReplyPrefix.size();
    const std::uint8_t requestID = idAt < bytes.size() ? bytes[idAt] : 0;
    bool drop = false;
    int copies = 1;
    std::int64_t delayMs = 0;
    // Each matching fault first uses up its Skip, then acts and counts down; a negative Count
    // never reaches 0, so such faults stay until ClearFaults. Every matching fault still counts
    // down even when another one drops the reply.
    for (TSimReplyFault &fault : FFaults) {
        if (fault.Count == 0 || (fault.RequestID && *fault.RequestID != requestID))
            continue;
        if (fault.Skip > 0) {
            --fault.Skip;
            continue;
        }
        switch (fault.Kind) {
        case TSimReplyFault::TKind::Drop:
            drop = true;
            break;
        case TSimReplyFault::TKind::Delay:
            // Of several delays, the longest applies.
            delayMs = std::max<std::int64_t>(delayMs, fault.DelayMs);
            break;
        case TSimReplyFault::TKind::Duplicate:
            ++copies;
            break;
        case TSimReplyFault::TKind::Corrupt:
            // Offsets outside the report are passed over.
            for (const int offset : fault.Offsets) {
                if (offset >= 0 && static_cast<std::size_t>(offset) < bytes.size())
                    bytes[static_cast<std::size_t>(offset)] ^= 0xFF;
            }
            break;
        case TSimReplyFault::TKind::Truncate:
            // Truncation never leaves less than one byte.
            bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(std::max(fault.Length, 1))));
            break;
        }
        if (fault.Count > 0)
            --fault.Count;
    }
    std::erase_if(FFaults, [](const TSimReplyFault &fault) { return fault.Count == 0; });
    if (drop) {
        ++FDropped;
        return;
    }
    // Delayed bytes already carry every fault, so OnTick sends them without passing the switches
    // again.
    if (delayMs > 0) {
        const std::int64_t due = NowMs() + delayMs;
        // Kept in due order; replies due at the same time leave in the order they were made.
        const auto at = std::find_if(FDelayed.begin(), FDelayed.end(),
                                     [due](const TDelayedReply &waiting) { return waiting.DueMs > due; });
        FDelayed.insert(at, TDelayedReply{due, std::move(bytes), copies});
        return;
    }
    for (int i = 0; i < copies; ++i)
        PushInputReport(bytes);
}

void TSimProtocolDevice::OnTick()
{
    const TLock lock = Lock();
    const std::int64_t now = NowMs();
    // Due delayed replies go out before this tick's live input reports and streams.
    while (!FDelayed.empty() && FDelayed.front().DueMs <= now) {
        for (int i = 0; i < FDelayed.front().Copies; ++i)
            PushInputReport(FDelayed.front().Bytes);
        FDelayed.pop_front();
    }
    if (FAnimated)
        Animate(now);
    const int due = DueReports(FInputPacer, now);
    for (int i = 0; i < due; ++i) {
        std::vector<std::uint8_t> report{InputReportID};
        report.resize(static_cast<std::size_t>(FInputLength), 0);
        // The model fills only the bytes after the identifier.
        FillInputReport(std::span<std::uint8_t>(report).subspan(1));
        PushInputReport(report);
    }
    OnStream(now);
}

// Worked example at Rate 100 starting at 0: at 0 one report is due; at 25 the total is
// 25*100/1000+1 = 3, so 2 more. If Sent is still 3 at 500, the total is 51 and 48 are due, above
// 100/10+1 = 11, so Sent jumps to 50 and only 1 is sent.
int TSimProtocolDevice::DueReports(TPacer &pacer, std::int64_t nowMs) const
{
    if (pacer.Rate <= 0)
        return 0;
    if (ManualDelivery())
        return 1;
    // A negative StartMs marks a stream that has not started; RestartPacer sets it so.
    if (pacer.StartMs < 0) {
        pacer.StartMs = nowMs;
        pacer.Sent = 0;
    }
    // The first report leaves at the start, then one every 1000 / Rate ms.
    const std::int64_t dueTotal = (nowMs - pacer.StartMs) * pacer.Rate / 1000 + 1;
    std::int64_t due = dueTotal - pacer.Sent;
    if (due > pacer.Rate / 10 + 1) {
        // After a stall carry on from now rather than flooding the host.
        pacer.Sent = dueTotal - 1;
        due = 1;
    }
    // The count is never negative.
    due = std::max<std::int64_t>(due, 0);
    pacer.Sent += due;
    return static_cast<int>(due);
}

std::int64_t TSimProtocolDevice::NowMs() const
{
    // A clock set by SetClock replaces the monotonic clock for delays and pacing.
    if (FClock)
        return FClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TSimProtocolDevice::AddReplyFault(const TSimReplyFault &fault)
{
    const TLock lock = Lock();
    // A fault with Count 0 would affect no reply, so it is not added.
    if (fault.Count != 0)
        FFaults.push_back(fault);
}

void TSimProtocolDevice::DropNextReplies(int count)
{
    AddReplyFault({TSimReplyFault::TKind::Drop, std::nullopt, count, 0, {}, 0});
}

void TSimProtocolDevice::DropRepliesTo(std::uint8_t requestID, int count)
{
    AddReplyFault({TSimReplyFault::TKind::Drop, requestID, count, 0, {}, 0});
}

void TSimProtocolDevice::DelayReplies(int ms, int count)
{
    AddReplyFault({TSimReplyFault::TKind::Delay, std::nullopt, count, ms, {}, 0});
}

void TSimProtocolDevice::DuplicateNextReplies(int count)
{
    AddReplyFault({TSimReplyFault::TKind::Duplicate, std::nullopt, count, 0, {}, 0});
}

void TSimProtocolDevice::CorruptNextReplies(std::vector<int> offsets, int count)
{
    AddReplyFault({TSimReplyFault::TKind::Corrupt, std::nullopt, count, 0, std::move(offsets), 0});
}

void TSimProtocolDevice::TruncateNextReplies(int length, int count)
{
    AddReplyFault({TSimReplyFault::TKind::Truncate, std::nullopt, count, 0, {}, length});
}

void TSimProtocolDevice::ClearFaults()
{
    const TLock lock = Lock();
    FFaults.clear();
}

void TSimProtocolDevice::SetHasReadWriteAccess(bool access)
{
    const TLock lock = Lock();
    FReadWriteAccess = access;
}

void TSimProtocolDevice::SetProductNameReadable(bool readable)
{
    const TLock lock = Lock();
    FNameReadable = readable;
}

void TSimProtocolDevice::VanishAfterWrites(int count)
{
    const TLock lock = Lock();
    // A negative count is taken as 0: never.
    FVanishAfter = std::max(count, 0);
}

// The base class may refuse the write first; only command reports are counted, and the fail switch
// is cleared once it has fired, so it fails one write.
bool TSimProtocolDevice::AcceptWrite(std::span<const std::uint8_t> report)
{
    if (!ISimDevice::AcceptWrite(report))
        return false;
    if (report.empty() || report[0] != CommandReportID)
        return true;
    const TLock lock = Lock();
    ++FCommandWrites;
    if (FFailCommandAt == 0 || FCommandWrites != FFailCommandAt)
        return true;
    FFailCommandAt = 0;
    return false;
}

void TSimProtocolDevice::FailCommandWrite(int nth)
{
    const TLock lock = Lock();
    // Counted from now: with 5 command writes so far, nth 2 fails the 7th.
    FFailCommandAt = nth > 0 ? FCommandWrites + static_cast<std::uint64_t>(nth) : 0;
}

void TSimProtocolDevice::VanishAfterCommandWrite(int nth)
{
    const TLock lock = Lock();
    FVanishCommandAt = nth > 0 ? FCommandWrites + static_cast<std::uint64_t>(nth) : 0;
}

std::uint64_t TSimProtocolDevice::CommandWriteCount() const
{
    const TLock lock = Lock();
    return FCommandWrites;
}

void TSimProtocolDevice::SetClock(std::function<std::int64_t()> nowMs)
{
    const TLock lock = Lock();
    FClock = std::move(nowMs);
}

void TSimProtocolDevice::SetInputRate(int perSecond)
{
    const TLock lock = Lock();
    // A negative rate is taken as 0; the pacer restarts, so the next tick sends a report at once.
    FInputPacer.Rate = std::max(perSecond, 0);
    RestartPacer(FInputPacer);
}

int TSimProtocolDevice::InputRate() const
{
    const TLock lock = Lock();
    return FInputPacer.Rate;
}

void TSimProtocolDevice::SetAnimated(bool animated)
{
    const TLock lock = Lock();
    FAnimated = animated;
}

std::vector<TSimRequest> TSimProtocolDevice::Transcript() const
{
    const TLock lock = Lock();
    // A copy, so callers read it without the lock.
    return {FTranscript.begin(), FTranscript.end()};
}

void TSimProtocolDevice::ClearTranscript()
{
    const TLock lock = Lock();
    FTranscript.clear();
}

std::uint64_t TSimProtocolDevice::OutputReportCount() const
{
    const TLock lock = Lock();
    return FOutputCount;
}

std::uint64_t TSimProtocolDevice::StatusCount(TSimRequestStatus status) const
{
    const TLock lock = Lock();
    return FStatusCounts[static_cast<std::size_t>(status)];
}

std::uint64_t TSimProtocolDevice::DroppedReplyCount() const
{
    const TLock lock = Lock();
    return FDropped;
}

std::uint64_t TSimProtocolDevice::ReplyCount() const
{
    const TLock lock = Lock();
    return FReplies;
}

std::uint64_t TSimProtocolDevice::TelemetryCount() const
{
    const TLock lock = Lock();
    return FTelemetryCount;
}

std::vector<std::uint8_t> TSimProtocolDevice::LastTelemetry() const
{
    const TLock lock = Lock();
    return FLastTelemetry;
}

int TSimProtocolDevice::BootloaderCount() const
{
    const TLock lock = Lock();
    return FBootloaderCount;
}
