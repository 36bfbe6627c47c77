/*
 * Simulates a force-feedback wheel base that answers host requests on its configuration records
 * and can carry a pedal set and a shifter. Profile records live in FSlots, with saved copies in
 * FSavedSlots, and hardware records live in FHardware, with saved copies in FSavedHardware. Save
 * copies live records to saved ones; Load, Reload and Restart copy saved records back to live.
 * AddressedToMe decides which requests belong to the base, and legacy firmware expects older
 * target codes. OnStream ticks the accessories and, while debug is on, sends diagnostics;
 * FillInputReport merges the base's axes with the accessories' values.
 */
#include "device/sim/SimWheelBase.h"

#include <cmath>
#include <numbers>

namespace {

// Actions and request types as the wheel base knows them.
constexpr std::uint8_t ActRead = 0;
constexpr std::uint8_t ActWrite = 1;
constexpr std::uint8_t ActLoad = 2;
constexpr std::uint8_t ActSave = 3;
constexpr std::uint8_t ActFactoryReset = 4;
constexpr std::uint8_t ActCenter = 5;
constexpr std::uint8_t ActCalibrate = 6;
constexpr std::uint8_t ActCalibrateFin = 7;
constexpr std::uint8_t ActReload = 8;
constexpr std::uint8_t ActRestart = 0xFF;

constexpr std::uint8_t RtVersion = 0;
constexpr std::uint8_t RtJoystick = 1;
constexpr std::uint8_t RtMotor = 2;
constexpr std::uint8_t RtBase = 3;
constexpr std::uint8_t RtTelemetry = 4;
constexpr std::uint8_t RtUserEffects = 5;
constexpr std::uint8_t RtGeneral = 6;

// The first version reply target byte: the wheel base answers it on any firmware.
constexpr std::uint8_t FirstVersionTarget = 255;

// Half the span of the steering axis: X runs from -100000 to 100000, and the encoder report and
// the animation scale against it.
constexpr std::int32_t WheelRange = 100000;

// Record bytes start at zero, so fields not set here, such as OverAllFilterFc, read as zero.
TSimWheelBaseConfig DefaultBaseConfig()
{
    using R = TSimWheelBaseConfig;
    R c;
    c.Set(R::QFactor, 0.7071f);
    c.Set(R::PeakGain, 1.0f);
    c.Set(R::SteeringAngle, 900);
    c.Set(R::StopForce, 1500);
    c.Set(R::DamperFilterFc, 200);
    c.Set(R::InertiaFilterFc, 200);
    c.Set(R::FrictionFilterFc, 200);
    c.Set(R::TotalForceGain, 3000);
    std::array<std::uint16_t, 11> gains{};
    gains.fill(10000);
    c.Set(R::EffectGains, gains);
    c.Set(R::MaxForce, 10000);
    return c;
}

TSimUserEffectConfig DefaultUserEffects()
{
    using R = TSimUserEffectConfig;
    R c;
    // Every force and gain field starts at 10000, and all four effects start enabled.
    for (const auto field :
         {R::DamperForce, R::DamperGain, R::FrictionForce, R::FrictionGain, R::InertiaForce, R::InertiaGain,
          R::SpringForce, R::SpringGain, R::EffectGain, R::EffectSaturation, R::EffectCoefficent})
        c.Set(field, 10000);
    for (const auto field : {R::EnableDamper, R::EnableInertia, R::EnableFriction, R::EnableSpring})
        c.Set(field, true);
    return c;
}

TSimJoystickConfig DefaultJoystick()
{
    using R = TSimJoystickConfig;
    R c;
    // Steering covers the full range of plus or minus 100000.
    c.Set(R::MinX, -WheelRange);
    c.Set(R::MaxX, WheelRange);
    // Pedals wired to the base report on Y and Z; the other axes are off.
    c.Set(R::MaxY, 65535);
    // MinY and MinZ stay zero, so both pedals span 0..65535.
    c.Set(R::MaxZ, 65535);
    return c;
}

TSimMotorConfig DefaultMotor()
{
    using R = TSimMotorConfig;
    R c;
    c.Set(R::PWMMode, 1);
    c.Set(R::PWMFrequency, 16800);
    c.Set(R::UseZIndex, true);
    c.Set(R::PPR, 1000);
    c.Set(R::CtrlDirection, 1);
    c.Set(R::Kp, 30.0f);
    c.Set(R::Ki, 10.0f);
    c.Set(R::Kd, 1.0f);
    c.Set(R::SamplingDuration, 1);
    c.Set(R::FFBFrequency, 2500);
    c.Set(R::Controller, 1);
    c.Set(R::PWMPeriod, 9999);
    return c;
}

TSimGeneralConfig DefaultGeneral()
{
    TSimGeneralConfig c;
    c.Set(TSimGeneralConfig::ForceGainMultiplier, 1.0f);
    return c;
}

// Writes value little-endian into data[at] through data[at + 3]; the caller must leave four bytes
// of room from at.
void PutLE32(std::span<std::uint8_t> data, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

TSimWheelBase::TSimWheelBase(TSimWheelBaseOptions options) : TSimProtocolDevice(options.Identity, 0)
{
    if (options.SecondInterface) {
        // The second interface is a separate echo device on interface 1 with the base's vendor,
        // product and name; while it exists, the base's replies carry a one-byte 0x00 prefix.
        FSecondInterface = std::make_shared<TSimEchoDevice>(
            options.Identity.VendorID, options.Identity.ProductID, options.Identity.ProductName,
            options.SecondInterfaceOutputLength, options.SecondInterfaceOutputLength);
        FSecondInterface->SetInterfaceNumber(1);
        SetReplyPrefix({0x00});
    }
    // Fills live and saved records alike, so a Reload straight after construction changes nothing.
    FactoryDefaults();
    SetInputRate(1000);
    // Diagnostics run at 10 per second, but only once EnableDebug has been written true.
    FDiagnostics.Rate = 10;
    FAxes = {0, 0, 0, 0, 0};
    // What is plugged in has no interface of its own: it keeps the wheel base's time, sends
    // through it, and its live values ride in the wheel base's input report.
    const auto plugIn = [this](TSimProtocolDevice &accessory) {
        // The carrier pointer and the clock lambda both capture this, which is why the destructor
        // clears them.
        accessory.SetCarrier(this);
        accessory.SetInputRate(0);
        accessory.SetClock([this] { return NowMs(); });
    };
    if (options.ServesPedals) {
        FPedals = std::make_shared<TSimPedals>();
        plugIn(*FPedals);
    }
    if (options.ServesShifter) {
        FShifter = std::make_shared<TSimShifter>();
        plugIn(*FShifter);
    }
}

TSimWheelBase::~TSimWheelBase()
{
    // A test may keep an accessory longer than the wheel base it was plugged into.
    for (TSimProtocolDevice *accessory : {static_cast<TSimProtocolDevice *>(FPedals.get()),
                                          static_cast<TSimProtocolDevice *>(FShifter.get())})
        if (accessory != nullptr) {
            accessory->SetCarrier(nullptr);
            accessory->SetClock({});
        }
}

// Routes by target code and returns nullptr when no plugged accessory has that code, including
// when nothing is plugged in.
TSimProtocolDevice *TSimWheelBase::ServedAccessory(std::uint8_t target) const
{
    if (FPedals && target == FPedals->TargetCode())
        return FPedals.get();
    if (FShifter && target == FShifter->TargetCode())
        return FShifter.get();
    return nullptr;
}

bool TSimWheelBase::IsLegacyFirmware(const TVersionReport &version)
{
    return version.version == 0 ||
           (version.version == 1 && version.major == 0 && version.minor == 1 && version.release < 13);
}

void TSimWheelBase::FactoryDefaults()
{
    // Live and saved copies are set equal, so a Reload or Restart after a reset keeps the
    // defaults; FActiveSlot is left as it was.
    for (TSlot &slot : FSlots)
        slot = {DefaultBaseConfig(), DefaultUserEffects()};
    FSavedSlots = FSlots;
    FHardware = {DefaultJoystick(), DefaultMotor(), DefaultGeneral()};
    FSavedHardware = FHardware;
}

std::uint8_t TSimWheelBase::ExpectedTarget(const TSimRequest &request) const
{
    // Current firmware expects target 0 for every read and write. Legacy firmware goes by type and
    // action: a General read expects 3, a General write 5, and a Telemetry write 0.
    if (!LegacyFirmware())
        return 0;
    // Old firmware's record codes.
    switch (request.RequestType) {
    case RtJoystick:
        return 1;
    case RtMotor:
        return 2;
    case RtUserEffects:
        return 3;
    case RtTelemetry:
        return request.Action == ActRead ? 4 : 0;
    case RtGeneral:
        return request.Action == ActRead ? 3 : 5;
    default:
        return 0;
    }
}

bool TSimWheelBase::AddressedToMe(const TSimRequest &request) const
{
    // Acknowledgements are always taken. Any other action needs Obj 0, a version read accepts 0 or
    // 255 on any firmware, and every other read or write must carry ExpectedTarget, such as 2 for
    // a legacy Motor read.
    if (request.Action == AckAction)
        return true;
    if (request.Action != ActRead && request.Action != ActWrite)
        return request.Obj == 0;
    if (request.Action == ActRead && request.RequestType == RtVersion)
        return request.Obj == 0 || request.Obj == FirstVersionTarget;
    return request.Obj == ExpectedTarget(request);
}

TSimRequestStatus TSimWheelBase::OnRead(const TSimRequest &request)
{
    const std::uint8_t id = request.RequestID;
    switch (request.RequestType) {
    case RtVersion:
        SendVersionReply(id);
        return TSimRequestStatus::Handled;
    case RtJoystick:
        SendRecordReply(RtJoystick, id, FHardware.Joystick);
        return TSimRequestStatus::Handled;
    case RtMotor:
        SendRecordReply(RtMotor, id, FHardware.Motor);
        return TSimRequestStatus::Handled;
    case RtGeneral:
        SendRecordReply(RtGeneral, id, FHardware.General);
        return TSimRequestStatus::Handled;
    case RtBase:
    case RtUserEffects:
    case RtTelemetry:
        break;
    default:
        return TSimRequestStatus::Ignored;
    }
    // Slot records need a ProfileID that IsSlot accepts; otherwise the read is Ignored and no
    // reply is sent.
    if (!IsSlot(request.ProfileID))
        return TSimRequestStatus::Ignored;
    // FSlots is indexed from FirstSlot, so ProfileID FirstSlot maps to element 0.
    const TSlot &slot = FSlots[request.ProfileID - FirstSlot];
    if (request.RequestType == RtBase)
        SendRecordReply(RtBase, id, slot.Base);
    else if (request.RequestType == RtUserEffects)
        SendRecordReply(RtUserEffects, id, slot.Effects);
    else
        SendReply(RtTelemetry, id, {}); // the telemetry settings carry nothing the host reads
    return TSimRequestStatus::Handled;
}

TSimRequestStatus TSimWheelBase::OnWrite(const TSimRequest &request)
{
    const std::span<const std::uint8_t> payload(request.Payload);
    const auto taken = [](bool ok) { return ok ? TSimRequestStatus::Handled : TSimRequestStatus::Malformed; };
    // A Telemetry write falls to the default case and is Ignored, like any unknown type.
    switch (request.RequestType) {
    case RtJoystick:
        return taken(FHardware.Joystick.Assign(payload));
    case RtMotor:
        return taken(FHardware.Motor.Assign(payload));
    case RtGeneral: {
        // Debug is read before the write so that only a change from false to true restarts the
        // diagnostics pacer. A write that keeps debug on leaves its schedule alone, and a
        // wrong-size payload changes nothing and restarts nothing.
        const bool wasDebug = FHardware.General.Get(TSimGeneralConfig::EnableDebug);
        const TSimRequestStatus status = taken(FHardware.General.Assign(payload));
        if (!wasDebug && FHardware.General.Get(TSimGeneralConfig::EnableDebug))
            RestartPacer(FDiagnostics);
        return status;
    }
    case RtBase:
    case RtUserEffects:
        break;
    default:
        return TSimRequestStatus::Ignored;
    }
    if (!IsSlot(request.ProfileID))
        return TSimRequestStatus::Ignored;
    TSlot &slot = FSlots[request.ProfileID - FirstSlot];
    // A payload of the wrong size changes nothing.
    if (request.RequestType == RtBase)
        return taken(slot.Base.Assign(payload));
    return taken(slot.Effects.Assign(payload));
}

TSimRequestStatus TSimWheelBase::OnAction(const TSimRequest &request)
{
    const std::uint8_t slot = request.ProfileID;
    const std::uint8_t slotByte[] = {slot};
    // Live changes reach the saved copy only through Save: a Base write to a slot followed by
    // Restart without Save brings back that slot's saved record.
    switch (request.Action) {
    case ActLoad:
        if (!IsSlot(slot))
            return TSimRequestStatus::Ignored;
        // Discards the slot's unsaved changes, makes it the active slot that diagnostics read, and
        // replies with the slot number.
        FSlots[slot - FirstSlot] = FSavedSlots[slot - FirstSlot];
        FActiveSlot = slot;
        SendReply(SlotReplyType, request.RequestID, slotByte);
        return TSimRequestStatus::Handled;
    case ActSave:
        // Save also accepts HardwareSlot, which saves the hardware records; any other number that
        // IsSlot rejects is Ignored without a reply.
        if (slot == HardwareSlot)
            FSavedHardware = FHardware;
        else if (IsSlot(slot))
            FSavedSlots[slot - FirstSlot] = FSlots[slot - FirstSlot];
        else
            return TSimRequestStatus::Ignored;
        SendReply(SlotReplyType, request.RequestID, slotByte);
        return TSimRequestStatus::Handled;
    case ActRestart:
        // What was not saved is lost; the device drops off the bus and enumerates again.
        FSlots = FSavedSlots;
        FHardware = FSavedHardware;
        ++FRestarts;
        RequestRestart();
        return TSimRequestStatus::Handled;
    case ActReload:
        FSlots = FSavedSlots;
        FHardware = FSavedHardware;
        return TSimRequestStatus::Handled;
    case ActFactoryReset:
        FactoryDefaults();
        return TSimRequestStatus::Handled;
    case ActCenter:
        // Only the steering position is zeroed; the other axes keep their values.
        FX = 0;
        return TSimRequestStatus::Handled;
    case ActCalibrate:
    // Accepted with no effect on the base.
    case ActCalibrateFin:
        return TSimRequestStatus::Handled;
    default:
        return TSimRequestStatus::Ignored;
    }
}

void TSimWheelBase::FillInputReport(std::span<std::uint8_t> data)
{
    // Layout: bytes 0..1 hold the shifter's button word and are left untouched when no shifter is
    // plugged in; bytes 4..7 hold X as a signed 32-bit word; Y, Z, RX, RY and RZ follow from byte
    // 8 in four-byte steps. data must therefore hold at least 28 bytes.
    if (FShifter) {
        const std::uint16_t buttons = FShifter->Buttons();
        data[0] = static_cast<std::uint8_t>(buttons);
        data[1] = static_cast<std::uint8_t>(buttons >> 8);
    }
    PutLE32(data, 4, static_cast<std::uint32_t>(FX));
    for (std::size_t i = 0; i < FAxes.size(); ++i)
        PutLE32(data, 8 + 4 * i, FAxes[i]);
    if (FPedals) {
        // Z, RX, RY, RZ: the four words from byte 12 on.
        const std::array<std::int32_t, 4> pedals = FPedals->AxisValues();
        // Written after FAxes, so with pedals plugged in their values replace the Z to RZ set by
        // SetAxes or Animate; Y still comes from FAxes.
        for (std::size_t i = 0; i < pedals.size(); ++i)
            PutLE32(data, 12 + 4 * i, static_cast<std::uint32_t>(pedals[i]));
    }
}

void TSimWheelBase::Animate(std::int64_t nowMs)
{
    // The wheel swings to 60 % lock and back every 6 s; the pedals on Y and Z press in turn.
    const double phase = static_cast<double>(nowMs % 6000) / 6000.0 * 2.0 * std::numbers::pi;
    // 32767.5 × (1 ± sin) spans 0..65535. At nowMs 1500 the phase is π/2, giving X 60000, Y 65535
    // and Z 0; at 4500 it gives X -60000, Y 0 and Z 65535. Only Y and Z of the five axis words
    // move.
    FX = static_cast<std::int32_t>(std::lround(0.6 * WheelRange * std::sin(phase)));
    FAxes[0] = static_cast<std::uint32_t>(std::lround(32767.5 * (1.0 + std::sin(phase))));
    FAxes[1] = static_cast<std::uint32_t>(std::lround(32767.5 * (1.0 - std::sin(phase))));
}

void TSimWheelBase::OnStream(std::int64_t nowMs)
{
    // What is plugged in runs on the wheel base's ticks (its streams, its animation).
    if (FPedals)
        FPedals->OnTick();
    if (FShifter)
        FShifter->OnTick();
    if (!FHardware.General.Get(TSimGeneralConfig::EnableDebug))
        return;
    const int due = DueReports(FDiagnostics, nowMs);
    for (int i = 0; i < due; ++i)
        SendDiagnostics();
}

void TSimWheelBase::SendDiagnostics()
{
    const TSimMotorConfig &motor = FHardware.Motor;
    // Reads the active slot's Base record; within this file FActiveSlot changes only through Load,
    // after IsSlot has accepted the slot.
    const TSimWheelBaseConfig &base = FSlots[FActiveSlot - FirstSlot].Base;
    using M = TSimMotorConfig;
    using B = TSimWheelBaseConfig;

    using E = TSimEncoderReport;
    TSimEncoderReport encoder;
    const auto ppr = static_cast<std::int32_t>(motor.Get(M::PPR));
    // CPR counts four edges per pulse: PPR 1000 gives CPR 4000, MaxPos 2000 and Z index marks at
    // plus and minus 1000.
    const auto cpr = static_cast<std::int32_t>(motor.Get(M::PPR) * 4);
    encoder.Set(E::CPR, cpr);
    encoder.Set(E::PPR, ppr);
    // Maps X from plus or minus 100000 onto plus or minus CPR/2. The product is taken in 64 bits
    // because 100000 × 40000 already exceeds int32; X 60000 with CPR 4000 gives 1200.
    encoder.Set(E::CurrentPos,
                static_cast<std::int32_t>(static_cast<std::int64_t>(FX) * cpr / (2 * WheelRange)));
    encoder.Set(E::MaxPos, cpr / 2);
    encoder.Set(E::ZPositivePos, cpr / 4);
    encoder.Set(E::ZNegativePos, -cpr / 4);
    SendRecordReply(0xA0, UnsolicitedID, encoder);

    using P = TSimPWMReport;
    TSimPWMReport pwm;
    pwm.Set(P::Mode, motor.Get(M::PWMMode));
    pwm.Set(P::Frequency, motor.Get(M::PWMFrequency));
    pwm.Set(P::Period, static_cast<std::int16_t>(motor.Get(M::PWMPeriod)));
    SendRecordReply(0xA1, UnsolicitedID, pwm);

    using C = TSimCalculatedData;
    TSimCalculatedData calculated;
    calculated.Set(C::StopForce, base.Get(B::StopForce));
    // TotalForceGain is stored in ten-thousandths, so the default 3000 becomes 0.3.
    calculated.Set(C::TotalForceGain, static_cast<float>(base.Get(B::TotalForceGain)) / 10000.0f);
    SendRecordReply(0xAF, UnsolicitedID, calculated);

    // One biquad report goes out per filter, with IDs 0 to 3 in this order; OverAllFilterFc stays
    // zero unless it has been written, because the defaults leave it unset.
    const std::uint16_t cutOffs[] = {base.Get(B::OverAllFilterFc), base.Get(B::DamperFilterFc),
                                     base.Get(B::InertiaFilterFc), base.Get(B::FrictionFilterFc)};
    using Q = TSimBiquadReport;
    for (std::uint8_t filter = 0; filter < 4; ++filter) {
        TSimBiquadReport biquad;
        biquad.Set(Q::ID, filter);
        biquad.Set(Q::Fc, cutOffs[filter]);
        biquad.Set(Q::Q, base.Get(B::QFactor));
        biquad.Set(Q::peakGain, base.Get(B::PeakGain));
        biquad.Set(Q::a0, 1.0f);
        SendRecordReply(0xB0, UnsolicitedID, biquad);
    }

    // Each batch ends with a default-constructed FFB report.
    SendRecordReply(0xFE, UnsolicitedID, TSimFFBReport{});
}

std::optional<TSimWheelBaseConfig> TSimWheelBase::BaseConfig(std::uint8_t slot, bool saved) const
{
    const TLock lock = Lock();
    if (!IsSlot(slot))
        return std::nullopt;
    // saved selects the stored copy rather than the live one; a slot that IsSlot rejects gives
    // nullopt.
    return (saved ? FSavedSlots : FSlots)[slot - FirstSlot].Base;
}

std::optional<TSimUserEffectConfig> TSimWheelBase::UserEffects(std::uint8_t slot, bool saved) const
{
    const TLock lock = Lock();
    if (!IsSlot(slot))
        return std::nullopt;
    return (saved ? FSavedSlots : FSlots)[slot - FirstSlot].Effects;
}

TSimJoystickConfig TSimWheelBase::Joystick(bool saved) const
{
    const TLock lock = Lock();
    return (saved ? FSavedHardware : FHardware).Joystick;
}

TSimMotorConfig TSimWheelBase::Motor(bool saved) const
{
    const TLock lock = Lock();
    return (saved ? FSavedHardware : FHardware).Motor;
}

TSimGeneralConfig TSimWheelBase::General(bool saved) const
{
    const TLock lock = Lock();
    return (saved ? FSavedHardware : FHardware).General;
}

template <class R> bool TSimWheelBase::KeepInSlot(std::uint8_t slot, R TSlot::*record, const R &value)
{
    const TLock lock = Lock();
    if (!IsSlot(slot))
        return false;
    // Writes the live and saved copies together, so the seeded value survives Load, Reload and
    // Restart. The member pointer picks Base or Effects, and a slot that IsSlot rejects returns
    // false.
    FSlots[slot - FirstSlot].*record = value;
    FSavedSlots[slot - FirstSlot].*record = value;
    return true;
}

bool TSimWheelBase::Keep(std::uint8_t slot, const TSimWheelBaseConfig &config)
{
    return KeepInSlot(slot, &TSlot::Base, config);
}

bool TSimWheelBase::Keep(std::uint8_t slot, const TSimUserEffectConfig &effects)
{
    return KeepInSlot(slot, &TSlot::Effects, effects);
}

void TSimWheelBase::Keep(const TSimMotorConfig &motor)
{
    const TLock lock = Lock();
    // As with Keep for a slot, the motor record goes into both the live and the saved hardware.
    FHardware.Motor = motor;
    FSavedHardware.Motor = motor;
}

std::uint8_t TSimWheelBase::ActiveSlot() const
{
    const TLock lock = Lock();
    return FActiveSlot;
}

int TSimWheelBase::RestartCount() const
{
    const TLock lock = Lock();
    return FRestarts;
}

void TSimWheelBase::SetAxes(std::int32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t rx,
                            std::uint32_t ry, std::uint32_t rz)
{
    const TLock lock = Lock();
    // X is signed and the other five are unsigned, as FillInputReport writes them; while pedals
    // are plugged in, they still override Z to RZ in the report.
    FX = x;
    FAxes = {y, z, rx, ry, rz};
}

void TSimWheelBase::SetDiagnosticsRate(int perSecond)
{
    const TLock lock = Lock();
    // A negative rate counts as zero, and the pacer is restarted with the new rate.
    FDiagnostics.Rate = std::max(perSecond, 0);
    RestartPacer(FDiagnostics);
}
