// The wheel base's records against bytes written out by hand from their layouts. The program's
// codec must write each record value as exactly these bytes and read them back; the simulated wheel
// base, which has layouts of its own, must read the same values from them and answer with them
// unchanged, and must send its diagnostic replies as exactly these bytes. A layout slip on either
// side fails here instead of agreeing with itself.
#include "device/SimTestLink.h"

#include "device/sim/SimWheelBase.h"
#include "support/GoldenBytes.h"
#include "wheelbase/WheelBaseRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Force-feedback configuration: QFactor 0.7071, PeakGain 1, steering 900, stop force 1500, minimum
// force 120, filters 250/200/300/400 Hz, overall gain 3000, effect gains 10000 down to 9000 in
// steps of 100, telemetry force feedback off, maximum force 8000, reversed.
TWheelBaseConfig BaseValue()
{
    TWheelBaseConfig c;
    c.QFactor = 0.7071f;
    c.PeakGain = 1.0f;
    c.SteeringAngle = 900;
    c.StopForce = 1500;
    c.MinForce = 120;
    c.OverAllFilterFc = 250;
    c.DamperFilterFc = 200;
    c.InertiaFilterFc = 300;
    c.FrictionFilterFc = 400;
    c.TotalForceGain = 3000;
    c.ConstantGain = 10000;
    c.RampGain = 9900;
    c.SquareGain = 9800;
    c.SineGain = 9700;
    c.TriangleGain = 9600;
    c.SawtoothUpGain = 9500;
    c.SawtoothDownGain = 9400;
    c.SpringGain = 9300;
    c.DamperGain = 9200;
    c.InertiaGain = 9100;
    c.FrictionGain = 9000;
    c.EnableTelemetryFFB = false;
    c.MaxForce = 8000;
    c.ReverseForce = true;
    return c;
}

const Bytes BaseGolden = Hex("81 04 35 3F " // QFactor
                             "00 00 80 3F " // PeakGain
                             "84 03 "       // SteeringAngle
                             "DC 05 "       // StopForce
                             "78 00 "       // MinForce
                             "FA 00 "       // OverAllFilterFc
                             "C8 00 "       // DamperFilterFc
                             "2C 01 "       // InertiaFilterFc
                             "90 01 "       // FrictionFilterFc
                             "B8 0B "       // TotalForceGain
                             "10 27 AC 26 " // ConstantGain, RampGain
                             "48 26 E4 25 " // SquareGain, SineGain
                             "80 25 1C 25 " // TriangleGain, SawtoothUpGain
                             "B8 24 54 24 " // SawtoothDownGain, SpringGain
                             "F0 23 8C 23 " // DamperGain, InertiaGain
                             "28 23 "       // FrictionGain
                             "00 "          // EnableTelemetryFFB
                             "40 1F "       // MaxForce, at its odd offset
                             "01");         // ReverseForce

// Motor: PWM mode 2 at 16800 Hz, absolute encoder without Z index, reversed, 1000 pulses per turn,
// automatic PID in reverse direction with 30/10/1, sampling 1 ms, 2500 Hz, CANopen, period 9999.
TMotorConfig MotorValue()
{
    TMotorConfig motor;
    motor.PWMMode = 2;
    motor.PWMFrequency = 16800;
    motor.AbsEncoder = true;
    motor.UseZIndex = false;
    motor.ReverseEncoder = true;
    motor.PPR = 1000;
    motor.PIDMode = 0;
    motor.CtrlDirection = 1;
    motor.Kp = 30.0f;
    motor.Ki = 10.0f;
    motor.Kd = 1.0f;
    motor.SamplingDuration = 1;
    motor.FFBFrequency = 2500;
    motor.Controller = 5;
    motor.PWMPeriod = 9999;
    return motor;
}

const Bytes MotorGolden = Hex("02 "          // PWMMode
                              "A0 41 "       // PWMFrequency 16800
                              "01 00 01 "    // AbsEncoder, UseZIndex, ReverseEncoder
                              "E8 03 00 00 " // PPR 1000
                              "00 01 "       // PIDMode, CtrlDirection
                              "00 00 F0 41 " // Kp 30
                              "00 00 20 41 " // Ki 10
                              "00 00 80 3F " // Kd 1
                              "01 00 00 00 " // SamplingDuration
                              "C4 09 "       // FFBFrequency 2500
                              "05 "          // Controller
                              "0F 27");      // PWMPeriod 9999

// Debug mode on, encoder position correction off, force multiplier 2.5.
const Bytes GeneralGolden = Hex("00 00 20 40 00 01");

class WheelBaseGoldenBytes : public ::testing::Test
{
protected:
    // A configuration write carrying the payload to the wheel base (target 0); it must take it.
    void Write(std::uint8_t profile, std::uint8_t requestType, const Bytes &payload)
    {
        WriteTaken(Link, *Model, profile, requestType, 0, payload);
    }

    std::shared_ptr<TSimWheelBase> Model = std::make_shared<TSimWheelBase>();
    TSimHidBackend Sim;
    TSimLink Link{Sim, Model};
};

TEST_F(WheelBaseGoldenBytes, ForceFeedbackConfiguration)
{
    const TWheelBaseConfig value = BaseValue();
    ExpectWireImage(value, BaseGolden);

    Write(7, 3, BaseGolden);
    const std::optional<TSimWheelBaseConfig> kept = Model->BaseConfig(7);
    ASSERT_TRUE(kept.has_value());
    EXPECT_SAME_FIELD(*kept, value, QFactor);
    EXPECT_SAME_FIELD(*kept, value, PeakGain);
    EXPECT_SAME_FIELD(*kept, value, SteeringAngle);
    EXPECT_SAME_FIELD(*kept, value, StopForce);
    EXPECT_SAME_FIELD(*kept, value, OverAllFilterFc);
    EXPECT_SAME_FIELD(*kept, value, DamperFilterFc);
    EXPECT_SAME_FIELD(*kept, value, InertiaFilterFc);
    EXPECT_SAME_FIELD(*kept, value, FrictionFilterFc);
    EXPECT_SAME_FIELD(*kept, value, TotalForceGain);
    EXPECT_SAME_FIELD(*kept, value, MaxForce);
    const std::array<std::uint16_t, 11> gains = {
        value.ConstantGain, value.RampGain,       value.SquareGain,       value.SineGain,
        value.TriangleGain, value.SawtoothUpGain, value.SawtoothDownGain, value.SpringGain,
        value.DamperGain,   value.InertiaGain,    value.FrictionGain};
    EXPECT_EQ(kept->Get(TSimWheelBaseConfig::EffectGains), gains);
    EXPECT_EQ(ReadBack(Link, "14 0C 07 00 03 E3 00 00 FF FF FF FF", 50), BaseGolden);
}

TEST_F(WheelBaseGoldenBytes, UserEffects)
{
    TUserEffectConfig value;
    value.DamperForce = 10000;
    value.DamperGain = 9000;
    value.FrictionForce = 8000;
    value.FrictionGain = 7000;
    value.InertiaForce = 6000;
    value.InertiaGain = 5000;
    value.SpringForce = 4000;
    value.SpringGain = 3000;
    value.EffectOffset = 250;
    value.EffectGain = 2000;
    value.EffectSaturation = 1000;
    value.EffectCoefficent = 500;
    value.EnableDamper = true;
    value.EnableInertia = true;
    value.EnableFriction = false;
    value.EnableSpring = true;
    const Bytes golden = Hex("10 27 28 23 "  // DamperForce, DamperGain
                             "40 1F 58 1B "  // FrictionForce, FrictionGain
                             "70 17 88 13 "  // InertiaForce, InertiaGain
                             "A0 0F B8 0B "  // SpringForce, SpringGain
                             "FA 00 "        // EffectOffset
                             "D0 07 "        // EffectGain
                             "E8 03 "        // EffectSaturation
                             "F4 01 "        // EffectCoefficent
                             "01 01 00 01"); // EnableDamper, EnableInertia, EnableFriction, EnableSpring
    ExpectWireImage(value, golden);

    Write(9, 5, golden);
    const std::optional<TSimUserEffectConfig> kept = Model->UserEffects(9);
    ASSERT_TRUE(kept.has_value());
    EXPECT_SAME_FIELD(*kept, value, DamperForce);
    EXPECT_SAME_FIELD(*kept, value, DamperGain);
    EXPECT_SAME_FIELD(*kept, value, FrictionForce);
    EXPECT_SAME_FIELD(*kept, value, FrictionGain);
    EXPECT_SAME_FIELD(*kept, value, InertiaForce);
    EXPECT_SAME_FIELD(*kept, value, InertiaGain);
    EXPECT_SAME_FIELD(*kept, value, SpringForce);
    EXPECT_SAME_FIELD(*kept, value, SpringGain);
    EXPECT_SAME_FIELD(*kept, value, EffectGain);
    EXPECT_SAME_FIELD(*kept, value, EffectSaturation);
    EXPECT_SAME_FIELD(*kept, value, EffectCoefficent);
    EXPECT_SAME_FIELD(*kept, value, EnableDamper);
    EXPECT_SAME_FIELD(*kept, value, EnableInertia);
    EXPECT_SAME_FIELD(*kept, value, EnableFriction);
    EXPECT_SAME_FIELD(*kept, value, EnableSpring);
    EXPECT_EQ(ReadBack(Link, "14 0C 09 00 05 E4 00 00 FF FF FF FF", 28), golden);
}

TEST_F(WheelBaseGoldenBytes, MotorConfiguration)
{
    const TMotorConfig value = MotorValue();
    ExpectWireImage(value, MotorGolden);

    Write(11, 2, MotorGolden);
    const TSimMotorConfig kept = Model->Motor();
    EXPECT_SAME_FIELD(kept, value, PWMMode);
    EXPECT_SAME_FIELD(kept, value, PWMFrequency);
    EXPECT_SAME_FIELD(kept, value, UseZIndex);
    EXPECT_SAME_FIELD(kept, value, PPR);
    EXPECT_SAME_FIELD(kept, value, CtrlDirection);
    EXPECT_SAME_FIELD(kept, value, Kp);
    EXPECT_SAME_FIELD(kept, value, Ki);
    EXPECT_SAME_FIELD(kept, value, Kd);
    EXPECT_SAME_FIELD(kept, value, SamplingDuration);
    EXPECT_SAME_FIELD(kept, value, FFBFrequency);
    EXPECT_SAME_FIELD(kept, value, Controller);
    EXPECT_SAME_FIELD(kept, value, PWMPeriod);
    EXPECT_EQ(ReadBack(Link, "14 0C 0B 00 02 E2 00 00 FF FF FF FF", 33), MotorGolden);
}

TEST_F(WheelBaseGoldenBytes, GeneralSettings)
{
    const TGeneralConfig value{2.5f, false, true};
    ExpectWireImage(value, GeneralGolden);

    Write(11, 6, GeneralGolden);
    const TSimGeneralConfig kept = Model->General();
    EXPECT_SAME_FIELD(kept, value, ForceGainMultiplier);
    EXPECT_SAME_FIELD(kept, value, EnableDebug);
    EXPECT_EQ(ReadBack(Link, "14 0C 0B 00 06 E6 00 00 FF FF FF FF", 6), GeneralGolden);
}

TEST_F(WheelBaseGoldenBytes, JoystickRanges)
{
    TJoystickConfig value;
    value.MinX = -100000;
    value.MaxX = 100000;
    value.MinY = 1;
    value.MaxY = 65535;
    value.MinZ = 2;
    value.MaxZ = 60000;
    value.MinRX = 3;
    value.MaxRX = 50000;
    value.MinRY = 4;
    value.MaxRY = 40000;
    value.MinRZ = 5;
    value.MaxRZ = 30000;
    const Bytes golden = Hex("60 79 FE FF A0 86 01 00 "  // X
                             "01 00 00 00 FF FF 00 00 "  // Y
                             "02 00 00 00 60 EA 00 00 "  // Z
                             "03 00 00 00 50 C3 00 00 "  // RX
                             "04 00 00 00 40 9C 00 00 "  // RY
                             "05 00 00 00 30 75 00 00"); // RZ
    ExpectWireImage(value, golden);

    Write(11, 1, golden);
    const TSimJoystickConfig kept = Model->Joystick();
    EXPECT_SAME_FIELD(kept, value, MinX);
    EXPECT_SAME_FIELD(kept, value, MaxX);
    EXPECT_SAME_FIELD(kept, value, MaxY);
    EXPECT_SAME_FIELD(kept, value, MaxZ);
    EXPECT_EQ(ReadBack(Link, "14 0C 0B 00 01 E1 00 00 FF FF FF FF", 48), golden);
}

// The diagnostic replies of debug mode tell the motor configuration, the force-feedback
// configuration of the loaded slot and the wheel's position.
TEST_F(WheelBaseGoldenBytes, DiagnosticReplies)
{
    Model->SetInputRate(0);
    Write(6, 3, BaseGolden);
    Write(11, 2, MotorGolden);
    Model->SetAxes(50000, 0, 0, 0, 0, 0); // a quarter turn of the 100000 on either side
    Write(11, 6, GeneralGolden);
    Sim.Tick();
    const std::vector<Bytes> replies = Link.Replies();
    ASSERT_EQ(replies.size(), 8u);

    // 1000 pulses per turn: 4000 counts; the wheel at a quarter of its range stands at 1000.
    TEncoderReport encoder;
    encoder.CurrentPos = 1000;
    encoder.MaxPos = 2000;
    encoder.ZPositivePos = 1000;
    encoder.ZNegativePos = -1000;
    encoder.PPR = 1000;
    encoder.CPR = 4000;
    const Bytes encoderGolden = Hex("E8 03 00 00 "                         // CurrentPos
                                    "D0 07 00 00 "                         // MaxPos
                                    "00 00 00 00 00 00 00 00 00 00 00 00 " // Speed, MaxSpeed, MaxAcceleration
                                    "E8 03 00 00 "                         // ZPositivePos
                                    "18 FC FF FF "                         // ZNegativePos
                                    "E8 03 00 00 "                         // PPR
                                    "A0 0F 00 00");                        // CPR
    ExpectWireImage(encoder, encoderGolden);
    EXPECT_EQ(Slice(replies[0], 0, 3), Hex("41 A0 FF"));
    EXPECT_EQ(Slice(replies[0], 3, 36), encoderGolden);

    const TPWMReport pwm{2, 16800, 9999};
    const Bytes pwmGolden = Hex("02 A0 41 0F 27");
    ExpectWireImage(pwm, pwmGolden);
    EXPECT_EQ(Slice(replies[1], 0, 3), Hex("41 A1 FF"));
    EXPECT_EQ(Slice(replies[1], 3, 5), pwmGolden);

    // Stop force 1500 and the overall gain as a fraction.
    TCalculatedData calculated;
    calculated.StopForce = 1500.0f;
    calculated.TotalForceGain = 0.3f;
    const Bytes calculatedGolden = Hex("00 00 00 00 00 80 BB 44 9A 99 99 3E 00 00 00 00");
    ExpectWireImage(calculated, calculatedGolden);
    EXPECT_EQ(Slice(replies[2], 0, 3), Hex("41 AF FF"));
    EXPECT_EQ(Slice(replies[2], 3, 16), calculatedGolden);

    // The four filters, each with its cut-off, the Q factor and the peak gain.
    const char *const cutOffs[] = {"00 00 7A 43", "00 00 48 43", "00 00 96 43", "00 00 C8 43"};
    const float hertz[] = {250.0f, 200.0f, 300.0f, 400.0f};
    for (std::uint8_t filter = 0; filter < 4; ++filter) {
        TBiquadReport biquad;
        biquad.ID = filter;
        biquad.a0 = 1.0f;
        biquad.Fc = hertz[filter];
        biquad.Q = 0.7071f;
        biquad.peakGain = 1.0f;
        Bytes golden = {filter};
        for (const Bytes &part : {Hex("00 00 00 00"),                                      // typ
                                  Hex("00 00 80 3F"),                                      // a0
                                  Bytes(16, 0),                                            // a1 a2 b1 b2
                                  Hex(cutOffs[filter]),                                    // Fc
                                  Hex("81 04 35 3F 00 00 80 3F 00 00 00 00 00 00 00 00")}) // Q peakGain z1 z2
            golden.insert(golden.end(), part.begin(), part.end());
        ExpectWireImage(biquad, golden);
        EXPECT_EQ(Slice(replies[3 + filter], 0, 3), Hex("41 B0 FF"));
        EXPECT_EQ(Slice(replies[3 + filter], 3, 45), golden) << "filter " << int(filter);
    }

    ExpectWireImage(TFFBReport{}, Bytes(48, 0));
    EXPECT_EQ(Slice(replies[7], 0, 3), Hex("41 FE FF"));
    EXPECT_EQ(Slice(replies[7], 3, 48), Bytes(48, 0));
}

} // namespace
