/*
 * Handles reports arriving from the wheel base. Input reports update the axis diagnostics and
 * rotate the wheel picture. A reply passes the rate limiter, a length check and a
 * pending-identifier check, is decoded by type into the pages or diagnostics, and is then
 * acknowledged. Connection start-up is tracked in FAwaited. RequestWheelFirmwareVersion seeds it
 * with the version identifier, VersionReply adds the reads it sent, and each reply removes its
 * own, so an empty set ends connecting. The dispatcher also records which device answered the
 * motor read, and it throttles short-report warnings. The constructor and destructor install and
 * remove the profile-load write-back on the view.
 */
#include "wheelbase/WheelBaseDispatcher.h"

#include "core/AppHost.h"
#include "core/BrixConfig.h"
#include "core/BrixJson.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "core/WireCodec.h"
#include "device/Device.h"
#include "device/FormatPacket.h"
#include "device/HidDevice.h"
#include "device/Pages.h"
#include "device/RateLimiter.h"
#include "device/Send.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseLists.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseSave.h"
#include "wheelbase/WheelBaseViewRecords.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Reply types.
constexpr std::uint8_t RtVersion = 0;
// Record types equal the RequestType of the matching read rows in the command table, for example
// joystick 1 and general 6.
constexpr std::uint8_t RtJoystick = 1;
constexpr std::uint8_t RtMotor = 2;
constexpr std::uint8_t RtBase = 3;
constexpr std::uint8_t RtUserEffects = 5;
constexpr std::uint8_t RtGeneral = 6;
constexpr std::uint8_t RtEncoder = 0xA0;
constexpr std::uint8_t RtPWM = 0xA1;
constexpr std::uint8_t RtCalculated = 0xAF;
constexpr std::uint8_t RtBiquad = 0xB0;
constexpr std::uint8_t RtForces = 0xFE;

// Red in the log window, as 0x00BBGGRR.
constexpr TColor WarningColor = 0x000000FF;

// What a reply of each known type carries: the payload it needs and the tag of its capture line.
// Every other type (4 answers "RTelemetry") carries nothing that is read.
struct TReplyKind
{
    // The reply type byte this entry matches.
    std::uint8_t Type;
    // The minimum payload. HandleReply drops a reply shorter than its header plus this, while a
    // longer one passes the check.
    std::size_t PayloadSize;
    const char *CaptureTag; // null: no capture line
};

// Types listed here are the only ones whose length is checked beyond the header and the only ones
// that get a capture line.
constexpr TReplyKind ReplyKinds[] = {
    {RtVersion, WireSize<TVersionReport>(), "[IN][FWVER]"},
    {RtJoystick, WireSize<TJoystickConfig>(), "[IN][JOYSTICK]"},
    {RtMotor, WireSize<TMotorConfig>(), "[IN][MOTOR]"},
    {RtBase, WireSize<TWheelBaseConfig>(), "[IN][WBCONF]"},
    {RtUserEffects, WireSize<TUserEffectConfig>(), "[IN][WBUSER]"},
    {RtGeneral, WireSize<TGeneralConfig>(), "[IN][WBGENE]"},
    {RtEncoder, WireSize<TEncoderReport>(), "[IN][WENCODER]"},
    {RtPWM, WireSize<TPWMReport>(), "[IN][WBPWM]"},
    {RtCalculated, WireSize<TCalculatedData>(), nullptr},
    {RtBiquad, WireSize<TBiquadReport>(), nullptr},
    {RtForces, WireSize<TFFBReport>(), "[IN][WBFFB]"},
};
// A version reply must therefore be at least the header plus four bytes. The build fails if the
// record's encoding changes size.
static_assert(WireSize<TVersionReport>() == 4);

// A linear search. An unknown type gives nullptr, which callers treat as needing no payload and
// having no capture line.
const TReplyKind *FindReplyKind(std::uint8_t Type)
{
    const auto *found = std::find_if(std::begin(ReplyKinds), std::end(ReplyKinds),
                                     [Type](const TReplyKind &kind) { return kind.Type == Type; });
    return found != std::end(ReplyKinds) ? found : nullptr;
}

// Value-initialised, so any field the decoder leaves untouched reads as zero.
template <WireRecord T> T Decoded(std::span<const std::uint8_t> Payload)
{
    // The caller checked the payload's length against the record.
    T record{};
    DecodeWire(Payload, record);
    return record;
}

// "0.00 ": two decimals in the user's locale and a trailing blank.
QString ValueText(float Value)
{
    // For example, 3.5 shows as "3.50 " in an English locale and as "3,50 " in a German one.
    return QLocale().toString(static_cast<double>(Value), 'f', 2) + QLatin1Char(' ');
}

float NumberOr(float Value, float Replacement)
{
    // For example, a NaN speed becomes -1 and shows as "-1.00 ".
    return std::isnan(Value) ? Replacement : Value;
}

std::int32_t ReadInt32(std::span<const std::uint8_t> Data, std::size_t At)
{
    // Reads four bytes little-endian. Bytes 10 27 00 00 give 10000, and FF FF FF FF give -1. The
    // caller must ensure At+3 is inside Data.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(Data[At]) | static_cast<std::uint32_t>(Data[At + 1]) << 8 |
        static_cast<std::uint32_t>(Data[At + 2]) << 16 | static_cast<std::uint32_t>(Data[At + 3]) << 24);
}

std::uint32_t ReadUInt32(std::span<const std::uint8_t> Data, std::size_t At)
{
    // The same bits read as unsigned, so FF FF FF FF gives 4294967295.
    return static_cast<std::uint32_t>(ReadInt32(Data, At));
}

// Pairs an axis switch with the minimum and maximum edits that decide it.
struct TAxisEdits
{
    TWbAxis Axis;
    TWbNumber Min;
    TWbNumber Max;
};

// The switches a joystick reply sets from the ranges it shows; X stays on.
constexpr TAxisEdits SwitchedAxes[] = {
    {TWbAxis::Y, TWbNumber::MinY, TWbNumber::MaxY},    {TWbAxis::Z, TWbNumber::MinZ, TWbNumber::MaxZ},
    {TWbAxis::RX, TWbNumber::MinRX, TWbNumber::MaxRX}, {TWbAxis::RY, TWbNumber::MinRY, TWbNumber::MaxRY},
    {TWbAxis::RZ, TWbNumber::MinRZ, TWbNumber::MaxRZ},
};


// A member pointer lets one loop fill every force label from the report.
struct TForceLabel
{
    TWbDiagLabel Label;
    float TFFBReport::*Field;
};

// In the order the frame fills them: the total first.
constexpr TForceLabel ForceLabels[] = {
    {TWbDiagLabel::TotalForce, &TFFBReport::TotalForce},
    {TWbDiagLabel::ConstantForce, &TFFBReport::ConstantForce},
    {TWbDiagLabel::RampForce, &TFFBReport::RampForce},
    {TWbDiagLabel::SpringForce, &TFFBReport::SpringForce},
    {TWbDiagLabel::DamperForce, &TFFBReport::DamperForce},
    {TWbDiagLabel::InertiaForce, &TFFBReport::InertiaForce},
    {TWbDiagLabel::FrictionForce, &TFFBReport::FrictionForce},
    {TWbDiagLabel::SquareForce, &TFFBReport::SquareForce},
    {TWbDiagLabel::TriangleForce, &TFFBReport::TriangleForce},
    {TWbDiagLabel::SineForce, &TFFBReport::SineForce},
    {TWbDiagLabel::SawUpForce, &TFFBReport::SawUpForce},
    {TWbDiagLabel::SawDownForce, &TFFBReport::SawDownForce},
};

struct TBiquadValue
{
    TWbBiquadColumn Column;
    float TBiquadReport::*Field;
};

// Used twice in BiquadReply: first to replace NaNs, then to fill the filter's row.
constexpr TBiquadValue BiquadValues[] = {
    {TWbBiquadColumn::a0, &TBiquadReport::a0}, {TWbBiquadColumn::a1, &TBiquadReport::a1},
    {TWbBiquadColumn::a2, &TBiquadReport::a2}, {TWbBiquadColumn::b1, &TBiquadReport::b1},
    {TWbBiquadColumn::b2, &TBiquadReport::b2}, {TWbBiquadColumn::z1, &TBiquadReport::z1},
    {TWbBiquadColumn::z2, &TBiquadReport::z2}, {TWbBiquadColumn::Q, &TBiquadReport::Q},
    {TWbBiquadColumn::Fc, &TBiquadReport::Fc},
};

// Reports with an ID of 4 or more are dropped, so only rows 0 to 3 are ever written.
constexpr int BiquadFilters = 4;

} // namespace

TWheelBaseDispatcher::TWheelBaseDispatcher(IWheelBaseView &View, IWheelBaseReplyHost &Host,
                                           TWheelBaseProfiles &Profiles, TWheelBaseSave &Save)
    : FView(View), FHost(Host), FProfiles(Profiles), FSave(Save)
{
    // The write-back points at FView for as long as this dispatcher lives, so the view must
    // outlive it.
    InstallProfileLoadWriteBack(&FView);
}

TWheelBaseDispatcher::~TWheelBaseDispatcher()
{
    InstallProfileLoadWriteBack(nullptr);
}

// As a reply, the type and identifier move one byte right when the config says IntfNum 2 or a data
// device is open. IntfNum defaults to 1, and also when there is no config. With offset 0 the
// header is 2 bytes, and with offset 1 it is 3.
int TWheelBaseDispatcher::ReplyOffset(bool AsReply)
{
    if (!AsReply)
        return 0;
    const int intfNum =
        Config != nullptr ? Config->ReadInteger(QStringLiteral("Base"), QStringLiteral("IntfNum"), 1) : 1;
    return intfNum == 2 || DataDevice.HidDev != nullptr ? 1 : 0;
}

void TWheelBaseDispatcher::RequestWheelFirmwareVersion()
{
    // An earlier connection that never got all its replies must not end this one early.
    FAckCount = 0;
    // Only the version read is awaited at first. VersionReply widens the set once it knows which
    // reads went out.
    FAwaited = {WbCommandRow(TWbCommand::FWVersion).RequestID};
    // Cleared so that FFBRateRead stays false until this connection's motor reply arrives.
    FRateFrom = nullptr;
    FSave.NewConnection();
    ::RequestWheelFirmwareVersion();
}

bool TWheelBaseDispatcher::FFBRateRead() const
{
    // Another wheel base bound without a connection of its own (Reconnect binds the first one it
    // finds) has not told its rate.
    return FRateFrom != nullptr && FRateFrom == WheelBaseDev.HidDev;
}

void TWheelBaseDispatcher::DoWheelRotation(int Position, int SteeringAngle)
{
    // Integer division, so angles of 900 and 901 both give 450 each way.
    const int half = SteeringAngle / 2;
    const int angle = MapRange(Position, -WheelPositionRange, WheelPositionRange, -half, half);
    // The picture is redrawn only when the mapped angle changes, so small jitter in position
    // causes no repaint.
    if (angle == FPrevWheelPos)
        return;
    FPrevWheelPos = angle;
    FHost.RotateWheelPicture(angle);
}

void TWheelBaseDispatcher::HandleWheelBaseReport(THidDevice *Device, std::uint8_t ReportID,
                                                 const std::uint8_t *Data, std::uint16_t Size, bool AsReply)
{
    // While suspended, both report kinds are dropped, including replies, which then get no
    // acknowledgement.
    if (Suspended)
        return;
    const std::span<const std::uint8_t> data =
        Data != nullptr ? std::span<const std::uint8_t>(Data, Size) : std::span<const std::uint8_t>();
    if (ReportID == InputReportID)
        HandleInputReport(data);
    else if (ReportID == ReplyReportID)
        HandleReply(Device, data, AsReply);
}

void TWheelBaseDispatcher::HandleInputReport(std::span<const std::uint8_t> Data)
{
    // Every input report is counted, short ones included.
    WheelBaseDev.Stats.IncCounter();
    if (Data.size() < InputReportSize) {
        CountShortReport(QStringLiteral("Input report"), Data.size(), InputReportSize);
        return;
    }
    // X is signed at byte 4. Y, Z, RX, RY and RZ follow as unsigned values at bytes 8, 12, 16, 20
    // and 24.
    const std::int32_t x = ReadInt32(Data, 4);
    if (FHost.DiagnosticsExist()) {
        FHost.SetDiagnosticText(TWbDiagLabel::X, IntToLabelText(x));
        const TWbDiagLabel unsignedAxes[] = {TWbDiagLabel::Y, TWbDiagLabel::Z, TWbDiagLabel::RX,
                                             TWbDiagLabel::RY, TWbDiagLabel::RZ};
        std::size_t at = 8;
        for (const TWbDiagLabel label : unsignedAxes) {
            FHost.SetDiagnosticText(label, IntToLabelText(ReadUInt32(Data, at)));
            at += 4;
        }
    }
    // The wheel is animated only on the Base page with animation checked, and uses the X position
    // and the page's maximum-angle slider.
    if (FHost.ShownPage() == pgBase && FHost.AnimateChecked())
        DoWheelRotation(x, FView.SliderPosition(TWbSlider::MaxAngle));
}

void TWheelBaseDispatcher::HandleReply(THidDevice *Device, std::span<const std::uint8_t> Data, bool AsReply)
{
    // The limiter keys on the first two data bytes as they arrive, without the shift below.
    if (RateLimitChk(Config, Device != nullptr ? Device->ProductID() : 0, ReplyReportID, Data.data(),
                     Data.size()))
        return;
    const int offset = ReplyOffset(AsReply);
    const std::size_t header = static_cast<std::size_t>(offset) + 2;
    // The raw capture runs before the length check, so short packets are captured too.
    if (Config != nullptr &&
        Config->ReadBool(QStringLiteral("Packets"), QStringLiteral("CaptureRawRecvPkts"), false)) {
        const auto payload = static_cast<std::int32_t>(Data.size() > header ? Data.size() - header : 0);
        DebugLogger().Debug(QStringLiteral("[IN][RPT-1]") + FormatPacket(ReplyReportID, Data,
                                                                         static_cast<std::int32_t>(header),
                                                                         payload, false));
    }
    // Type and identifier must both be present before they are read.
    if (Data.size() < header) {
        CountShortReport(QStringLiteral("Reply"), Data.size(), header);
        return;
    }
    const std::uint8_t type = Data[static_cast<std::size_t>(offset)];
    const std::uint8_t id = Data[static_cast<std::size_t>(offset) + 1];
    // Only what we asked for (and the unsolicited diagnostics): anything else, a late duplicate
    // among them, is dropped unacknowledged.
    if (id != UnsolicitedID && WheelBaseDev.RequestQ.Value(QString::number(id)) != QStringLiteral("1"))
        return;
    const TReplyKind *kind = FindReplyKind(type);
    // Unknown types need only the header.
    const std::size_t needed = header + (kind != nullptr ? kind->PayloadSize : 0);
    if (Data.size() < needed) {
        CountShortReport(QStringLiteral("Reply type %1 to request %2").arg(type).arg(id), Data.size(),
                         needed);
        return;
    }

    Dispatch(type, Data, offset);

    // Unsolicited replies are neither counted toward start-up nor acknowledged.
    if (id == UnsolicitedID)
        return;
    // Only while connecting does a reply remove its identifier from FAwaited.
    if (FHost.WheelBaseConnecting()) {
        ++FAckCount;
        FAwaited.erase(id);
        // Connecting ends with the last start-up reply, whatever order they came in; a reply
        // that never comes leaves it on until the next connection.
        if (FAwaited.empty()) {
            FHost.SetWheelBaseConnecting(false);
            FAckCount = 0;
        }
    }
    // The acknowledgement is sent after the reply has been dispatched.
    SendAck(WheelBaseDev, id, 0);
    // The save code is told only after the acknowledgement has gone out.
    if (id == SaveReplyID)
        FSave.SaveReplyReceived();
}

void TWheelBaseDispatcher::Dispatch(std::uint8_t Type, std::span<const std::uint8_t> Data, int Offset)
{
    // The header is recomputed from Offset, so it matches what HandleReply checked.
    const auto header = static_cast<std::size_t>(Offset) + 2;
    const std::span<const std::uint8_t> payload = Data.subspan(header);
    const TReplyKind *kind = FindReplyKind(Type);
    // Captured only for kinds with a tag and while CaptureRecvPkts is set, so calculated and
    // biquad replies never are.
    if (kind != nullptr && kind->CaptureTag != nullptr && CaptureRecvPkts)
        DebugLogger().Debug(QString::fromLatin1(kind->CaptureTag) +
                            FormatPacket(ReplyReportID, Data, static_cast<std::int32_t>(header),
                                         static_cast<std::int32_t>(kind->PayloadSize), false));
    switch (Type) {
    case RtVersion:
        VersionReply(payload);
        break;
    case RtJoystick:
        JoystickReply(payload);
        break;
    case RtMotor: {
        const auto config = Decoded<TMotorConfig>(payload);
        UpdateMotorUI(FView, config);
        // Marks the current device as having told its rate, which FFBRateRead checks.
        FRateFrom = WheelBaseDev.HidDev;
        if (FDebugLogToFile)
            DebugLogger().Debug(QStringLiteral("[motorReport]") + Trec4Json<TMotorConfig>::Rec2J(config));
        break;
    }
    case RtBase: {
        const auto config = Decoded<TWheelBaseConfig>(payload);
        UpdateWheelBaseUI(FView, config);
        if (FDebugLogToFile)
            DebugLogger().Debug(QStringLiteral("[wheelbaseReport]") +
                                Trec4Json<TWheelBaseConfig>::Rec2J(config));
        break;
    }
    case RtUserEffects: {
        const auto config = Decoded<TUserEffectConfig>(payload);
        UpdateUserEffectUI(FView, config);
        if (FDebugLogToFile)
            DebugLogger().Debug(QStringLiteral("[userEffectReport]") +
                                Trec4Json<TUserEffectConfig>::Rec2J(config));
        break;
    }
    case RtGeneral:
        FHost.ShowGeneralConfig(Decoded<TGeneralConfig>(payload));
        // Cleared only once a general reply has been shown.
        FGeneralConfigPending = false;
        break;
    case RtEncoder:
        EncoderReply(payload);
        break;
    case RtPWM:
        PWMReply(payload);
        break;
    case RtCalculated:
        CalculatedReply(payload);
        break;
    case RtBiquad:
        BiquadReply(payload);
        break;
    case RtForces:
        ForcesReply(payload);
        break;
    default:
        // "RTelemetry" (4) and anything else: nothing to show; the reply is still acknowledged.
        break;
    }
}

void TWheelBaseDispatcher::VersionReply(std::span<const std::uint8_t> Payload)
{
    const auto version = Decoded<TVersionReport>(Payload);
    // Stored before the reads below are sent, so they pick the target byte from this version.
    WheelBaseDev.Version = version;
    WheelBaseDev.VersionString = version.Text();
    LogMessage(etInfo, QStringLiteral("FW Version: ") + WheelBaseDev.VersionString, true);
    if (version.version == 0)
        LogEventMessage(
            etWarning,
            QStringLiteral("This firmware may not work correctly with UI 2.7+. Please use UI 2.6 or "
                           "update your firmware\r\n"),
            WarningColor, false, true);
    // Loading the selected profile can send the slot load and profile reads, whose identifiers the
    // loop below may await.
    FProfiles.LoadSelectedProfile();
    RequestJoystickConfig();
    RequestMotorConfig();
    if (!FHost.WheelBaseConnecting())
        return;
    // The start-up now awaits the replies to what the version asked for (those that went out).
    for (const TWbCommand command : {TWbCommand::LoadSlot, TWbCommand::RBaseConf, TWbCommand::RUserEffects,
                                     TWbCommand::RTelemetry, TWbCommand::RJoystick, TWbCommand::RMotorConf}) {
        const std::uint8_t id = WbCommandRow(command).RequestID;
        if (WheelBaseDev.RequestQ.Value(QString::number(id)) == QStringLiteral("1"))
            FAwaited.insert(id);
    }
}

void TWheelBaseDispatcher::JoystickReply(std::span<const std::uint8_t> Payload)
{
    const auto config = Decoded<TJoystickConfig>(Payload);
    // JoystickEdits maps each record field to its edit.
    for (const TJoystickEdit &field : JoystickEdits)
        FView.SetNumberValue(field.Edit, config.*field.Field);
    for (const TAxisEdits &axis : SwitchedAxes) {
        // As the edit shows it (its own limits apply).
        const bool on = FView.NumberValue(axis.Max) != 0;
        // Only switches whose state differs are touched, and X is not in the list.
        if (on == FHost.AxisEnabled(axis.Axis))
            continue;
        // A user switching an axis on gets the full range 0..65535 proposed; a reply shows the
        // range the device has, which the next Apply writes back unchanged. Switched off, the axis
        // has no range.
        if (!on) {
            FView.SetNumberValue(axis.Min, 0);
            FView.SetNumberValue(axis.Max, 0);
        }
        FHost.SetAxisEnabled(axis.Axis, on);
    }
}

void TWheelBaseDispatcher::EncoderReply(std::span<const std::uint8_t> Payload)
{
    if (!FHost.DiagnosticsExist())
        return;
    auto report = Decoded<TEncoderReport>(Payload);
    // Only Speed is replaced. A NaN in MaxSpeed or MaxAcceleration is formatted as it is.
    report.Speed = NumberOr(report.Speed, -1.0f);
    FHost.SetDiagnosticText(TWbDiagLabel::CurrentPos, IntToLabelText(report.CurrentPos));
    FHost.SetDiagnosticText(TWbDiagLabel::MaxPos, IntToLabelText(report.MaxPos));
    FHost.SetDiagnosticText(TWbDiagLabel::Speed, ValueText(report.Speed));
    FHost.SetDiagnosticText(TWbDiagLabel::MaxSpeed, ValueText(report.MaxSpeed));
    FHost.SetDiagnosticText(TWbDiagLabel::MaxAccel, ValueText(report.MaxAcceleration));
    FHost.SetDiagnosticText(TWbDiagLabel::ZPositive, IntToLabelText(report.ZPositivePos));
    FHost.SetDiagnosticText(TWbDiagLabel::ZNegative, IntToLabelText(report.ZNegativePos));
    FHost.SetDiagnosticText(TWbDiagLabel::PPR, IntToLabelText(report.PPR));
    FHost.SetDiagnosticText(TWbDiagLabel::CPR, IntToLabelText(report.CPR));
    if (FDebugLogToFile)
        DebugLogger().Debug(QStringLiteral("[encoderReport]") + Trec4Json<TEncoderReport>::Rec2J(report));
}

void TWheelBaseDispatcher::PWMReply(std::span<const std::uint8_t> Payload)
{
    if (!FHost.DiagnosticsExist())
        return;
    const auto report = Decoded<TPWMReport>(Payload);
    // With three mode items, mode 2 shows the item's text and mode 5 shows the number 5.
    const QStringList modes = PWMModeItems();
    // A mode that no list item stands for (newer firmware) is shown by its number.
    FHost.SetDiagnosticText(TWbDiagLabel::PWMMode, report.Mode < modes.size()
                                                       ? modes.at(report.Mode) + QLatin1Char(' ')
                                                       : IntToLabelText(report.Mode));
    FHost.SetDiagnosticText(TWbDiagLabel::PWMFreq,
                            PWMFrequencyItems().at(PWMFrequencyToIndex(report.Frequency)) + QLatin1Char(' '));
    FHost.SetDiagnosticText(TWbDiagLabel::PWMPeriod, IntToLabelText(report.Period));
    if (FDebugLogToFile)
        DebugLogger().Debug(QStringLiteral("[pwmReport]") + Trec4Json<TPWMReport>::Rec2J(report));
}

void TWheelBaseDispatcher::CalculatedReply(std::span<const std::uint8_t> Payload)
{
    if (!FHost.DiagnosticsExist())
        return;
    const auto data = Decoded<TCalculatedData>(Payload);
    FHost.SetDiagnosticText(TWbDiagLabel::CalcTotalForce, ValueText(data.TotalForce));
    FHost.SetDiagnosticText(TWbDiagLabel::CalcTotalForceGain, ValueText(data.TotalForceGain));
    FHost.SetDiagnosticText(TWbDiagLabel::CalcStopForce, ValueText(data.StopForce));
    FHost.SetDiagnosticText(TWbDiagLabel::CalcUserForce, ValueText(data.UserForce));
    if (FDebugLogToFile)
        DebugLogger().Debug(QStringLiteral("[calculatedData]") + Trec4Json<TCalculatedData>::Rec2J(data));
}

void TWheelBaseDispatcher::BiquadReply(std::span<const std::uint8_t> Payload)
{
    if (!FHost.DiagnosticsExist())
        return;
    auto report = Decoded<TBiquadReport>(Payload);
    for (const TBiquadValue &value : BiquadValues)
        report.*value.Field = NumberOr(report.*value.Field, -1.0f);
    if (report.ID >= BiquadFilters)
        return;
    for (const TBiquadValue &value : BiquadValues)
        FHost.SetBiquadText(report.ID, value.Column,
                            QLocale().toString(static_cast<double>(report.*value.Field), 'f', 2));
}

void TWheelBaseDispatcher::ForcesReply(std::span<const std::uint8_t> Payload)
{
    if (!FHost.DiagnosticsExist())
        return;
    const auto report = Decoded<TFFBReport>(Payload);
    // Fills the labels in ForceLabels' order, with the total first.
    for (const TForceLabel &force : ForceLabels)
        FHost.SetDiagnosticText(force.Label, ValueText(report.*force.Field));
    if (FDebugLogToFile)
        DebugLogger().Debug(QStringLiteral("[ffbReport]") + Trec4Json<TFFBReport>::Rec2J(report));
}

void TWheelBaseDispatcher::CountShortReport(const QString &What, std::size_t Size, std::size_t Needed)
{
    // Every drop is counted, even one whose warning is throttled.
    ++FShortReports;
    // A device that keeps sending broken reports would otherwise write a line per report.
    const qint64 now = AppHost().TickCount64();
    // At most one warning per 1000 ticks, and the first is always written. Drops at 0, 400 and
    // 1200 log at 0 and at 1200, the second line reporting 3 short reports so far.
    if (FShortLogged && now - FShortLoggedAt < 1000)
        return;
    FShortLogged = true;
    FShortLoggedAt = now;
    DebugLogger().Warn(
        QStringLiteral("[WheelBase] %1 of %2 bytes dropped: %3 needed (%4 short reports so far)")
            .arg(What)
            .arg(Size)
            .arg(Needed)
            .arg(FShortReports));
}
