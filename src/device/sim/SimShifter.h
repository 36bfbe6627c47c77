#pragma once
// The simulated gear shifter (target code 6), H-pattern or sequential. It keeps its configuration
// (grid lines, LED settings, sensor bounds) as soon as it is written, except the sensor bounds and
// the mode-changed flag, which only the shifter itself sets (calibration).
//
// Reads: type 0 version, type 1 configuration, type 2 position. A position read starts a stream of
// position replies (the read is answered at once, then one reply per tick in manual delivery, at
// the position rate otherwise) that lasts until the read's identifier is acknowledged.
// Calibration (action 6) resets the sensor bounds to the knob and widens them as the knob moves,
// until action 7.
//
// Live input report 1: data bytes 0..1 hold the button word. The knob closes the gear button of
// the grid cell it stands in: the top row (above Y1) holds the odd gears, the bottom row (below
// Y2) the even ones, the columns are split by X1, X2, X3; a sequential shifter closes button 9 at
// the top and 10 at the bottom.

#include "device/sim/SimAccessoryRecords.h"
#include "device/sim/SimProtocolDevice.h"

class TSimShifter : public TSimProtocolDevice
{
public:
    static TSimIdentity DefaultIdentity();
    explicit TSimShifter(TSimIdentity identity = DefaultIdentity());

    TSimShifterConfig Config() const;
    bool Streaming() const;
    bool Calibrating() const;
    // The button word the knob's position gives.
    std::uint16_t Buttons() const;

    // The knob's sensor position, 0..4095 on each axis.
    void SetKnob(std::uint16_t x, std::uint16_t y);
    // Position replies per second while the stream runs (threaded delivery).
    void SetPositionRate(int perSecond);

protected:
    TSimRequestStatus OnRead(const TSimRequest &request) override;
    TSimRequestStatus OnWrite(const TSimRequest &request) override;
    void OnAck(std::uint8_t requestID) override;
    TSimRequestStatus OnAction(const TSimRequest &request) override;
    void OnStream(std::int64_t nowMs) override;
    void FillInputReport(std::span<std::uint8_t> data) override;
    void Animate(std::int64_t nowMs) override;

private:
    static TSimShifterConfig DefaultConfig();
    std::uint16_t ButtonsLocked() const;
    void SendPosition();
    void TrackCalibration();

    TSimShifterConfig FConfig;
    std::uint16_t FX = 2048;
    std::uint16_t FY = 2048;
    bool FStreaming = false;
    std::uint8_t FStreamID = 0;
    TPacer FPositionPacer;
    bool FCalibrating = false;
};
