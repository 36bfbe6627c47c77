// USB arrival/removal and the count of devices waiting in firmware-update mode, over a list of
// devices set by the test.
#include "device/USBCtl.h"
#include "support/PostedLogRecorder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <ostream>
#include <string>

namespace {
// PresentDevices returns a copy of Devices, so a test can replace the list between calls and each
// call sees the current one.
class FakeUsbSource : public IUsbDeviceSource
{
public:
    std::vector<TUsbDeviceInfo> PresentDevices() override { return Devices; }
    std::vector<TUsbDeviceInfo> Devices;
};

// Dfu1 and Dfu2 have the same numbers and differ only in path, so they count as two devices.
const TUsbDeviceInfo Dfu1{QStringLiteral("/sys/bus/usb/devices/1-1"), 0x0483, 0xDF11, {}};
const TUsbDeviceInfo Dfu2{QStringLiteral("/sys/bus/usb/devices/1-2"), 0x0483, 0xDF11, {}};
const TUsbDeviceInfo Wheel{QStringLiteral("/sys/bus/usb/devices/1-3"), 0x0483, 0xA3D5, {}};
// A device from another vendor, which is never counted as being in update mode.
const TUsbDeviceInfo Hub{QStringLiteral("/sys/bus/usb/devices/usb1"), 0x1D6B, 0x0002, {}};

struct DfuCase
{
    const char *Name;
    TUsbDeviceInfo Device;
    bool IsDfu;
};

void PrintTo(const DfuCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class DfuRecognition : public ::testing::TestWithParam<DfuCase>
{
};

TEST_P(DfuRecognition, ByNumbersOrHardwareIdentifier)
{
    EXPECT_EQ(IsDFUDevice(GetParam().Device), GetParam().IsDfu);
}

// The hardware-ID cases pass zero numbers, so only the text can make them match. Case is ignored
// there, but the vendor and product must sit after their own VID_ and PID_ tags.
INSTANTIATE_TEST_SUITE_P(
    Table, DfuRecognition,
    ::testing::Values(
        DfuCase{"ids", {{}, 0x0483, 0xDF11, {}}, true},
        DfuCase{"same_vendor_other_product", {{}, 0x0483, 0xDF12, {}}, false},
        DfuCase{"other_vendor_same_product", {{}, 0x0484, 0xDF11, {}}, false},
        DfuCase{"hardware_id", {{}, 0, 0, QStringLiteral("USB\\VID_0483&PID_DF11&REV_2200")}, true},
        DfuCase{"hardware_id_any_case", {{}, 0, 0, QStringLiteral("usb\\vid_0483&pid_df11&rev_2200")}, true},
        DfuCase{"hardware_id_other_product",
                {{}, 0, 0, QStringLiteral("USB\\VID_0483&PID_5740&REV_0200")},
                false},
        // The numbers must stand in their places, not anywhere in the text.
        DfuCase{"hardware_id_numbers_elsewhere",
                {{}, 0, 0, QStringLiteral("USB\\VID_1234&PID_DF11&REV_0483")},
                false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(CountDFUDevices, CountsEveryDeviceInUpdateMode)
{
    FakeUsbSource source;
    EXPECT_EQ(CountDFUDevices(source), 0);
    source.Devices = {Hub, Dfu1, Wheel, Dfu2};
    EXPECT_EQ(CountDFUDevices(source), 2);
}

// A check that finds no such device logs nothing. Each check that finds one or more logs one line,
// even when the count has not changed.
TEST(CheckDFUDevices, LogsOneRedLinePerCheckWhileAnyIsPresent)
{
    FakeUsbSource source;
    source.Devices = {Hub, Wheel};
    PostedLogRecorder posted;
    EXPECT_EQ(CheckDFUDevices(source), 0);
    EXPECT_TRUE(posted.Lines.empty());

    source.Devices = {Hub, Dfu1, Wheel, Dfu2};
    EXPECT_EQ(CheckDFUDevices(source), 2);
    EXPECT_EQ(CheckDFUDevices(source), 2);
    ASSERT_EQ(posted.Lines.size(), 2U);
    for (const auto &line : posted.Lines) {
        EXPECT_EQ(line.Text, QStringLiteral("Detected device(s) in DFU mode."));
        // All lines use the same colour and are not continuous.
        EXPECT_EQ(line.Color, 0x000000FFU);
        EXPECT_FALSE(line.Continuous);
    }
}

TEST(USBCtl, RaisesOneEventPerDeviceThatCameOrWent)
{
    FakeUsbSource source;
    source.Devices = {Hub};
    // Monitoring is off, so changes are only noticed when the test calls Poll() itself.
    TUSBCtl ctl(nullptr, &source, false);
    EXPECT_FALSE(ctl.Monitoring());
    QSignalSpy arrivals(&ctl, &TUSBCtl::OnUSBArrival);
    QSignalSpy removals(&ctl, &TUSBCtl::OnUSBRemoval);

    // The devices present at creation are not announced.
    ctl.Poll();
    EXPECT_EQ(arrivals.count(), 0);

    // Two devices appeared, so there are two arrivals. Each arrival passes the controller itself
    // as its argument.
    source.Devices = {Hub, Dfu1, Dfu2};
    ctl.Poll();
    EXPECT_EQ(arrivals.count(), 2);
    EXPECT_EQ(arrivals.at(0).at(0).value<TUSBCtl *>(), &ctl);
    ctl.Poll();
    EXPECT_EQ(arrivals.count(), 2);

    // Dfu1 left and Wheel came, which gives one more arrival and one removal. Hub and Dfu2 were
    // already present and raise nothing.
    source.Devices = {Hub, Dfu2, Wheel};
    ctl.Poll();
    EXPECT_EQ(arrivals.count(), 3);
    EXPECT_EQ(removals.count(), 1);
}

TEST(USBCtl, ArrivalHandlerSeesTheNewDeviceInTheCount)
{
    FakeUsbSource source;
    TUSBCtl ctl(nullptr, &source, false);
    std::vector<int> counts;
    // The handler reads the source again inside the arrival, so the count it records must already
    // include the device that arrived.
    QObject::connect(&ctl, &TUSBCtl::OnUSBArrival,
                     [&](TUSBCtl *) { counts.push_back(CheckDFUDevices(source)); });

    // The controller started with an empty list, so Wheel is announced. It is not in update mode,
    // so the first count is 0.
    source.Devices = {Wheel};
    ctl.Poll();
    source.Devices = {Wheel, Dfu1};
    ctl.Poll();
    EXPECT_EQ(counts, (std::vector<int>{0, 1}));
}

TEST(USBCtl, OpensAndClosesOnTheRealSystem)
{
    // Whether udev sends events here or not, creation and destruction must be clean and the poll
    // must stand by.
    auto ctl = std::make_unique<TUSBCtl>();
    // The default controller polls every 1000.
    EXPECT_EQ(ctl->PollInterval(), 1000);
    ctl->Poll();
    ctl.reset();

    // Each device the udev source reports must have a path. The loop passes trivially on a machine
    // where it reports none.
    TUdevUsbDeviceSource udevSource;
    for (const TUsbDeviceInfo &device : udevSource.PresentDevices())
        EXPECT_FALSE(device.Path.isEmpty());
}
} // namespace
