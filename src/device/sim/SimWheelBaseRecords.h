#pragma once
// The records of the simulated wheel base, as it lays them out: the configuration it keeps per
// profile slot and in its hardware memory, and the diagnostic replies it sends in debug mode.
// Packed, little-endian; only the fields the device acts on are named.

#include "device/sim/SimRecord.h"

#include <cstdint>

// Force-feedback configuration of one profile slot, 50 bytes. MinForce, EnableTelemetryFFB and
// ReverseForce the device only keeps; they are named so that it can be given them as it held them
// from an earlier session.
struct TSimWheelBaseConfig : TSimRecord<TSimWheelBaseConfig, 50>
{
    static constexpr auto QFactor = At<float>(0);
    static constexpr auto PeakGain = At<float>(4);
    static constexpr auto SteeringAngle = At<std::uint16_t>(8);
    static constexpr auto StopForce = At<std::uint16_t>(10);
    static constexpr auto MinForce = At<std::uint16_t>(12);
    static constexpr auto OverAllFilterFc = At<std::uint16_t>(14);
    static constexpr auto DamperFilterFc = At<std::uint16_t>(16);
    static constexpr auto InertiaFilterFc = At<std::uint16_t>(18);
    static constexpr auto FrictionFilterFc = At<std::uint16_t>(20);
    static constexpr auto TotalForceGain = At<std::uint16_t>(22);
    // The gains of the eleven effects: constant, ramp, square, sine, triangle, sawtooth up,
    // sawtooth down, spring, damper, inertia, friction.
    static constexpr auto EffectGains = At<std::uint16_t, 11>(24);
    static constexpr auto EnableTelemetryFFB = At<bool>(46);
    // After the one-byte EnableTelemetryFFB, at an odd offset.
    static constexpr auto MaxForce = At<std::uint16_t>(47);
    static constexpr auto ReverseForce = At<bool>(49);
};

// User effects of one profile slot, 28 bytes.
struct TSimUserEffectConfig : TSimRecord<TSimUserEffectConfig, 28>
{
    static constexpr auto DamperForce = At<std::uint16_t>(0);
    static constexpr auto DamperGain = At<std::uint16_t>(2);
    static constexpr auto FrictionForce = At<std::uint16_t>(4);
    static constexpr auto FrictionGain = At<std::uint16_t>(6);
    static constexpr auto InertiaForce = At<std::uint16_t>(8);
    static constexpr auto InertiaGain = At<std::uint16_t>(10);
    static constexpr auto SpringForce = At<std::uint16_t>(12);
    static constexpr auto SpringGain = At<std::uint16_t>(14);
    static constexpr auto EffectOffset = At<std::uint16_t>(16);
    static constexpr auto EffectGain = At<std::uint16_t>(18);
    static constexpr auto EffectSaturation = At<std::uint16_t>(20);
    static constexpr auto EffectCoefficent = At<std::uint16_t>(22);
    // Unlike the forces above, these run damper, inertia, friction, spring.
    static constexpr auto EnableDamper = At<bool>(24);
    static constexpr auto EnableInertia = At<bool>(25);
    static constexpr auto EnableFriction = At<bool>(26);
    static constexpr auto EnableSpring = At<bool>(27);
};

// Motor, encoder, PID and PWM settings, 33 bytes. Not named: AbsEncoder (3), ReverseEncoder (5),
// PIDMode (10).
struct TSimMotorConfig : TSimRecord<TSimMotorConfig, 33>
{
    static constexpr auto PWMMode = At<std::uint8_t>(0);
    static constexpr auto PWMFrequency = At<std::uint16_t>(1);
    static constexpr auto UseZIndex = At<bool>(4);
    static constexpr auto PPR = At<std::uint32_t>(6);
    static constexpr auto CtrlDirection = At<std::uint8_t>(11);
    static constexpr auto Kp = At<float>(12);
    static constexpr auto Ki = At<float>(16);
    static constexpr auto Kd = At<float>(20);
    static constexpr auto SamplingDuration = At<std::uint32_t>(24);
    static constexpr auto FFBFrequency = At<std::uint16_t>(28);
    static constexpr auto Controller = At<std::uint8_t>(30);
    static constexpr auto PWMPeriod = At<std::uint16_t>(31);
};

// General settings, 6 bytes. Not named: EnableEncoderPosFix (4).
struct TSimGeneralConfig : TSimRecord<TSimGeneralConfig, 6>
{
    static constexpr auto ForceGainMultiplier = At<float>(0);
    // Debug mode: the diagnostic replies stream while it is on.
    static constexpr auto EnableDebug = At<bool>(5);
};

// Joystick ranges, 48 bytes: minimum and maximum of X, Y, Z, RX, RY, RZ, each a signed 32-bit value.
struct TSimJoystickConfig : TSimRecord<TSimJoystickConfig, 48>
{
    static constexpr auto MinX = At<std::int32_t>(0);
    static constexpr auto MaxX = At<std::int32_t>(4);
    static constexpr auto MaxY = At<std::int32_t>(12);
    static constexpr auto MaxZ = At<std::int32_t>(20);
};

// Diagnostic replies. Not named fields stay 0.

// Reply 0xA0, 36 bytes. Not named: Speed (8), MaxSpeed (12), MaxAcceleration (16).
struct TSimEncoderReport : TSimRecord<TSimEncoderReport, 36>
{
    static constexpr auto CurrentPos = At<std::int32_t>(0);
    static constexpr auto MaxPos = At<std::int32_t>(4);
    static constexpr auto ZPositivePos = At<std::int32_t>(20);
    static constexpr auto ZNegativePos = At<std::int32_t>(24);
    static constexpr auto PPR = At<std::int32_t>(28);
    static constexpr auto CPR = At<std::int32_t>(32);
};

// Reply 0xA1, 5 bytes.
struct TSimPWMReport : TSimRecord<TSimPWMReport, 5>
{
    static constexpr auto Mode = At<std::uint8_t>(0);
    static constexpr auto Frequency = At<std::uint16_t>(1);
    static constexpr auto Period = At<std::int16_t>(3);
};

// Reply 0xAF, 16 bytes. Not named: TotalForce (0), UserForce (12).
struct TSimCalculatedData : TSimRecord<TSimCalculatedData, 16>
{
    static constexpr auto StopForce = At<float>(4);
    static constexpr auto TotalForceGain = At<float>(8);
};

// Reply 0xB0, one per filter, 45 bytes. Not named: typ (1), a1 (9), a2 (13), b1 (17), b2 (21),
// z1 (37), z2 (41).
struct TSimBiquadReport : TSimRecord<TSimBiquadReport, 45>
{
    // 0 overall, 1 damper, 2 inertia, 3 friction.
    static constexpr auto ID = At<std::uint8_t>(0);
    static constexpr auto a0 = At<float>(5);
    static constexpr auto Fc = At<float>(25);
    static constexpr auto Q = At<float>(29);
    static constexpr auto peakGain = At<float>(33);
};

// Reply 0xFE, 48 bytes: the forces of the twelve effects, all 0 in the simulation.
struct TSimFFBReport : TSimRecord<TSimFFBReport, 48>
{
};
