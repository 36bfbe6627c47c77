#pragma once
// Every report the program sends to the wheel base: the reads of its records and firmware
// version, the configuration writes, the device-profile slot commands and the calibrate, centre
// and restart actions. The bytes of each come from one table (WbCommandRow); the routines below
// fill the payload from the pages and hand the report to the send routines.
//
// Profile byte: the device profiles live in slots 6..9, the applied PC user profile in slot 10,
// and 11 addresses the hardware and general settings. Writes, actions and the general-configuration
// read carry the selected profile's slot; the hardware reads carry 11; slot commands carry the slot
// they are given.
//
// Old firmware (IsLegacyWheelFirmware) expects a record code in the target byte instead of 0.

#include "device/Command.h"
#include "device/DeviceTypes.h"
#include "wheelbase/WheelBaseRecords.h"
#include "wheelbase/WheelBaseView.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

enum class TWbCommand : std::uint8_t
{
    FWVersion,      // "RFWVer", first of the pair (target 255)
    FWVersionAgain, // "RFWVer", second of the pair (target 0)
    RJoystick,
    RMotorConf,
    RBaseConf,
    RUserEffects,
    RTelemetry,
    RGeneralConf,
    WJoystickConf,
    WMotorConf,
    WBaseConf,
    WUserEffect,
    WGeneralConf,
    SaveSlot, // "Save-" + slot
    LoadSlot, // "Load-" + slot
    ACalibrate,
    ACenterize,
    ARestart,
};

enum class TWbCommandKind : std::uint8_t
{
    Read,   // 12-byte request, marked pending by the request routine
    Write,  // configuration record with its CRC, not tracked
    Slot,   // load or save a device profile slot; marks its own identifier pending
    Action, // calibrate, centre, restart
};

enum class TWbProfileRule : std::uint8_t
{
    Hardware, // always 11
    Selected, // SelectedProfileSlot
    Given,    // the slot the caller names
};

struct TWbCommandRow
{
    TWbCommand Command;
    // The report's caption in the status line and the logs; a slot command's slot is appended.
    const char *Caption;
    TWbCommandKind Kind;
    TWbProfileRule Profile;
    std::uint8_t Action;
    std::uint8_t RequestType;
    // Reads: the identifier the reply echoes. Writes and actions: 0. Save: the usual identifier,
    // callers may give another.
    std::uint8_t RequestID;
    std::uint8_t Obj;       // target byte for current firmware
    std::uint8_t LegacyObj; // target byte (record code) for old firmware
    std::uint8_t PayloadSize;
};

inline constexpr std::uint8_t HardwareProfileSlot = 11;
inline constexpr std::uint8_t UserProfileSlot = 10;
inline constexpr std::uint8_t FirstDeviceProfileSlot = 6;
inline constexpr int DeviceProfileCount = 4;
// Request identifiers of the slot saves: the profile save and the Preferences' save use 253, the
// Hardware page's save 254 (whose reply restarts the wheel base).
inline constexpr std::uint8_t ProfileSaveRequestID = 253;
inline constexpr std::uint8_t HardwareSaveRequestID = 254;

const TWbCommandRow &WbCommandRow(TWbCommand Command);
std::span<const TWbCommandRow> WbCommandTable();

// The firmware version byte 0 (also a version never read) or 1.0.1.0 .. 1.0.1.12.
bool IsLegacyWheelFirmware(const TVersionReport &Version);
// The same for WheelBaseDev's version.
bool IsLegacyWheelFirmware();

// 6 + position for the four device profiles, 10 for every user profile. Without a selection the
// list counts as at its first position.
std::uint8_t SelectedProfileSlot(int ProfileIndex);
std::uint8_t SelectedProfileSlot(const IWheelBaseView &View);

std::uint8_t WbTargetByte(const TWbCommandRow &Row, bool Legacy);
// The caption, with the slot appended for "Save-" and "Load-".
QString WbCaption(const TWbCommandRow &Row, std::uint8_t Slot);

// The report of a write, slot command or action as the device receives it. RequestID overrides
// the row's identifier (the slot save's 253 or 254). Empty when the payload's size is not the
// row's.
std::optional<TCommand> BuildWheelBaseReport(TWbCommand Command, std::uint8_t ProfileByte, bool Legacy,
                                             std::span<const std::uint8_t> Payload = {},
                                             std::optional<std::uint8_t> RequestID = std::nullopt);

// "RFWVer" twice: target 255 first, then 0. Sent on the wheel base's arrival.
void RequestWheelFirmwareVersion();
void RequestJoystickConfig();
void RequestMotorConfig();
// The three reads of a profile slot.
void RequestBaseConfig(std::uint8_t Slot);
void RequestUserEffects(std::uint8_t Slot);
void RequestTelemetryConfig(std::uint8_t Slot);
void RequestGeneralConfig(const IWheelBaseView &View);

// Each fills its record from the page and writes it with the selected profile's slot. The base
// configuration returns false, sending nothing, when the page's Q factor is not a number.
void SendJoystickConfig(const IWheelBaseView &View);
void SendMotorConfig(const IWheelBaseView &View);
bool SendWheelBaseConfig(const IWheelBaseView &View);
void SendUserEffectConfig(const IWheelBaseView &View);
void SendGeneralConfig(const IWheelBaseView &View, const TGeneralConfig &Config);
// The write pair of the Apply and Save buttons and of a completed profile load: the base
// configuration, then the user effects. False, sending nothing, when the base configuration
// cannot be read from the page.
bool SendWheelBaseAndUserEffects(const IWheelBaseView &View);
// Makes a completed profile load write View's configuration back to the wheel base (the send
// routines run it once the load's three records came in). nullptr removes it; the view must stay
// alive while it is installed.
void InstallProfileLoadWriteBack(IWheelBaseView *View);

// "Save-" + slot with the given identifier, which is marked pending whether or not the report
// could be written.
void SaveDeviceProfile(std::uint8_t Slot, std::uint8_t RequestID);
// "Load-" + slot with identifier 254, marked pending the same way.
void LoadDeviceProfile(std::uint8_t Slot);

// Asks for confirmation and only on OK sends "ACalibrate".
void CalibrateWheelBase(const IWheelBaseView &View);
// "ACenterize" (the Base page's "Centerize").
void CenterizeWheelBase(const IWheelBaseView &View);
// "ARestart"; ends a save.
void RestartWheelBase(const IWheelBaseView &View);

inline const QString CalibrationWarning = QStringLiteral(
    "Please be careful with calibration function. The wheel may spin with high speed and may cause "
    "serious injury. Tell your children to stay away from the wheel before continuing. Are you sure "
    "you want to continue?");
