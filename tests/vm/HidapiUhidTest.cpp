// The hidapi backend and the HID device controller against real kernel HID devices: device models
// hosted through uhid, reached through hidraw as hardware is. Creating uhid devices needs root and
// a kernel with uhid, so these tests run in a small virtual machine (scripts/test-vm, which sets
// XQZ_IN_VM=1) and skip themselves anywhere else.
#include "device/Device.h"
#include "device/HidDeviceController.h"
#include "device/HidapiBackend.h"
#include "device/Send.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimWheelBase.h"
#include "device/uhid/UhidDevice.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kVendor = 0x6699;
constexpr std::uint16_t kWheelBase = 0xA3D5;
constexpr std::uint16_t kPedals = 0xA3DF;
constexpr std::uint16_t kHandbrake = 0xA3DE;
constexpr std::uint16_t kShifter = 0xA3D7;
// A guard against a hang only: every wait ends as soon as its condition holds. The kernel and the
// 1000 ms enumeration of the polling controller set the pace, in an emulated machine.
constexpr int kGuardMs = 15000;

template <class Pred> bool PumpUntil(Pred pred)
{
    return QTest::qWaitFor(pred, kGuardMs);
}

// An echo model whose reports carry no identifier.
class TUnnumberedEcho : public TSimEchoDevice
{
public:
    using TSimEchoDevice::TSimEchoDevice;
    bool UsesReportIDs() const override { return false; }
};

// What the controller raised, copied out while the device objects were valid.
struct TSeen
{
    THidDevice *Device;
    QString Path;
    QString InstanceID;
    std::uint16_t VendorID;
    std::uint16_t ProductID;
    QString ProductName;
    int OutputLength;
    int InputLength;
    bool ReadWrite;
    bool PluggedIn;
};

struct TReport
{
    THidDevice *Device;
    std::uint8_t ReportID;
    Bytes Data;
};

class HidapiOverUhid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qgetenv("XQZ_IN_VM") != "1")
            GTEST_SKIP() << "needs /dev/uhid as root: run through scripts/test-vm";
        ASSERT_EQ(::access("/dev/uhid", R_OK | W_OK), 0) << "no usable /dev/uhid in this machine";
    }

    // Hosts a model as a kernel device.
    TUhidDevice &Plug(std::shared_ptr<ISimDevice> model)
    {
        FHosted.push_back(std::make_unique<TUhidDevice>(std::move(model)));
        QString error;
        EXPECT_TRUE(FHosted.back()->Create(error)) << error.toStdString();
        return *FHosted.back();
    }

    // The controller, with its events recorded.
    THidDeviceController &Controller()
    {
        if (FController)
            return *FController;
        FController = std::make_unique<THidDeviceController>(std::make_unique<THidapiBackend>());
        QObject::connect(FController.get(), &THidDeviceController::OnArrival,
                         [this](THidDevice *device) { Arrivals.push_back(Seen(device)); });
        QObject::connect(FController.get(), &THidDeviceController::OnDeviceUnplug,
                         [this](THidDevice *device) { Removals.push_back(Seen(device)); });
        QObject::connect(FController.get(), &THidDeviceController::OnDeviceData,
                         [this](THidDevice *device, quint8 reportId, const quint8 *data, quint16 size) {
                             Reports.push_back({device, reportId, Bytes(data, data + size)});
                         });
        return *FController;
    }

    static TSeen Seen(THidDevice *device)
    {
        return {device,
                device->Path(),
                device->Info().InstanceID,
                device->VendorID(),
                device->ProductID(),
                device->ProductName(),
                device->OutputReportByteLength(),
                device->InputReportByteLength(),
                device->HasReadWriteAccess(),
                device->IsPluggedIn()};
    }

    // Our arrivals (the machine may have HID devices of its own).
    std::vector<TSeen> OurArrivals(std::uint16_t productID = 0) const
    {
        std::vector<TSeen> result;
        for (const TSeen &seen : Arrivals) {
            if (seen.VendorID == kVendor && (productID == 0 || seen.ProductID == productID))
                result.push_back(seen);
        }
        return result;
    }

    // Waits until hidapi lists count interfaces with these identifiers.
    static bool WaitListed(std::uint16_t productID, std::size_t count, std::uint16_t vendorID = kVendor)
    {
        return PumpUntil([&] {
            std::size_t listed = 0;
            for (const THidDeviceInfo &info : THidapiBackend().Enumerate())
                listed += info.VendorID == vendorID && info.ProductID == productID ? 1 : 0;
            return listed == count;
        });
    }

    std::vector<TReport> ReportsOf(const THidDevice *device) const
    {
        std::vector<TReport> result;
        for (const TReport &report : Reports) {
            if (report.Device == device)
                result.push_back(report);
        }
        return result;
    }

    std::vector<TSeen> Arrivals;
    std::vector<TSeen> Removals;
    std::vector<TReport> Reports;

    // Declared last: the controller goes first, then the kernel devices.
    std::vector<std::unique_ptr<TUhidDevice>> FHosted;
    std::unique_ptr<THidDeviceController> FController;
};

TEST_F(HidapiOverUhid, EnumerationGivesIdentifiersNamesAndReportLengths)
{
    auto configuration =
        std::make_shared<TSimEchoDevice>(kVendor, kWheelBase, QStringLiteral("Sim Wheel Base"), 64, 64);
    // Old firmware: a second interface with the same identifiers and shorter output reports.
    auto second =
        std::make_shared<TSimEchoDevice>(kVendor, kWheelBase, QStringLiteral("Sim Wheel Base"), 32, 64);
    Plug(configuration);
    Plug(second);
    Plug(std::make_shared<TSimEchoDevice>(kVendor, kPedals, QStringLiteral("Sim Pedals"), 64, 64));
    // A device whose product string is empty.
    Plug(std::make_shared<TSimEchoDevice>(kVendor, kHandbrake, QString(), 64, 64));
    Plug(std::make_shared<TUnnumberedEcho>(kVendor, kShifter, QStringLiteral("Sim Shifter"), 64, 64));

    THidDeviceController &controller = Controller();
    controller.Start();
    // This machine runs no udev daemon: the controller finds devices by enumerating periodically.
    EXPECT_TRUE(controller.IsPolling());
    ASSERT_TRUE(PumpUntil([&] { return OurArrivals().size() >= 5; }));

    struct TExpected
    {
        std::uint16_t ProductID;
        QString Name;
        int Output;
        int Input;
    };
    const TExpected expected[] = {
        {kWheelBase, QStringLiteral("Sim Wheel Base"), 64, 64},
        {kWheelBase, QStringLiteral("Sim Wheel Base"), 32, 64},
        {kPedals, QStringLiteral("Sim Pedals"), 64, 64},
        {kHandbrake, QString(), 64, 64},
        {kShifter, QStringLiteral("Sim Shifter"), 64, 64},
    };
    std::vector<TSeen> arrived = OurArrivals();
    ASSERT_EQ(arrived.size(), 5U);
    static const QRegularExpression hidraw(QStringLiteral("^/dev/hidraw[0-9]+$"));
    for (const TExpected &want : expected) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << want.ProductID << std::dec << " output " << want.Output);
        const auto it = std::find_if(arrived.begin(), arrived.end(), [&](const TSeen &seen) {
            return seen.ProductID == want.ProductID && seen.OutputLength == want.Output;
        });
        ASSERT_NE(it, arrived.end());
        EXPECT_EQ(it->ProductName, want.Name);
        EXPECT_EQ(it->InputLength, want.Input);
        EXPECT_TRUE(it->ReadWrite);
        EXPECT_TRUE(it->PluggedIn);
        EXPECT_TRUE(hidraw.match(it->Path).hasMatch()) << it->Path.toStdString();
        arrived.erase(it);
    }

    // Enumerate offers the present devices until the handler answers false.
    std::vector<THidDevice *> offered;
    controller.OnEnumerate = [&](THidDevice *device, int index) {
        EXPECT_EQ(index, static_cast<int>(offered.size()));
        offered.push_back(device);
        return !(device->VendorID() == kVendor && device->ProductID() == kPedals);
    };
    const int count = controller.Enumerate();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.back()->ProductID(), kPedals);
    EXPECT_EQ(count, static_cast<int>(offered.size()));

    // Both interfaces of the wheel base can be checked out by their identifiers, then no third;
    // each one's writes are padded to its own output-report length.
    THidDevice *one = nullptr;
    THidDevice *other = nullptr;
    THidDevice *third = nullptr;
    EXPECT_TRUE(controller.CheckOutByID(one, kVendor, kWheelBase));
    EXPECT_TRUE(controller.CheckOutByID(other, kVendor, kWheelBase));
    EXPECT_FALSE(controller.CheckOutByID(third, kVendor, kWheelBase));
    ASSERT_TRUE(one && other);
    EXPECT_NE(one, other);
    const Bytes request = {0x14, 0x0C, 0x00, 0x00, 0x00, 0xE0, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(one->WriteFile(request));
    EXPECT_TRUE(other->WriteFile(request));
    ASSERT_TRUE(PumpUntil([&] { return configuration->OutputCount() == 1 && second->OutputCount() == 1; }));
    Bytes padded(64, 0);
    std::copy(request.begin(), request.end(), padded.begin());
    EXPECT_EQ(configuration->Outputs().at(0), padded);
    padded.resize(32);
    EXPECT_EQ(second->Outputs().at(0), padded);
    controller.CheckIn(one);
    controller.CheckIn(other);
}

TEST_F(HidapiOverUhid, CheckedOutDeviceReadsOnItsThreadAndWritesThroughTheWriter)
{
    auto model = std::make_shared<TSimEchoDevice>(kVendor, kWheelBase, QStringLiteral("Sim Wheel Base"));
    TUhidDevice &hosted = Plug(model);
    THidDeviceController &controller = Controller();
    ASSERT_TRUE(WaitListed(kWheelBase, 1));
    controller.Rescan();
    THidDevice *device = nullptr;
    ASSERT_TRUE(controller.CheckOutByID(device, kVendor, kWheelBase));
    ASSERT_TRUE(device->HasReadWriteAccess());
    // The kernel tells the device once the read thread has its node open.
    ASSERT_TRUE(PumpUntil([&] { return hosted.OpenCount() > 0; }));

    // A firmware-version request as the program sends it: 12 bytes, padded to 64 by the writer.
    const Bytes request = {0x14, 0x0C, 0x00, 0x00, 0x00, 0xE0, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(device->WriteFile(request));
    ASSERT_TRUE(PumpUntil([&] { return model->OutputCount() == 1; }));
    Bytes expected(64, 0);
    std::copy(request.begin(), request.end(), expected.begin());
    EXPECT_EQ(model->Outputs().at(0), expected);
    // The synchronous write reaches the device the same way.
    QString error;
    EXPECT_TRUE(device->WriteFileSync(request, &error)) << error.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return model->OutputCount() == 2; }));
    EXPECT_EQ(model->Outputs().at(1), expected);

    // Input reports come in order through the read thread, one event each, identifier apart.
    model->StreamReports(40, 0x41);
    ASSERT_TRUE(PumpUntil([&] { return ReportsOf(device).size() == 40; }));
    const std::vector<TReport> reports = ReportsOf(device);
    for (std::uint32_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].ReportID, 0x41);
        ASSERT_EQ(reports[i].Data.size(), 63U);
        const Bytes sequence = {static_cast<std::uint8_t>(i), 0, 0, 0};
        EXPECT_EQ(Bytes(reports[i].Data.begin(), reports[i].Data.begin() + 4), sequence);
        EXPECT_TRUE(
            std::all_of(reports[i].Data.begin() + 4, reports[i].Data.end(), [](auto b) { return b == 0; }));
    }
    EXPECT_EQ(device->DroppedReports(), 0U);

    controller.CheckIn(device);
    EXPECT_EQ(device, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return hosted.OpenCount() == 0; }));
}

// Interfaces that number no reports: hidraw hands out and takes their reports without an
// identifier byte; the program sees them with a 0 in its place, both ways.
TEST_F(HidapiOverUhid, UnnumberedReportsKeepTheProgramsLayout)
{
    auto model = std::make_shared<TUnnumberedEcho>(kVendor, kShifter, QStringLiteral("Sim Shifter"), 64, 64);
    TUhidDevice &hosted = Plug(model);
    THidDeviceController &controller = Controller();
    ASSERT_TRUE(WaitListed(kShifter, 1));
    controller.Rescan();
    THidDevice *device = nullptr;
    ASSERT_TRUE(controller.CheckOutByID(device, kVendor, kShifter));
    EXPECT_EQ(device->OutputReportByteLength(), 64);
    ASSERT_TRUE(PumpUntil([&] { return hosted.OpenCount() > 0; }));

    model->StreamReports(3, 0x00);
    ASSERT_TRUE(PumpUntil([&] { return ReportsOf(device).size() == 3; }));
    for (std::uint32_t i = 0; i < 3; ++i) {
        const TReport report = ReportsOf(device).at(i);
        EXPECT_EQ(report.ReportID, 0);
        ASSERT_EQ(report.Data.size(), 63U);
        EXPECT_EQ(report.Data[0], i);
    }

    ASSERT_TRUE(device->WriteFile(Bytes{0x00, 0x11, 0x22}));
    ASSERT_TRUE(PumpUntil([&] { return model->OutputCount() == 1; }));
    Bytes expected(64, 0);
    expected[1] = 0x11;
    expected[2] = 0x22;
    EXPECT_EQ(model->Outputs().at(0), expected);
    controller.CheckIn(device);
}

TEST_F(HidapiOverUhid, PollingSeesDevicesComeAndGo)
{
    THidDeviceController &controller = Controller();
    controller.Start();
    ASSERT_TRUE(controller.IsPolling());
    const std::size_t before = OurArrivals().size();
    EXPECT_EQ(before, 0U);

    // Only the controller's own periodic enumeration runs from here on.
    TUhidDevice &hosted =
        Plug(std::make_shared<TSimEchoDevice>(kVendor, kPedals, QStringLiteral("Sim Pedals")));
    ASSERT_TRUE(PumpUntil([&] { return OurArrivals(kPedals).size() == 1; }));
    const TSeen arrived = OurArrivals(kPedals).front();
    EXPECT_EQ(arrived.ProductName, QStringLiteral("Sim Pedals"));

    bool pluggedInDuringEvent = true;
    QString nameDuringEvent;
    const QMetaObject::Connection watch =
        QObject::connect(&controller, &THidDeviceController::OnDeviceUnplug, [&](THidDevice *device) {
            pluggedInDuringEvent = device->IsPluggedIn();
            nameDuringEvent = device->ProductName();
        });
    hosted.Destroy();
    const bool removed = PumpUntil([&] { return !Removals.empty(); });
    QObject::disconnect(watch);
    ASSERT_TRUE(removed);
    ASSERT_EQ(Removals.size(), 1U);
    EXPECT_EQ(Removals[0].Device, arrived.Device);
    EXPECT_EQ(Removals[0].Path, arrived.Path);
    EXPECT_FALSE(pluggedInDuringEvent);
    EXPECT_EQ(nameDuringEvent, QStringLiteral("Sim Pedals"));
    EXPECT_EQ(controller.Count(), static_cast<int>(Arrivals.size() - Removals.size()));
}

// With a udev daemon running (scripts/test-vm starts one for a second pass) the controller takes
// its cue from the udev monitor instead of enumerating periodically.
TEST_F(HidapiOverUhid, UdevMonitorAnnouncesArrivalAndRemoval)
{
    if (::access("/run/udev/control", F_OK) != 0)
        GTEST_SKIP() << "no udev daemon in this machine";
    THidDeviceController &controller = Controller();
    controller.Start();
    ASSERT_FALSE(controller.IsPolling());

    TUhidDevice &hosted =
        Plug(std::make_shared<TSimEchoDevice>(kVendor, kHandbrake, QStringLiteral("Sim Handbrake")));
    ASSERT_TRUE(PumpUntil([&] { return OurArrivals(kHandbrake).size() == 1; }));
    EXPECT_EQ(OurArrivals(kHandbrake).front().ProductName, QStringLiteral("Sim Handbrake"));
    EXPECT_EQ(OurArrivals(kHandbrake).front().OutputLength, 64);
    hosted.Destroy();
    ASSERT_TRUE(PumpUntil([&] { return !Removals.empty(); }));
    EXPECT_EQ(Removals[0].Device, OurArrivals(kHandbrake).front().Device);
}

TEST_F(HidapiOverUhid, RemovalOfCheckedOutDeviceEndsItsReadingAndWriting)
{
    auto model = std::make_shared<TSimEchoDevice>(kVendor, kWheelBase, QStringLiteral("Sim Wheel Base"));
    TUhidDevice &hosted = Plug(model);
    THidDeviceController &controller = Controller();
    ASSERT_TRUE(WaitListed(kWheelBase, 1));
    controller.Rescan();
    THidDevice *device = nullptr;
    ASSERT_TRUE(controller.CheckOutByID(device, kVendor, kWheelBase));
    ASSERT_TRUE(PumpUntil([&] { return hosted.OpenCount() > 0; }));

    // Without Start there is no periodic enumeration: the read thread's failure alone brings the
    // removal.
    hosted.Destroy();
    ASSERT_TRUE(PumpUntil([&] { return !Removals.empty(); }));
    EXPECT_EQ(Removals[0].Device, device);
    EXPECT_FALSE(device->IsPluggedIn());
    EXPECT_TRUE(device->IsCheckedOut());
    const Bytes request = {0x14, 0x0C, 0x00, 0x00, 0x00, 0xE0, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(device->WriteFile(request));
    QString error;
    EXPECT_FALSE(device->WriteFileSync(request, &error));
    controller.CheckIn(device);
    EXPECT_EQ(controller.Count(), 0);
}

// The backend's own handles once the device has gone: reads and writes fail instead of waiting.
TEST_F(HidapiOverUhid, HandlesFailAfterRemoval)
{
    TUhidDevice &hosted =
        Plug(std::make_shared<TSimEchoDevice>(kVendor, kPedals, QStringLiteral("Sim Pedals")));
    ASSERT_TRUE(WaitListed(kPedals, 1));
    THidapiBackend backend;
    std::vector<THidDeviceInfo> listed = backend.Enumerate();
    const auto info = std::find_if(listed.begin(), listed.end(), [](const THidDeviceInfo &entry) {
        return entry.VendorID == kVendor && entry.ProductID == kPedals;
    });
    ASSERT_NE(info, listed.end());
    QString error;
    ASSERT_TRUE(backend.Inspect(*info, error)) << error.toStdString();
    auto reader = backend.Open(*info, THidOpenMode::Read, error);
    auto writer = backend.Open(*info, THidOpenMode::Write, error);
    ASSERT_TRUE(reader && writer) << error.toStdString();

    std::vector<std::uint8_t> buffer(65);
    EXPECT_EQ(reader->Read(buffer.data(), buffer.size(), 10), 0); // nothing sent yet
    hosted.Destroy();
    int read = 0;
    for (int attempt = 0; attempt < 100 && read == 0; ++attempt)
        read = reader->Read(buffer.data(), buffer.size(), 100);
    EXPECT_EQ(read, -1);
    EXPECT_FALSE(reader->LastError().isEmpty());
    const Bytes report(64, 0x14);
    EXPECT_EQ(writer->Write(report.data(), report.size()), -1);
    EXPECT_FALSE(writer->LastError().isEmpty());
}

// A device that goes and comes back between two enumerations gets the same hidraw node: the
// controller must still see a new device (here with shorter output reports), not keep the old one.
TEST_F(HidapiOverUhid, QuickReplugOnTheSameNodeIsANewDevice)
{
    auto &first =
        Plug(std::make_shared<TSimEchoDevice>(kVendor, kWheelBase, QStringLiteral("Sim Wheel Base"), 64, 64));
    THidDeviceController &controller = Controller();
    ASSERT_TRUE(WaitListed(kWheelBase, 1));
    controller.Rescan();
    ASSERT_EQ(OurArrivals().size(), 1U);
    const TSeen before = OurArrivals().front();

    first.Destroy();
    ASSERT_TRUE(WaitListed(kWheelBase, 0));
    Plug(std::make_shared<TSimEchoDevice>(kVendor, kWheelBase, QStringLiteral("Sim Wheel Base"), 32, 64));
    ASSERT_TRUE(WaitListed(kWheelBase, 1));
    controller.Rescan();

    ASSERT_EQ(Removals.size(), 1U);
    EXPECT_EQ(Removals[0].Device, before.Device);
    ASSERT_EQ(OurArrivals().size(), 2U);
    const TSeen after = OurArrivals().back();
    EXPECT_EQ(after.Path, before.Path); // the kernel reused the node
    static const QRegularExpression kernelName(QStringLiteral("^0003:6699:A3D5\\.[0-9A-F]{4}$"));
    EXPECT_TRUE(kernelName.match(before.InstanceID).hasMatch()) << before.InstanceID.toStdString();
    EXPECT_TRUE(kernelName.match(after.InstanceID).hasMatch()) << after.InstanceID.toStdString();
    EXPECT_NE(after.InstanceID, before.InstanceID);
    EXPECT_EQ(after.OutputLength, 32);
    THidDevice *device = nullptr;
    ASSERT_TRUE(controller.CheckOutByID(device, kVendor, kWheelBase));
    EXPECT_EQ(device->OutputReportByteLength(), 32);
    controller.CheckIn(device);
}

// The wheel base's connect conversation through hidraw: the two firmware-version requests (target
// 255, then 0), the device's version replies among its live input reports, the acknowledgement.
struct TConnectCase
{
    const char *Name;
    TVersionReport Version;
    // Old firmware: a second interface, and one byte before the reply type on the first.
    bool SecondInterface;
    Bytes ExpectedReply; // data bytes after the report identifier, up to the version
};

void PrintTo(const TConnectCase &value, std::ostream *os)
{
    *os << value.Name;
}

class WheelBaseOverUhid : public HidapiOverUhid, public ::testing::WithParamInterface<TConnectCase>
{
};

TEST_P(WheelBaseOverUhid, FirmwareVersionRequestReplyAndAcknowledgement)
{
    const TConnectCase &param = GetParam();
    TSimWheelBaseOptions options;
    options.Identity.Version = param.Version;
    options.SecondInterface = param.SecondInterface;
    auto base = std::make_shared<TSimWheelBase>(options);
    const std::uint16_t vendor = base->VendorID();
    const std::uint16_t product = base->ProductID();
    Plug(base);
    if (param.SecondInterface)
        Plug(base->SecondInterface());
    const std::size_t interfaces = param.SecondInterface ? 2 : 1;
    ASSERT_TRUE(WaitListed(product, interfaces, vendor));

    THidDeviceController &controller = Controller();
    controller.Rescan();
    std::vector<TSeen> arrived;
    for (const TSeen &seen : Arrivals) {
        if (seen.VendorID == vendor && seen.ProductID == product)
            arrived.push_back(seen);
    }
    ASSERT_EQ(arrived.size(), interfaces);
    // The configuration interface is the one with 64-byte output reports; the other one has 32.
    const auto configuration = std::find_if(arrived.begin(), arrived.end(),
                                            [](const TSeen &seen) { return seen.OutputLength == 64; });
    ASSERT_NE(configuration, arrived.end());
    EXPECT_EQ(configuration->ProductName, base->ProductName());
    if (param.SecondInterface) {
        const auto data = std::find_if(arrived.begin(), arrived.end(),
                                       [](const TSeen &seen) { return seen.OutputLength == 32; });
        ASSERT_NE(data, arrived.end());
        EXPECT_EQ(data->InputLength, 32);
    }
    THidDevice *device = configuration->Device;
    ASSERT_TRUE(controller.CheckOut(device));
    ASSERT_TRUE(device->HasReadWriteAccess());

    // Through the program's send routines, as the wheel base's arrival sends them.
    TvDevice record;
    record.HidDev = device;
    SendRequest(record, 11, 0, 255, 224, QStringLiteral("RFWVer"));
    SendRequest(record, 11, 0, 0, 224, QStringLiteral("RFWVer"));
    EXPECT_EQ(record.RequestQ.Value(QStringLiteral("224")), QStringLiteral("1"));
    const auto replies = [&] {
        std::vector<Bytes> result;
        for (const TReport &report : ReportsOf(device)) {
            if (report.ReportID == 0x41)
                result.push_back(report.Data);
        }
        return result;
    };
    ASSERT_TRUE(PumpUntil([&] { return replies().size() == 2; }));
    for (const Bytes &reply : replies()) {
        ASSERT_EQ(reply.size(), 63U);
        EXPECT_EQ(
            Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(param.ExpectedReply.size())),
            param.ExpectedReply);
        EXPECT_TRUE(std::all_of(reply.begin() + static_cast<std::ptrdiff_t>(param.ExpectedReply.size()),
                                reply.end(), [](auto b) { return b == 0; }));
    }
    // The live input reports stream beside the replies.
    EXPECT_TRUE(PumpUntil([&] {
        return std::any_of(Reports.begin(), Reports.end(), [&](const TReport &report) {
            return report.Device == device && report.ReportID == 0x01 && report.Data.size() == 63;
        });
    }));

    // Both replies are handled, the identifier is acknowledged once.
    SendAck(record, 224, 0);
    SendAck(record, 224, 0);
    EXPECT_EQ(record.RequestQ.Value(QStringLiteral("224")), QStringLiteral("0"));
    ASSERT_TRUE(PumpUntil([&] { return base->Transcript().size() >= 3; }));
    const std::vector<TSimRequest> received = base->Transcript();
    struct TExpected
    {
        std::uint8_t ProfileID, Action, RequestType, RequestID, Obj;
    };
    const TExpected expected[] = {
        {11, 0x00, 0x00, 0xE0, 0xFF}, // firmware version, first form
        {11, 0x00, 0x00, 0xE0, 0x00}, // firmware version
        {0, 0x90, 0x90, 0xE0, 0x00},  // acknowledgement of reply 0xE0
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].ProfileID, expected[i].ProfileID);
        EXPECT_EQ(received[i].Action, expected[i].Action);
        EXPECT_EQ(received[i].RequestType, expected[i].RequestType);
        EXPECT_EQ(received[i].RequestID, expected[i].RequestID);
        EXPECT_EQ(received[i].Obj, expected[i].Obj);
        EXPECT_EQ(received[i].Status, TSimRequestStatus::Handled);
    }
    EXPECT_EQ(base->BadChecksumCount(), 0U);
    // The acknowledgement left last: nothing may follow it.
    const Bytes marker = {0x14, 0x0C, 0x0B, 0x00, 0x00, 0xE1, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(device->WriteFile(marker));
    ASSERT_TRUE(PumpUntil([&] { return base->Transcript().size() >= 4; }));
    EXPECT_EQ(base->Transcript().size(), 4U);
    EXPECT_EQ(base->Transcript().back().RequestID, 0xE1);
    controller.CheckIn(device);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, WheelBaseOverUhid,
    ::testing::Values(TConnectCase{"Current", {1, 0, 2, 0}, false, {0x00, 0xE0, 1, 0, 2, 0}},
                      TConnectCase{
                          "OldWithSecondInterface", {1, 0, 1, 12}, true, {0x00, 0x00, 0xE0, 1, 0, 1, 12}}),
    [](const auto &testInfo) { return std::string(testInfo.param.Name); });

} // namespace
