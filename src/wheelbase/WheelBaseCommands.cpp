/*
 * Sends every wheel-base report from one constant table indexed by TWbCommand. Compile-time checks
 * tie each row to its enum position and each write's payload size to its record's wire size. Reads
 * go through SendRead to the request routine, which tracks their identifiers. Writes, slot
 * commands and actions go through BuildWheelBaseReport, which checks the payload size and picks
 * the checksum by the row's kind, and then through SendReport. The profile byte comes from the
 * selected profile, the hardware slot or the caller, and IsLegacyWheelFirmware picks the target
 * byte at each send.
 */
#include "wheelbase/WheelBaseCommands.h"

#include "core/Log.h"
#include "core/WireCodec.h"
#include "device/Device.h"
#include "device/Send.h"
#include "ui/Dialogs.h"
#include "wheelbase/WheelBaseViewRecords.h"

#include <array>
#include <vector>

namespace {

using enum TWbCommandKind;
using enum TWbProfileRule;

// clang-format off
constexpr std::array<TWbCommandRow, 18> CommandTable = {{
    //  command                     caption          kind    profile   action       type  id   obj  old  payload
    {TWbCommand::FWVersion,      "RFWVer",        Read,   Hardware, actRead,        0, 224, 255, 255,  0},
    {TWbCommand::FWVersionAgain, "RFWVer",        Read,   Hardware, actRead,        0, 224,   0,   0,  0},
    {TWbCommand::RJoystick,      "RJoystick",     Read,   Hardware, actRead,        1, 225,   0,   1,  0},
    {TWbCommand::RMotorConf,     "RMotorConf",    Read,   Hardware, actRead,        2, 226,   0,   2,  0},
    {TWbCommand::RBaseConf,      "RBaseConf",     Read,   Given,    actRead,        3, 227,   0,   0,  0},
    {TWbCommand::RUserEffects,   "RUserEffects",  Read,   Given,    actRead,        5, 228,   0,   3,  0},
    {TWbCommand::RTelemetry,     "RTelemetry",    Read,   Given,    actRead,        4, 229,   0,   4,  0},
    {TWbCommand::RGeneralConf,   "RGeneralConf",  Read,   Selected, actRead,        6, 230,   0,   3,  0},
    {TWbCommand::WJoystickConf,  "WJoystickConf", Write,  Selected, actWrite,       1,   0,   0,   1, 48},
    {TWbCommand::WMotorConf,     "WMotorConf",    Write,  Selected, actWrite,       2,   0,   0,   2, 33},
    {TWbCommand::WBaseConf,      "WBaseConf",     Write,  Selected, actWrite,       3,   0,   0,   0, 50},
    {TWbCommand::WUserEffect,    "WUserEffect",   Write,  Selected, actWrite,       5,   0,   0,   3, 28},
    {TWbCommand::WGeneralConf,   "WGeneralConf",  Write,  Selected, actWrite,       6,   0,   0,   5,  6},
    {TWbCommand::SaveSlot,       "Save-",         Slot,   Given,    actSaveSlot,    7, 253,   0,   0,  0},
    {TWbCommand::LoadSlot,       "Load-",         Slot,   Given,    actLoadSlot,    0, 254,   0,   0,  0},
    {TWbCommand::ACalibrate,     "ACalibrate",    Action, Selected, actCalibrate,   0,   0,   0,   0,  0},
    {TWbCommand::ACenterize,     "ACenterize",    Action, Selected, actCenterize,   0,   0,   0,   0,  0},
    {TWbCommand::ARestart,       "ARestart",      Action, Selected, actRestart,     0,   0,   0,   0,  0},
}};
// clang-format on

constexpr bool TableInCommandOrder()
{
    // Each row's Command must equal its index, because WbCommandRow indexes the table by the enum
    // directly. A row added out of order or left out fails to compile through the assert below.
    for (std::size_t i = 0; i < CommandTable.size(); ++i)
        if (static_cast<std::size_t>(CommandTable[i].Command) != i)
            return false;
    return true;
}
static_assert(TableInCommandOrder(), "one row per command, in the order of TWbCommand");

// The asserts below use this at compile time. If a record's wire encoding changes size and the
// table does not, the build fails instead of BuildWheelBaseReport refusing the report at run time.
constexpr std::uint8_t RowPayload(TWbCommand Command)
{
    return CommandTable[static_cast<std::size_t>(Command)].PayloadSize;
}
static_assert(RowPayload(TWbCommand::WJoystickConf) == WireSize<TJoystickConfig>());
static_assert(RowPayload(TWbCommand::WMotorConf) == WireSize<TMotorConfig>());
static_assert(RowPayload(TWbCommand::WBaseConf) == WireSize<TWheelBaseConfig>());
static_assert(RowPayload(TWbCommand::WUserEffect) == WireSize<TUserEffectConfig>());
static_assert(RowPayload(TWbCommand::WGeneralConf) == WireSize<TGeneralConfig>());

// A read of the wheel base: sent at once, not silent, waiting for nothing; the request routine
// marks its identifier pending (and sends nothing while no wheel base is open).
void SendRead(TWbCommand Command, std::uint8_t ProfileByte)
{
    // A read carries no payload. The target byte is chosen from the version known at the moment of
    // sending, so reads sent after a version reply use that reply's firmware rule.
    const TWbCommandRow &row = WbCommandRow(Command);
    SendRequest(WheelBaseDev, ProfileByte, row.RequestType, WbTargetByte(row, IsLegacyWheelFirmware()),
                row.RequestID, WbCaption(row, ProfileByte));
}

// RequestID is passed only by the slot save, to replace the row's identifier.
void SendBuilt(TWbCommand Command, std::uint8_t ProfileByte, std::span<const std::uint8_t> Payload,
               std::optional<std::uint8_t> RequestID = std::nullopt)
{
    const TWbCommandRow &row = WbCommandRow(Command);
    const std::optional<TCommand> report =
        BuildWheelBaseReport(Command, ProfileByte, IsLegacyWheelFirmware(), Payload, RequestID);
    // A size mismatch, for example an empty payload for WJoystickConf, whose row needs 48 bytes,
    // is logged and nothing is sent.
    if (!report) {
        LogMessage(etError, QStringLiteral("[%1] payload of %2 bytes does not fit the command")
                                .arg(WbCaption(row, ProfileByte))
                                .arg(Payload.size()));
        return;
    }
    SendReport(WheelBaseDev.HidDev, report->View(), WbCaption(row, ProfileByte), false);
}

// BuildWheelBaseReport checks the encoded size against the row again, so an encoding of the wrong
// length ends in the error log rather than on the wire.
template <class T> void SendRecord(TWbCommand Command, std::uint8_t ProfileByte, const T &Record)
{
    const std::vector<std::uint8_t> payload = EncodeWire(Record);
    SendBuilt(Command, ProfileByte, payload);
}

} // namespace

const TWbCommandRow &WbCommandRow(TWbCommand Command)
{
    return CommandTable[static_cast<std::size_t>(Command)];
}

std::span<const TWbCommandRow> WbCommandTable()
{
    return CommandTable;
}

bool IsLegacyWheelFirmware(const TVersionReport &Version)
{
    if (Version.version == 0)
        return true;
    return Version.version == 1 && Version.major == 0 && Version.minor == 1 && Version.release < 13;
}

bool IsLegacyWheelFirmware()
{
    return IsLegacyWheelFirmware(WheelBaseDev.Version);
}

// Out-of-range indexes are clamped. Index 2 gives slot 8, index 4 or above gives user slot 10, and
// -1 (no selection) gives slot 6.
std::uint8_t SelectedProfileSlot(int ProfileIndex)
{
    if (ProfileIndex >= DeviceProfileCount)
        return UserProfileSlot;
    if (ProfileIndex < 0)
        return FirstDeviceProfileSlot;
    return static_cast<std::uint8_t>(FirstDeviceProfileSlot + ProfileIndex);
}

std::uint8_t SelectedProfileSlot(const IWheelBaseView &View)
{
    return SelectedProfileSlot(View.ProfileIndex());
}

std::uint8_t WbTargetByte(const TWbCommandRow &Row, bool Legacy)
{
    return Legacy ? Row.LegacyObj : Row.Obj;
}

// Only slot commands append the slot. SaveSlot with slot 7 gives "Save-7", while a read keeps its
// caption whatever slot it carries.
QString WbCaption(const TWbCommandRow &Row, std::uint8_t Slot)
{
    QString caption = QString::fromLatin1(Row.Caption);
    if (Row.Kind == TWbCommandKind::Slot)
        caption += QString::number(Slot);
    return caption;
}

std::optional<TCommand> BuildWheelBaseReport(TWbCommand Command, std::uint8_t ProfileByte, bool Legacy,
                                             std::span<const std::uint8_t> Payload,
                                             std::optional<std::uint8_t> RequestID)
{
    const TWbCommandRow &row = WbCommandRow(Command);
    // The size must match exactly. Reads, slot commands and actions have size 0, so only an empty
    // payload builds.
    if (Payload.size() != row.PayloadSize)
        return std::nullopt;
    // Every field comes from the row except the profile byte, the identifier when it is
    // overridden, and the target byte, which depends on the firmware.
    const TCommandFields fields{ProfileByte, row.Action, row.RequestType, RequestID.value_or(row.RequestID),
                                WbTargetByte(row, Legacy)};
    // Reads get an all-ones checksum, writes a CRC over the payload, and slot commands and actions
    // zero.
    TChecksumKind checksum = TChecksumKind::Zero;
    switch (row.Kind) {
    case TWbCommandKind::Read:
        checksum = TChecksumKind::AllOnes;
        break;
    case TWbCommandKind::Write:
        checksum = TChecksumKind::PayloadCrc;
        break;
    case TWbCommandKind::Slot:
    case TWbCommandKind::Action:
        checksum = TChecksumKind::Zero;
        break;
    }
    return BuildCommand(fields, Payload, checksum);
}

// Both rows carry identifier 224 and differ only in the target byte, so the two reads share one
// pending identifier.
void RequestWheelFirmwareVersion()
{
    SendRead(TWbCommand::FWVersion, HardwareProfileSlot);
    SendRead(TWbCommand::FWVersionAgain, HardwareProfileSlot);
}

void RequestJoystickConfig()
{
    SendRead(TWbCommand::RJoystick, HardwareProfileSlot);
}

void RequestMotorConfig()
{
    SendRead(TWbCommand::RMotorConf, HardwareProfileSlot);
}

void RequestBaseConfig(std::uint8_t Slot)
{
    SendRead(TWbCommand::RBaseConf, Slot);
}

void RequestUserEffects(std::uint8_t Slot)
{
    SendRead(TWbCommand::RUserEffects, Slot);
}

void RequestTelemetryConfig(std::uint8_t Slot)
{
    SendRead(TWbCommand::RTelemetry, Slot);
}

void RequestGeneralConfig(const IWheelBaseView &View)
{
    SendRead(TWbCommand::RGeneralConf, SelectedProfileSlot(View));
}

void SendJoystickConfig(const IWheelBaseView &View)
{
    // The record is filled from the page's current controls, so unapplied edits on the page are
    // what gets written.
    TJoystickConfig config;
    ReadJoystickConfigFromUI(View, config);
    SendRecord(TWbCommand::WJoystickConf, SelectedProfileSlot(View), config);
}

void SendMotorConfig(const IWheelBaseView &View)
{
    TMotorConfig config;
    ReadMotorConfigFromUI(View, config);
    SendRecord(TWbCommand::WMotorConf, SelectedProfileSlot(View), config);
}

bool SendWheelBaseConfig(const IWheelBaseView &View)
{
    TWheelBaseConfig config;
    // A failed read of the page sends nothing and reports false to the caller.
    if (!ReadWheelBaseConfigFromUI(View, config))
        return false;
    SendRecord(TWbCommand::WBaseConf, SelectedProfileSlot(View), config);
    return true;
}

void SendUserEffectConfig(const IWheelBaseView &View)
{
    TUserEffectConfig config;
    ReadUserEffectConfigFromUI(View, config);
    SendRecord(TWbCommand::WUserEffect, SelectedProfileSlot(View), config);
}

void SendGeneralConfig(const IWheelBaseView &View, const TGeneralConfig &Config)
{
    SendRecord(TWbCommand::WGeneralConf, SelectedProfileSlot(View), Config);
}

bool SendWheelBaseAndUserEffects(const IWheelBaseView &View)
{
    // The user effects are only written after the base configuration went out. A page that fails
    // the base read sends neither record.
    if (!SendWheelBaseConfig(View))
        return false;
    SendUserEffectConfig(View);
    return true;
}

void InstallProfileLoadWriteBack(IWheelBaseView *View)
{
    if (View == nullptr) {
        SetProfileLoadWriteBack({});
        return;
    }
    // The lambda keeps the raw pointer, so nullptr must be installed before the view goes away.
    SetProfileLoadWriteBack([View] { SendWheelBaseAndUserEffects(*View); });
}

void SaveDeviceProfile(std::uint8_t Slot, std::uint8_t RequestID)
{
    // The caller's identifier goes both into the report and into the pending mark. Its reply then
    // passes the dispatcher's pending check.
    SendBuilt(TWbCommand::SaveSlot, Slot, {}, RequestID);
    // The mark is made even when SendBuilt logged a size error and sent nothing.
    MarkRequestPending(WheelBaseDev, RequestID);
}

void LoadDeviceProfile(std::uint8_t Slot)
{
    SendBuilt(TWbCommand::LoadSlot, Slot, {});
    // The pending mark uses the row's own identifier (254), which is the one the report carries.
    MarkRequestPending(WheelBaseDev, WbCommandRow(TWbCommand::LoadSlot).RequestID);
}

void CalibrateWheelBase(const IWheelBaseView &View)
{
    // Any answer other than OK returns without sending.
    if (ShowConfirmation(CalibrationWarning, 25, 45, true) != IDialogs::mrOk)
        return;
    SendBuilt(TWbCommand::ACalibrate, SelectedProfileSlot(View), {});
}

void CenterizeWheelBase(const IWheelBaseView &View)
{
    // Actions carry no payload and a zero checksum. Only the profile byte depends on the page.
    SendBuilt(TWbCommand::ACenterize, SelectedProfileSlot(View), {});
}

void RestartWheelBase(const IWheelBaseView &View)
{
    SendBuilt(TWbCommand::ARestart, SelectedProfileSlot(View), {});
}
