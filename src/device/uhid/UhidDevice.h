#pragma once
// A simulated device model hosted as a real kernel HID device through Linux's uhid driver: the
// kernel creates a hidraw node for it, so the hidapi backend reaches the model exactly as it reaches
// hardware (descriptor from sysfs, reads and writes through hidraw, removal seen by the read
// thread). Used by the tests that run in a virtual machine with /dev/uhid; opening /dev/uhid needs
// root.
//
// The kernel device carries the model's vendor and product identifiers and product name and a
// report descriptor shaped like the real devices' one: a vendor-defined page, input reports 0x01
// and 0x41 and output report 0x14 at the model's report lengths (one input and one output report
// without identifiers when the model numbers no reports).
//
// A thread of its own answers the output reports the kernel hands over through the model, ticks
// the model about once a millisecond, and passes the input reports the model pushes to the kernel.
//
// What uhid cannot carry: the USB interface number (hidapi reports -1 for these devices), a failed
// write (the kernel has told the writer it took the report before the model sees it, so a model
// that refuses writes just never receives them), and a model unplugging or restarting itself
// (it stays plugged in; Destroy and a new Create do that). Linux only.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class ISimDevice;
class TSimPort;
struct TSimReadQueue;

class TUhidDevice
{
public:
    // The identifiers of the reports in the descriptor.
    static constexpr std::uint8_t InputReportID = 0x01;
    static constexpr std::uint8_t ReplyReportID = 0x41;
    static constexpr std::uint8_t OutputReportID = 0x14;
    // The longest report uhid carries, identifier byte included.
    static constexpr int MaxReportByteLength = 4096;

    explicit TUhidDevice(std::shared_ptr<ISimDevice> model);
    // Destroys the kernel device if it still exists.
    ~TUhidDevice();
    TUhidDevice(const TUhidDevice &) = delete;
    TUhidDevice &operator=(const TUhidDevice &) = delete;

    // Creates the kernel device and starts serving it. False with a reason when uhidPath cannot be
    // opened, the kernel refuses the device, the model is hosted already (here or by the simulated
    // backend) or its report lengths cannot be described.
    bool Create(QString &error, const char *uhidPath = "/dev/uhid");
    // Removes the kernel device (its hidraw node goes; open handles fail from now on) and stops the
    // thread. The model may be hosted again afterwards. Does nothing when not created.
    void Destroy();
    bool IsCreated() const { return FFd >= 0; }

    // The kernel has bound a driver to the device (UHID_START, until UHID_STOP).
    bool IsStarted() const { return FStarted.load(); }
    // Number of processes' opens of the hidraw node as the kernel reported them (UHID_OPEN/CLOSE).
    int OpenCount() const { return FOpenCount.load(); }
    // Output reports handed to the model.
    std::uint64_t OutputReports() const { return FOutputReports.load(); }
    // Input reports handed to the kernel.
    std::uint64_t InputReports() const { return FInputReports.load(); }
    // Input reports of the model that the kernel refused or that could not be sent (empty, too long).
    std::uint64_t FailedInputs() const { return FFailedInputs.load(); }
    const std::shared_ptr<ISimDevice> &Model() const { return FModel; }

    // The report descriptor for these report lengths (identifier byte included; 0: no report of
    // that direction). Nothing when a length cannot be described (1, or beyond MaxReportByteLength).
    static std::optional<std::vector<std::uint8_t>>
    ReportDescriptor(int outputReportByteLength, int inputReportByteLength, bool usesReportIDs);

private:
    void Serve();
    // Handles every event the kernel has queued; false when the uhid node failed.
    bool ReadKernelEvents();
    void HandleOutput(const std::uint8_t *data, std::size_t size);
    void SendPendingInput();
    bool WriteEvent(const void *event, std::size_t size);

    const std::shared_ptr<ISimDevice> FModel;
    std::shared_ptr<TSimPort> FPort;
    std::shared_ptr<TSimReadQueue> FInput;
    bool FUsesReportIDs = true;
    int FFd = -1;
    // Wakes the thread for a stop.
    int FWakeFd = -1;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FStarted{false};
    std::atomic<int> FOpenCount{0};
    std::atomic<std::uint64_t> FOutputReports{0};
    std::atomic<std::uint64_t> FInputReports{0};
    std::atomic<std::uint64_t> FFailedInputs{0};
};
