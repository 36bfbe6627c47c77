/*
 * Builds and sends curve writes for the pedal and handbrake pages, averages live samples into
 * chart trace points and bar values, and keeps per-device shaping settings. A curve becomes a
 * TShapingConfig record whose travel points are truncated and clamped to 0..65535. It is sent only
 * when it has exactly as many points as the record holds. Chart and bar samples each fill a
 * window, and only a full window produces one averaged value, after which the window restarts.
 * Settings are stored by device path and instance identifier, so an entry is reached only through
 * the same device.
 */
#include "accessories/Shaping.h"

#include "accessories/CurveChart.h"
#include "core/BrixJson.h"
#include "core/Log.h"
#include "core/WireCodec.h"
#include "device/Device.h"
#include "device/HidDevice.h"
#include "device/Send.h"

#include <algorithm>
#include <cmath>

TShapingConfig CurveRecord(const std::vector<double> &Curve)
{
    TShapingConfig record;
    // Extra points are dropped, and missing ones keep the record's default values.
    const std::size_t count = std::min(Curve.size(), record.TravelRanges.size());
    for (std::size_t i = 0; i < count; ++i) {
        const double value = std::trunc(Curve[i]);
        // The negated test sends NaN to 0 along with negatives. Example: 12.9 gives 12, -3 gives
        // 0, 70000 gives 65535.
        record.TravelRanges[i] = !(value >= 0.0)   ? std::uint16_t{0}
                                 : value > 65535.0 ? std::uint16_t{65535}
                                                   : static_cast<std::uint16_t>(value);
    }
    return record;
}

std::optional<TCommand> BuildCurveWrite(const std::vector<double> &Curve, std::uint8_t Obj,
                                        std::uint8_t ProfileID)
{
    // An exact point count is required here, unlike CurveRecord, which would pad or cut.
    if (Curve.size() != std::tuple_size_v<TTravelRange>)
        return std::nullopt;
    return BuildWriteCommand(ProfileID, CurveWriteRequestType, Obj, EncodeWire(CurveRecord(Curve)));
}

bool SendShapingCurve(TvDevice &Device, const std::vector<double> &Curve, std::uint8_t Obj,
                      std::uint8_t ProfileID)
{
    const std::optional<TCommand> command = BuildCurveWrite(Curve, Obj, ProfileID);
    if (!command) {
        LogMessage(etWarning, QStringLiteral("Invalid number of chart points"), true);
        return false;
    }
    // The caption names the device type in the debug log and is passed to SendReport; any other
    // type reads "Unknown".
    const QString caption = Device.DeviceType == typPedal       ? QStringLiteral("Pedal")
                            : Device.DeviceType == typHandbrake ? QStringLiteral("Handbrake")
                                                                : QStringLiteral("Unknown");
    AppLogger().Debug(QStringLiteral("[Save") + caption + QStringLiteral("]") +
                      Trec4Json<TShapingConfig>::Rec2J(CurveRecord(Curve)));
    // The result is SendReport's; a wrong point count has already returned false after logging a
    // warning.
    return SendReport(Device.HidDev, command->View(), caption);
}

// The pedals' and the handbrake's averages keep the window the settings give
// (Packets/GraphSamplingRate) whatever rate is measured of them: their rate is measured for the
// statistics window only, and their handlers never had one to size the window by.
constexpr std::int32_t NoMeasuredRate = 0;

void AddChartSample(TvDevice &Device, TCurveChart &Chart, std::uint16_t Value)
{
    TSampler &sampler = Device.Sampler;
    SamplerAdd(sampler, Value);
    // Nothing is drawn until the window is full, so the trace gets one point per window. Example:
    // four samples 100, 200, 300, 400 give one point of 250.
    if (sampler.Index < static_cast<std::int32_t>(sampler.Samples.size()))
        return;
    std::uint32_t sum = 0;
    for (const std::uint16_t sample : sampler.Samples)
        sum += sample;
    Chart.AddTraceValue(sampler.Samples.empty() ? 0
                                                : sum / static_cast<std::uint32_t>(sampler.Samples.size()));
    // Restarts the window with the settings' length instead of a measured rate.
    ResetSampler(sampler, NoMeasuredRate);
}

void AddBarSample(TBarContainer &Bar, std::uint16_t Value)
{
    SamplerAdd(Bar.Sampler, Value);
    // Same window rule as AddChartSample; a partial window leaves the bar unchanged.
    if (Bar.Sampler.Index < static_cast<std::int32_t>(Bar.Sampler.Samples.size()))
        return;
    for (const std::uint16_t sample : Bar.Sampler.Samples)
        Bar.Tmp += sample;
    Bar.Output =
        Bar.Sampler.Samples.empty() ? 0 : static_cast<std::uint16_t>(Bar.Tmp / Bar.Sampler.Samples.size());
    // The bar itself ignores an unchanged value (a pedal at rest costs no repaint).
    if (Bar.Bar)
        Bar.Bar->setValue(Bar.Output);
    // Records the value now on the bar.
    Bar.PrevPos = Bar.Output;
    ResetBarContainer(Bar, NoMeasuredRate);
}

// Only the three settings fields are filled; every other field keeps its default.
TShapingConfig ShapingSettingsRecord(const TShapingSettings &Settings)
{
    TShapingConfig record;
    record.RBuf_Count = Settings.RBufCount;
    record.InitAxisMin = Settings.InitAxisMin;
    record.InitAxisMax = Settings.InitAxisMax;
    return record;
}

QString TShapingSettingsStore::KeyOf(const THidDevice *Device)
{
    // Requires a non-null device; Get, Set and Forget each check it first. Two instance
    // identifiers on one path give two separate entries.
    return Device->Path() + QLatin1Char('|') + Device->Info().InstanceID;
}

std::optional<TShapingSettings> TShapingSettingsStore::Get(const THidDevice *Device) const
{
    if (Device == nullptr)
        return std::nullopt;
    const auto it = FKnown.find(KeyOf(Device));
    if (it == FKnown.end())
        return std::nullopt;
    // A null device or one never stored gives no value rather than defaults.
    return it->second;
}

void TShapingSettingsStore::Set(const THidDevice *Device, const TShapingSettings &Settings)
{
    if (Device != nullptr)
        FKnown[KeyOf(Device)] = Settings;
}

void TShapingSettingsStore::Forget(const THidDevice *Device)
{
    if (Device != nullptr)
        FKnown.erase(KeyOf(Device));
}
