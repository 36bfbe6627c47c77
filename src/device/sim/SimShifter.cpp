/*
 * Simulates a gear shifter that answers the host's protocol requests and reports the gear button
 * its knob closes. OnRead, OnWrite, OnAction and OnAck act on FConfig and the stream state.
 * OnStream widens the calibration bounds on each tick and sends the position replies that are due.
 * FillInputReport turns the knob position (FX, FY) into the button word through ButtonsLocked. The
 * public accessors take the device lock before they read or change this shared state; the protocol
 * overrides and private helpers do not take it themselves.
 */
#include "device/sim/SimShifter.h"

#include <algorithm>
#include <array>

namespace {

// Passed to the protocol base as this device's target code.
constexpr std::uint8_t Target = 6;
constexpr std::uint8_t ActFactoryReset = 4;
constexpr std::uint8_t ActCalibrate = 6;
constexpr std::uint8_t ActCalibrateFin = 7;
constexpr std::uint8_t ActReload = 8;

constexpr std::uint8_t RtVersion = 0;
constexpr std::uint8_t RtConfig = 1;
constexpr std::uint8_t RtPosition = 2;
constexpr std::uint8_t RtWriteConfig = 0;

// The top of the 12-bit sensor range: knob positions are clamped to it, and Animate uses it as the
// right and bottom edge of the grid.
constexpr std::uint16_t SensorMax = 4095;

} // namespace

TSimIdentity TSimShifter::DefaultIdentity()
{
    return {0x0483, 0xA3D7, QStringLiteral("XQZ Simulated Shifter"), {2, 0, 1, 0}};
}

// The grid lines X1 < X2 < X3 split the 0..4095 X range into four columns, and Y1 and Y2 bound the
// top and bottom rows; any field not set here stays zero.
TSimShifterConfig TSimShifter::DefaultConfig()
{
    using R = TSimShifterConfig;
    R c;
    c.Set(R::Mode, 0);
    c.Set(R::X1, 1000);
    c.Set(R::X2, 2000);
    c.Set(R::X3, 3000);
    c.Set(R::Y1, 1300);
    c.Set(R::Y2, 2700);
    c.Set(R::EnableLED, true);
    c.Set(R::LEDEffects, 0x00200000); // static colour
    c.Set(R::AnalogMode, true);
    c.Set(R::ASxmin, 300);
    c.Set(R::ASxmax, 3800);
    c.Set(R::ASymin, 250);
    c.Set(R::ASymax, 3850);
    c.Set(R::InversionMode, 0);
    c.Set(R::FilterFactor, 50);
    c.Set(R::FadeColor, 0x0000FF00);
    c.Set(R::ModeChanged, false);
    c.Set(R::LEDBrightness, 128);
    c.Set(R::LEDSpeed, 50);
    return c;
}

// Starts from the factory configuration, with input rate 500 and 100 position replies per second.
// The knob starts at 2048, 2048, which lies between Y1 and Y2 and so closes no button.
TSimShifter::TSimShifter(TSimIdentity identity) : TSimProtocolDevice(std::move(identity), Target)
{
    FConfig = DefaultConfig();
    SetInputRate(500);
    FPositionPacer.Rate = 100;
}

TSimRequestStatus TSimShifter::OnRead(const TSimRequest &request)
{
    switch (request.RequestType) {
    case RtVersion:
        SendVersionReply(request.RequestID);
        return TSimRequestStatus::Handled;
    case RtConfig:
        SendRecordReply(RtConfig, request.RequestID, FConfig);
        return TSimRequestStatus::Handled;
    // A new position read takes over the stream under its own identifier, so only an
    // acknowledgement of this newest identifier ends the stream; the read also gets one reply
    // straight away.
    case RtPosition:
        FStreaming = true;
        FStreamID = request.RequestID;
        RestartPacer(FPositionPacer);
        SendPosition();
        return TSimRequestStatus::Handled;
    default:
        return TSimRequestStatus::Ignored;
    }
}

TSimRequestStatus TSimShifter::OnWrite(const TSimRequest &request)
{
    if (request.RequestType != RtWriteConfig)
        return TSimRequestStatus::Ignored;
    using R = TSimShifterConfig;
    // Assigning into a fresh record means that a payload of the wrong size returns Malformed and
    // leaves FConfig as it was.
    TSimShifterConfig written;
    if (!written.Assign(request.Payload))
        return TSimRequestStatus::Malformed;
    // The sensor bounds and the mode-changed flag are the shifter's own.
    for (const auto bound : {R::ASxmin, R::ASxmax, R::ASymin, R::ASymax})
        written.CopyField(FConfig, bound);
    // Copying these fields back means a host write cannot move them: after defaults, a payload
    // holding ASxmin 0 still leaves ASxmin at 300.
    written.CopyField(FConfig, R::ModeChanged);
    FConfig = written;
    return TSimRequestStatus::Handled;
}

// An acknowledgement of any other identifier, or one that arrives while no stream runs, changes
// nothing.
void TSimShifter::OnAck(std::uint8_t requestID)
{
    if (FStreaming && requestID == FStreamID)
        FStreaming = false;
}

TSimRequestStatus TSimShifter::OnAction(const TSimRequest &request)
{
    switch (request.Action) {
    // Collapses all four bounds onto the current knob point; TrackCalibration then widens them as
    // SetKnob and OnStream see the knob move.
    case ActCalibrate:
        FCalibrating = true;
        FConfig.Set(TSimShifterConfig::ASxmin, FX);
        FConfig.Set(TSimShifterConfig::ASxmax, FX);
        FConfig.Set(TSimShifterConfig::ASymin, FY);
        FConfig.Set(TSimShifterConfig::ASymax, FY);
        return TSimRequestStatus::Handled;
    // Takes one last reading of the knob before calibration stops; a finish without a start is
    // Ignored.
    case ActCalibrateFin:
        if (!FCalibrating)
            return TSimRequestStatus::Ignored;
        TrackCalibration();
        FCalibrating = false;
        return TSimRequestStatus::Handled;
    // Restores every field, the calibration bounds included, and drops any calibration in
    // progress; the stream state is kept.
    case ActFactoryReset:
        FConfig = DefaultConfig();
        FCalibrating = false;
        return TSimRequestStatus::Handled;
    // Accepted with no effect, since the configuration is already live.
    case ActReload:
        return TSimRequestStatus::Handled;
    default:
        return TSimRequestStatus::Ignored;
    }
}

// The bounds only widen. After calibrating at 2048, 2048, a move to 100, 4000 gives ASxmin 100,
// ASxmax 2048, ASymin 2048 and ASymax 4000, and a later move back to the centre keeps them.
void TSimShifter::TrackCalibration()
{
    if (!FCalibrating)
        return;
    using R = TSimShifterConfig;
    FConfig.Set(R::ASxmin, std::min(FConfig.Get(R::ASxmin), FX));
    FConfig.Set(R::ASxmax, std::max(FConfig.Get(R::ASxmax), FX));
    FConfig.Set(R::ASymin, std::min(FConfig.Get(R::ASymin), FY));
    FConfig.Set(R::ASymax, std::max(FConfig.Get(R::ASymax), FY));
}

// Each reply carries the current bounds along with the position, so the host sees calibration
// progress; it goes out under the stream's identifier.
void TSimShifter::SendPosition()
{
    using P = TSimShifterPosition;
    TSimShifterPosition position;
    position.Set(P::X, FX);
    position.Set(P::Y, FY);
    position.Set(P::ASxmin, FConfig.Get(TSimShifterConfig::ASxmin));
    position.Set(P::ASxmax, FConfig.Get(TSimShifterConfig::ASxmax));
    position.Set(P::ASymin, FConfig.Get(TSimShifterConfig::ASymin));
    position.Set(P::ASymax, FConfig.Get(TSimShifterConfig::ASymax));
    SendRecordReply(RtPosition, FStreamID, position);
}

// Bounds are tracked on every tick, even when no stream runs; while one runs, every report the
// pacer finds due at nowMs is sent, possibly several in one call.
void TSimShifter::OnStream(std::int64_t nowMs)
{
    TrackCalibration();
    if (!FStreaming)
        return;
    const int due = DueReports(FPositionPacer, nowMs);
    for (int i = 0; i < due; ++i)
        SendPosition();
}

// Reads FX, FY and FConfig without taking the lock; Buttons takes it first. The row is top when FY
// < Y1, bottom when FY > Y2, and none in between: with defaults, a knob at 2048, 2048 gives 0.
std::uint16_t TSimShifter::ButtonsLocked() const
{
    using R = TSimShifterConfig;
    const bool top = FY < FConfig.Get(R::Y1);
    const bool bottom = FY > FConfig.Get(R::Y2);
    if (!top && !bottom)
        return 0;
    // Any nonzero Mode is treated as sequential: the top sets bit 8 and the bottom sets bit 9,
    // whatever X is.
    if (FConfig.Get(R::Mode) != 0)
        return static_cast<std::uint16_t>(1u << (top ? 8 : 9));
    // Each column holds two gears, the top gear at the even bit and the bottom gear at the next.
    // With defaults, a knob at 2500, 3000 is bottom row, column 2, so bit 5, word 0x0020.
    const int column = FX < FConfig.Get(R::X1)   ? 0
                       : FX < FConfig.Get(R::X2) ? 1
                       : FX < FConfig.Get(R::X3) ? 2
                                                 : 3;
    return static_cast<std::uint16_t>(1u << (2 * column + (bottom ? 1 : 0)));
}

// Low byte first; only bytes 0 and 1 are written, so data must hold at least two bytes.
void TSimShifter::FillInputReport(std::span<std::uint8_t> data)
{
    const std::uint16_t buttons = ButtonsLocked();
    data[0] = static_cast<std::uint8_t>(buttons);
    data[1] = static_cast<std::uint8_t>(buttons >> 8);
}

void TSimShifter::Animate(std::int64_t nowMs)
{
    // Through gears 1 to 6, 1.5 s in each, passing neutral between them.
    using R = TSimShifterConfig;
    const std::uint16_t x1 = FConfig.Get(R::X1);
    const std::uint16_t x2 = FConfig.Get(R::X2);
    const std::uint16_t x3 = FConfig.Get(R::X3);
    const std::uint16_t y1 = FConfig.Get(R::Y1);
    const std::uint16_t y2 = FConfig.Get(R::Y2);
    // Each 750 ms step alternates between a gear and neutral, giving a 9 s cycle over six gears.
    // Odd steps stand at the neutral point, which with defaults is 1500, 2000 and closes nothing.
    const std::int64_t step = nowMs / 750;
    if (step % 2 == 1) {
        FX = static_cast<std::uint16_t>((x1 + x2) / 2);
        FY = static_cast<std::uint16_t>((y1 + y2) / 2);
        return;
    }
    const int gear = static_cast<int>((step / 2) % 6); // 0-based
    const std::uint16_t lefts[] = {0, x1, x2, x3};
    const std::uint16_t rights[] = {x1, x2, x3, SensorMax};
    const std::size_t column = static_cast<std::size_t>(gear / 2);
    // Gears fill the columns left to right, odd gears at the top (half of Y1) and even gears at
    // the bottom (midway between Y2 and 4095). For example, nowMs 3000 gives step 4, gear index 2,
    // column 1 and a knob at 1500, 650, which ButtonsLocked reads as bit 2.
    FX = static_cast<std::uint16_t>((lefts[column] + rights[column]) / 2);
    FY = static_cast<std::uint16_t>(gear % 2 == 0 ? y1 / 2 : (y2 + SensorMax) / 2);
}

TSimShifterConfig TSimShifter::Config() const
{
    const TLock lock = Lock();
    return FConfig;
}

bool TSimShifter::Streaming() const
{
    const TLock lock = Lock();
    return FStreaming;
}

bool TSimShifter::Calibrating() const
{
    const TLock lock = Lock();
    return FCalibrating;
}

std::uint16_t TSimShifter::Buttons() const
{
    const TLock lock = Lock();
    return ButtonsLocked();
}

void TSimShifter::SetKnob(std::uint16_t x, std::uint16_t y)
{
    const TLock lock = Lock();
    // Values above 4095 are clamped, so 5000 becomes 4095; a calibration in progress takes in the
    // new point at once.
    FX = std::min(x, SensorMax);
    FY = std::min(y, SensorMax);
    TrackCalibration();
}

void TSimShifter::SetPositionRate(int perSecond)
{
    const TLock lock = Lock();
    // A negative rate counts as zero, and the pacer is restarted with the new rate.
    FPositionPacer.Rate = std::max(perSecond, 0);
    RestartPacer(FPositionPacer);
}
