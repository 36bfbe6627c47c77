/*
 * Decodes the records the host writes at fixed little-endian byte offsets, and encodes the replies
 * the pedals and the handbrake send. Each parser checks the exact payload size first and only then
 * reads fields through TReader, so no read can go past the end. Each encoder fills a zeroed vector
 * of the record's size with PutU16, at the same offsets its parser reads. The shaping helpers
 * build the factory record and merge the two partial shaping writes into a stored record.
 */
#include "device/sim/SimPayloads.h"

#include <bit>
#include <cstddef>

namespace {

// Little-endian fields of one payload.
class TReader
{
public:
    explicit TReader(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}

    // No accessor checks bounds. The caller's size check keeps every offset in range.
    std::uint8_t U8(std::size_t at) const { return FBytes[at]; }
    bool Bool(std::size_t at) const { return FBytes[at] != 0; }
    // Each byte is promoted to int before the shift, so the bytes 0x34, 0x12 give 0x1234.
    std::uint16_t U16(std::size_t at) const
    {
        return static_cast<std::uint16_t>(FBytes[at] | FBytes[at + 1] << 8);
    }
    std::uint32_t U32(std::size_t at) const
    {
        return static_cast<std::uint32_t>(FBytes[at]) | static_cast<std::uint32_t>(FBytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(FBytes[at + 2]) << 16 |
               static_cast<std::uint32_t>(FBytes[at + 3]) << 24;
    }
    // The unsigned bits are converted to a signed value, so a value of 0x80000000 or more comes
    // out negative.
    std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
    // The four bytes are taken as the raw bits of a 32-bit float, with the same low-byte-first
    // order as U32.
    float F32(std::size_t at) const { return std::bit_cast<float>(U32(at)); }

private:
    std::span<const std::uint8_t> FBytes;
};

} // namespace

// The layout is packed with no padding: two floats, then nineteen 16-bit fields at offsets 8 to
// 44. That puts MaxForce at the odd offset 47, between the bools at 46 and 49.
bool SimParseWheelBaseConfig(std::span<const std::uint8_t> payload, TWheelBaseConfig &r)
{
    if (payload.size() != 50)
        return false;
    const TReader in(payload);
    r.QFactor = in.F32(0);
    r.PeakGain = in.F32(4);
    r.SteeringAngle = in.U16(8);
    r.StopForce = in.U16(10);
    r.MinForce = in.U16(12);
    r.OverAllFilterFc = in.U16(14);
    r.DamperFilterFc = in.U16(16);
    r.InertiaFilterFc = in.U16(18);
    r.FrictionFilterFc = in.U16(20);
    r.TotalForceGain = in.U16(22);
    r.ConstantGain = in.U16(24);
    r.RampGain = in.U16(26);
    r.SquareGain = in.U16(28);
    r.SineGain = in.U16(30);
    r.TriangleGain = in.U16(32);
    r.SawtoothUpGain = in.U16(34);
    r.SawtoothDownGain = in.U16(36);
    r.SpringGain = in.U16(38);
    r.DamperGain = in.U16(40);
    r.InertiaGain = in.U16(42);
    r.FrictionGain = in.U16(44);
    r.EnableTelemetryFFB = in.Bool(46);
    r.MaxForce = in.U16(47);
    r.ReverseForce = in.Bool(49);
    return true;
}

// Twelve 16-bit fields at offsets 0 to 22, followed by four one-byte flags.
bool SimParseUserEffectConfig(std::span<const std::uint8_t> payload, TUserEffectConfig &r)
{
    if (payload.size() != 28)
        return false;
    const TReader in(payload);
    r.DamperForce = in.U16(0);
    r.DamperGain = in.U16(2);
    r.FrictionForce = in.U16(4);
    r.FrictionGain = in.U16(6);
    r.InertiaForce = in.U16(8);
    r.InertiaGain = in.U16(10);
    r.SpringForce = in.U16(12);
    r.SpringGain = in.U16(14);
    r.EffectOffset = in.U16(16);
    r.EffectGain = in.U16(18);
    r.EffectSaturation = in.U16(20);
    r.EffectCoefficent = in.U16(22);
    r.EnableDamper = in.Bool(24);
    r.EnableInertia = in.Bool(25);
    r.EnableFriction = in.Bool(26);
    r.EnableSpring = in.Bool(27);
    return true;
}

// A packed layout with mixed widths, for example PWMFrequency at offset 1 and PPR at offset 6,
// adding up to 33 bytes.
bool SimParseMotorConfig(std::span<const std::uint8_t> payload, TMotorConfig &r)
{
    if (payload.size() != 33)
        return false;
    const TReader in(payload);
    r.PWMMode = in.U8(0);
    r.PWMFrequency = in.U16(1);
    r.AbsEncoder = in.Bool(3);
    r.UseZIndex = in.Bool(4);
    r.ReverseEncoder = in.Bool(5);
    r.PPR = in.U32(6);
    r.PIDMode = in.U8(10);
    r.CtrlDirection = in.U8(11);
    r.Kp = in.F32(12);
    r.Ki = in.F32(16);
    r.Kd = in.F32(20);
    r.SamplingDuration = in.U32(24);
    r.FFBFrequency = in.U16(28);
    r.Controller = in.U8(30);
    r.PWMPeriod = in.U16(31);
    return true;
}

bool SimParseGeneralConfig(std::span<const std::uint8_t> payload, TGeneralConfig &r)
{
    if (payload.size() != 6)
        return false;
    const TReader in(payload);
    r.ForceGainMultiplier = in.F32(0);
    r.EnableEncoderPosFix = in.Bool(4);
    r.EnableDebug = in.Bool(5);
    return true;
}

// Twelve signed 32-bit bounds in the order of the list, each at offset 4 times its index (12 × 4 =
// 48 bytes).
bool SimParseJoystickConfig(std::span<const std::uint8_t> payload, TJoystickConfig &r)
{
    if (payload.size() != 48)
        return false;
    const TReader in(payload);
    std::int32_t *const fields[] = {&r.MinX,  &r.MaxX,  &r.MinY,  &r.MaxY,  &r.MinZ,  &r.MaxZ,
                                    &r.MinRX, &r.MaxRX, &r.MinRY, &r.MaxRY, &r.MinRZ, &r.MaxRZ};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = in.I32(4 * i);
    return true;
}

bool SimParseAxesState(std::span<const std::uint8_t> payload, TAxesState &r)
{
    if (payload.size() != 4)
        return false;
    const TReader in(payload);
    r.RX = in.Bool(0);
    r.RY = in.Bool(1);
    r.RZ = in.Bool(2);
    r.Z = in.Bool(3);
    return true;
}

bool SimParseDeadZone(std::span<const std::uint8_t> payload, TDeadZone &r)
{
    if (payload.size() != 18)
        return false;
    const TReader in(payload);
    r.RXMin = in.U16(0);
    r.RXMax = in.U16(2);
    r.RYMin = in.U16(4);
    r.RYMax = in.U16(6);
    r.RYLimit = in.U16(8);
    r.RZMin = in.U16(10);
    r.RZMax = in.U16(12);
    r.ZMin = in.U16(14);
    r.ZMax = in.U16(16);
    return true;
}

bool SimParsePedalCalibration(std::span<const std::uint8_t> payload, TPedalCalibrationValue &r)
{
    if (payload.size() != 4)
        return false;
    const TReader in(payload);
    r.Min = in.U16(0);
    r.Max = in.U16(2);
    return true;
}

// The calibrated range takes offsets 0 to 3 and the curve points start at 4. With 21 points the
// curve ends at 46, where the read-buffer size and the initial range follow.
bool SimParseShapingConfig(std::span<const std::uint8_t> payload, TShapingConfig &r)
{
    if (payload.size() != 52)
        return false;
    const TReader in(payload);
    r.CalRpt.AxisMin = in.U16(0);
    r.CalRpt.AxisMax = in.U16(2);
    for (std::size_t i = 0; i < r.TravelRanges.size(); ++i)
        r.TravelRanges[i] = in.U16(4 + 2 * i);
    r.RBuf_Count = in.U16(46);
    r.InitAxisMin = in.U16(48);
    r.InitAxisMax = in.U16(50);
    return true;
}

bool SimParseShifterConfig(std::span<const std::uint8_t> payload, TShifterConfig &r)
{
    if (payload.size() != 34)
        return false;
    const TReader in(payload);
    r.Mode = in.U8(0);
    r.X1 = in.U16(1);
    r.X2 = in.U16(3);
    r.X3 = in.U16(5);
    r.Y1 = in.U16(7);
    r.Y2 = in.U16(9);
    r.EnableLED = in.Bool(11);
    r.LEDEffects = in.U32(12);
    r.AnalogMode = in.Bool(16);
    r.ASxmin = in.U16(17);
    r.ASxmax = in.U16(19);
    r.ASymin = in.U16(21);
    r.ASymax = in.U16(23);
    r.InversionMode = in.U8(25);
    r.FilterFactor = in.U8(26);
    r.FadeColor = in.I32(27);
    r.ModeChanged = in.Bool(31);
    r.LEDBrightness = in.U8(32);
    r.LEDSpeed = in.U8(33);
    return true;
}

// One byte per pin, and the payload must be exactly as long as the pin array.
bool SimParsePinData(std::span<const std::uint8_t> payload, TPinData &r)
{
    if (payload.size() != r.Pins.size())
        return false;
    for (std::size_t i = 0; i < r.Pins.size(); ++i)
        r.Pins[i] = payload[i];
    return true;
}

// Point i is i² × 65535 / last², using integer division. With 21 points, last is 20, so point 10
// is 100 × 65535 / 400 = 16383 and point 20 is 65535.
TShapingConfig SimDefaultShaping(std::uint16_t axisMin, std::uint16_t axisMax)
{
    TShapingConfig shaping;
    shaping.CalRpt = {axisMin, axisMax};
    const std::size_t last = shaping.TravelRanges.size() - 1;
    for (std::size_t i = 0; i <= last; ++i)
        shaping.TravelRanges[i] = static_cast<std::uint16_t>(i * i * 65535 / (last * last));
    shaping.RBuf_Count = 50;
    shaping.InitAxisMin = 2000;
    shaping.InitAxisMax = 63000;
    return shaping;
}

// Neither write touches the stored calibrated range (CalRpt). The fields outside the part a write
// carries are ignored, even though the payload holds a whole record.
bool SimApplyShapingWrite(TShapingConfig &stored, const TShapingConfig &written, std::uint8_t requestType)
{
    if (requestType == 0) {
        stored.TravelRanges = written.TravelRanges;
        return true;
    }
    if (requestType == 249) {
        stored.RBuf_Count = written.RBuf_Count;
        stored.InitAxisMin = written.InitAxisMin;
        stored.InitAxisMax = written.InitAxisMax;
        return true;
    }
    return false;
}

namespace {

// Low byte first, matching TReader::U16.
void PutU16(std::vector<std::uint8_t> &bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

// The same offsets SimParseShapingConfig reads, so encoding a record and parsing it back gives the
// same record.
std::vector<std::uint8_t> SimEncodeShapingConfig(const TShapingConfig &r)
{
    std::vector<std::uint8_t> bytes(52, 0);
    PutU16(bytes, 0, r.CalRpt.AxisMin);
    PutU16(bytes, 2, r.CalRpt.AxisMax);
    for (std::size_t i = 0; i < r.TravelRanges.size(); ++i)
        PutU16(bytes, 4 + 2 * i, r.TravelRanges[i]);
    PutU16(bytes, 46, r.RBuf_Count);
    PutU16(bytes, 48, r.InitAxisMin);
    PutU16(bytes, 50, r.InitAxisMax);
    return bytes;
}

// Each flag is one byte, 1 or 0, in the order RX, RY, RZ, Z.
std::vector<std::uint8_t> SimEncodeAxesState(const TAxesState &r)
{
    return {static_cast<std::uint8_t>(r.RX ? 1 : 0), static_cast<std::uint8_t>(r.RY ? 1 : 0),
            static_cast<std::uint8_t>(r.RZ ? 1 : 0), static_cast<std::uint8_t>(r.Z ? 1 : 0)};
}

// Nine 16-bit fields at offset 2 times their index, in the same order the parser reads them.
std::vector<std::uint8_t> SimEncodeDeadZone(const TDeadZone &r)
{
    std::vector<std::uint8_t> bytes(18, 0);
    const std::uint16_t fields[] = {r.RXMin, r.RXMax, r.RYMin, r.RYMax, r.RYLimit,
                                    r.RZMin, r.RZMax, r.ZMin,  r.ZMax};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        PutU16(bytes, 2 * i, fields[i]);
    return bytes;
}

std::vector<std::uint8_t> SimEncodeCalibrationRange(const TCalibrationReport &r)
{
    std::vector<std::uint8_t> bytes(4, 0);
    PutU16(bytes, 0, r.AxisMin);
    PutU16(bytes, 2, r.AxisMax);
    return bytes;
}
