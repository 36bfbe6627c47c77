// The set of simulated devices the program runs against (XQZ_HID_BACKEND=sim), chosen by
// XQZ_SIM_DEVICES, and a conversation with it through the HID controller as the program holds it.
#include "SimTestLink.h"

#include "device/HidDeviceController.h"
#include "device/sim/SimDeviceSet.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <ostream>

namespace {

struct TSetCase
{
    const char *Name;
    const char *Selection;
    // Product identifiers and output lengths of the plugged interfaces, in order.
    std::vector<std::pair<std::uint16_t, int>> Interfaces;
};

void PrintTo(const TSetCase &c, std::ostream *out)
{
    *out << c.Name;
}

class SimDeviceSet : public ::testing::TestWithParam<TSetCase>
{
};

// Restores an environment variable when the test ends.
class TEnvironment
{
public:
    TEnvironment(const char *name, const char *value) : FName(name), FSaved(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~TEnvironment()
    {
        if (FSaved.isNull())
            qunsetenv(FName);
        else
            qputenv(FName, FSaved);
    }
    TEnvironment(const TEnvironment &) = delete;
    TEnvironment &operator=(const TEnvironment &) = delete;

private:
    const char *FName;
    QByteArray FSaved;
};

} // namespace

TEST_P(SimDeviceSet, PlugsTheNamedDevices)
{
    TSimHidBackend sim;
    PlugSimDevices(sim, QString::fromLatin1(GetParam().Selection), false);
    std::vector<std::pair<std::uint16_t, int>> plugged;
    for (THidDeviceInfo info : sim.Enumerate()) {
        QString error;
        ASSERT_TRUE(sim.Inspect(info, error)) << error.toStdString();
        EXPECT_EQ(info.VendorID, 0x0483);
        EXPECT_FALSE(info.ProductName.isEmpty());
        plugged.emplace_back(info.ProductID, info.OutputReportByteLength);
    }
    EXPECT_EQ(plugged, GetParam().Interfaces);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, SimDeviceSet,
    ::testing::Values(
        TSetCase{"Default", "", {{0xA3D5, 64}, {0xA3DF, 64}, {0xA3DE, 64}, {0xA3D7, 64}, {0xA3DB, 64}}},
        TSetCase{"Subset", "wheelbase,pedals", {{0xA3D5, 64}, {0xA3DF, 64}}},
        TSetCase{"BlanksAndCase", " Shifter , ADAPTER ", {{0xA3D7, 64}, {0xA3DB, 64}}},
        TSetCase{"LegacyWheelBase", "legacywheelbase", {{0xA3D5, 64}, {0xA3D5, 32}}},
        TSetCase{"UnknownNameSkipped", "joystick,handbrake", {{0xA3DE, 64}}}, TSetCase{"None", "none", {}}),
    [](const auto &test) { return std::string(test.param.Name); });

TEST(SimDeviceSetModels, LegacyWheelBaseHasOldFirmware)
{
    TSimHidBackend sim;
    const TSimDeviceSet set = PlugSimDevices(sim, QStringLiteral("legacywheelbase"), false);
    ASSERT_TRUE(set.WheelBase);
    EXPECT_TRUE(set.WheelBase->LegacyFirmware());
    ASSERT_TRUE(set.WheelBase->SecondInterface());
    EXPECT_FALSE(set.Pedals);
}

// The program's own path: the environment picks the simulator with its devices, the controller
// brings them in, and the wheel base answers a firmware-version request on the GUI thread.
TEST(SimDeviceSetModels, EnvironmentRunsTheProgramAgainstTheChosenDevices)
{
    const TEnvironment backend("XQZ_HID_BACKEND", "sim");
    const TEnvironment devices("XQZ_SIM_DEVICES", "wheelbase,shifter");
    THidDeviceController controller(CreateHidBackendFromEnvironment());
    std::vector<std::uint16_t> arrived;
    QObject::connect(&controller, &THidDeviceController::OnArrival,
                     [&](THidDevice *device) { arrived.push_back(device->ProductID()); });
    std::vector<Bytes> replies;
    bool liveInput = false;
    QObject::connect(&controller, &THidDeviceController::OnDeviceData,
                     [&](THidDevice *, quint8 reportId, const quint8 *data, quint16 size) {
                         if (reportId == 0x41)
                             replies.emplace_back(data, data + size);
                         else if (reportId == 0x01)
                             liveInput = true;
                     });
    controller.Start();
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::uint16_t>{0xA3D5, 0xA3D7}));

    THidDevice *wheelBase = nullptr;
    ASSERT_TRUE(controller.CheckOutByID(wheelBase, 0x0483, 0xA3D5));
    ASSERT_TRUE(wheelBase->WriteFileSync(Hex("14 0C 0B 00 00 E0 FF 00 FF FF FF FF")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replies.empty() && liveInput; }, 10000));
    // Data bytes after the identifier: type 0, identifier 0xE0, version 1.0.2.0.
    EXPECT_EQ(Slice(replies[0], 0, 6), Hex("00 E0 01 00 02 00"));
    controller.CheckIn(wheelBase);
}
