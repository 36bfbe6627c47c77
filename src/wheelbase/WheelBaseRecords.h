#pragma once
// Records exchanged with the wheel base: the configuration records written and read back per
// profile slot, the joystick ranges, and the diagnostic reports. All are packed and little-endian
// on the wire (WireCodec.h); the field names are also the keys of their JSON form, which is what
// profile files and the debug dumps hold, so they are spelled as the firmware's tools know them
// ("EffectCoefficent" included).

#include "core/RecordReflection.h"
#include "core/WireCodec.h"

#include <cstdint>

// Force-feedback configuration of one profile slot.
struct TWheelBaseConfig
{
    float QFactor{};
    float PeakGain{};
    std::uint16_t SteeringAngle{};
    std::uint16_t StopForce{};
    std::uint16_t MinForce{};
    std::uint16_t OverAllFilterFc{};
    std::uint16_t DamperFilterFc{};
    std::uint16_t InertiaFilterFc{};
    std::uint16_t FrictionFilterFc{};
    std::uint16_t TotalForceGain{};
    std::uint16_t ConstantGain{};
    std::uint16_t RampGain{};
    std::uint16_t SquareGain{};
    std::uint16_t SineGain{};
    std::uint16_t TriangleGain{};
    std::uint16_t SawtoothUpGain{};
    std::uint16_t SawtoothDownGain{};
    std::uint16_t SpringGain{};
    std::uint16_t DamperGain{};
    std::uint16_t InertiaGain{};
    std::uint16_t FrictionGain{};
    bool EnableTelemetryFFB{};
    std::uint16_t MaxForce{}; // at odd offset 47
    bool ReverseForce{};
};
XQZ_DESCRIBE_RECORD(TWheelBaseConfig,
                    (QFactor, PeakGain, SteeringAngle, StopForce, MinForce, OverAllFilterFc, DamperFilterFc,
                     InertiaFilterFc, FrictionFilterFc, TotalForceGain, ConstantGain, RampGain, SquareGain,
                     SineGain, TriangleGain, SawtoothUpGain, SawtoothDownGain, SpringGain, DamperGain,
                     InertiaGain, FrictionGain, EnableTelemetryFFB, MaxForce, ReverseForce));
static_assert(WireSize<TWheelBaseConfig>() == 50);
static_assert(WireOffset<TWheelBaseConfig>("SteeringAngle") == 8);
static_assert(WireOffset<TWheelBaseConfig>("TotalForceGain") == 22);
static_assert(WireOffset<TWheelBaseConfig>("FrictionGain") == 44);
static_assert(WireOffset<TWheelBaseConfig>("EnableTelemetryFFB") == 46);
static_assert(WireOffset<TWheelBaseConfig>("MaxForce") == 47);
static_assert(WireOffset<TWheelBaseConfig>("ReverseForce") == 49);

// User effects of one profile slot. Forces and gains run damper, friction, inertia, spring; the
// enable bytes run damper, inertia, friction, spring.
struct TUserEffectConfig
{
    std::uint16_t DamperForce{};
    std::uint16_t DamperGain{};
    std::uint16_t FrictionForce{};
    std::uint16_t FrictionGain{};
    std::uint16_t InertiaForce{};
    std::uint16_t InertiaGain{};
    std::uint16_t SpringForce{};
    std::uint16_t SpringGain{};
    std::uint16_t EffectOffset{};
    std::uint16_t EffectGain{};
    std::uint16_t EffectSaturation{};
    std::uint16_t EffectCoefficent{};
    bool EnableDamper{};
    bool EnableInertia{};
    bool EnableFriction{};
    bool EnableSpring{};
};
XQZ_DESCRIBE_RECORD(TUserEffectConfig,
                    (DamperForce, DamperGain, FrictionForce, FrictionGain, InertiaForce, InertiaGain,
                     SpringForce, SpringGain, EffectOffset, EffectGain, EffectSaturation, EffectCoefficent,
                     EnableDamper, EnableInertia, EnableFriction, EnableSpring));
static_assert(WireSize<TUserEffectConfig>() == 28);
static_assert(WireOffset<TUserEffectConfig>("EffectCoefficent") == 22);
static_assert(WireOffset<TUserEffectConfig>("EnableDamper") == 24);
static_assert(WireOffset<TUserEffectConfig>("EnableSpring") == 27);

// Motor, encoder, PID and PWM settings.
struct TMotorConfig
{
    std::uint8_t PWMMode{};
    std::uint16_t PWMFrequency{}; // Hz
    bool AbsEncoder{};
    bool UseZIndex{};
    bool ReverseEncoder{};
    std::uint32_t PPR{};
    std::uint8_t PIDMode{};
    std::uint8_t CtrlDirection{};
    float Kp{};
    float Ki{};
    float Kd{};
    std::uint32_t SamplingDuration{}; // ms
    std::uint16_t FFBFrequency{};     // Hz
    std::uint8_t Controller{};        // 1..5
    std::uint16_t PWMPeriod{};
};
XQZ_DESCRIBE_RECORD(TMotorConfig,
                    (PWMMode, PWMFrequency, AbsEncoder, UseZIndex, ReverseEncoder, PPR, PIDMode,
                     CtrlDirection, Kp, Ki, Kd, SamplingDuration, FFBFrequency, Controller, PWMPeriod));
static_assert(WireSize<TMotorConfig>() == 33);
static_assert(WireOffset<TMotorConfig>("PWMFrequency") == 1);
static_assert(WireOffset<TMotorConfig>("AbsEncoder") == 3);
static_assert(WireOffset<TMotorConfig>("PPR") == 6);
static_assert(WireOffset<TMotorConfig>("PIDMode") == 10);
static_assert(WireOffset<TMotorConfig>("Kp") == 12);
static_assert(WireOffset<TMotorConfig>("SamplingDuration") == 24);
static_assert(WireOffset<TMotorConfig>("FFBFrequency") == 28);
static_assert(WireOffset<TMotorConfig>("Controller") == 30);
static_assert(WireOffset<TMotorConfig>("PWMPeriod") == 31);

// General wheel-base settings.
struct TGeneralConfig
{
    float ForceGainMultiplier{};
    bool EnableEncoderPosFix{};
    bool EnableDebug{};
};
XQZ_DESCRIBE_RECORD(TGeneralConfig, (ForceGainMultiplier, EnableEncoderPosFix, EnableDebug));
static_assert(WireSize<TGeneralConfig>() == 6);
static_assert(WireOffset<TGeneralConfig>("EnableEncoderPosFix") == 4);

// The joystick ranges of the six axes, minimum then maximum of each. It travels only on the wire;
// the names follow the spin edits the values come from.
struct TJoystickConfig
{
    std::int32_t MinX{};
    std::int32_t MaxX{};
    std::int32_t MinY{};
    std::int32_t MaxY{};
    std::int32_t MinZ{};
    std::int32_t MaxZ{};
    std::int32_t MinRX{};
    std::int32_t MaxRX{};
    std::int32_t MinRY{};
    std::int32_t MaxRY{};
    std::int32_t MinRZ{};
    std::int32_t MaxRZ{};
};
XQZ_DESCRIBE_RECORD(TJoystickConfig,
                    (MinX, MaxX, MinY, MaxY, MinZ, MaxZ, MinRX, MaxRX, MinRY, MaxRY, MinRZ, MaxRZ));
static_assert(WireSize<TJoystickConfig>() == 48);

// Diagnostic reports (read only).

struct TEncoderReport
{
    std::int32_t CurrentPos{};
    std::int32_t MaxPos{};
    float Speed{};
    float MaxSpeed{};
    float MaxAcceleration{};
    std::int32_t ZPositivePos{};
    std::int32_t ZNegativePos{};
    std::int32_t PPR{};
    std::int32_t CPR{};
};
XQZ_DESCRIBE_RECORD(TEncoderReport, (CurrentPos, MaxPos, Speed, MaxSpeed, MaxAcceleration, ZPositivePos,
                                     ZNegativePos, PPR, CPR));
static_assert(WireSize<TEncoderReport>() == 36);

struct TPWMReport
{
    std::uint8_t Mode{};
    std::uint16_t Frequency{}; // Hz
    std::int16_t Period{};
};
XQZ_DESCRIBE_RECORD(TPWMReport, (Mode, Frequency, Period));
static_assert(WireSize<TPWMReport>() == 5);

struct TCalculatedData
{
    float TotalForce{};
    float StopForce{};
    float TotalForceGain{};
    float UserForce{};
};
XQZ_DESCRIBE_RECORD(TCalculatedData, (TotalForce, StopForce, TotalForceGain, UserForce));
static_assert(WireSize<TCalculatedData>() == 16);

// One of the four low-pass filters: ID 0 overall, 1 damper, 2 inertia, 3 friction.
struct TBiquadReport
{
    std::uint8_t ID{};
    std::int32_t typ{};
    float a0{};
    float a1{};
    float a2{};
    float b1{};
    float b2{};
    float Fc{};
    float Q{};
    float peakGain{};
    float z1{};
    float z2{};
};
XQZ_DESCRIBE_RECORD(TBiquadReport, (ID, typ, a0, a1, a2, b1, b2, Fc, Q, peakGain, z1, z2));
static_assert(WireSize<TBiquadReport>() == 45);
static_assert(WireOffset<TBiquadReport>("typ") == 1);

struct TFFBReport
{
    float ConstantForce{};
    float RampForce{};
    float SpringForce{};
    float DamperForce{};
    float InertiaForce{};
    float FrictionForce{};
    float SquareForce{};
    float TriangleForce{};
    float SineForce{};
    float SawUpForce{};
    float SawDownForce{};
    float TotalForce{};
};
XQZ_DESCRIBE_RECORD(TFFBReport,
                    (ConstantForce, RampForce, SpringForce, DamperForce, InertiaForce, FrictionForce,
                     SquareForce, TriangleForce, SineForce, SawUpForce, SawDownForce, TotalForce));
static_assert(WireSize<TFFBReport>() == 48);
