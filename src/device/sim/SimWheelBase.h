#pragma once
// The simulated wheel base. It keeps the force-feedback configuration and user effects of the four
// device profile slots (6..9) and of the PC user profile (10), and the hardware records (joystick
// ranges, motor, general settings) that slot 11 saves; each as a working copy and a saved copy.
// Writes change the working copy, "Save" copies it into the saved one, "Load" and a restart copy
// the saved one back. A save or load is answered with a reply of type 7 that echoes the request
// identifier; the restart command that follows a save makes the device leave and come back.
//
// Old firmware (version 0.x.x.x, or 1.0.1.x below 1.0.1.13) expects a record code instead of 0 in
// the target byte of some reports and ignores reports without it. With a second interface it also
// puts one byte before the reply type of every reply on its first interface.
//
// Pedals and a shifter plugged into the wheel base are served through it: the commands that carry
// their target codes (8 pedals, 6 shifter; acknowledgements too) are theirs to decode and answer,
// their replies leave through the wheel base's interface, and its input report carries their live
// values.
//
// Live input report 1: data bytes 0..1 the button word of the shifter plugged in, 4..7 wheel
// position (signed, -100000..100000), then Y, Z, RX, RY, RZ (unsigned 32-bit) at 8, 12, 16, 20, 24;
// with pedals plugged in, Z, RX, RY, RZ are theirs (signed 32-bit). While "debug mode" is on in the general settings the
// diagnostic replies (encoder, PWM, calculated data, the four filters, effect forces) follow as
// unsolicited replies with request identifier 255.

#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimPedals.h"
#include "device/sim/SimProtocolDevice.h"
#include "device/sim/SimShifter.h"
#include "device/sim/SimWheelBaseRecords.h"

#include <array>
#include <memory>
#include <optional>

struct TSimWheelBaseOptions
{
    TSimIdentity Identity{0x0483, 0xA3D5, QStringLiteral("XQZ Simulated Wheel Base"), {1, 0, 2, 0}};
    // Old firmware's second HID interface with output reports of SecondInterfaceOutputLength bytes
    // (plug SecondInterface() in beside the device); replies then carry the extra byte.
    bool SecondInterface = false;
    int SecondInterfaceOutputLength = 32;
    // Pedals and a shifter plugged into the wheel base (see above); off: nothing plugged in, and
    // the wheel base ignores commands for them.
    bool ServesPedals = true;
    bool ServesShifter = true;
};

class TSimWheelBase : public TSimProtocolDevice
{
public:
    static constexpr std::uint8_t FirstSlot = 6;
    static constexpr std::uint8_t UserSlot = 10;
    static constexpr std::uint8_t HardwareSlot = 11;
    // The reply type of a save or load.
    static constexpr std::uint8_t SlotReplyType = 7;
    // Request identifier of unsolicited replies.
    static constexpr std::uint8_t UnsolicitedID = 255;

    explicit TSimWheelBase(TSimWheelBaseOptions options = {});
    ~TSimWheelBase() override;

    // The firmware rule for old record codes in the target byte.
    static bool IsLegacyFirmware(const TVersionReport &version);
    bool LegacyFirmware() const { return IsLegacyFirmware(Version()); }
    // Old firmware's second interface; null without one.
    std::shared_ptr<TSimEchoDevice> SecondInterface() const { return FSecondInterface; }
    // The pedals and the shifter plugged into it; null when none is.
    std::shared_ptr<TSimPedals> ServedPedals() const { return FPedals; }
    std::shared_ptr<TSimShifter> ServedShifter() const { return FShifter; }

    // The records as the device holds them: the working copy or the saved one. Empty for a slot
    // outside 6..10.
    std::optional<TSimWheelBaseConfig> BaseConfig(std::uint8_t slot, bool saved = false) const;
    std::optional<TSimUserEffectConfig> UserEffects(std::uint8_t slot, bool saved = false) const;
    TSimJoystickConfig Joystick(bool saved = false) const;
    TSimMotorConfig Motor(bool saved = false) const;
    TSimGeneralConfig General(bool saved = false) const;
    // What the device holds from an earlier session, working and saved copy alike: a slot's
    // configuration or user effects (false for a slot outside 6..10), or the motor settings.
    bool Keep(std::uint8_t slot, const TSimWheelBaseConfig &config);
    bool Keep(std::uint8_t slot, const TSimUserEffectConfig &effects);
    void Keep(const TSimMotorConfig &motor);
    // The slot loaded last (6 after power-up).
    std::uint8_t ActiveSlot() const;
    int RestartCount() const;

    // The wheel base's own live values. With pedals plugged in, the input report carries the
    // pedals' Z, RX, RY and RZ (their own values, ServedPedals()->SetAxisValues) in place of these.
    void SetAxes(std::int32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t rx, std::uint32_t ry,
                 std::uint32_t rz);
    // Diagnostic reply sets per second while debug mode is on (threaded delivery).
    void SetDiagnosticsRate(int perSecond);

protected:
    bool AddressedToMe(const TSimRequest &request) const override;
    TSimProtocolDevice *ServedAccessory(std::uint8_t target) const override;
    bool AcceptsTelemetry() const override { return true; }
    TSimRequestStatus OnRead(const TSimRequest &request) override;
    TSimRequestStatus OnWrite(const TSimRequest &request) override;
    TSimRequestStatus OnAction(const TSimRequest &request) override;
    void OnStream(std::int64_t nowMs) override;
    void FillInputReport(std::span<std::uint8_t> data) override;
    void Animate(std::int64_t nowMs) override;

private:
    struct TSlot
    {
        TSimWheelBaseConfig Base;
        TSimUserEffectConfig Effects;
    };
    struct THardware
    {
        TSimJoystickConfig Joystick;
        TSimMotorConfig Motor;
        TSimGeneralConfig General;
    };
    static constexpr std::size_t SlotCount = UserSlot - FirstSlot + 1;

    static bool IsSlot(std::uint8_t slot) { return slot >= FirstSlot && slot <= UserSlot; }
    std::uint8_t ExpectedTarget(const TSimRequest &request) const;
    // One record of a slot, working and saved copy alike.
    template <class R> bool KeepInSlot(std::uint8_t slot, R TSlot::*record, const R &value);
    void FactoryDefaults();
    void SendDiagnostics();

    std::shared_ptr<TSimEchoDevice> FSecondInterface;
    std::shared_ptr<TSimPedals> FPedals;
    std::shared_ptr<TSimShifter> FShifter;
    std::array<TSlot, SlotCount> FSlots;
    std::array<TSlot, SlotCount> FSavedSlots;
    THardware FHardware;
    THardware FSavedHardware;
    std::uint8_t FActiveSlot = FirstSlot;
    int FRestarts = 0;
    std::int32_t FX = 0;
    std::array<std::uint32_t, 5> FAxes{};
    TPacer FDiagnostics;
};
