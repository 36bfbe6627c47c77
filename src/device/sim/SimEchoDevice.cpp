/*
 * Implements the echo model. Output reports are recorded and optionally echoed, and ticks push
 * numbered reports while a stream count lasts. FLock guards the recorded outputs and the echo and
 * stream state, and each push is made after the lock is released.
 */
#include "device/sim/SimEchoDevice.h"

#include <algorithm>

TSimEchoDevice::TSimEchoDevice(std::uint16_t vendorID, std::uint16_t productID, QString productName,
                               int outputReportByteLength, int inputReportByteLength)
    : FVendorID(vendorID), FProductID(productID), FProductName(std::move(productName)),
      FOutputLength(outputReportByteLength), FInputLength(std::max(inputReportByteLength, 5))
{
}

void TSimEchoDevice::OnOutputReport(std::span<const std::uint8_t> report)
{
    bool echo;
    {
        std::lock_guard lock(FLock);
        FOutputs.emplace_back(report.begin(), report.end());
        // The flag is read under the lock and the push happens after it, so PushInputReport never
        // runs with FLock held.
        echo = FEcho;
    }
    if (echo)
        PushInputReport(report);
}

void TSimEchoDevice::OnTick()
{
    std::vector<std::uint8_t> report;
    {
        std::lock_guard lock(FLock);
        if (FStreamLeft == 0)
            return;
        --FStreamLeft;
        report.assign(static_cast<std::size_t>(FInputLength), 0);
        report[0] = FStreamReportID;
        // Little-endian: sequence 0x0102 gives bytes 02 01 00 00 after the ID.
        for (int i = 0; i < 4; ++i)
            report[1 + i] = static_cast<std::uint8_t>(FSequence >> (8 * i));
        // FSequence is never reset, so a second stream continues the numbering.
        ++FSequence;
    }
    PushInputReport(report);
}

void TSimEchoDevice::SetEcho(bool echo)
{
    std::lock_guard lock(FLock);
    FEcho = echo;
}

void TSimEchoDevice::StreamReports(std::uint32_t count, std::uint8_t reportID)
{
    std::lock_guard lock(FLock);
    // This replaces any count still left from an earlier call.
    FStreamLeft = count;
    FStreamReportID = reportID;
}

std::size_t TSimEchoDevice::OutputCount() const
{
    std::lock_guard lock(FLock);
    return FOutputs.size();
}

std::vector<std::vector<std::uint8_t>> TSimEchoDevice::Outputs() const
{
    std::lock_guard lock(FLock);
    return FOutputs;
}
