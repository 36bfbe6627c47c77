/*
 * Simulates the pedal set (target 8): per-axis shaping records, an axes-enabled record and a
 * dead-zone record. OnRead, OnWrite and OnAction map request types and actions to these records. A
 * calibration runs across calls: the calibrate action records the axis and its starting range,
 * OnStream and SetAxisValues widen that range and send paced replies of type 46, and the finish
 * action stores it. The public getters and setters take Lock(), and the input report carries the
 * four raw axis values.
 */
#include "device/sim/SimPedals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr std::uint8_t Target = 8;
constexpr std::uint8_t ActFactoryReset = 4;
constexpr std::uint8_t ActCalibrate = 6;
constexpr std::uint8_t ActCalibrateFin = 7;
constexpr std::uint8_t ActReload = 8;

// Read and write request types overlap: type 0 is the version when read but the curve when
// written.
constexpr std::uint8_t RtVersion = 0;
constexpr std::uint8_t RtShaping = 1;
constexpr std::uint8_t RtCurve = 0;
constexpr std::uint8_t RtAxes = 192;
constexpr std::uint8_t RtDeadZone = 193;
constexpr std::uint8_t RtMinMax = 194;
constexpr std::uint8_t RtSettings = 249;
constexpr std::uint8_t CalibrationReplyType = 46;
constexpr std::uint8_t AltVersionReplyType = 25;
constexpr std::uint8_t AltShapingReplyType = 38;

// The value is stored as its two's-complement bits, low byte first, so -1 becomes FF FF FF FF.
void PutLE32(std::span<std::uint8_t> data, std::size_t at, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        data[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

} // namespace

TSimIdentity TSimPedals::DefaultIdentity()
{
    return {0x0483, 0xA3DF, QStringLiteral("XQZ Simulated Pedals"), {1, 0, 3, 2}};
}

TSimPedals::TSimPedals(TSimIdentity identity) : TSimProtocolDevice(std::move(identity), Target)
{
    FactoryDefaults();
    SetInputRate(500);
    // Calibration replies are paced at 20 by default, and SetCalibrationReportRate can change
    // this.
    FCalibrationPacer.Rate = 20;
}

// RX, RY and RZ are enabled and Z is not. Every dead-zone lower bound is 0. Every axis gets the
// default shaping over a calibrated range of 1200 to 64000.
void TSimPedals::FactoryDefaults()
{
    FAxes = {};
    FAxes.Set(TSimAxesState::RX, true);
    FAxes.Set(TSimAxesState::RY, true);
    FAxes.Set(TSimAxesState::RZ, true);
    // No dead zones: every axis over its whole range, the brake without a limit.
    using D = TSimDeadZone;
    FDeadZone = {};
    for (const auto upper : {D::RXMax, D::RYMax, D::RYLimit, D::RZMax, D::ZMax})
        FDeadZone.Set(upper, 65535);
    for (TSimShapingConfig &shaping : FShaping)
        shaping = SimDefaultShaping(1200, 64000);
}

// axis % 4 maps axis 4 to index 0 and axes 1 to 3 to their own index. The raw value is clamped, so
// -5 gives 0 and 70000 gives 65535.
std::uint16_t TSimPedals::AxisValue(int axis) const
{
    // Axis 4 (Z) comes first in the input report.
    return static_cast<std::uint16_t>(std::clamp(FValues[static_cast<std::size_t>(axis % 4)], 0, 65535));
}

// A shaping read takes its axis from ProfileID and answers with FShaping[ProfileID - 1]. A profile
// that is not an axis is ignored, not answered.
TSimRequestStatus TSimPedals::OnRead(const TSimRequest &request)
{
    switch (request.RequestType) {
    case RtVersion:
        SendVersionReply(request.RequestID, FAlternateTypes ? AltVersionReplyType : RtVersion);
        return TSimRequestStatus::Handled;
    case RtShaping:
        if (!IsAxis(request.ProfileID))
            return TSimRequestStatus::Ignored;
        SendRecordReply(FAlternateTypes ? AltShapingReplyType : RtShaping, request.RequestID,
                        FShaping[request.ProfileID - 1u]);
        return TSimRequestStatus::Handled;
    case RtAxes:
        SendRecordReply(RtAxes, request.RequestID, FAxes);
        return TSimRequestStatus::Handled;
    case RtDeadZone:
        SendRecordReply(RtDeadZone, request.RequestID, FDeadZone);
        return TSimRequestStatus::Handled;
    default:
        return TSimRequestStatus::Ignored;
    }
}

// The payload is checked before the axis, so a wrong-size payload for an unknown axis counts as
// Malformed. A min/max write changes only that axis's calibrated range. A settings write (249)
// applies to every axis whatever its ProfileID, while a curve write changes only the named axis.
TSimRequestStatus TSimPedals::OnWrite(const TSimRequest &request)
{
    const std::span<const std::uint8_t> payload(request.Payload);
    const auto taken = [](bool ok) { return ok ? TSimRequestStatus::Handled : TSimRequestStatus::Malformed; };
    switch (request.RequestType) {
    case RtAxes:
        return taken(FAxes.Assign(payload));
    case RtDeadZone:
        return taken(FDeadZone.Assign(payload));
    case RtMinMax: {
        TSimPedalCalibrationValue range;
        if (!range.Assign(payload))
            return TSimRequestStatus::Malformed;
        if (!IsAxis(request.ProfileID))
            return TSimRequestStatus::Ignored;
        TSimShapingConfig &shaping = FShaping[request.ProfileID - 1u];
        shaping.Set(TSimShapingConfig::AxisMin, range.Get(TSimPedalCalibrationValue::Min));
        shaping.Set(TSimShapingConfig::AxisMax, range.Get(TSimPedalCalibrationValue::Max));
        return TSimRequestStatus::Handled;
    }
    case RtCurve:
    case RtSettings: {
        TSimShapingConfig written;
        if (!written.Assign(payload))
            return TSimRequestStatus::Malformed;
        if (request.RequestType == RtSettings) {
            for (TSimShapingConfig &shaping : FShaping)
                SimApplyShapingWrite(shaping, written, request.RequestType);
            return TSimRequestStatus::Handled;
        }
        if (!IsAxis(request.ProfileID))
            return TSimRequestStatus::Ignored;
        SimApplyShapingWrite(FShaping[request.ProfileID - 1u], written, request.RequestType);
        return TSimRequestStatus::Handled;
    }
    default:
        return TSimRequestStatus::Ignored;
    }
}

// A calibrate starts both ends at the axis's current value, for example 3000 to 3000, and a second
// calibrate replaces one already running. A factory reset ends a calibration without storing its
// range, and a reload only acknowledges.
TSimRequestStatus TSimPedals::OnAction(const TSimRequest &request)
{
    switch (request.Action) {
    case ActCalibrate:
        if (!IsAxis(request.ProfileID))
            return TSimRequestStatus::Ignored;
        FCalibrating = request.ProfileID;
        FCalibrationID = request.RequestID;
        FCalibrationRange.Set(TSimCalibrationReport::AxisMin, AxisValue(*FCalibrating));
        FCalibrationRange.Set(TSimCalibrationReport::AxisMax, AxisValue(*FCalibrating));
        RestartPacer(FCalibrationPacer);
        return TSimRequestStatus::Handled;
    case ActCalibrateFin:
        // A finish names the axis it ends: one for another axis ends nothing.
        if (!FCalibrating || request.ProfileID != *FCalibrating)
            return TSimRequestStatus::Ignored;
        // One last widening, so a value set since the last stream call is included in the stored
        // range.
        TrackCalibration();
        SimStoreCalibratedRange(FShaping[static_cast<std::size_t>(*FCalibrating - 1)], FCalibrationRange);
        FCalibrating.reset();
        return TSimRequestStatus::Handled;
    case ActFactoryReset:
        FactoryDefaults();
        FCalibrating.reset();
        return TSimRequestStatus::Handled;
    case ActReload:
        return TSimRequestStatus::Handled;
    default:
        return TSimRequestStatus::Ignored;
    }
}

// Does nothing outside a calibration. It is called from both SetAxisValues and OnStream, so values
// set between stream calls are still caught.
void TSimPedals::TrackCalibration()
{
    if (!FCalibrating)
        return;
    SimWidenRange(FCalibrationRange, AxisValue(*FCalibrating));
}

// After a gap, DueReports can return more than one. Every reply carries the same running range and
// the request ID of the calibrate action.
void TSimPedals::OnStream(std::int64_t nowMs)
{
    if (!FCalibrating)
        return;
    TrackCalibration();
    const int due = DueReports(FCalibrationPacer, nowMs);
    for (int i = 0; i < due; ++i)
        SendRecordReply(CalibrationReplyType, FCalibrationID, FCalibrationRange);
}

// 16 bytes holding Z, RX, RY and RZ at offsets 0, 4, 8 and 12, as raw values without AxisValue's
// clamping.
void TSimPedals::FillInputReport(std::span<std::uint8_t> data)
{
    for (std::size_t i = 0; i < FValues.size(); ++i)
        PutLE32(data, 4 * i, FValues[i]);
}

// At 1000 ms the phase is π/2 and press is 1, giving RX 65535, RY 0 and RZ 32767. At 3000 ms,
// press is 0, so RY is at 65535 and the others are at 0. Z is never changed.
void TSimPedals::Animate(std::int64_t nowMs)
{
    // Throttle and brake press in turn every 4 s; the clutch follows the throttle at half travel.
    const double phase = static_cast<double>(nowMs % 4000) / 4000.0 * 2.0 * std::numbers::pi;
    const double press = 0.5 * (1.0 + std::sin(phase));
    FValues[1] = static_cast<std::int32_t>(std::lround(65535.0 * press));
    FValues[2] = static_cast<std::int32_t>(std::lround(65535.0 * (1.0 - press)));
    FValues[3] = static_cast<std::int32_t>(std::lround(32767.0 * press));
}

TSimAxesState TSimPedals::Axes() const
{
    const TLock lock = Lock();
    return FAxes;
}

TSimDeadZone TSimPedals::DeadZone() const
{
    const TLock lock = Lock();
    return FDeadZone;
}

// Empty for a number that is not an axis. Otherwise a copy of that axis's record, taken under the
// lock.
std::optional<TSimShapingConfig> TSimPedals::Shaping(int axis) const
{
    const TLock lock = Lock();
    if (!IsAxis(axis))
        return std::nullopt;
    return FShaping[static_cast<std::size_t>(axis - 1)];
}

std::optional<int> TSimPedals::CalibratingAxis() const
{
    const TLock lock = Lock();
    return FCalibrating;
}

// A calibration in progress widens at once with the new values.
void TSimPedals::SetAxisValues(std::int32_t z, std::int32_t rx, std::int32_t ry, std::int32_t rz)
{
    const TLock lock = Lock();
    FValues = {z, rx, ry, rz};
    TrackCalibration();
}

std::array<std::int32_t, 4> TSimPedals::AxisValues() const
{
    const TLock lock = Lock();
    return FValues;
}

// A negative rate is stored as 0, and the pacer is restarted with the new rate.
void TSimPedals::SetCalibrationReportRate(int perSecond)
{
    const TLock lock = Lock();
    FCalibrationPacer.Rate = std::max(perSecond, 0);
    RestartPacer(FCalibrationPacer);
}

// The new reply types apply to version and shaping replies sent after this call.
void TSimPedals::SetAlternateReplyTypes(bool alternate)
{
    const TLock lock = Lock();
    FAlternateTypes = alternate;
}
