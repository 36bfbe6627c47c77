#pragma once
// Binding an accessory page's device record to the device chosen in its selector, shared by the
// shifter and adapter pages.

class QLabel;
struct TvDevice;

// The selection step of an accessory page: with AutoSelect, a selector holding devices and nothing
// chosen yet, the first device is chosen; when the choice differs from the one bound last, the
// chosen name is looked up in the device registry (no device for the placeholder or an unknown
// name), the statistics restart, and VidPid shows the bound device's identifiers as "VVVV/PPPP"
// ("0000/0000" without one; left alone while a calibration runs). Returns whether a device is
// bound.
bool SelectAccessory(TvDevice &Record, QLabel *VidPid, bool AutoSelect);
