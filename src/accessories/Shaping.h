#pragma once
// What the pedal and handbrake pages share around the shaping record: the curve write, the live
// trace and bars, and the three shaping settings each device keeps beside its curves (read-buffer
// size and initial axis range, shown and written by the Preferences' Pedal and Handbrake tabs).
//
// GUI thread only.

#include "accessories/ShapingRecords.h"
#include "device/Command.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class TCurveChart;
class THidDevice;
struct TBarContainer;
struct TvDevice;

// Request types of the two writes that carry a shaping record: the curve, and the settings.
inline constexpr std::uint8_t CurveWriteRequestType = 0;
inline constexpr std::uint8_t ShapingSettingsRequestType = 249;

// A zeroed record whose TravelRanges are the curve's values truncated toward zero (held within
// 0..65535); a curve of fewer points leaves the rest 0.
TShapingConfig CurveRecord(const std::vector<double> &Curve);

// The curve write of a pedal axis (Obj 8, ProfileID the axis) or the handbrake (Obj 7, ProfileID
// 4): 64 bytes, request type 0, the record's CRC. Empty unless the curve has exactly 21 points.
std::optional<TCommand> BuildCurveWrite(const std::vector<double> &Curve, std::uint8_t Obj,
                                        std::uint8_t ProfileID);

// Sends the curve to Device: "Invalid number of chart points" (warning, posted) and nothing sent
// unless it has 21 points; otherwise "[Save<Pedal|Handbrake>]" + the record's JSON to the
// application log, then the write, captioned "Pedal" or "Handbrake" (or "Unknown"). Returns whether
// the write was handed to the device.
bool SendShapingCurve(TvDevice &Device, const std::vector<double> &Curve, std::uint8_t Obj,
                      std::uint8_t ProfileID);

// One live value into the device's sampler; once its window is full, the window's average goes to
// the chart's trace and the window starts again, as long as the settings made it.
void AddChartSample(TvDevice &Device, TCurveChart &Chart, std::uint16_t Value);
// One live value into the bar's sampler; once its window is full the bar moves to the average.
void AddBarSample(TBarContainer &Bar, std::uint16_t Value);

// The read-buffer size and the initial axis range of a device, as its shaping records carry them.
struct TShapingSettings
{
    std::uint16_t RBufCount = 0;
    std::uint16_t InitAxisMin = 0;
    std::uint16_t InitAxisMax = 0;

    bool operator==(const TShapingSettings &) const = default;
};

inline TShapingSettings ShapingSettingsOf(const TShapingConfig &Record)
{
    return {Record.RBuf_Count, Record.InitAxisMin, Record.InitAxisMax};
}

// The record of the settings write (request type 249): zeroed but for the three settings.
TShapingConfig ShapingSettingsRecord(const TShapingSettings &Settings);

// The shaping settings known of each device: from its last shaping reply, or from the last save
// to it. Kept per device (its path and instance), so that a device is never shown, or written,
// another device's values; a device not yet read has none.
class TShapingSettingsStore
{
public:
    std::optional<TShapingSettings> Get(const THidDevice *Device) const;
    void Set(const THidDevice *Device, const TShapingSettings &Settings);
    void Forget(const THidDevice *Device);

private:
    static QString KeyOf(const THidDevice *Device);
    std::map<QString, TShapingSettings> FKnown;
};
