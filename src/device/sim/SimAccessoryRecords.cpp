/*
 * Builds and updates the shaping and calibration records kept by the simulated pedal axes and the
 * handbrake. It covers the factory shaping record, the partial updates made by the two shaping
 * writes, and the min/max tracking of a calibration run, all through the records' named-field Set,
 * Get and CopyField.
 */
#include "device/sim/SimAccessoryRecords.h"

#include <algorithm>
#include <array>
#include <cstddef>

TSimShapingConfig SimDefaultShaping(std::uint16_t axisMin, std::uint16_t axisMax)
{
    TSimShapingConfig shaping;
    shaping.Set(TSimShapingConfig::AxisMin, axisMin);
    shaping.Set(TSimShapingConfig::AxisMax, axisMax);
    std::array<std::uint16_t, 21> curve{};
    const std::size_t last = curve.size() - 1;
    for (std::size_t i = 0; i <= last; ++i)
        curve[i] = static_cast<std::uint16_t>(i * i * 65535 / (last * last));
    shaping.Set(TSimShapingConfig::TravelRanges, curve);
    shaping.Set(TSimShapingConfig::RBuf_Count, 50);
    shaping.Set(TSimShapingConfig::InitAxisMin, 2000);
    shaping.Set(TSimShapingConfig::InitAxisMax, 63000);
    return shaping;
}

bool SimApplyShapingWrite(TSimShapingConfig &stored, const TSimShapingConfig &written,
                          std::uint8_t requestType)
{
    // Only the named fields are copied. Everything else in stored, including the calibrated range,
    // stays whatever written holds there.
    if (requestType == 0) {
        stored.CopyField(written, TSimShapingConfig::TravelRanges);
        return true;
    }
    if (requestType == 249) {
        stored.CopyField(written, TSimShapingConfig::RBuf_Count);
        stored.CopyField(written, TSimShapingConfig::InitAxisMin);
        stored.CopyField(written, TSimShapingConfig::InitAxisMax);
        return true;
    }
    return false;
}

void SimWidenRange(TSimCalibrationReport &range, std::uint16_t value)
{
    using R = TSimCalibrationReport;
    // Each end moves on its own: from a start of 500, the values 300 and 900 leave the range at
    // 300..900.
    range.Set(R::AxisMin, std::min(range.Get(R::AxisMin), value));
    range.Set(R::AxisMax, std::max(range.Get(R::AxisMax), value));
}

void SimStoreCalibratedRange(TSimShapingConfig &shaping, const TSimCalibrationReport &range)
{
    shaping.Set(TSimShapingConfig::AxisMin, range.Get(TSimCalibrationReport::AxisMin));
    shaping.Set(TSimShapingConfig::AxisMax, range.Get(TSimCalibrationReport::AxisMax));
}
