#pragma once
// A trivial device model for tests and for trying the program without hardware: it records the
// output reports it receives, can echo each one back as an input report, and can stream numbered
// input reports, one per tick.

#include "device/sim/SimDevice.h"

#include <cstdint>
#include <mutex>
#include <vector>

class TSimEchoDevice : public ISimDevice
{
public:
    // The input reports are at least 5 bytes long, room for a streamed sequence number.
    TSimEchoDevice(std::uint16_t vendorID, std::uint16_t productID, QString productName,
                   int outputReportByteLength = 64, int inputReportByteLength = 64);

    std::uint16_t VendorID() const override { return FVendorID; }
    std::uint16_t ProductID() const override { return FProductID; }
    QString ProductName() const override { return FProductName; }
    int InterfaceNumber() const override { return FInterfaceNumber; }
    int OutputReportByteLength() const override { return FOutputLength; }
    int InputReportByteLength() const override { return FInputLength; }
    bool HasReadWriteAccess() const override { return FReadWriteAccess; }
    QString DescriptorError() const override { return FDescriptorError; }

    void OnOutputReport(std::span<const std::uint8_t> report) override;
    void OnTick() override;

    // Set before the device is plugged in.
    void SetInterfaceNumber(int number) { FInterfaceNumber = number; }
    void SetHasReadWriteAccess(bool access) { FReadWriteAccess = access; }
    void SetDescriptorError(const QString &reason) { FDescriptorError = reason; }

    // Each output report is pushed back unchanged as an input report.
    void SetEcho(bool echo);
    // The next count ticks push one report each: reportID, then a 32-bit little-endian sequence
    // number counting from 0 across all streamed reports, zero-filled to the input-report length.
    void StreamReports(std::uint32_t count, std::uint8_t reportID = 0x01);

    std::size_t OutputCount() const;
    std::vector<std::vector<std::uint8_t>> Outputs() const;

private:
    const std::uint16_t FVendorID;
    const std::uint16_t FProductID;
    const QString FProductName;
    const int FOutputLength;
    const int FInputLength;
    int FInterfaceNumber = 0;
    bool FReadWriteAccess = true;
    QString FDescriptorError;

    mutable std::mutex FLock;
    bool FEcho = false;
    std::vector<std::vector<std::uint8_t>> FOutputs;
    std::uint32_t FStreamLeft = 0;
    std::uint8_t FStreamReportID = 0x01;
    std::uint32_t FSequence = 0;
};
