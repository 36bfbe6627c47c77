#pragma once
// The simulated adapter board (target code 9): one function value per pin of its 48-pin
// controller, kept as soon as it is written. Reads: type 0 version, type 1 the pin record. Write:
// request type 0 with the 48 pin values. It also takes the telemetry report (written to target 0
// while the host shows the adapter) and sends no live input reports.

#include "device/sim/SimAccessoryRecords.h"
#include "device/sim/SimProtocolDevice.h"

class TSimAdapter : public TSimProtocolDevice
{
public:
    static TSimIdentity DefaultIdentity();
    explicit TSimAdapter(TSimIdentity identity = DefaultIdentity());

    TSimPinData Pins() const;

protected:
    bool AcceptsTelemetry() const override { return true; }
    TSimRequestStatus OnRead(const TSimRequest &request) override;
    TSimRequestStatus OnWrite(const TSimRequest &request) override;
    TSimRequestStatus OnAction(const TSimRequest &request) override;

private:
    static TSimPinData DefaultPins();

    TSimPinData FPins;
};
