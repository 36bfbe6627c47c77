#pragma once
// The seam between the HID device controller and the operating system's HID layer: the hidapi
// backend talks to real devices, the simulated backend (device/sim) to device models in memory.
//
// Every buffer that crosses this seam starts with the report identifier byte, also for devices
// that number no reports (the byte is then 0). That is the layout the rest of the program works
// with: an input report's first byte is its identifier, an output report is written from its
// identifier on, and report lengths count that byte.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class IUsbDeviceSource;

// What the controller knows of one present HID interface.
struct THidDeviceInfo
{
    // Identifies the interface while it is present (hidapi: "/dev/hidrawN").
    QString DevicePath;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    // Empty when the product string cannot be read.
    QString ProductName;
    // USB interface number; -1 when unknown.
    int InterfaceNumber = -1;
    // Tells this appearance of the interface from a later one on the same path: a device that is
    // unplugged and plugged in again between two enumerations gets the same hidraw node back, but
    // the kernel names each new HID device anew (hidapi: "0003:6699:A3D5.000B", the sequence
    // number grows with every device). Empty where the path alone tells them apart.
    QString InstanceID;
    // The rest is filled by IHidBackend::Inspect.
    // Longest output/input report in bytes, the report identifier byte included; 0 when the
    // interface has no report of that direction.
    int OutputReportByteLength = 0;
    int InputReportByteLength = 0;
    // The interface numbers its reports (its descriptor declares report identifiers).
    bool UsesReportIDs = false;
    // The interface can be opened for reading and writing by this process.
    bool HasReadWriteAccess = false;
};

enum class THidOpenMode
{
    Read,  // a handle for the read thread
    Write, // a handle for the write thread
};

// One open handle of a HID interface. A handle is used by one thread at a time: the controller
// gives its read thread and its write thread a handle each (hidapi keeps its last error text per
// handle, so a shared handle would be a data race).
class IHidHandle
{
public:
    virtual ~IHidHandle() = default;
    // Reads one input report into buffer (identifier byte first). Returns the number of bytes
    // stored, 0 when no report came within timeoutMs or the wait was cancelled, -1 on an error
    // (the device is gone).
    virtual int Read(std::uint8_t *buffer, std::size_t size, int timeoutMs) = 0;
    // Makes a Read blocked in another thread return soon. Backends whose reads time out on their
    // own may do nothing.
    virtual void CancelRead() {}
    // Writes one output report (identifier byte first). Returns the bytes written or -1.
    virtual int Write(const std::uint8_t *data, std::size_t size) = 0;
    // The reason of the last failed call on this handle.
    virtual QString LastError() const = 0;
};

class IHidBackend
{
public:
    virtual ~IHidBackend() = default;
    // The present HID interfaces with identifiers, product name and interface number; one entry
    // per path.
    virtual std::vector<THidDeviceInfo> Enumerate() = 0;
    // Completes an entry of Enumerate (report lengths, report identifiers, access). Returns false
    // with a reason when the interface cannot be described (its report descriptor cannot be read
    // or parsed).
    virtual bool Inspect(THidDeviceInfo &info, QString &error) = 0;
    // Opens an inspected interface. Returns nullptr with a reason on failure.
    virtual std::unique_ptr<IHidHandle> Open(const THidDeviceInfo &info, THidOpenMode mode,
                                             QString &error) = 0;
    // A descriptor that becomes readable when interfaces may have come or gone, or -1 when the
    // backend has no such source (the controller then enumerates periodically).
    virtual int HotplugFd() const { return -1; }
    // Consumes what made HotplugFd readable. Returns true when a new enumeration is due.
    virtual bool ReadHotplugEvents() { return false; }
    // The list of present USB devices that belongs with these HID devices (for the count of
    // devices in firmware-update mode), owned by the backend; nullptr when it is the system's own
    // (udev).
    virtual IUsbDeviceSource *UsbDeviceSource() { return nullptr; }
};

// The backend the program runs on: the simulated devices when the environment variable
// XQZ_HID_BACKEND is "sim", else the hidapi backend. The simulated backend comes with a wheel base,
// pedals, a handbrake, a shifter and an adapter board plugged in; XQZ_SIM_DEVICES may name a
// subset, comma-separated ("wheelbase,pedals"; also "legacywheelbase", "none"), see
// device/sim/SimDeviceSet.h.
std::unique_ptr<IHidBackend> CreateHidBackendFromEnvironment();
