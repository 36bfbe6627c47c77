#pragma once
// Binding an accessory page's device record to the device chosen in its selector, shared by the
// accessory pages.

class QComboBox;
class QLabel;
struct TvDevice;

// The first step of every accessory page's selection. AutoSelect (the page is shown, a device
// arrives on the shown page, the wheel base left): with nothing chosen (the placeholder, item 0,
// or no item) and at least one device listed, the first listed device (item 1) is chosen. An entry
// already chosen stays chosen, whoever chose it.
void ChooseAccessory(QComboBox &Selector, bool AutoSelect);

// The selection step of the shifter and adapter pages: ChooseAccessory, then, when the choice
// differs from the one bound last, the chosen name is looked up in the device registry (no device
// for the placeholder or an unknown name), the record counts a new binding, the statistics restart,
// and VidPid shows the bound device's identifiers as "VVVV/PPPP" ("0000/0000" without one; left
// alone while a calibration runs). Returns whether a device is bound.
bool SelectAccessory(TvDevice &Record, QLabel *VidPid, bool AutoSelect);
