// A device unplugged and plugged in again between two enumerations: the kernel hands the new one
// the hidraw node the old one had, and only the instance tells them apart. The simulated backend
// never reuses a path, so a thin wrapper here shows its devices under one reused node, with the
// simulator's path as the instance (the virtual machine's suite does the same with the kernel).
#include "device/HidDeviceController.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimHidBackend.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr std::uint16_t kVendor = 0x6699;
constexpr std::uint16_t kWheelBase = 0xA3D5;
const QString kNode = QStringLiteral("/dev/hidraw0");

class TReusedNodeBackend : public IHidBackend
{
public:
    TSimHidBackend Sim{TSimDelivery::Manual};

    std::vector<THidDeviceInfo> Enumerate() override
    {
        std::vector<THidDeviceInfo> list = Sim.Enumerate();
        for (THidDeviceInfo &info : list) {
            info.InstanceID = info.DevicePath;
            info.DevicePath = kNode;
        }
        return list;
    }
    bool Inspect(THidDeviceInfo &info, QString &error) override
    {
        THidDeviceInfo inner = Inner(info);
        if (!Sim.Inspect(inner, error))
            return false;
        info.OutputReportByteLength = inner.OutputReportByteLength;
        info.InputReportByteLength = inner.InputReportByteLength;
        info.UsesReportIDs = inner.UsesReportIDs;
        info.HasReadWriteAccess = inner.HasReadWriteAccess;
        return true;
    }
    std::unique_ptr<IHidHandle> Open(const THidDeviceInfo &info, THidOpenMode mode, QString &error) override
    {
        return Sim.Open(Inner(info), mode, error);
    }

private:
    static THidDeviceInfo Inner(THidDeviceInfo info)
    {
        info.DevicePath = info.InstanceID;
        return info;
    }
};

struct TEvent
{
    bool Arrival;
    THidDevice *Device;
    int OutputLength;
};

class HidDeviceReplugTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<TReusedNodeBackend>();
        Backend = backend.get();
        Controller = std::make_unique<THidDeviceController>(std::move(backend));
        QObject::connect(Controller.get(), &THidDeviceController::OnArrival, [this](THidDevice *device) {
            Events.push_back({true, device, device->OutputReportByteLength()});
        });
        QObject::connect(Controller.get(), &THidDeviceController::OnDeviceUnplug, [this](THidDevice *device) {
            Events.push_back({false, device, device->OutputReportByteLength()});
        });
    }

    std::shared_ptr<TSimEchoDevice> Model(int outputLength)
    {
        return std::make_shared<TSimEchoDevice>(kVendor, kWheelBase, QStringLiteral("Wheel Base"),
                                                outputLength);
    }

    TReusedNodeBackend *Backend = nullptr;
    std::unique_ptr<THidDeviceController> Controller;
    std::vector<TEvent> Events;
};

TEST_F(HidDeviceReplugTest, NewDeviceOnTheSameNodeReplacesTheOldOne)
{
    const QString first = Backend->Sim.AddDevice(Model(64));
    Controller->Rescan();
    ASSERT_EQ(Events.size(), 1U);
    THidDevice *old = Events[0].Device;

    // Unplugged and plugged in again (as the old firmware's interface) before the next look.
    Backend->Sim.RemoveDevice(first);
    Backend->Sim.AddDevice(Model(32));
    Controller->Rescan();
    ASSERT_EQ(Events.size(), 3U);
    EXPECT_FALSE(Events[1].Arrival);
    EXPECT_EQ(Events[1].Device, old);
    EXPECT_TRUE(Events[2].Arrival);
    EXPECT_EQ(Events[2].OutputLength, 32);

    THidDevice *device = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(device, kVendor, kWheelBase));
    EXPECT_EQ(device->OutputReportByteLength(), 32);
    Controller->CheckIn(device);

    // The same device seen again is no change.
    Controller->Rescan();
    EXPECT_EQ(Events.size(), 3U);
}

TEST_F(HidDeviceReplugTest, UndescribableDeviceReplacedOnItsNodeIsTriedAfresh)
{
    auto broken = Model(64);
    broken->SetDescriptorError(QStringLiteral("report descriptor unreadable"));
    int createErrors = 0;
    Controller->OnDeviceCreateError = [&](THidDeviceController &, const THidDeviceInfo &, bool &handled,
                                          bool &retryCreate) {
        ++createErrors;
        handled = true;
        retryCreate = false;
    };
    const QString first = Backend->Sim.AddDevice(broken);
    Controller->Rescan();
    Controller->Rescan(); // not tried again while it stays
    EXPECT_EQ(createErrors, 1);
    EXPECT_TRUE(Events.empty());

    Backend->Sim.RemoveDevice(first);
    Backend->Sim.AddDevice(Model(64));
    Controller->Rescan();
    EXPECT_EQ(createErrors, 1);
    ASSERT_EQ(Events.size(), 1U);
    EXPECT_TRUE(Events[0].Arrival);
    EXPECT_EQ(Events[0].OutputLength, 64);
}

} // namespace
