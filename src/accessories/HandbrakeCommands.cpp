/*
 * Builds and sends the handbrake's reports: the version-then-shaping read chain, a lone shaping
 * read, the shaping-settings write and the calibration start and finish actions. Reads go through
 * SendRequest, and writes through SendReport to HandbrakeDev's device; the two writes return
 * whether a report went out.
 */
#include "accessories/HandbrakeCommands.h"

#include "core/BrixJson.h"
#include "core/Log.h"
#include "core/WireCodec.h"
#include "device/Command.h"
#include "device/Device.h"
#include "device/Send.h"

void RequestHandbrakeConfig()
{
    using namespace HandbrakeRequest;
    SendRequest(HandbrakeDev, 0, Version, HandbrakeCode, VersionID, QStringLiteral("RFWVer"));
    // VersionID ties this read to the version read's reply, so the shaping record is asked for
    // only after the version has answered.
    SendRequest(HandbrakeDev, 0, Shaping, HandbrakeCode, ShapingID, QStringLiteral("RHandbrakeShapingConf"),
                false, true, VersionID);
}

void RequestHandbrakeShaping()
{
    SendRequest(HandbrakeDev, 0, HandbrakeRequest::Shaping, HandbrakeCode, HandbrakeRequest::ShapingID,
                QStringLiteral("RHandbrakeShapingConf"));
}

bool SendHandbrakeShapingSettings(const TShapingSettings &Settings)
{
    const TShapingConfig record = ShapingSettingsRecord(Settings);
    AppLogger().Debug(QStringLiteral("[SaveHandbrakeRBufCount]") + Trec4Json<TShapingConfig>::Rec2J(record));
    // BuildWriteCommand can yield no command; then nothing is sent and the call returns false,
    // after the record has already been logged.
    const std::optional<TCommand> command =
        BuildWriteCommand(0, ShapingSettingsRequestType, HandbrakeCode, EncodeWire(record));
    return command && SendReport(HandbrakeDev.HidDev, command->View(), QStringLiteral("WHandbrakeShaping"));
}

bool SendHandbrakeCalibration(bool Start)
{
    // The start action carries CalibrateStart (30) as its argument; the finish action sends zeros.
    const TCommand command =
        Start ? BuildActionCommand(0, actCalibrate, HandbrakeRequest::CalibrateStart, 0, HandbrakeCode)
              : BuildActionCommand(0, actCalibrateFin, 0, 0, HandbrakeCode);
    return SendReport(HandbrakeDev.HidDev, command.View(),
                      Start ? QStringLiteral("ACalibrate") : QStringLiteral("ACalibrateFin"));
}
