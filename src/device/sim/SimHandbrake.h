#pragma once
// The simulated stand-alone handbrake (target code 7): one shaping record (response curve,
// calibrated range, read-buffer size and initial range), kept as soon as it is written.
//
// Reads: type 0 version, type 1 the shaping record, answered as types 0 and 1, or as 25 and 22 by
// firmware of the other reply scheme (SetAlternateReplyTypes). Writes: 0 the curve (only its 21 points are
// taken), 249 the read-buffer size and initial range. Calibration (action 6) reports the running
// minimum and maximum as replies of type 30 until action 7 stores them as the calibrated range.
//
// Live input report 1: data bytes 0..3 hold the force as an unsigned 32-bit value (0..65535).

#include "device/sim/SimAccessoryRecords.h"
#include "device/sim/SimProtocolDevice.h"

class TSimHandbrake : public TSimProtocolDevice
{
public:
    static TSimIdentity DefaultIdentity();
    explicit TSimHandbrake(TSimIdentity identity = DefaultIdentity());

    TSimShapingConfig Shaping() const;
    bool Calibrating() const;

    void SetForce(std::uint32_t value);
    // Calibration replies per second while calibrating (threaded delivery).
    void SetCalibrationReportRate(int perSecond);
    // Version replies as type 25 and shaping replies as type 22 (on), or 0 and 1 (off, the default).
    void SetAlternateReplyTypes(bool alternate);

protected:
    TSimRequestStatus OnRead(const TSimRequest &request) override;
    TSimRequestStatus OnWrite(const TSimRequest &request) override;
    TSimRequestStatus OnAction(const TSimRequest &request) override;
    void OnStream(std::int64_t nowMs) override;
    void FillInputReport(std::span<std::uint8_t> data) override;
    void Animate(std::int64_t nowMs) override;

private:
    std::uint16_t HeldForce() const;
    void TrackCalibration();

    TSimShapingConfig FShaping;
    std::uint32_t FForce = 0;
    bool FCalibrating = false;
    std::uint8_t FCalibrationID = 0;
    TSimCalibrationReport FCalibrationRange;
    TPacer FCalibrationPacer;
    bool FAlternateTypes = false;
};
