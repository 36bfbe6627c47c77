#pragma once
// Saves to the wheel base and how they end.
//
// Every save (a profile save into a device slot or slot 10, the Hardware page's save into slot 11)
// clears SaveDelayElapsed for 3000 ms: the wheel base needs that long to store a slot, and nothing
// may restart it before. The Hardware page's save ("Save-11", request identifier 254) ends with a
// restart of the wheel base, which takes the stored hardware settings in: its reply waits, pumping
// messages, until the save delay is over, then sends "ARestart" and enables "Save" again. Without a
// reply within 5000 ms "Timeout while saving data" is logged and "Save" is enabled again.
//
// The slot load ("Load-", sent at every connect and by the Load button) answers with the same
// identifier 254, so only a reply that comes while a hardware save is outstanding ends one; any
// other restarts nothing. A save is outstanding from its "Save-11" until its reply or its timeout;
// a reply that comes on a later connection than the save's (the device it was sent to has gone
// meanwhile) ends nothing, and the save then times out.
//
// GUI thread only.

#include "wheelbase/WheelBaseReplyHost.h"
#include "wheelbase/WheelBaseView.h"

#include <cstdint>
#include <memory>

class ITimer;

class TWheelBaseSave
{
public:
    static constexpr int SaveDelayMs = 3000;
    static constexpr int SaveTimeoutMs = 5000;
    // Step of the message-pumping wait for the save delay.
    static constexpr int WaitStepMs = 10;

    // Creates the two timers from the installed timer source. View and Host must outlive this.
    TWheelBaseSave(IWheelBaseView &View, IWheelBaseReplyHost &Host);
    ~TWheelBaseSave();
    TWheelBaseSave(const TWheelBaseSave &) = delete;
    TWheelBaseSave &operator=(const TWheelBaseSave &) = delete;

    // True at start; false for SaveDelayMs after each save.
    bool SaveDelayElapsed() const { return FSaveDelayElapsed; }
    // A save went to the wheel base: SaveDelayElapsed is cleared and the delay starts again from
    // now (a later save extends it). The profile saves reach it through the page's
    // IWheelBaseView::StartSaveDelay.
    void StartSaveDelay();

    // The Hardware page's "Save": the joystick and motor settings are written, then saved into
    // slot 11 with identifier 254. With a wheel base open "Save" is disabled until the save ends
    // and the timeout starts again from now.
    void btnHardwareSaveClick();
    // A hardware save waits for its reply.
    bool HardwareSaveOutstanding() const { return FOutstanding; }

    // A handled reply with identifier 254 was acknowledged. Ends an outstanding hardware save:
    // waits (pumping messages) until the save delay is over, restarts the wheel base and enables
    // "Save". Does nothing when no hardware save is outstanding.
    void SaveReplyReceived();

    // A new connection to the wheel base starts: a save still waiting for its reply will get none.
    void NewConnection();

    // The timers' ticks.
    void timerSaveDelayTimer();
    void timerSaveTimeoutTimer();

private:
    IWheelBaseView &FView;
    IWheelBaseReplyHost &FHost;
    std::unique_ptr<ITimer> FSaveDelay;
    std::unique_ptr<ITimer> FSaveTimeout;
    bool FSaveDelayElapsed = true;
    bool FOutstanding = false;
    // Counts connections: a reply on a later connection than the save's ends nothing, and a wait
    // that outlived its connection restarts nothing.
    std::uint64_t FConnection = 0;
    std::uint64_t FSaveConnection = 0;
};
