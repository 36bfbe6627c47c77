#include "accessories/ShifterPositionStream.h"

#include "accessories/ShifterCommands.h"
#include "core/AppHost.h"
#include "device/Command.h"
#include "device/Device.h"
#include "device/Send.h"

void TShifterPositionStream::Start()
{
    SendRequest(ShifterDev, 0, ShifterReadPosition, ShifterTargetCode, ShifterPositionID,
                QStringLiteral("RShifterPos"), false, false, 255);
}

void TShifterPositionStream::Stop()
{
    SendAck(ShifterDev, ShifterPositionID, ShifterAckValue);
}

void TShifterPositionStream::ReadOnce(bool Silent)
{
    SendRequest(ShifterDev, 0, ShifterReadPosition, ShifterTargetCode, ShifterPositionID,
                QStringLiteral("RShifterPos"), Silent, true, ShifterConfigID);
    ShifterDev.RequestQ.SetValue(QStringLiteral("LoadPosOnce"), QStringLiteral("1"));
}

void TShifterPositionStream::ReplyArrived(bool Wanted)
{
    const qint64 now = AppHost().TickCount64();
    // The read that ReadOnce queued behind the configuration is still waiting: this reply is from
    // a stream started before (a shifter plugged in again still streaming).
    const bool ownReadQueued = ShifterDev.CmdQueue.Exists(ShifterConfigID);
    const bool loadOnce = ShifterDev.RequestQ.Value(QStringLiteral("LoadPosOnce")) == QStringLiteral("1");
    if (loadOnce && !ownReadQueued) {
        ShifterDev.RequestQ.SetValue(QStringLiteral("LoadPosOnce"), QStringLiteral("0"));
        Stop();
        FStreamStopSent = now;
    } else if (!Wanted && (!loadOnce || ownReadQueued) && now - FStreamStopSent >= StreamStopRepeatMs) {
        // Nobody wants this stream and its acknowledgement went out already, or it is not ours:
        // the acknowledgement was lost on the way (a failed write), and without another one the
        // shifter would stream for ever. The request list is left alone: a read may be on its way.
        const TCommand ack = BuildAck(ShifterPositionID, ShifterAckValue);
        SendReport(ShifterDev.HidDev, ack.View(), QStringLiteral("Ack][0xF3"), false);
        FStreamStopSent = now;
    }
}
