#include "wheelbase/WheelBaseSave.h"

#include "core/AppHost.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "ui/TimerSource.h"
#include "wheelbase/WheelBaseCommands.h"

TWheelBaseSave::TWheelBaseSave(IWheelBaseView &View, IWheelBaseReplyHost &Host)
    : FView(View), FHost(Host), FSaveDelay(TimerSource().CreateTimer()),
      FSaveTimeout(TimerSource().CreateTimer())
{
    FSaveDelay->SetInterval(SaveDelayMs);
    FSaveDelay->SetOnTimer([this] { timerSaveDelayTimer(); });
    FSaveTimeout->SetInterval(SaveTimeoutMs);
    FSaveTimeout->SetOnTimer([this] { timerSaveTimeoutTimer(); });
}

TWheelBaseSave::~TWheelBaseSave() = default;

void TWheelBaseSave::StartSaveDelay()
{
    FSaveDelayElapsed = false;
    // Switching on a running timer would leave its old wait: the delay counts from this save.
    FSaveDelay->SetEnabled(false);
    FSaveDelay->SetEnabled(true);
}

void TWheelBaseSave::btnHardwareSaveClick()
{
    SendJoystickConfig(FView);
    SendMotorConfig(FView);
    StartSaveDelay();
    SaveDeviceProfile(HardwareProfileSlot, HardwareSaveRequestID);
    if (WheelBaseDev.HidDev == nullptr)
        return;
    FHost.SetHardwareSaveEnabled(false);
    FOutstanding = true;
    FSaveConnection = FConnection;
    // The timeout counts from this save: a timer left running by an earlier save must not cut it
    // short.
    FSaveTimeout->SetEnabled(false);
    FSaveTimeout->SetEnabled(true);
}

void TWheelBaseSave::SaveReplyReceived()
{
    if (!FOutstanding || FSaveConnection != FConnection)
        return;
    FOutstanding = false;
    FSaveTimeout->SetEnabled(false);
    const std::uint64_t connection = FConnection;
    // Reports, timer ticks and clicks are handled during the wait; the save-delay tick ends it.
    while (!FSaveDelayElapsed && !Closing && !Terminating)
        Delay(WaitStepMs);
    if (Closing || Terminating)
        return;
    // The wheel base may have left, or another connection started, while we waited.
    if (connection == FConnection && WheelBaseDev.HidDev != nullptr)
        RestartWheelBase(FView);
    FHost.SetHardwareSaveEnabled(true);
}

void TWheelBaseSave::NewConnection()
{
    ++FConnection;
}

void TWheelBaseSave::timerSaveDelayTimer()
{
    FSaveDelayElapsed = true;
    FSaveDelay->SetEnabled(false);
}

void TWheelBaseSave::timerSaveTimeoutTimer()
{
    FSaveTimeout->SetEnabled(false);
    if (!FOutstanding)
        return;
    FOutstanding = false;
    LogMessage(etError, QStringLiteral("Timeout while saving data"), true);
    FHost.SetHardwareSaveEnabled(true);
}
