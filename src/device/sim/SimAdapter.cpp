/*
 * Models the adapter board on TSimProtocolDevice around a single pin record, FPins. Reads answer
 * with the version or the pin record. The one accepted write replaces the whole record, and the
 * factory-reset action restores the default pins. Any other request type or action returns
 * Ignored. Pins hands out a copy taken under the device lock.
 */
#include "device/sim/SimAdapter.h"

#include <array>

namespace {

constexpr std::uint8_t Target = 9;
constexpr std::uint8_t ActFactoryReset = 4;
constexpr std::uint8_t RtVersion = 0;
constexpr std::uint8_t RtConfig = 1;
constexpr std::uint8_t RtWriteConfig = 0;

} // namespace

TSimIdentity TSimAdapter::DefaultIdentity()
{
    return {0x0483, 0xA3DB, QStringLiteral("XQZ Simulated Adapter"), {1, 0, 0, 4}};
}

TSimPinData TSimAdapter::DefaultPins()
{
    // An encoder on PA0/PA1, two buttons on PC13/PC14 and an analog input on PA5.
    std::array<std::uint8_t, 48> values{};
    // Indices are zero-based (values[i] is pin i + 1), and every pin not set here stays 0.
    values[1] = 1;   // pin 2: input with pull-up
    values[2] = 1;   // pin 3
    values[9] = 8;   // pin 10: encoder A
    values[10] = 9;  // pin 11: encoder B
    values[14] = 29; // pin 15: analog input
    TSimPinData pins;
    pins.Set(TSimPinData::Pins, values);
    return pins;
}

TSimAdapter::TSimAdapter(TSimIdentity identity) : TSimProtocolDevice(std::move(identity), Target)
{
    // The board starts with the same pins a factory reset gives.
    FPins = DefaultPins();
}

TSimRequestStatus TSimAdapter::OnRead(const TSimRequest &request)
{
    switch (request.RequestType) {
    case RtVersion:
        SendVersionReply(request.RequestID);
        return TSimRequestStatus::Handled;
    case RtConfig:
        SendRecordReply(RtConfig, request.RequestID, FPins);
        return TSimRequestStatus::Handled;
    default:
        return TSimRequestStatus::Ignored;
    }
}

TSimRequestStatus TSimAdapter::OnWrite(const TSimRequest &request)
{
    if (request.RequestType != RtWriteConfig)
        return TSimRequestStatus::Ignored;
    // The request type was accepted, so a payload that Assign refuses is reported as Malformed
    // rather than Ignored.
    return FPins.Assign(request.Payload) ? TSimRequestStatus::Handled : TSimRequestStatus::Malformed;
}

TSimRequestStatus TSimAdapter::OnAction(const TSimRequest &request)
{
    if (request.Action != ActFactoryReset)
        return TSimRequestStatus::Ignored;
    FPins = DefaultPins();
    return TSimRequestStatus::Handled;
}

TSimPinData TSimAdapter::Pins() const
{
    // The copy is taken under the lock, so the caller gets the whole record as it stood at one
    // moment.
    const TLock lock = Lock();
    return FPins;
}
