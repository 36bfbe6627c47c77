#pragma once
// A wheel base on the simulated HID backend, bound to WheelBaseDev, that keeps every output report
// it is written, and a settings store, log files and application folder in a temporary folder.
// Reports are compared where the device takes them: the report's bytes padded with zero bytes to
// the device's 64-byte output reports.

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/HidDeviceController.h"
#include "device/Send.h"
#include "device/sim/SimDevice.h"
#include "device/sim/SimHidBackend.h"
#include "support/TempAppFolder.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace WheelBaseRig {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kVendor = 0x6699;
constexpr std::uint16_t kWheelBase = 0xA3D5;
constexpr std::size_t kOutputLength = 64;

class TRecordingWheelBase : public ISimDevice
{
public:
    std::uint16_t VendorID() const override { return kVendor; }
    std::uint16_t ProductID() const override { return kWheelBase; }
    QString ProductName() const override { return QStringLiteral("Wheel Base"); }
    int OutputReportByteLength() const override { return static_cast<int>(kOutputLength); }

    void OnOutputReport(std::span<const std::uint8_t> Report) override
    {
        {
            std::lock_guard lock(FLock);
            FReports.emplace_back(Report.begin(), Report.end());
        }
        FArrived.notify_all();
    }

    // Waits on the write thread (not on the GUI thread's events) until Count reports equal to
    // Report came; the limit only guards against a hang.
    bool WaitForCopies(const Bytes &Report, std::size_t Count)
    {
        std::unique_lock lock(FLock);
        return FArrived.wait_for(lock, std::chrono::seconds(10), [&] {
            return static_cast<std::size_t>(std::count(FReports.begin(), FReports.end(), Report)) >= Count;
        });
    }

    std::vector<Bytes> Reports() const
    {
        std::lock_guard lock(FLock);
        return FReports;
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FArrived;
    std::vector<Bytes> FReports;
};

// Payload fields as the wheel base lays them out: little-endian.
inline void Put16(Bytes &Out, std::uint16_t Value)
{
    Out.push_back(static_cast<std::uint8_t>(Value));
    Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

inline void Put32(Bytes &Out, std::uint32_t Value)
{
    for (int i = 0; i < 4; ++i)
        Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}

inline void PutFloat(Bytes &Out, float Value)
{
    Put32(Out, std::bit_cast<std::uint32_t>(Value));
}

inline Bytes Padded(Bytes Report)
{
    Report.resize(kOutputLength, 0x00);
    return Report;
}

// Sent last to see everything written before it: the device's writer keeps the order.
inline const Bytes kMarker{0x14, 0x0C, 0x00, 0x08, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00};

// The program's shared flags and device records as a fresh start leaves them: nothing closing,
// suspended or quiet, no capture, no load pending, no device open, the wheel-base record with no
// version read yet. Numbers are written in the C locale.
inline void ResetProgramGlobals()
{
    QLocale::setDefault(QLocale::c());
    PendingLoads.Clear();
    Closing = false;
    Suspended = false;
    QuietSend = false;
    CaptureRecvPkts = false;
    for (TvDevice *record : {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice})
        record->HidDev = nullptr;
    InitDevice(WheelBaseDev, typWheelBase, nullptr, 30);
    WheelBaseDev.Version = TVersionReport{};
    WheelBaseDev.VersionString = NoVersionText;
}

class WheelBaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTempAppFolder(Dir, Settings));
        PendingLoads.Clear();
        QuietSend = false;

        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Manual);
        Sim = backend.get();
        Device = std::make_shared<TRecordingWheelBase>();
        Sim->AddDevice(Device);
        Controller = std::make_unique<THidDeviceController>(std::move(backend));
        Controller->Start();
        InitDevice(WheelBaseDev, typWheelBase, nullptr, 30);
        WheelBaseDev.Version = TVersionReport{1, 0, 1, 13};
        ASSERT_TRUE(Controller->CheckOutByID(WheelBaseDev.HidDev, kVendor, kWheelBase));
    }

    void TearDown() override
    {
        SetProfileLoadWriteBack({});
        PendingLoads.Clear();
        if (WheelBaseDev.HidDev)
            Controller->CheckIn(WheelBaseDev.HidDev);
        WheelBaseDev.HidDev = nullptr;
        WheelBaseDev.Version = TVersionReport{};
        WheelBaseDev.RequestQ.Clear();
        Controller.reset();
        Config = nullptr;
        CloseLogFiles();
    }

    // The wheel base goes away (the record keeps its version).
    void Unplug()
    {
        Controller->CheckIn(WheelBaseDev.HidDev);
        WheelBaseDev.HidDev = nullptr;
    }

    // Every report the wheel base received since the last call, as it received them.
    std::vector<Bytes> Received()
    {
        if (WheelBaseDev.HidDev != nullptr) {
            EXPECT_TRUE(SendReport(WheelBaseDev.HidDev, kMarker, QStringLiteral("Marker"), true));
            ++FMarkers;
            EXPECT_TRUE(Device->WaitForCopies(Padded(kMarker), FMarkers));
        }
        const std::vector<Bytes> reports = Device->Reports();
        std::vector<Bytes> fresh;
        for (std::size_t i = FSeen; i < reports.size(); ++i)
            if (reports[i] != Padded(kMarker))
                fresh.push_back(reports[i]);
        FSeen = reports.size();
        return fresh;
    }

    QString RequestState(int RequestID) const
    {
        return WheelBaseDev.RequestQ.Value(QString::number(RequestID));
    }

    QTemporaryDir Dir;
    std::unique_ptr<TBrixConfig> Settings;
    VirtualClockHost Host;
    TSimHidBackend *Sim = nullptr;
    std::shared_ptr<TRecordingWheelBase> Device;
    std::unique_ptr<THidDeviceController> Controller;

private:
    std::size_t FSeen = 0;
    std::size_t FMarkers = 0;
};

} // namespace WheelBaseRig
