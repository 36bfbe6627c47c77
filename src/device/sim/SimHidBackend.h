#pragma once
// The simulated HID backend: device models in memory plugged in and out by code, for tests and for
// running the whole program without hardware (XQZ_HID_BACKEND=sim).
//
// Manual delivery (tests): the input reports a model pushes are held until DeliverInput, and model
// ticks happen only on Tick, so a test decides exactly when the host sees what. Threaded delivery
// (the program): pushed reports go straight to the host, and a clock thread ticks every model
// about once a millisecond.

#include "device/HidBackend.h"
#include "device/sim/SimDevice.h"
#include "device/sim/SimUsbDeviceSource.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TSimPort;
struct TSimBackendLink;

enum class TSimDelivery
{
    Manual,
    Threaded
};

class TSimHidBackend : public IHidBackend
{
public:
    explicit TSimHidBackend(TSimDelivery delivery = TSimDelivery::Manual);
    ~TSimHidBackend() override;
    TSimHidBackend(const TSimHidBackend &) = delete;
    TSimHidBackend &operator=(const TSimHidBackend &) = delete;

    // Plugs a device in. Returns its path ("sim:<n>", never reused), or an empty text when the
    // model is plugged in already.
    QString AddDevice(std::shared_ptr<ISimDevice> device);
    // Unplugs a device: its open handles fail from now on. False when the path is unknown.
    bool RemoveDevice(const QString &path);
    // Unplugs a device and plugs the same model in again (a restart). Returns its new path, or an
    // empty text when the path is unknown.
    QString ReplugDevice(const QString &path);
    // The plain USB devices beside the HID ones (devices in firmware-update mode).
    TSimUsbDeviceSource &UsbSource() { return FUsbSource; }
    // Manual delivery: hands every input report pushed so far to the open read handles. Returns
    // the number of reports handed over (a report reaches every read handle of its device).
    std::size_t DeliverInput();
    // Manual delivery: one OnTick of every model.
    void Tick();
    // A read thread held up as on a loaded machine: a read handle that took a report while another
    // waited behind it takes the next one only ms later (0: at once). The device may go meanwhile,
    // and the reports not yet taken go with it: a read reports the loss before what is still
    // queued, as hidapi's read does on hidraw.
    void SetReadLag(int ms);
    TSimDelivery Delivery() const { return FDelivery; }

    std::vector<THidDeviceInfo> Enumerate() override;
    bool Inspect(THidDeviceInfo &info, QString &error) override;
    std::unique_ptr<IHidHandle> Open(const THidDeviceInfo &info, THidOpenMode mode, QString &error) override;
    int HotplugFd() const override { return FEventFd; }
    bool ReadHotplugEvents() override;
    IUsbDeviceSource *UsbDeviceSource() override { return &FUsbSource; }

private:
    struct TEntry
    {
        QString Path;
        std::shared_ptr<ISimDevice> Model;
        std::shared_ptr<TSimPort> Port;
    };

    std::vector<TEntry> Snapshot() const;
    void NotifyHotplug();
    void TickAll();
    void ClockLoop();

    const TSimDelivery FDelivery;
    const std::shared_ptr<TSimBackendLink> FLink;
    // Shared with the read handles, which may outlive a device's entry.
    const std::shared_ptr<std::atomic<int>> FReadLagMs = std::make_shared<std::atomic<int>>(0);
    TSimUsbDeviceSource FUsbSource;
    mutable std::mutex FLock;
    std::vector<TEntry> FEntries;
    int FNextNumber = 1;
    int FEventFd = -1;

    std::mutex FClockLock;
    std::condition_variable FClockWake;
    bool FClockStop = false;
    std::thread FClock;
};
