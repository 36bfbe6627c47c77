#pragma once
// The send routines: every byte the program sends to a device goes through SendReport. Read
// requests (SendRequest) mark their identifier pending in the device record and may wait in its
// queue for the reply to an earlier request; SendAck answers a handled reply once and, while a
// profile load runs, notices when its three records have all come in.
//
// GUI thread only.
//
// Failures. The write itself happens on the device's write thread (THidDevice::WriteFile), so
// SendReport knows only whether the report was handed over. A report that was not (no device, too
// long, no access, device gone, write queue full) is never announced as "Sent": the status line
// says so (unless Silent) and SendFailureCount() counts it (Silent or not). A write that fails
// later, on the write thread, arrives as THidDeviceController::OnWriteError: the main window
// connects it to ReportWriteError (ConnectWriteErrors), which logs it and puts a "... failed" note
// on the status line at most once a second per device; THidDevice::WriteErrors() counts those.

#include "device/Device.h"
#include "device/HidReportWriter.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>

class THidDevice;
class THidDeviceController;

// Builds the 12-byte read request and sends it to Dev's device, or, when Queued, puts it in Dev's
// queue to be sent once the reply to PriorReqID has been handled (a second command awaiting the
// same reply is dropped with a warning in the debug log). Either way RequestID is marked pending
// ("1" in Dev.RequestQ). A record without device gets nothing sent and nothing marked.
void SendRequest(TvDevice &Dev, std::uint8_t ProfileID, std::uint8_t RequestType, std::uint8_t Obj,
                 std::uint8_t RequestID, const QString &Caption, bool Silent = false, bool Queued = false,
                 std::uint8_t PriorReqID = 255);

// Writes one report (the HID report identifier first), padded with zero bytes to the device's
// output-report length. Returns whether the report was handed to the device. Silent sends (the
// telemetry stream) produce no dump, no status note and no log line, except the refusal of a
// report longer than 64 bytes.
bool SendReport(THidDevice *HidDev, std::span<const std::uint8_t> Report, const QString &Caption,
                bool Silent = false, THidWriteKind Kind = THidWriteKind::Normal);

// Acknowledges reply RequestID when it is pending (Value goes into the acknowledgement's Obj
// byte) and marks it answered; a second call for the same identifier sends nothing. While a
// profile load runs, the wheel base's acknowledgements of 227, 228 and 229 (Dev being the wheel
// base's record) complete it: once all three came, the profile-load write-back runs, once. No
// other acknowledgement touches the load.
void SendAck(TvDevice &Dev, std::uint8_t RequestID, std::uint8_t Value);

// Marks RequestID pending in Dev ("1"), so that its reply is acknowledged: what SendRequest does
// for a read, and what the slot commands and the queue step's release of a queued read do for
// theirs. A request without a reply simply stays pending; a late reply is handled as ever.
void MarkRequestPending(TvDevice &Dev, std::uint8_t RequestID);

// What a completed profile load runs: the wheel base's shown configuration written back to the
// device (its base and user-effect configurations). Installed by the wheel-base layer; an empty
// function removes it.
void SetProfileLoadWriteBack(std::function<void()> WriteBack);

// Reports not handed to a device by SendReport since the program started, silent ones included.
std::uint64_t SendFailureCount();

// The handler of THidDeviceController::OnWriteError: logs the failure and notes it on the status
// line, at most once a second per device (the count in the note covers the ones in between).
void ReportWriteError(THidDevice *Device, quint64 FailedWrites, const QString &Reason);
// Connects Controller's OnWriteError to ReportWriteError.
void ConnectWriteErrors(THidDeviceController &Controller);
