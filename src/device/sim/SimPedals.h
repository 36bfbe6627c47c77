#pragma once
// The simulated pedal set (target code 8): four axes (1 throttle RX, 2 brake RY, 3 clutch RZ,
// 4 handbrake Z), which of them are enabled, their dead zones, and per axis a response curve with
// its calibrated range in a shaping record. What is written is kept at once; there is no separate
// save.
//
// Reads: type 0 version, type 1 the shaping record of the axis in the profile byte (1..4), 192 the
// enabled axes, 193 the dead zones. Replies carry the request type as their type, except that
// firmware of the other reply scheme (SetAlternateReplyTypes) answers the version as type 25 and
// the shaping record as type 38. Writes: 192 axes, 193 dead zones, 194 the minimum and maximum
// of an axis, 0 the curve of an axis (only its 21 points are taken), 249 the read-buffer size and
// initial axis range (taken for every axis). Calibration (action 6 on an axis) reports the running
// minimum and maximum of the axis as replies of type 46 until action 7 on the same axis stores them
// as the axis's calibrated range (action 7 on another axis is ignored).
//
// Live input report 1: data bytes 0, 4, 8, 12 hold Z, RX, RY, RZ as signed 32-bit values.

#include "device/sim/SimAccessoryRecords.h"
#include "device/sim/SimProtocolDevice.h"

#include <array>
#include <optional>

class TSimPedals : public TSimProtocolDevice
{
public:
    static TSimIdentity DefaultIdentity();
    explicit TSimPedals(TSimIdentity identity = DefaultIdentity());

    TSimAxesState Axes() const;
    TSimDeadZone DeadZone() const;
    // The shaping record of axis 1..4; empty for another number.
    std::optional<TSimShapingConfig> Shaping(int axis) const;
    // The axis being calibrated, if any.
    std::optional<int> CalibratingAxis() const;

    // Live raw values as the input report carries them (the host clamps them to 0..65535).
    void SetAxisValues(std::int32_t z, std::int32_t rx, std::int32_t ry, std::int32_t rz);
    // The same, Z, RX, RY, RZ, as they stand now (the wheel base they are plugged into reports them).
    std::array<std::int32_t, 4> AxisValues() const;
    // Calibration replies per second while calibrating (threaded delivery).
    void SetCalibrationReportRate(int perSecond);
    // Version replies as type 25 and shaping replies as type 38 (on), or 0 and 1 (off, the default).
    void SetAlternateReplyTypes(bool alternate);

protected:
    TSimRequestStatus OnRead(const TSimRequest &request) override;
    TSimRequestStatus OnWrite(const TSimRequest &request) override;
    TSimRequestStatus OnAction(const TSimRequest &request) override;
    void OnStream(std::int64_t nowMs) override;
    void FillInputReport(std::span<std::uint8_t> data) override;
    void Animate(std::int64_t nowMs) override;

private:
    static bool IsAxis(int axis) { return axis >= 1 && axis <= 4; }
    // The live value of axis 1..4, held to 0..65535.
    std::uint16_t AxisValue(int axis) const;
    void FactoryDefaults();
    void TrackCalibration();

    TSimAxesState FAxes;
    TSimDeadZone FDeadZone;
    std::array<TSimShapingConfig, 4> FShaping;
    // Z, RX, RY, RZ as the input report orders them.
    std::array<std::int32_t, 4> FValues{};
    std::optional<int> FCalibrating;
    std::uint8_t FCalibrationID = 0;
    TSimCalibrationReport FCalibrationRange;
    TPacer FCalibrationPacer;
    bool FAlternateTypes = false;
};
