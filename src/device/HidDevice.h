#pragma once
// One HID interface as the program sees it. Device objects belong to the controller
// (THidDeviceController): a device lives while it is present, and one that goes while checked out
// stays readable (IsPluggedIn false) until it is checked in. All members are for the GUI thread.

#include "device/HidBackend.h"
#include "device/HidReportWriter.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class THidDeviceSession;

class THidDevice
{
public:
    explicit THidDevice(const THidDeviceInfo &info);
    ~THidDevice();
    THidDevice(const THidDevice &) = delete;
    THidDevice &operator=(const THidDevice &) = delete;

    const QString &Path() const { return FInfo.DevicePath; }
    std::uint16_t VendorID() const { return FInfo.VendorID; }
    std::uint16_t ProductID() const { return FInfo.ProductID; }
    // Empty when the product string could not be read.
    const QString &ProductName() const { return FInfo.ProductName; }
    int InterfaceNumber() const { return FInfo.InterfaceNumber; }
    // Output and input report lengths in bytes, the report identifier byte included (64 for a
    // 63-byte report with identifier).
    int OutputReportByteLength() const { return FInfo.OutputReportByteLength; }
    int InputReportByteLength() const { return FInfo.InputReportByteLength; }
    // The interface could be opened for reading and writing.
    bool HasReadWriteAccess() const { return FInfo.HasReadWriteAccess; }
    // False once the interface has gone.
    bool IsPluggedIn() const { return FPluggedIn; }
    bool IsCheckedOut() const { return FCheckedOut; }
    const THidDeviceInfo &Info() const { return FInfo; }
    // The product name and path, for log lines.
    QString LogName() const;

    // Hands one output report (identifier byte first) to the device's write thread and returns at
    // once; the report is written padded with zero bytes to OutputReportByteLength. Returns false,
    // writing nothing, when the report is empty or longer than the output-report length, when the
    // device is not checked out, has gone or cannot be written, or when its write queue is full.
    // Failures of the write itself are reported later by the controller's OnWriteError.
    bool WriteFile(std::span<const std::uint8_t> report, THidWriteKind kind = THidWriteKind::Normal);
    // The same checks, then the write on the calling thread; true when the device took the report.
    bool WriteFileSync(std::span<const std::uint8_t> report, QString *error = nullptr);

    // Whether each input report wakes the GUI thread at once (the default), or waits for the next
    // delivery that something else brings (up to a few dozen reports): for a device whose reports
    // go nowhere at the moment, so that it does not wake the GUI thread for nothing. A write to the
    // device makes it prompt again: an answer may come.
    void SetPromptInput(bool Prompt);
    bool PromptInput() const;

    // Input reports dropped because the GUI thread did not take them in time.
    std::uint64_t DroppedReports() const;
    // Input reports read and waiting for delivery.
    std::size_t PendingReports() const;
    // Output reports the device did not take.
    std::uint64_t WriteErrors() const;
    // Output reports queued by WriteFile that the write thread has not taken yet.
    std::size_t PendingWrites() const;
    // The device's write queue for another thread (the telemetry clock's), which hands it reports
    // without the checks of WriteFile (it checks the report's length against OutputReportByteLength
    // itself). It takes reports until the device is checked in or gone and refuses them after,
    // whoever still holds it. Null when the device cannot be written now.
    std::shared_ptr<THidReportWriter> SharedWriter() const;
    // Every report handed over was written (or failed): none waits and none is being written.
    bool WritesIdle() const;

private:
    friend class THidDeviceController;

    bool CanQueue(std::span<const std::uint8_t> report) const;
    // Ends the input/output session (check-in, removal) and keeps its counters.
    std::shared_ptr<THidDeviceSession> DetachSession();

    THidDeviceInfo FInfo;
    bool FPluggedIn = true;
    bool FCheckedOut = false;
    std::shared_ptr<THidDeviceSession> FSession;
    std::uint64_t FDroppedBefore = 0;
    std::uint64_t FWriteErrorsBefore = 0;
    // What the log already told about drops and failed writes.
    std::uint64_t FLoggedDrops = 0;
    std::uint64_t FLoggedWriteErrors = 0;
};
