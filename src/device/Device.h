#pragma once
// One record per device role: the HID device that serves it, its firmware version, its pending
// and queued requests, its message statistics and its live-value window.

#include "core/Consts.h"
#include "device/CmdQueue.h"
#include "device/DeviceStats.h"
#include "device/DeviceTypes.h"
#include "device/Sampler.h"

#include <QComboBox>
#include <QPointer>
#include <QString>

#include <cstdint>

class THidDevice;

struct TvDevice
{
    // The device that serves the role; null when the role has none. Owned by the HID controller.
    THidDevice *HidDev = nullptr;
    // The role's device selector on its page (item 0 is a placeholder); null for the wheel base.
    QPointer<QComboBox> Selector;
    // The selector index the page's selection routine bound last; -1 when none.
    std::int32_t PriorIndex = -1;
    // Counts the bindings of a device to the record (an arrival into it, a new choice on its page):
    // a page that reads its device once per binding tells a new binding from the one it read, even
    // when the same device, or a new one at the same address, is bound again.
    std::uint32_t BindCount = 0;
    // The firmware version as text, "-.-.-.-" while the device is absent.
    QString VersionString = NoVersionText;
    TVersionReport Version;
    TDeviceType DeviceType = typUnknown;
    // Set by the page while a calibration runs.
    bool Calibrating = false;
    // Requests waiting for a reply.
    TCmdQueue CmdQueue;
    // Request identifiers in decimal -> "1" while pending, "0" once acknowledged; the shifter page
    // also keeps a few flags of its own here.
    TNameValueList RequestQ;
    TDeviceStats Stats;
    TSampler Sampler;
};

// Binds the record to its kind and selector: PriorIndex -1, new empty
// request list, queue and statistics, and a sampler of the given window length. The device, the
// version and the calibration flag are left as they are.
void InitDevice(TvDevice &Device, TDeviceType DeviceType, QComboBox *Selector, std::uint16_t WindowLength);
// Removes a device name from the record's selector: when it is the selected item the placeholder
// (item 0) is selected first; the placeholder itself is never deleted. When the deleted item is the
// one the page bound last, PriorIndex becomes -1. A name that is not listed changes nothing.
void RemoveFromSelector(TvDevice &Device, const QString &DeviceName);

inline TvDevice WheelBaseDev;
inline TvDevice ShifterDev;
inline TvDevice HandbrakeDev;
inline TvDevice PedalDev;
inline TvDevice AdapterDev;
// The second HID interface of old wheel-base firmware; only HidDev is used.
inline TvDevice DataDevice;
