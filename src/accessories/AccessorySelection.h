#pragma once
// Binding an accessory page's device record to the device chosen in its selector, shared by the
// accessory pages.

#include "device/DeviceTypes.h"

class QComboBox;
class QLabel;
struct TvDevice;

// The first step of every accessory page's selection, on the page's Selector for devices of Kind.
// AutoSelect (the page is shown, a device arrives on the shown page, the wheel base left): unless
// the entry chosen now is the user's own choice, the page chooses a device of its own kind, the
// first one listed, and the wheel base (which the shifter and pedal selectors list too) only when
// none of its own kind is listed; an entry the program chose earlier gives way to a device of the
// page's kind that came since. Without AutoSelect the entry chosen now is the user's choice
// (nothing chosen is none).
void ChooseAccessory(TvDevice &Record, QComboBox &Selector, TDeviceType Kind, bool AutoSelect);

// The selection step of the shifter and adapter pages: ChooseAccessory, then, when the choice
// differs from the one bound last, the chosen name is looked up in the device registry (no device
// for the placeholder or an unknown name), the record counts a new binding, the statistics restart,
// and VidPid shows the bound device's identifiers as "VVVV/PPPP" ("0000/0000" without one; left
// alone while a calibration runs). Returns whether a device is bound.
bool SelectAccessory(TvDevice &Record, QLabel *VidPid, bool AutoSelect);
