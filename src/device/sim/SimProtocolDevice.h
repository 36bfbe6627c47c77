#pragma once
// The common part of the simulated wheel base and accessories: a device that speaks the command
// protocol. It decodes every output report by hand from the report layout, checks each form's
// checksum field with a CRC-32 of its own, keeps a transcript of what it received, answers through
// reply reports (report 0x41: reply type, echoed request identifier, payload), streams live input
// reports (report 1), restarts into its bootloader on command 0xEB and carries the fault switches
// that tests set. The models (wheel base, pedals, handbrake, shifter, adapter) add their records.
//
// Output report layout as the device reads it (byte 0 is the report identifier 0x14):
//   0 0x14 | 1 total length = 12 + payload length | 2 profile | 3 action | 4 request type
//   5 request id | 6 target code | 7 payload length (0..52) | 8.. payload | then 4 checksum bytes
// Checksum field: reads and acknowledgements 0xFFFFFFFF, configuration writes the CRC-32 of the
// payload (reflected 0xEDB88320, start 0, no final inversion), the telemetry report and every
// other command 0.
//
// Timing: in manual delivery every tick sends one report of each running stream; with threaded
// delivery the streams keep their rates on the device clock. Delayed replies leave on the first
// tick at or after their due time on the device clock (by default the monotonic clock; tests give
// it their virtual clock).

#include "device/DeviceTypes.h"
#include "device/sim/SimDevice.h"
#include "device/sim/SimRecord.h"

#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// What became of one received output report.
enum class TSimRequestStatus
{
    Handled,      // understood and carried out
    Ignored,      // well formed, but nothing this device does (unknown request or slot)
    BadChecksum,  // the checksum field is not the one of the report's form; nothing was done
    Malformed,    // header byte, lengths or payload size do not fit; nothing was done
    Misaddressed, // the target code is not this device's; nothing was done
};

// One output report as the device decoded it.
struct TSimRequest
{
    std::uint8_t ProfileID = 0;
    std::uint8_t Action = 0;
    std::uint8_t RequestType = 0;
    std::uint8_t RequestID = 0;
    std::uint8_t Obj = 0;
    std::vector<std::uint8_t> Payload;
    std::uint32_t Checksum = 0;
    TSimRequestStatus Status = TSimRequestStatus::Handled;
};

// A fault applied to the device's next reply reports (report 0x41, streamed ones included).
struct TSimReplyFault
{
    enum class TKind
    {
        Drop,      // the reply is never sent
        Delay,     // the reply leaves DelayMs later on the device clock
        Duplicate, // the reply is sent twice
        Corrupt,   // the bytes at Offsets are inverted (offset 0 is the report identifier)
        Truncate,  // the reply is cut to Length bytes
    };
    TKind Kind = TKind::Drop;
    // Only replies that echo this request identifier; none: every reply.
    std::optional<std::uint8_t> RequestID;
    // Replies affected; a negative count: every matching reply until ClearFaults.
    int Count = 1;
    int DelayMs = 0;
    std::vector<int> Offsets;
    int Length = 0;
    // Matching replies let through untouched before the fault starts (Skip 2: the third is hit).
    int Skip = 0;
};

// Identity of a simulated device.
struct TSimIdentity
{
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    QString ProductName;
    TVersionReport Version;
};

class TSimProtocolDevice : public ISimDevice
{
public:
    // Report identifiers of the protocol.
    static constexpr std::uint8_t CommandReportID = 0x14;
    static constexpr std::uint8_t ReplyReportID = 0x41;
    static constexpr std::uint8_t InputReportID = 0x01;
    // Action codes the base handles itself.
    static constexpr std::uint8_t AckAction = 0x90;
    static constexpr std::uint8_t BootloaderAction = 0xEB;
    // The transcript keeps the newest reports up to this many.
    static constexpr std::size_t TranscriptCapacity = 10000;

    ~TSimProtocolDevice() override;

    // The device's own checksum: bitwise reflected CRC-32 (0xEDB88320) from 0, no final inversion.
    static std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

    std::uint16_t VendorID() const override { return FIdentity.VendorID; }
    std::uint16_t ProductID() const override { return FIdentity.ProductID; }
    QString ProductName() const override;
    int InterfaceNumber() const override { return 0; }
    int OutputReportByteLength() const override { return FOutputLength; }
    int InputReportByteLength() const override { return FInputLength; }
    bool HasReadWriteAccess() const override;

    void OnOutputReport(std::span<const std::uint8_t> report) final;
    void OnTick() final;

    TVersionReport Version() const { return FIdentity.Version; }
    std::uint8_t TargetCode() const { return FTarget; }

    // Fault switches. Each reply passes every fault that matches it, in the order they were added.
    void AddReplyFault(const TSimReplyFault &fault);
    void DropNextReplies(int count = 1);
    void DropRepliesTo(std::uint8_t requestID, int count = -1);
    void DelayReplies(int ms, int count = -1);
    void DuplicateNextReplies(int count = 1);
    void CorruptNextReplies(std::vector<int> offsets, int count = 1);
    void TruncateNextReplies(int length, int count = 1);
    void ClearFaults();
    // Takes effect at the next open of the device (the host's check of its access).
    void SetHasReadWriteAccess(bool access);
    // Off: the product string cannot be read (ProductName is empty).
    void SetProductNameReadable(bool readable);
    // The device unplugs itself right after the count-th output report from now (0: never).
    void VanishAfterWrites(int count);
    // Write faults counted over the command reports (report 0x14) written from now on, whatever
    // became of them; other reports (a test's markers) do not count. 0 clears the switch.
    // The nth fails at the host (its write returns an error) and the device never sees it.
    void FailCommandWrite(int nth);
    // The device takes the nth, then unplugs itself as if its cable was pulled.
    void VanishAfterCommandWrite(int nth);
    // Command reports written to the device so far, failed ones included.
    std::uint64_t CommandWriteCount() const;
    bool AcceptWrite(std::span<const std::uint8_t> report) override;

    // The clock of delays and stream rates, in milliseconds.
    void SetClock(std::function<std::int64_t()> nowMs);
    // Live input reports per second with threaded delivery (0: none). In manual delivery each
    // tick sends one while the rate is above 0.
    void SetInputRate(int perSecond);
    int InputRate() const;
    // Live values move on their own (for running the program against the simulator).
    void SetAnimated(bool animated);

    // What the device received, oldest first (telemetry reports are only counted).
    std::vector<TSimRequest> Transcript() const;
    void ClearTranscript();
    // Output reports received since the device was created, and how many had each fate.
    std::uint64_t OutputReportCount() const;
    std::uint64_t StatusCount(TSimRequestStatus status) const;
    std::uint64_t BadChecksumCount() const { return StatusCount(TSimRequestStatus::BadChecksum); }
    // Replies lost to the drop fault.
    std::uint64_t DroppedReplyCount() const;
    // Replies the device made (report 0x41, streamed ones included), whatever the fault switches
    // then did to them.
    std::uint64_t ReplyCount() const;
    // Telemetry reports received and the payload of the last one.
    std::uint64_t TelemetryCount() const;
    std::vector<std::uint8_t> LastTelemetry() const;
    // Times the device entered its bootloader.
    int BootloaderCount() const;

protected:
    TSimProtocolDevice(TSimIdentity identity, std::uint8_t targetCode, int outputLength = 64,
                       int inputLength = 64);

    // Everything below runs with the device lock held: the overrides may read and change the
    // derived model's state freely and send reports, but must not call the public functions.
    using TLock = std::unique_lock<std::mutex>;
    TLock Lock() const { return TLock(FLock); }

    // Whether the report is meant for this device: by default the device's target code, any
    // value in an acknowledgement, and 0 in a telemetry report.
    virtual bool AddressedToMe(const TSimRequest &request) const;
    // The accessory plugged into this device that takes the command reports carrying Target in
    // their target byte (acknowledgements included): it decodes and answers them itself, through
    // this device's interface. Null: none; the report is this device's. Fixed for the device's life.
    virtual TSimProtocolDevice *ServedAccessory(std::uint8_t /*target*/) const { return nullptr; }
    // Whether this device takes the telemetry report (request type 4 written with checksum 0).
    virtual bool AcceptsTelemetry() const { return false; }
    // A read request (action 0). Answer with SendReply; return Ignored for an unknown request.
    virtual TSimRequestStatus OnRead(const TSimRequest &request) = 0;
    // A configuration write (action 1) whose checksum was verified.
    virtual TSimRequestStatus OnWrite(const TSimRequest &request) = 0;
    // An acknowledgement of a reply (action 0x90) with the acknowledged identifier.
    virtual void OnAck(std::uint8_t /*requestID*/) {}
    // Any other action but the bootloader command.
    virtual TSimRequestStatus OnAction(const TSimRequest & /*request*/) { return TSimRequestStatus::Ignored; }
    // One tick: send what the streams have due (DueReports), move animated values.
    virtual void OnStream(std::int64_t /*nowMs*/) {}
    // Fills the data bytes of a live input report (after the identifier; zero-filled, input
    // length - 1 bytes).
    virtual void FillInputReport(std::span<std::uint8_t> /*data*/) {}
    // Moves animated live values to their position at this time.
    virtual void Animate(std::int64_t /*nowMs*/) {}

    // A reply report: identifier 0x41, the reply prefix bytes, the type, the echoed request
    // identifier, the payload, zeros up to the input length. Passes the fault switches.
    void SendReply(std::uint8_t type, std::uint8_t requestID, std::span<const std::uint8_t> payload);
    // A reply carrying one of the device's records.
    template <class R, std::size_t N>
    void SendRecordReply(std::uint8_t type, std::uint8_t requestID, const TSimRecord<R, N> &record)
    {
        SendReply(type, requestID, record.Bytes());
    }
    // The firmware-version reply (type 0 unless another is given, the four version numbers).
    void SendVersionReply(std::uint8_t requestID, std::uint8_t type = 0);
    // Bytes between the identifier and the reply type (old wheel-base firmware puts one there).
    void SetReplyPrefix(std::vector<std::uint8_t> prefix) { FReplyPrefix = std::move(prefix); }
    // A restart after the current report: the device leaves and comes back at once.
    void RequestRestart() { FRestartDue = true; }

    // Paced sending: how many reports of a stream are due now. Manual delivery: 1 per tick while
    // the rate is above 0. Threaded: as many as the rate gives since the stream started (a long
    // stall skips ahead instead of sending a burst).
    struct TPacer
    {
        int Rate = 0;
        std::int64_t StartMs = -1;
        std::int64_t Sent = 0;
    };
    int DueReports(TPacer &pacer, std::int64_t nowMs) const;
    static void RestartPacer(TPacer &pacer)
    {
        pacer.StartMs = -1;
        pacer.Sent = 0;
    }
    std::int64_t NowMs() const;
    bool Animated() const { return FAnimated; }

private:
    struct TDelayedReply
    {
        std::int64_t DueMs;
        std::vector<std::uint8_t> Bytes;
        int Copies;
    };

    std::optional<TSimRequest> Decode(std::span<const std::uint8_t> report) const;
    std::uint32_t ExpectedChecksum(const TSimRequest &request) const;
    bool IsTelemetry(const TSimRequest &request) const;
    TSimRequestStatus Handle(const TSimRequest &request);
    void Record(TSimRequest request);
    void Emit(std::vector<std::uint8_t> bytes);
    void EnterBootloader();

    const TSimIdentity FIdentity;
    const std::uint8_t FTarget;
    const int FOutputLength;
    const int FInputLength;

    mutable std::mutex FLock;
    bool FReadWriteAccess = true;
    bool FNameReadable = true;
    int FVanishAfter = 0;
    std::uint64_t FCommandWrites = 0;
    // The command write (by FCommandWrites) that fails, and the one after which the device goes;
    // 0: none.
    std::uint64_t FFailCommandAt = 0;
    std::uint64_t FVanishCommandAt = 0;
    std::function<std::int64_t()> FClock;
    bool FAnimated = false;
    TPacer FInputPacer;
    std::vector<std::uint8_t> FReplyPrefix;
    std::vector<TSimReplyFault> FFaults;
    std::deque<TDelayedReply> FDelayed;
    std::deque<TSimRequest> FTranscript;
    std::uint64_t FOutputCount = 0;
    std::array<std::uint64_t, 5> FStatusCounts{};
    std::uint64_t FDropped = 0;
    std::uint64_t FReplies = 0;
    std::uint64_t FTelemetryCount = 0;
    std::vector<std::uint8_t> FLastTelemetry;
    int FBootloaderCount = 0;
    // Set while a report is handled; carried out once the lock is released.
    bool FRestartDue = false;
    bool FUnplugDue = false;
};
