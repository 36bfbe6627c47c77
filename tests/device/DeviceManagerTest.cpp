// The device registry and its cool-down timers.
#include "device/Delayer.h"
#include "device/DeviceManager.h"
#include "device/HidDevice.h"
#include "support/VirtualTimerSource.h"
#include "ui/NotificationStack.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QStringList>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Builds a simulated HID device with vendor ID 0x6699 and the caller's product ID, name and path.
// The caller keeps ownership and the registry is only handed the raw pointer, so each device must
// outlive its use in the test.
std::unique_ptr<THidDevice> MakeDevice(std::uint16_t ProductID, const QString &Name, const QString &Path)
{
    THidDeviceInfo info;
    info.DevicePath = Path;
    info.VendorID = 0x6699;
    info.ProductID = ProductID;
    info.ProductName = Name;
    return std::make_unique<THidDevice>(info);
}

// Reads the selector's texts in index order, so the placeholder at index 0 comes first.
QStringList Items(const QComboBox &Selector)
{
    QStringList items;
    for (int i = 0; i < Selector.count(); ++i)
        items << Selector.itemText(i);
    return items;
}

// Members are built in declaration order, so Clock and Timers exist before Registry is constructed
// and are destroyed after it.
class DeviceManagerTest : public ::testing::Test
{
protected:
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    TDeviceManager Registry;
};

} // namespace

// The product ID is printed as four uppercase hex digits and zero-padded: 0xa3df gives A3DF and
// 0x7 gives 0007.
TEST_F(DeviceManagerTest, DisplayNameCarriesTheProductIdentifierInUppercaseHex)
{
    EXPECT_EQ(TDeviceManager::DisplayName(QStringLiteral("Pedals"), 0xa3df), QStringLiteral("Pedals [A3DF]"));
    EXPECT_EQ(TDeviceManager::DisplayName(QStringLiteral("Shifter"), 0x7), QStringLiteral("Shifter [0007]"));
}

// Entries are keyed by display name. The second "Pedals [8000]" object takes the place of the
// first, so the count stays at 2. Its selector item is removed and appended again, which puts it
// after Handbrake. Names() follows that same order.
TEST_F(DeviceManagerTest, SameDisplayNameReplacesTheEntryAndMovesItsSelectorItemToTheEnd)
{
    const auto first = MakeDevice(0x8000, QStringLiteral("Pedals"), QStringLiteral("sim:1"));
    const auto other = MakeDevice(0xA3DE, QStringLiteral("Handbrake"), QStringLiteral("sim:2"));
    const auto second = MakeDevice(0x8000, QStringLiteral("Pedals"), QStringLiteral("sim:3"));
    QComboBox selector;
    selector.addItem(QStringLiteral("Select Pedal"));

    Registry.Add(first.get(), &selector, typPedal);
    Registry.Add(other.get(), &selector, typHandbrake);
    ASSERT_EQ(Registry.DevCnt(), 2);
    Registry.Add(second.get(), &selector, typHandbrake); // a later kind for the same name does not stick

    EXPECT_EQ(Registry.DevCnt(), 2);
    EXPECT_EQ(Items(selector), (QStringList{QStringLiteral("Select Pedal"), QStringLiteral("Handbrake [A3DE]"),
                                            QStringLiteral("Pedals [8000]")}));
    THidDevice *found = nullptr;
    ASSERT_TRUE(Registry.Get(QStringLiteral("Pedals [8000]"), found));
    EXPECT_EQ(found, second.get());
    TDeviceType kind = typUnknown;
    ASSERT_TRUE(Registry.GetDeviceType(QStringLiteral("Pedals [8000]"), kind));
    EXPECT_EQ(kind, typPedal);
    EXPECT_EQ(Registry.Names(), (QStringList{QStringLiteral("Handbrake [A3DE]"), QStringLiteral("Pedals [8000]")}));
}

// On an unknown name, Get sets its output to nullptr and GetDeviceType sets typWheelBase rather
// than typUnknown. Both return false, so callers must check the result before using the output.
TEST_F(DeviceManagerTest, UnknownNamesAnswerFalseAndEmptyTheOutputs)
{
    const auto device = MakeDevice(0x8000, QStringLiteral("Pedals"), QStringLiteral("sim:1"));
    THidDevice *found = device.get();
    EXPECT_FALSE(Registry.Get(QStringLiteral("Select Pedal"), found));
    EXPECT_EQ(found, nullptr);
    TDeviceType kind = typPedal;
    EXPECT_FALSE(Registry.GetDeviceType(QStringLiteral("Select Pedal"), kind));
    EXPECT_EQ(kind, typWheelBase);
    // Removing what is not registered changes nothing and still names the device.
    EXPECT_EQ(Registry.RemoveDevice(device.get()), QStringLiteral("Pedals [8000]"));
    EXPECT_EQ(Registry.DevCnt(), 0);
}

// Add binds a selector and AddDevice does not. RemoveDevice with the selector returns the removed
// item's index, which is 1 here because the placeholder sits at 0.
TEST_F(DeviceManagerTest, RemovalFindsTheSelectorIndexAndForgetsEveryEntryOfTheObject)
{
    const auto pedals = MakeDevice(0x8000, QStringLiteral("Pedals"), QStringLiteral("sim:1"));
    const auto wheel = MakeDevice(0xA3D5, QStringLiteral("Wheel"), QStringLiteral("sim:2"));
    QComboBox selector;
    selector.addItem(QStringLiteral("Select Pedal"));
    Registry.Add(pedals.get(), &selector, typPedal);
    Registry.AddDevice(wheel.get(), typWheelBase);

    EXPECT_EQ(Registry.RemoveDevice(pedals.get(), &selector), 1);
    EXPECT_EQ(Registry.DevCnt(), 1);
    EXPECT_FALSE(Registry.Holds(pedals.get()));

    // A departing object registered under a name it no longer reports is still forgotten: the
    // registry must never hand out an object that the controller frees.
    Registry.RemoveDeviceNamed(QStringLiteral("Renamed [A3D5]"), wheel.get());
    EXPECT_EQ(Registry.DevCnt(), 0);
    EXPECT_FALSE(Registry.Holds(wheel.get()));
    TDeviceType kind = typPedal;
    EXPECT_FALSE(Registry.GetDeviceType(QStringLiteral("Wheel [A3D5]"), kind));
}

// Registered lists the kinds added in order, Asked is the kind queried and Expected is the count
// CountByDevType must return.
struct CountCase
{
    const char *Name;
    std::vector<TDeviceType> Registered;
    TDeviceType Asked;
    int Expected;
};

// gtest prints each case by its name instead of dumping the struct's bytes.
void PrintTo(const CountCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class CountByDevTypeCases : public ::testing::TestWithParam<CountCase>
{
protected:
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
};

// Each device gets a distinct product ID (0x1000 + n) and a distinct name. Their display names
// therefore never collide, and no entry replaces another.
TEST_P(CountByDevTypeCases, CountsTheWheelBaseForEveryKindButTheHandbrake)
{
    TDeviceManager registry;
    std::vector<std::unique_ptr<THidDevice>> devices;
    int n = 0;
    for (TDeviceType kind : GetParam().Registered) {
        devices.push_back(MakeDevice(static_cast<std::uint16_t>(0x1000 + n), QStringLiteral("Device %1").arg(n),
                                     QStringLiteral("sim:%1").arg(n)));
        registry.AddDevice(devices.back().get(), kind);
        ++n;
    }
    EXPECT_EQ(registry.CountByDevType(GetParam().Asked), GetParam().Expected);
}

// Only a handbrake query leaves out the wheel base. Pedal plus wheel gives 2, and a shifter query
// with no shifter registered still gives 1. A wheel-base query counts the base once, not twice,
// and an empty registry gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CountByDevTypeCases,
    ::testing::Values(CountCase{"pedal_with_wheel", {typPedal, typWheelBase}, typPedal, 2},
                      CountCase{"handbrake_with_wheel", {typHandbrake, typWheelBase}, typHandbrake, 1},
                      CountCase{"wheel_counted_once", {typWheelBase, typPedal}, typWheelBase, 1},
                      CountCase{"shifter_none_but_wheel", {typWheelBase, typHandbrake}, typShifter, 1},
                      CountCase{"empty", {}, typAdapter, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Notify emits Notified with its arguments unchanged and adds one toast to the notification stack.
TEST_F(DeviceManagerTest, NotifyShowsAToastAndTellsItsArguments)
{
    std::vector<std::tuple<QString, int, bool>> shown;
    QObject::connect(&Registry, &TDeviceManager::Notified,
                     [&](const QString &msg, int timeout, bool update) { shown.emplace_back(msg, timeout, update); });
    Registry.Notify(QStringLiteral("Pedal connected"), 5000, false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::make_tuple(QStringLiteral("Pedal connected"), 5000, false));
    EXPECT_EQ(Registry.NotiStack()->List().size(), 1);
}

TEST(DelayerTest, RunsUntilTheFirstTickAfterItsDurationHasPassed)
{
    VirtualClockHost clock;
    VirtualTimerSource timers(clock);
    TDelayer delayer;
    delayer.SetDuration(2000);
    EXPECT_FALSE(delayer.Running());

    // Starting at 50 puts the start off the 200 ms tick grid, so the stop comes on a tick after
    // the duration rather than exactly at it.
    clock.Advance(50);
    delayer.Start();
    // Ticks at 200, 400, ... 2000 (1950 ms after the start): not more than the duration yet.
    clock.Advance(2100);
    EXPECT_TRUE(delayer.Running());
    // The elapsed time is measured from the start at 50, which gives 2150 − 50 = 2100.
    EXPECT_EQ(delayer.ElapsedMs(), 2100);
    // The tick at 2200 finds 2150 ms elapsed.
    clock.Advance(50);
    EXPECT_FALSE(delayer.Running());
    // Once the delayer has stopped, it reports an elapsed time of 0.
    EXPECT_EQ(delayer.ElapsedMs(), 0);
}
