/*
 * Builds and sends the pedal reports. Reads go through SendRequest with a request type, the
 * identifier the reply echoes and, for chained reads, the identifier of the reply they wait on.
 * Writes encode a record with EncodeWire into a write command for PedalCode, and calibration uses
 * action commands. Dead-zone percentages convert to and from 16-bit values, and axis numbers
 * outside 1..4 become 0 throughout.
 */
#include "accessories/PedalCommands.h"

#include "core/BrixJson.h"
#include "core/Log.h"
#include "core/WireCodec.h"
#include "device/Command.h"
#include "device/Device.h"
#include "device/Send.h"

#include <cmath>

namespace {

// The record is logged before the command is built, so a write that fails to build still shows in
// the log. It returns false without sending when BuildWriteCommand gives no command.
template <class T>
bool SendPedalWrite(const char *Tag, const char *Caption, std::uint8_t ProfileID, std::uint8_t RequestType,
                    const T &Record)
{
    AppLogger().Debug(QString::fromLatin1(Tag) + Trec4Json<T>::Rec2J(Record));
    const std::optional<TCommand> command =
        BuildWriteCommand(ProfileID, RequestType, PedalCode, EncodeWire(Record));
    return command && SendReport(PedalDev.HidDev, command->View(), QString::fromLatin1(Caption));
}

std::uint8_t AxisByte(int Axis)
{
    // Example: 3 stays 3; 5 or -1 becomes 0, meaning no axis.
    return static_cast<std::uint8_t>(Axis >= 1 && Axis <= PedalAxisCount ? Axis : 0);
}

} // namespace

QString GetPedalAxisName(int Axis)
{
    switch (Axis) {
    case 1:
        return QStringLiteral("rx");
    case 2:
        return QStringLiteral("ry");
    case 3:
        return QStringLiteral("rz");
    case 4:
        return QStringLiteral("z");
    default:
        return {};
    }
}

TDeadZone DeadZoneFromPercent(const TDeadZonePercent &Percent)
{
    std::array<std::uint16_t, 9> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Out-of-range input is clamped first: 150 becomes 100, giving 65535.
        const int percent = std::clamp(Percent[i], 0, 100);
        // Integer division: 50 gives 50 * 65535 / 100 = 3276750 / 100 = 32767.
        values[i] = static_cast<std::uint16_t>(percent * 65535 / 100);
    }
    // The order of the array matches the order of TDeadZone's fields.
    return {values[0], values[1], values[2], values[3], values[4],
            values[5], values[6], values[7], values[8]};
}

TDeadZonePercent PercentFromDeadZone(const TDeadZone &DeadZone)
{
    const std::array<std::uint16_t, 9> values = {DeadZone.RXMin, DeadZone.RXMax,   DeadZone.RYMin,
                                                 DeadZone.RYMax, DeadZone.RYLimit, DeadZone.RZMin,
                                                 DeadZone.RZMax, DeadZone.ZMin,    DeadZone.ZMax};
    TDeadZonePercent percent{};
    for (std::size_t i = 0; i < values.size(); ++i)
        percent[i] = static_cast<int>(std::lround(values[i] * 100.0 / 65535.0));
    return percent;
}

void RequestPedalConfig(int Axis)
{
    using namespace PedalRequest;
    // The version read waits on nothing; each later read names the identifier of the reply before
    // it.
    SendRequest(PedalDev, 0, Version, PedalCode, VersionID, QStringLiteral("RFWVer"));
    SendRequest(PedalDev, 0, Axes, PedalCode, AxesID, QStringLiteral("RPedalAxes"), false, true, VersionID);
    SendRequest(PedalDev, 0, DeadZone, PedalCode, DeadZoneID, QStringLiteral("RPedalDz"), false, true,
                AxesID);
    // With no valid axis the chain stops at the dead zones.
    if (AxisByte(Axis) != 0)
        SendRequest(PedalDev, AxisByte(Axis), Shaping, PedalCode, ShapingID(Axis),
                    QStringLiteral("RPedalConf"), false, true, DeadZoneID);
}

void RequestPedalShaping(int Axis)
{
    // An axis out of range reads with axis byte 0 and identifier 242.
    SendRequest(PedalDev, AxisByte(Axis), PedalRequest::Shaping, PedalCode, PedalRequest::ShapingID(Axis),
                QStringLiteral("RPedalShapingConf"));
}

void RequestPedalAxes()
{
    SendRequest(PedalDev, 0, PedalRequest::Axes, PedalCode, PedalRequest::AxesID,
                QStringLiteral("RPedalAxes"));
}

void RequestPedalDeadZone()
{
    SendRequest(PedalDev, 0, PedalRequest::DeadZone, PedalCode, PedalRequest::DeadZoneID,
                QStringLiteral("RPedalDz"));
}

bool SendPedalAxes(const TAxesState &Axes)
{
    return SendPedalWrite("[SavePedalAxes]", "WPedalAxes", 0, PedalRequest::Axes, Axes);
}

bool SendPedalDeadZone(const TDeadZone &DeadZone)
{
    return SendPedalWrite("[SavePedalDz]", "WPedalDz", 0, PedalRequest::DeadZone, DeadZone);
}

bool SendPedalMinMax(int Axis, const TPedalCalibrationValue &Range)
{
    return SendPedalWrite("[SetPedalMinMax]", "WPedalMinMax", AxisByte(Axis), PedalRequest::MinMax, Range);
}

bool SendPedalShapingSettings(const TShapingSettings &Settings)
{
    return SendPedalWrite("[SavePedalRBufCount]", "WPedalShaping", 0, ShapingSettingsRequestType,
                          ShapingSettingsRecord(Settings));
}

bool SendPedalCalibration(int Axis, bool Start)
{
    // Start carries CalibrateStart as its request type and finish carries 0; both carry
    // CalibrationID, which the replies echo.
    const TCommand command =
        Start
            ? BuildActionCommand(AxisByte(Axis), actCalibrate, PedalRequest::CalibrateStart,
                                 PedalRequest::CalibrationID, PedalCode)
            : BuildActionCommand(AxisByte(Axis), actCalibrateFin, 0, PedalRequest::CalibrationID, PedalCode);
    return SendReport(PedalDev.HidDev, command.View(),
                      Start ? QStringLiteral("ACalibrate") : QStringLiteral("ACalibrateFin"));
}
