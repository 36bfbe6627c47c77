#include "device/sim/SimShifter.h"

#include "device/sim/SimPayloads.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint8_t Target = 6;
constexpr std::uint8_t ActFactoryReset = 4;
constexpr std::uint8_t ActCalibrate = 6;
constexpr std::uint8_t ActCalibrateFin = 7;
constexpr std::uint8_t ActReload = 8;

constexpr std::uint8_t RtVersion = 0;
constexpr std::uint8_t RtConfig = 1;
constexpr std::uint8_t RtPosition = 2;
constexpr std::uint8_t RtWriteConfig = 0;

constexpr std::uint16_t SensorMax = 4095;

} // namespace

TSimIdentity TSimShifter::DefaultIdentity()
{
    return {0x0483, 0xA3D7, QStringLiteral("XQZ Simulated Shifter"), {2, 0, 1, 0}};
}

TShifterConfig TSimShifter::DefaultConfig()
{
    TShifterConfig c;
    c.Mode = 0;
    c.X1 = 1000;
    c.X2 = 2000;
    c.X3 = 3000;
    c.Y1 = 1300;
    c.Y2 = 2700;
    c.EnableLED = true;
    c.LEDEffects = 0x00200000; // static colour
    c.AnalogMode = true;
    c.ASxmin = 300;
    c.ASxmax = 3800;
    c.ASymin = 250;
    c.ASymax = 3850;
    c.InversionMode = 0;
    c.FilterFactor = 50;
    c.FadeColor = 0x0000FF00;
    c.ModeChanged = false;
    c.LEDBrightness = 128;
    c.LEDSpeed = 50;
    return c;
}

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
    TShifterConfig written;
    if (!SimParseShifterConfig(request.Payload, written))
        return TSimRequestStatus::Malformed;
    // The sensor bounds and the mode-changed flag are the shifter's own.
    written.ASxmin = FConfig.ASxmin;
    written.ASxmax = FConfig.ASxmax;
    written.ASymin = FConfig.ASymin;
    written.ASymax = FConfig.ASymax;
    written.ModeChanged = FConfig.ModeChanged;
    FConfig = written;
    return TSimRequestStatus::Handled;
}

void TSimShifter::OnAck(std::uint8_t requestID)
{
    if (FStreaming && requestID == FStreamID)
        FStreaming = false;
}

TSimRequestStatus TSimShifter::OnAction(const TSimRequest &request)
{
    switch (request.Action) {
    case ActCalibrate:
        FCalibrating = true;
        FConfig.ASxmin = FConfig.ASxmax = FX;
        FConfig.ASymin = FConfig.ASymax = FY;
        return TSimRequestStatus::Handled;
    case ActCalibrateFin:
        if (!FCalibrating)
            return TSimRequestStatus::Ignored;
        TrackCalibration();
        FCalibrating = false;
        return TSimRequestStatus::Handled;
    case ActFactoryReset:
        FConfig = DefaultConfig();
        FCalibrating = false;
        return TSimRequestStatus::Handled;
    case ActReload:
        return TSimRequestStatus::Handled;
    default:
        return TSimRequestStatus::Ignored;
    }
}

void TSimShifter::TrackCalibration()
{
    if (!FCalibrating)
        return;
    FConfig.ASxmin = std::min(FConfig.ASxmin, FX);
    FConfig.ASxmax = std::max(FConfig.ASxmax, FX);
    FConfig.ASymin = std::min(FConfig.ASymin, FY);
    FConfig.ASymax = std::max(FConfig.ASymax, FY);
}

void TSimShifter::SendPosition()
{
    const std::uint16_t values[] = {FX, FY, FConfig.ASxmin, FConfig.ASxmax, FConfig.ASymin, FConfig.ASymax};
    std::array<std::uint8_t, 12> payload{};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        payload[2 * i] = static_cast<std::uint8_t>(values[i]);
        payload[2 * i + 1] = static_cast<std::uint8_t>(values[i] >> 8);
    }
    SendReply(RtPosition, FStreamID, payload);
}

void TSimShifter::OnStream(std::int64_t nowMs)
{
    TrackCalibration();
    if (!FStreaming)
        return;
    const int due = DueReports(FPositionPacer, nowMs);
    for (int i = 0; i < due; ++i)
        SendPosition();
}

std::uint16_t TSimShifter::ButtonsLocked() const
{
    const bool top = FY < FConfig.Y1;
    const bool bottom = FY > FConfig.Y2;
    if (!top && !bottom)
        return 0;
    if (FConfig.Mode != 0)
        return static_cast<std::uint16_t>(1u << (top ? 8 : 9));
    const int column = FX < FConfig.X1 ? 0 : FX < FConfig.X2 ? 1 : FX < FConfig.X3 ? 2 : 3;
    return static_cast<std::uint16_t>(1u << (2 * column + (bottom ? 1 : 0)));
}

void TSimShifter::FillInputReport(std::span<std::uint8_t> data)
{
    const std::uint16_t buttons = ButtonsLocked();
    data[0] = static_cast<std::uint8_t>(buttons);
    data[1] = static_cast<std::uint8_t>(buttons >> 8);
}

void TSimShifter::Animate(std::int64_t nowMs)
{
    // Through gears 1 to 6, 1.5 s in each, passing neutral between them.
    const std::int64_t step = nowMs / 750;
    if (step % 2 == 1) {
        FX = static_cast<std::uint16_t>((FConfig.X1 + FConfig.X2) / 2);
        FY = static_cast<std::uint16_t>((FConfig.Y1 + FConfig.Y2) / 2);
        return;
    }
    const int gear = static_cast<int>((step / 2) % 6); // 0-based
    const std::uint16_t lefts[] = {0, FConfig.X1, FConfig.X2, FConfig.X3};
    const std::uint16_t rights[] = {FConfig.X1, FConfig.X2, FConfig.X3, SensorMax};
    const std::size_t column = static_cast<std::size_t>(gear / 2);
    FX = static_cast<std::uint16_t>((lefts[column] + rights[column]) / 2);
    FY = static_cast<std::uint16_t>(gear % 2 == 0 ? FConfig.Y1 / 2 : (FConfig.Y2 + SensorMax) / 2);
}

TShifterConfig TSimShifter::Config() const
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
    FX = std::min(x, SensorMax);
    FY = std::min(y, SensorMax);
    TrackCalibration();
}

void TSimShifter::SetPositionRate(int perSecond)
{
    const TLock lock = Lock();
    FPositionPacer.Rate = std::max(perSecond, 0);
    RestartPacer(FPositionPacer);
}
