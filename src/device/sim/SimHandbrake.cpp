/*
 * Models the handbrake on TSimProtocolDevice. It keeps one shaping record, answered and partly
 * rewritten by requests, and a force set by the animation or by SetForce. The calibrate action
 * starts a run that tracks the lowest and highest force seen. While the run lasts, the stream hook
 * widens the range and sends it as type-30 replies at the pacer's rate, 20 a second unless
 * changed. The finishing action stores the range in the shaping record. The public accessors and
 * setters take the device lock.
 */
#include "device/sim/SimHandbrake.h"

#include <algorithm>

namespace {

constexpr std::uint8_t Target = 7;
constexpr std::uint8_t ActFactoryReset = 4;
constexpr std::uint8_t ActCalibrate = 6;
constexpr std::uint8_t ActCalibrateFin = 7;
constexpr std::uint8_t ActReload = 8;

constexpr std::uint8_t RtVersion = 0;
constexpr std::uint8_t RtShaping = 1;
constexpr std::uint8_t RtCurve = 0;
constexpr std::uint8_t RtSettings = 249;
constexpr std::uint8_t CalibrationReplyType = 30;
constexpr std::uint8_t AltVersionReplyType = 25;
constexpr std::uint8_t AltShapingReplyType = 22;

} // namespace

TSimIdentity TSimHandbrake::DefaultIdentity()
{
    return {0x0483, 0xA3DE, QStringLiteral("XQZ Simulated Handbrake"), {1, 0, 2, 1}};
}

TSimHandbrake::TSimHandbrake(TSimIdentity identity) : TSimProtocolDevice(std::move(identity), Target)
{
    // The same 800..62000 factory record is restored by the factory-reset action.
    FShaping = SimDefaultShaping(800, 62000);
    SetInputRate(500);
    FCalibrationPacer.Rate = 20;
}

std::uint16_t TSimHandbrake::HeldForce() const
{
    // FForce is 32-bit but the ranges hold 16 bits, so larger forces clamp: SetForce(70000) counts
    // as 65535.
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(FForce, 65535));
}

TSimRequestStatus TSimHandbrake::OnRead(const TSimRequest &request)
{
    switch (request.RequestType) {
    case RtVersion:
        // Alternate types change only the reply's type byte, not its content.
        SendVersionReply(request.RequestID, FAlternateTypes ? AltVersionReplyType : RtVersion);
        return TSimRequestStatus::Handled;
    case RtShaping:
        SendRecordReply(FAlternateTypes ? AltShapingReplyType : RtShaping, request.RequestID, FShaping);
        return TSimRequestStatus::Handled;
    default:
        return TSimRequestStatus::Ignored;
    }
}

TSimRequestStatus TSimHandbrake::OnWrite(const TSimRequest &request)
{
    // Other write types are turned away before the payload is parsed.
    if (request.RequestType != RtCurve && request.RequestType != RtSettings)
        return TSimRequestStatus::Ignored;
    TSimShapingConfig written;
    if (!written.Assign(request.Payload))
        return TSimRequestStatus::Malformed;
    // The type check above guarantees a type this call handles, so its result is not needed.
    SimApplyShapingWrite(FShaping, written, request.RequestType);
    return TSimRequestStatus::Handled;
}

TSimRequestStatus TSimHandbrake::OnAction(const TSimRequest &request)
{
    switch (request.Action) {
    case ActCalibrate:
        // Both ends start at the current force, so a run with no movement finishes with min equal
        // to max.
        FCalibrating = true;
        FCalibrationID = request.RequestID;
        FCalibrationRange.Set(TSimCalibrationReport::AxisMin, HeldForce());
        FCalibrationRange.Set(TSimCalibrationReport::AxisMax, HeldForce());
        RestartPacer(FCalibrationPacer);
        return TSimRequestStatus::Handled;
    case ActCalibrateFin:
        // Finishing without a run leaves the shaping record untouched.
        if (!FCalibrating)
            return TSimRequestStatus::Ignored;
        // One last sample first, so the force at the moment of finishing is included.
        TrackCalibration();
        SimStoreCalibratedRange(FShaping, FCalibrationRange);
        FCalibrating = false;
        return TSimRequestStatus::Handled;
    case ActFactoryReset:
        FShaping = SimDefaultShaping(800, 62000);
        // A reset during a run ends it without storing its range.
        FCalibrating = false;
        return TSimRequestStatus::Handled;
    case ActReload:
        // Acknowledged with nothing to change.
        return TSimRequestStatus::Handled;
    default:
        return TSimRequestStatus::Ignored;
    }
}

void TSimHandbrake::TrackCalibration()
{
    if (!FCalibrating)
        return;
    SimWidenRange(FCalibrationRange, HeldForce());
}

void TSimHandbrake::OnStream(std::int64_t nowMs)
{
    if (!FCalibrating)
        return;
    TrackCalibration();
    const int due = DueReports(FCalibrationPacer, nowMs);
    // Each due report repeats the same current range under the calibration request's ID.
    for (int i = 0; i < due; ++i)
        SendRecordReply(CalibrationReplyType, FCalibrationID, FCalibrationRange);
}

void TSimHandbrake::FillInputReport(std::span<std::uint8_t> data)
{
    // The 32-bit force goes out as four little-endian bytes, so data must hold at least 4.
    for (std::size_t i = 0; i < 4; ++i)
        data[i] = static_cast<std::uint8_t>(FForce >> (8 * i));
}

void TSimHandbrake::Animate(std::int64_t nowMs)
{
    // A pull every 3 s: up over one second, held, then released.
    const std::int64_t t = nowMs % 3000;
    // t=250 gives 250*65535/1000 = 16383; t from 1000 to 1499 holds 65535; t from 1500 to 2999
    // gives 0.
    FForce = t < 1000 ? static_cast<std::uint32_t>(t * 65535 / 1000) : t < 1500 ? 65535 : 0;
}

TSimShapingConfig TSimHandbrake::Shaping() const
{
    const TLock lock = Lock();
    return FShaping;
}

bool TSimHandbrake::Calibrating() const
{
    const TLock lock = Lock();
    return FCalibrating;
}

void TSimHandbrake::SetForce(std::uint32_t value)
{
    const TLock lock = Lock();
    FForce = value;
    // Feeding an active run here lets force changes between stream calls still widen the range.
    TrackCalibration();
}

void TSimHandbrake::SetCalibrationReportRate(int perSecond)
{
    const TLock lock = Lock();
    // A negative rate is clamped to 0.
    FCalibrationPacer.Rate = std::max(perSecond, 0);
    RestartPacer(FCalibrationPacer);
}

void TSimHandbrake::SetAlternateReplyTypes(bool alternate)
{
    const TLock lock = Lock();
    FAlternateTypes = alternate;
}
