#pragma once
// A simulated HID device: the model behind one interface of the simulated backend. A model answers
// the output reports the program writes and pushes input reports of its own, as the real device
// would.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

class TSimPort;

class ISimDevice
{
public:
    virtual ~ISimDevice();

    virtual std::uint16_t VendorID() const = 0;
    virtual std::uint16_t ProductID() const = 0;
    // Empty for a device whose product string cannot be read.
    virtual QString ProductName() const = 0;
    virtual int InterfaceNumber() const { return 0; }
    // Report lengths as the host sees them, the identifier byte included.
    virtual int OutputReportByteLength() const = 0;
    virtual int InputReportByteLength() const { return OutputReportByteLength(); }
    virtual bool UsesReportIDs() const { return true; }
    virtual bool HasReadWriteAccess() const { return true; }
    // Non-empty: the device's report descriptor cannot be read, for this reason.
    virtual QString DescriptorError() const { return {}; }

    // One output report written by the host (identifier byte first), on the writing thread. Calls
    // for one device, together with OnTick, never overlap.
    virtual void OnOutputReport(std::span<const std::uint8_t> report) = 0;
    // Threaded delivery: called about once a millisecond, for models that stream live values.
    // Manual delivery: called by TSimHidBackend::Tick.
    virtual void OnTick() {}

    // Sends one input report (identifier byte first) to every read handle the host has open on
    // the device, or on the device that carries it. Does nothing while neither is plugged into a
    // backend. Any thread.
    void PushInputReport(std::span<const std::uint8_t> report);
    // An accessory plugged into another device (pedals or a shifter on the wheel base) has no
    // interface of its own: what it sends leaves through Carrier's, and it delivers as Carrier does.
    // Carrier outlives it or clears this first; null: on its own again.
    void SetCarrier(const ISimDevice *carrier);
    // Makes the device refuse every write (the host's write fails).
    void SetRefuseWrites(bool refuse) { FRefuseWrites.store(refuse); }
    bool RefuseWrites() const { return FRefuseWrites.load(); }
    // Asked by the backend before each output report reaches OnOutputReport: false makes the
    // host's write fail and the device never sees the report. Models with write faults of their
    // own add to it; the default refuses while SetRefuseWrites is on.
    virtual bool AcceptWrite(std::span<const std::uint8_t> /*report*/) { return !RefuseWrites(); }

protected:
    // True while plugged into a backend that hands input reports over only when asked (tests).
    bool ManualDelivery() const;
    // The device leaves its backend as if its cable was pulled. Any thread, but not while the
    // caller holds a lock the backend's threads may wait for. False when not plugged in.
    bool UnplugSelf();
    // A restart: the device leaves and comes back at once under a new path.
    bool ReplugSelf();
    // Puts a device in firmware-update (DFU) mode into the backend's list of plain USB devices,
    // as a device restarting into its bootloader makes one appear. Returns its USB path; empty
    // when not plugged in.
    QString AddDfuDevice();

private:
    friend class TSimHidBackend;
    friend class TUhidDevice;

    // The device's own interface in a backend; null while it is not plugged in.
    std::shared_ptr<TSimPort> Port() const;
    void SetPort(std::shared_ptr<TSimPort> port);
    // Where its reports leave: its own interface, or its carrier's.
    std::shared_ptr<TSimPort> ReportPort() const;

    mutable std::mutex FPortLock;
    std::shared_ptr<TSimPort> FPort;
    const ISimDevice *FCarrier = nullptr;
    std::atomic<bool> FRefuseWrites{false};
};
