#pragma once
// The simulated devices that XQZ_HID_BACKEND=sim runs the program against.
//
// XQZ_SIM_DEVICES chooses them, comma-separated, in any letter case:
//   wheelbase        a wheel base with current firmware
//   legacywheelbase  a wheel base with firmware 1.0.1.12 and its second interface (32-byte
//                    output reports), in place of the one above
//   pedals, handbrake, shifter, adapter
//   none             no device
// Unset or empty: wheelbase, pedals, handbrake, shifter and adapter. Unknown names are logged and
// skipped. The wheel base has pedals and a shifter of its own plugged into it, which the Pedal and
// Shifter pages reach through it. The devices stream live values that move on their own.

#include "device/sim/SimAdapter.h"
#include "device/sim/SimHandbrake.h"
#include "device/sim/SimHidBackend.h"
#include "device/sim/SimPedals.h"
#include "device/sim/SimShifter.h"
#include "device/sim/SimWheelBase.h"

#include <QString>

#include <memory>

struct TSimDeviceSet
{
    std::shared_ptr<TSimWheelBase> WheelBase;
    std::shared_ptr<TSimPedals> Pedals;
    std::shared_ptr<TSimHandbrake> Handbrake;
    std::shared_ptr<TSimShifter> Shifter;
    std::shared_ptr<TSimAdapter> Adapter;
};

// Creates the devices named in Selection (the XQZ_SIM_DEVICES form above) and plugs them in.
TSimDeviceSet PlugSimDevices(TSimHidBackend &backend, const QString &selection, bool animated = true);
