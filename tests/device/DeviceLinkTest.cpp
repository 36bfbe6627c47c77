// The device link: arrival, removal, routing, the device monitor, suspend/resume and reconnect,
// over the HID controller with simulated devices and a virtual clock.
#include "FakeLinkHost.h"

#include "core/Consts.h"
#include "device/Delayer.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/HidDevice.h"
#include "device/HidDeviceController.h"
#include "device/Send.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimHidBackend.h"
#include "support/FakeDialogs.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/RecordingModule.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <thread>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The vendor id of every simulated device here; a device of another vendor id, like the 0x1234
// ones below, reaches no handler. Product ids appear in texts as four upper-case hex digits, e.g.
// kWheel as "[A3D5]".
constexpr std::uint16_t kVendor = 0x6699;
constexpr std::uint16_t kWheel = 0xA3D5;
constexpr std::uint16_t kShifter = 0xA3D7;
constexpr std::uint16_t kHandbrake = 0xA3DE;
constexpr std::uint16_t kPedals = 0xA3DF;
constexpr std::uint16_t kAdapter = 0xA3DB;
// Only a guard against a hang while reports cross the read threads.
constexpr int kGuardMs = 10000;

using Bytes = std::vector<std::uint8_t>;

// Waits for the device's write thread without running the GUI thread's events.
template <class Pred> bool SpinUntil(Pred pred)
{
    // Polls every millisecond for up to kGuardMs of real time. Returning false on timeout lets the
    // caller's ASSERT fail instead of hanging, and no events run meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The first Size bytes of a written report, which must be zero after them.
Bytes Written(const Bytes &Report, std::size_t Size = 12)
{
    // Returns only the Size-byte head when every byte after it is zero. Otherwise it returns the
    // whole report, so a comparison with a Size-byte expectation fails and prints all of it. E.g.
    // a 64-byte report with 12 set bytes and 52 zeros gives 12 bytes.
    if (Report.size() < Size || std::any_of(Report.begin() + static_cast<std::ptrdiff_t>(Size), Report.end(),
                                            [](std::uint8_t b) { return b != 0; }))
        return Report;
    return Bytes(Report.begin(), Report.begin() + static_cast<std::ptrdiff_t>(Size));
}

QStringList Items(const QComboBox &Selector)
{
    QStringList items;
    for (int i = 0; i < Selector.count(); ++i)
        items << Selector.itemText(i);
    return items;
}

// The global device records the link binds. Being globals, they are reset in SetUp and TearDown so
// no test sees another's bindings.
std::vector<TvDevice *> Records()
{
    return {&WheelBaseDev, &ShifterDev, &HandbrakeDev, &PedalDev, &AdapterDev, &DataDevice};
}

class DeviceLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Globals the link reads, reset before each test.
        Closing = false;
        Suspended = false;
        // Each selector starts with a placeholder at index 0, so the first device listed sits at
        // index 1, the number in calls like "select:pedal:1".
        ShifterSel.addItem(QStringLiteral("Select Shifter"));
        PedalSel.addItem(QStringLiteral("Select Pedal"));
        HandbrakeSel.addItem(QStringLiteral("Select Handbrake"));
        AdapterSel.addItem(QStringLiteral("Select Adapter"));
        for (TvDevice *record : Records()) {
            record->HidDev = nullptr;
            record->VersionString = NoVersionText;
        }
        // The wheel base has no selector of its own; the tests find it listed in the Shifter and
        // Pedal selectors.
        InitDevice(WheelBaseDev, typWheelBase, nullptr, 30);
        InitDevice(ShifterDev, typShifter, &ShifterSel, 30);
        InitDevice(HandbrakeDev, typHandbrake, &HandbrakeSel, 30);
        InitDevice(PedalDev, typPedal, &PedalSel, 30);
        InitDevice(AdapterDev, typAdapter, &AdapterSel, 30);

        // With manual delivery, reports queued by PushInputReport reach the controller only when
        // the test calls DeliverInput.
        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Manual);
        Sim = backend.get();
        Controller = std::make_unique<THidDeviceController>(std::move(backend));
        Registry = std::make_unique<TDeviceManager>();
        Link = std::make_unique<TDeviceLink>(*Controller, *Registry, Host.Modules, Host);
        // Each registry notification is kept with the virtual time it came at, so tests can
        // measure the spacing of toasts.
        QObject::connect(Registry.get(), &TDeviceManager::Notified, [this](const QString &msg, int, bool) {
            Toasts.push_back({Clock.Now(), msg});
        });
        Controller->Start();
    }

    void TearDown() override
    {
        Closing = false;
        Suspended = false;
        // The records are globals: their device pointers are cleared before the objects that made
        // the devices are freed, so none outlives this test.
        for (TvDevice *record : Records())
            record->HidDev = nullptr;
        // Freed in reverse order of making; the link refers to both the registry and the
        // controller.
        Link.reset();
        Registry.reset();
        Controller.reset();
    }

    std::shared_ptr<TSimEchoDevice> Plug(std::uint16_t ProductID, const QString &Name, int OutputLength = 64,
                                         int Interface = 0)
    {
        // Output reports are 64 bytes unless given, and input reports 64.
        auto model = std::make_shared<TSimEchoDevice>(kVendor, ProductID, Name, OutputLength, 64);
        // The interface number lets one product appear as two devices, as the old-firmware test
        // does with interfaces 0 and 1.
        model->SetInterfaceNumber(Interface);
        // The backend's path is kept per model so Unplug removes that very device.
        Paths[model.get()] = Sim->AddDevice(model);
        return model;
    }
    void Unplug(const std::shared_ptr<TSimEchoDevice> &Model) { Sim->RemoveDevice(Paths[Model.get()]); }

    bool Logged(const QString &Text) const
    {
        // Matches whole log lines only, so a text inside a longer line does not count.
        return std::any_of(Log.Lines.begin(), Log.Lines.end(),
                           [&](const auto &line) { return line.Text == Text; });
    }
    QStringList ToastTexts() const
    {
        QStringList texts;
        for (const auto &toast : Toasts)
            texts << toast.second;
        return texts;
    }

    // Virtual time: Advance fires the timers due in between, and waits inside the link move it on,
    // as the queue-delay tests measure. No test sleeps for real time except the spins on write
    // threads.
    VirtualClockHost Clock;
    // Declared after Clock, which it is made from.
    VirtualTimerSource Timers{Clock};
    PostedLogRecorder Log;
    QComboBox ShifterSel;
    QComboBox PedalSel;
    QComboBox HandbrakeSel;
    QComboBox AdapterSel;
    // The host records each call the link makes of it in Calls, as texts like "select:pedal:1" or
    // "wheel:65:reply:3".
    FakeLinkHost Host;
    TSimHidBackend *Sim = nullptr;
    // Keyed by model so Unplug can find the path of that model.
    std::map<const ISimDevice *, QString> Paths;
    std::unique_ptr<THidDeviceController> Controller;
    std::unique_ptr<TDeviceManager> Registry;
    std::unique_ptr<TDeviceLink> Link;
    std::vector<std::pair<qint64, QString>> Toasts;
};

} // namespace

TEST_F(DeviceLinkTest, WheelBaseArrivalAnnouncesRegistersAndAsksForItsFirmware)
{
    // The Pedal page is shown, so the arrival must also redo the selection on that page.
    Host.Page = pgPedal;
    Host.Activated = true;
    Plug(kWheel, QStringLiteral("Sim Wheel"));
    // One rescan reports the new device to the link, and every check below follows from that
    // single arrival.
    Controller->Rescan();

    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    // Checked out means opened for the link's use; the suspend test contrasts it with a device
    // that is only checked in.
    EXPECT_TRUE(WheelBaseDev.HidDev->IsCheckedOut());
    EXPECT_TRUE(WheelBaseDev.Stats.Running());
    EXPECT_EQ(ToastTexts(), QStringList{QStringLiteral("Wheelbase connected")});
    EXPECT_TRUE(Logged(QStringLiteral("Arrival of [A3D5]Sim Wheel")));
    EXPECT_TRUE(Logged(QStringLiteral("Wheelbase connected.")));
    EXPECT_TRUE(Logged(QStringLiteral("Applying profile configuration")));
    EXPECT_TRUE(Link->WheelBaseConnecting());
    // The profile first, the firmware requests once, the shown Pedal page rebinds, the side panel
    // follows.
    EXPECT_EQ(Host.Calls, (QStringList{QStringLiteral("profile"), QStringLiteral("firmware"),
                                       QStringLiteral("select:pedal:1"), QStringLiteral("update-devices")}));
    // Registered under its display name: the product name, then the product id in brackets.
    EXPECT_EQ(Registry->Names(), QStringList{QStringLiteral("Sim Wheel [A3D5]")});
    TDeviceType kind = typUnknown;
    EXPECT_TRUE(Registry->GetDeviceType(QStringLiteral("Sim Wheel [A3D5]"), kind));
    EXPECT_EQ(kind, typWheelBase);
    // The wheel base can serve the Shifter and Pedal pages, so it is listed there, but not in the
    // Handbrake selector.
    EXPECT_EQ(Items(ShifterSel),
              (QStringList{QStringLiteral("Select Shifter"), QStringLiteral("Sim Wheel [A3D5]")}));
    EXPECT_EQ(Items(PedalSel),
              (QStringList{QStringLiteral("Select Pedal"), QStringLiteral("Sim Wheel [A3D5]")}));
    EXPECT_EQ(Items(HandbrakeSel), QStringList{QStringLiteral("Select Handbrake")});
}

TEST_F(DeviceLinkTest, ArrivalsLeaveNoTraceOnTheConsole)
{
    // Static because qInstallMessageHandler takes a plain function pointer, so the lambda cannot
    // capture anything. It is cleared first because it outlives each run.
    static QStringList printed;
    printed.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &Text) { printed << Text; });
    Host.Activated = true;
    Plug(kWheel, QStringLiteral("Sim Wheel"));
    // A device of another vendor, added without Plug since it is never removed; its arrival must
    // be just as quiet.
    Sim->AddDevice(std::make_shared<TSimEchoDevice>(0x1234, 0x0001, QStringLiteral("Foreign Mouse"), 8, 8));
    Controller->Rescan();
    // The previous handler is restored before any check, so a failing ASSERT cannot leave this one
    // installed.
    qInstallMessageHandler(previous);

    ASSERT_NE(WheelBaseDev.HidDev, nullptr) << "the arrivals were handled";
    EXPECT_TRUE(printed.filter(QStringLiteral("Sim Wheel")).isEmpty()) << printed.join(u'|').toStdString();
    EXPECT_TRUE(printed.filter(QStringLiteral("Foreign Mouse")).isEmpty())
        << printed.join(u'|').toStdString();
}

TEST_F(DeviceLinkTest, WheelBaseWithoutAccessIsOnlyReported)
{
    auto model = std::make_shared<TSimEchoDevice>(kVendor, kWheel, QStringLiteral("Sim Wheel"), 64, 64);
    // The device is found, but it cannot be opened for reading and writing.
    model->SetHasReadWriteAccess(false);
    Sim->AddDevice(model);
    Host.Activated = true;
    Controller->Rescan();

    EXPECT_TRUE(Logged(QStringLiteral("Sim Wheel is not accessible")));
    EXPECT_EQ(WheelBaseDev.HidDev, nullptr);
    EXPECT_TRUE(Toasts.empty());
    // Nothing is bound, toasted or asked of the host; only a log line tells of it.
    EXPECT_TRUE(Host.Calls.isEmpty()); // not even the side panel
}

TEST_F(DeviceLinkTest, OldFirmwareInterfaceIsBoundQuietlyAndReleasedWhenItsDeviceLeaves)
{
    // The same product twice: interface 0 with 64-byte output reports and interface 1 with 32-byte
    // ones. The short one is bound to DataDevice.
    auto config = Plug(kWheel, QStringLiteral("Sim Wheel"), 64, 0);
    auto data = Plug(kWheel, QStringLiteral("Sim Wheel"), 32, 1);
    Controller->Rescan();

    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    ASSERT_NE(DataDevice.HidDev, nullptr);
    EXPECT_EQ(WheelBaseDev.HidDev->OutputReportByteLength(), 64);
    EXPECT_EQ(DataDevice.HidDev->OutputReportByteLength(), 32);
    EXPECT_TRUE(DataDevice.HidDev->IsCheckedOut());
    EXPECT_TRUE(
        Logged(QStringLiteral("Old firmware detected with OutputReportByteLength <>64B. Actual value: 32")));
    // Only the configuration interface is announced and registered.
    EXPECT_EQ(ToastTexts(), QStringList{QStringLiteral("Wheelbase connected")});
    // The second interface adds no registry entry.
    EXPECT_EQ(Registry->DevCnt(), 1);

    // Both interfaces leave in one rescan.
    Unplug(config);
    Unplug(data);
    Controller->Rescan();
    EXPECT_EQ(WheelBaseDev.HidDev, nullptr);
    // Kept, the second interface would shift every later wheel base's replies by one byte.
    EXPECT_EQ(DataDevice.HidDev, nullptr);
    EXPECT_EQ(Registry->DevCnt(), 0);
    EXPECT_EQ(ToastTexts(), QStringList{QStringLiteral("Wheelbase connected")}); // no removal toast

    // Three seconds of virtual time pass before the next arrival, more than the two-second toast
    // spacing measured below.
    Clock.Advance(3000);
    Plug(kWheel, QStringLiteral("New Wheel"), 64, 0);
    Controller->Rescan();
    EXPECT_NE(WheelBaseDev.HidDev, nullptr);
    // A single interface leaves DataDevice unbound.
    EXPECT_EQ(DataDevice.HidDev, nullptr);
}

TEST_F(DeviceLinkTest, AccessoriesArrivingTogetherGetToastsAtLeastTwoSecondsApart)
{
    Plug(kPedals, QStringLiteral("Sim Pedals"));
    Plug(kHandbrake, QStringLiteral("Sim Handbrake"));
    Controller->Rescan();

    ASSERT_EQ(ToastTexts(),
              (QStringList{QStringLiteral("Pedal connected"), QStringLiteral("Handbrake connected")}));
    // The toasts carry virtual time, and the second one waits out the cool-down the first one
    // started.
    const qint64 gap = Toasts[1].first - Toasts[0].first;
    EXPECT_GE(gap, 2000);
    // The cool-down ends at the first 200 ms tick past 2000 ms.
    EXPECT_LE(gap, 2200 + TDeviceLink::ToastWaitStepMs);
    // The log names accessories by hex product id and kind, not by product name.
    EXPECT_TRUE(Logged(QStringLiteral("A3DF-Pedal connected.")));
    EXPECT_TRUE(Logged(QStringLiteral("A3DE-Handbrake connected.")));
    EXPECT_EQ(Items(PedalSel),
              (QStringList{QStringLiteral("Select Pedal"), QStringLiteral("Sim Pedals [A3DF]")}));
    EXPECT_EQ(Items(HandbrakeSel),
              (QStringList{QStringLiteral("Select Handbrake"), QStringLiteral("Sim Handbrake [A3DE]")}));
    ASSERT_NE(PedalDev.HidDev, nullptr);
    ASSERT_NE(HandbrakeDev.HidDev, nullptr);
    EXPECT_EQ(PedalDev.HidDev->ProductID(), kPedals);
    EXPECT_EQ(HandbrakeDev.HidDev->ProductID(), kHandbrake);
}

TEST_F(DeviceLinkTest, AccessoryRemovedDuringItsToastWaitIsNotRegistered)
{
    Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan(); // the pedal's toast starts the cool-down
    auto handbrake = Plug(kHandbrake, QStringLiteral("Sim Handbrake"));
    // The removal reaches the link while the handbrake's arrival waits for its turn.
    Clock.AddTimer(100, [&] {
        THidDevice *device = HandbrakeDev.HidDev;
        // A failing ASSERT leaves only the lambda; the checks after the rescan still run.
        ASSERT_NE(device, nullptr);
        Unplug(handbrake);
        Link->HIDCtlDeviceUnplug(device);
    });
    Controller->Rescan();

    EXPECT_EQ(HandbrakeDev.HidDev, nullptr);
    EXPECT_FALSE(ToastTexts().contains(QStringLiteral("Handbrake connected")));
    // Only the pedals stay registered, and the handbrake never reaches its selector.
    EXPECT_EQ(Registry->Names(), QStringList{QStringLiteral("Sim Pedals [A3DF]")});
    EXPECT_EQ(Items(HandbrakeSel), QStringList{QStringLiteral("Select Handbrake")});
}

TEST_F(DeviceLinkTest, UnplugDuringPedalCalibrationCancelsItAndUnbindsThePage)
{
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    ASSERT_NE(PedalDev.HidDev, nullptr);
    // The pedals are chosen on the Pedal page, a version is known and a calibration is running
    // when they leave.
    PedalSel.setCurrentIndex(1);
    PedalDev.PriorIndex = 1;
    PedalDev.VersionString = QStringLiteral("1.0.1.13");
    Host.Calibrating[typPedal] = true;
    // The removal comes three seconds of virtual time after the arrival toast, more than the
    // two-second spacing.
    Clock.Advance(3000);

    Unplug(pedals);
    Controller->Rescan();

    EXPECT_TRUE(Logged(QStringLiteral("Removal of Sim Pedals")));
    EXPECT_TRUE(Logged(QStringLiteral("Pedal calibration canceled.")));
    // The host is told to end the calibration of the pedal kind; the number in the text is
    // typPedal's value.
    EXPECT_TRUE(Host.Calls.contains(QStringLiteral("finish-calibration:%1").arg(typPedal)));
    EXPECT_EQ(PedalDev.HidDev, nullptr);
    // The record falls back to its no-device state: a placeholder version, no prior selection, and
    // the selector showing only its placeholder.
    EXPECT_EQ(PedalDev.VersionString, QStringLiteral("-.-.-.-"));
    EXPECT_EQ(PedalDev.PriorIndex, -1);
    EXPECT_EQ(Items(PedalSel), QStringList{QStringLiteral("Select Pedal")});
    EXPECT_EQ(PedalSel.currentIndex(), 0);
    EXPECT_EQ(Registry->DevCnt(), 0);
    // Unlike the wheel base, a removed accessory gets a toast naming it.
    EXPECT_EQ(ToastTexts().last(), QStringLiteral("Sim Pedals disconnected."));
}

TEST_F(DeviceLinkTest, WheelBaseRemovalLeavesTheSelectorsWithoutToast)
{
    auto wheel = Plug(kWheel, QStringLiteral("Sim Wheel"));
    Controller->Rescan();
    Host.Calls.clear();
    // The user chose the wheel base on the Pedal page: that binding must not outlive the device.
    PedalDev.HidDev = WheelBaseDev.HidDev;
    PedalSel.setCurrentIndex(1);

    Unplug(wheel);
    Controller->Rescan();

    EXPECT_EQ(WheelBaseDev.HidDev, nullptr);
    EXPECT_EQ(PedalDev.HidDev, nullptr);
    EXPECT_EQ(Items(ShifterSel), QStringList{QStringLiteral("Select Shifter")});
    EXPECT_EQ(Items(PedalSel), QStringList{QStringLiteral("Select Pedal")});
    EXPECT_EQ(Registry->DevCnt(), 0);
    EXPECT_EQ(ToastTexts(), QStringList{QStringLiteral("Wheelbase connected")});
    // After removal the selection is redone at index 1 on the Shifter and Pedal pages and nothing
    // else is asked. The wheel base leaving brings no toast.
    EXPECT_EQ(Host.Calls,
              (QStringList{QStringLiteral("select:shifter:1"), QStringLiteral("select:pedal:1")}));
}

// The wheel base chosen on the Pedal or Shifter page serves that page until the user chooses
// another device: an accessory of the page's kind that arrives is opened and listed beside it, and
// the wheel base stays chosen (and open for the wheel base's own record). Once it leaves, the
// accessory is let go too.
TEST_F(DeviceLinkTest, ArrivingAccessoryIsListedBesideTheWheelBaseChosenOnItsPage)
{
    struct TCase
    {
        const char *Name;
        TvDevice *Record;
        std::uint16_t ProductID;
    };
    Plug(kWheel, QStringLiteral("Sim Wheel"));
    Controller->Rescan();
    // The same wheel base object serves both rounds of the loop.
    THidDevice *wheel = WheelBaseDev.HidDev;
    ASSERT_NE(wheel, nullptr);

    for (const TCase &c : {TCase{"pedal", &PedalDev, kPedals}, TCase{"shifter", &ShifterDev, kShifter}}) {
        SCOPED_TRACE(c.Name);
        // The page's record is bound to the wheel base, as the user's choice would bind it.
        c.Record->HidDev = wheel;
        // Each round's arrival comes three seconds after the last toast, clear of the toast
        // spacing.
        Clock.Advance(3000);
        const QString name = QStringLiteral("Sim %1").arg(QString::fromLatin1(c.Name));
        const auto model = Plug(c.ProductID, name);
        Controller->Rescan();

        EXPECT_EQ(WheelBaseDev.HidDev, wheel);
        EXPECT_TRUE(wheel->IsCheckedOut());
        EXPECT_EQ(c.Record->HidDev, wheel);
        // findText above 0, the placeholder's index, shows the accessory was listed beside the
        // wheel base.
        const QString listed = TDeviceManager::DisplayName(name, c.ProductID);
        EXPECT_GT(c.Record->Selector->findText(listed), 0);
        THidDevice *arrived = nullptr;
        ASSERT_TRUE(Registry->Get(listed, arrived));
        ASSERT_NE(arrived, nullptr);
        EXPECT_TRUE(arrived->IsCheckedOut()) << "open for the user's choice";

        Unplug(model);
        Controller->Rescan();
        // After the accessory leaves, the record still holds the wheel base and the accessory is
        // no longer listed.
        EXPECT_EQ(c.Record->HidDev, wheel);
        EXPECT_EQ(c.Record->Selector->findText(listed), -1);
        EXPECT_EQ(Controller->GoneCheckedOutCount(), 0) << "the accessory that went is let go";
    }
}

namespace {

// One row of the routing table. It names which device sends which report ID while which page is
// shown, with which records bound and which flags set, and lists the host calls this must cause,
// in order.
struct RouteCase
{
    const char *Name;
    const char *Device; // key of the sending device
    std::uint8_t ReportID;
    int Page;
    std::map<std::string, std::string> Bound; // record -> device key
    bool Connecting = false;
    bool ConfigPending = false;
    bool Suspended = false;
    // Host call texts, as "<handler>:<report ID in decimal>:<data length>", e.g. report 0x41 with
    // three bytes to the pedal handler gives "pedal:65:3".
    QStringList Expected;
};

// Gives Google Test the row's name for failure output instead of a byte dump.
void PrintTo(const RouteCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class RouteCases : public DeviceLinkTest, public ::testing::WithParamInterface<RouteCase>
{
protected:
    // Makes a device outside the controller and the simulated backend, so HIDCtlDeviceData can be
    // called on it directly and synchronously.
    static std::unique_ptr<THidDevice> Make(std::uint16_t Vendor, std::uint16_t Product, bool Access)
    {
        THidDeviceInfo info;
        info.DevicePath = QStringLiteral("test:%1").arg(Product);
        info.VendorID = Vendor;
        info.ProductID = Product;
        info.ProductName = QStringLiteral("Device");
        info.OutputReportByteLength = 64;
        info.HasReadWriteAccess = Access;
        return std::make_unique<THidDevice>(info);
    }
};

// The wheel handler's call for report 1 with three bytes, and its reply call for report 0x41,
// which is 65 in decimal.
const QString W1 = QStringLiteral("wheel:1:data:3");
const QString W65 = QStringLiteral("wheel:65:reply:3");

} // namespace

TEST_P(RouteCases, ReachesTheHandlersOfItsKindAndPage)
{
    const RouteCase &c = GetParam();
    // All devices are made afresh for each row; records not named in Bound stay null from SetUp.
    std::map<std::string, std::unique_ptr<THidDevice>> devices;
    devices["wheel"] = Make(kVendor, kWheel, true);
    devices["wheel_noaccess"] = Make(kVendor, kWheel, false);
    devices["pedal"] = Make(kVendor, kPedals, true);
    devices["pedal2"] = Make(kVendor, kPedals, true);
    devices["handbrake"] = Make(kVendor, kHandbrake, true);
    devices["shifter"] = Make(kVendor, kShifter, true);
    devices["adapter"] = Make(kVendor, kAdapter, true);
    devices["foreign"] = Make(0x1234, kPedals, true);
    const std::map<std::string, TvDevice *> records{{"shifter", &ShifterDev},
                                                    {"pedal", &PedalDev},
                                                    {"handbrake", &HandbrakeDev},
                                                    {"adapter", &AdapterDev}};
    for (const auto &[record, device] : c.Bound)
        records.at(record)->HidDev = devices.at(device).get();
    Host.Page = c.Page;
    Host.ConfigPending = c.ConfigPending;
    Link->SetWheelBaseConnecting(c.Connecting);
    // The global the routing consults; TearDown resets it.
    Suspended = c.Suspended;

    // Three bytes, so every expected call ends in ":3".
    const std::uint8_t data[3] = {0x02, 0xE0, 0x00};
    Link->HIDCtlDeviceData(devices.at(c.Device).get(), c.ReportID, data, 3);

    EXPECT_EQ(Host.Calls, c.Expected);
    // Whatever the row, the count of running handlers is back at zero.
    EXPECT_EQ(Link->ReadingData(), 0);
}

// Notable rows. A wheel report on the Handbrake page reaches nothing unless the wheel is chosen
// there. Report 2 on the Hardware page gives the same reply call as 0x41. A second pedal of the
// bound product still reaches the pedal handler, while a foreign vendor reaches none. The Adapter
// page takes no wheel, and suspension silences all. The last argument names each instance after
// its row.
INSTANTIATE_TEST_SUITE_P(
    Table, RouteCases,
    ::testing::Values(
        RouteCase{"wheel_data_on_base", "wheel", 1, pgBase, {}, false, false, false, {W1}},
        RouteCase{"wheel_reply_on_hardware", "wheel", 2, pgHardware, {}, false, false, false, {W65}},
        RouteCase{"wheel_on_debug", "wheel", 0x41, pgDebug, {}, false, false, false, {W65}},
        RouteCase{
            "wheel_on_handbrake_page_not_connecting", "wheel", 1, pgHandbrake, {}, false, false, false, {}},
        RouteCase{"wheel_connecting_elsewhere", "wheel", 0x41, pgAdapter, {}, true, false, false, {W65}},
        RouteCase{"wheel_general_config_awaited", "wheel", 0x41, pgPedal, {}, false, true, false, {W65}},
        RouteCase{"wheel_without_access", "wheel_noaccess", 1, pgBase, {}, false, false, false, {}},
        RouteCase{"wheel_chosen_on_pedal_page",
                  "wheel",
                  0x41,
                  pgPedal,
                  {{"pedal", "wheel"}},
                  false,
                  false,
                  false,
                  {QStringLiteral("pedal:65:3")}},
        RouteCase{"wheel_connecting_and_chosen_on_shifter_page",
                  "wheel",
                  0x41,
                  pgShifter,
                  {{"shifter", "wheel"}},
                  true,
                  false,
                  false,
                  {W65, QStringLiteral("shifter:65:3")}},
        RouteCase{"wheel_chosen_on_handbrake_page",
                  "wheel",
                  1,
                  pgHandbrake,
                  {{"handbrake", "wheel"}},
                  false,
                  false,
                  false,
                  {QStringLiteral("handbrake:1:3")}},
        RouteCase{"pedal_on_pedal_page",
                  "pedal",
                  0x41,
                  pgPedal,
                  {{"pedal", "pedal"}},
                  false,
                  false,
                  false,
                  {QStringLiteral("pedal:65:3")}},
        RouteCase{"second_pedal_of_same_product",
                  "pedal2",
                  0x41,
                  pgPedal,
                  {{"pedal", "pedal"}},
                  false,
                  false,
                  false,
                  {QStringLiteral("pedal:65:3")}},
        RouteCase{"pedal_page_without_pedal_bound", "pedal", 0x41, pgPedal, {}, false, false, false, {}},
        RouteCase{"pedal_on_handbrake_page",
                  "pedal",
                  0x41,
                  pgHandbrake,
                  {{"pedal", "pedal"}},
                  false,
                  false,
                  false,
                  {}},
        RouteCase{"handbrake_on_its_page",
                  "handbrake",
                  0x41,
                  pgHandbrake,
                  {{"handbrake", "handbrake"}},
                  false,
                  false,
                  false,
                  {QStringLiteral("handbrake:65:3")}},
        RouteCase{"shifter_on_its_page",
                  "shifter",
                  0x41,
                  pgShifter,
                  {{"shifter", "shifter"}},
                  false,
                  false,
                  false,
                  {QStringLiteral("shifter:65:3")}},
        RouteCase{"adapter_on_its_page",
                  "adapter",
                  0x41,
                  pgAdapter,
                  {{"adapter", "adapter"}},
                  false,
                  false,
                  false,
                  {QStringLiteral("adapter:65:3")}},
        RouteCase{"adapter_page_takes_no_wheel",
                  "wheel",
                  0x41,
                  pgAdapter,
                  {{"adapter", "wheel"}},
                  false,
                  false,
                  false,
                  {}},
        RouteCase{"foreign_vendor", "foreign", 0x41, pgPedal, {{"pedal", "pedal"}}, false, false, false, {}},
        RouteCase{"suspended", "pedal", 0x41, pgPedal, {{"pedal", "pedal"}}, true, false, true, {}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(DeviceLinkTest, ReportsCrossTheControllerToTheShownPageAndAreIgnoredWhileSuspended)
{
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    Host.Page = pgPedal;

    // Pushed on the model, then delivered. The report crosses a read thread, so events on this
    // thread must run before the host sees it, which qWaitFor does.
    pedals->PushInputReport(std::vector<std::uint8_t>{0x41, 0x05, 0xE1});
    Sim->DeliverInput();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !Host.Calls.filter(QStringLiteral("pedal:")).isEmpty(); }, kGuardMs));
    // Report 0x41 with two data bytes after the ID gives "pedal:65:2".
    EXPECT_EQ(Host.Calls.filter(QStringLiteral("pedal:")), QStringList{QStringLiteral("pedal:65:2")});

    Suspended = true;
    pedals->PushInputReport(std::vector<std::uint8_t>{0x41, 0x05, 0xE2});
    Sim->DeliverInput();
    // The device's pending queue emptying shows the second report was taken. The extra event
    // rounds let any handling posted for it run before counting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PedalDev.HidDev->PendingReports() == 0; }, kGuardMs));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Host.Calls.filter(QStringLiteral("pedal:")).size(), 1);
}

TEST_F(DeviceLinkTest, ADeviceWhoseReportsGoNowhereStopsWakingTheGuiThreadUntilThePageChanges)
{
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    ASSERT_NE(PedalDev.HidDev, nullptr);
    THidDevice *device = PedalDev.HidDev;
    const auto deliver = [&](std::uint8_t Id) {
        pedals->PushInputReport(std::vector<std::uint8_t>{0x41, 0x05, Id});
        Sim->DeliverInput();
    };
    const auto handled = [&] { return Host.Calls.filter(QStringLiteral("pedal:")).size(); };

    // The Base page takes no pedal reports: after one went nowhere, the next ones wait quietly.
    Host.Page = pgBase;
    // A fresh device starts prompt, waking this thread for each report.
    ASSERT_TRUE(device->PromptInput());
    deliver(0xE1);
    // After one report went nowhere on the Base page, the device stops being prompt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->PromptInput(); }, kGuardMs));
    EXPECT_EQ(handled(), 0);

    // The Pedal page comes: prompt again, and its reports reach the page.
    Host.Page = pgPedal;
    // The link must be told that the page changed, and it then makes the device prompt again.
    Link->ShownPageChanged();
    EXPECT_TRUE(device->PromptInput());
    deliver(0xE2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled() == 1; }, kGuardMs));
    // Still prompt after a report the page handled.
    EXPECT_TRUE(device->PromptInput());
}

TEST_F(DeviceLinkTest, WheelBaseInputThatNothingOnScreenFollowsComesInBatchesRepliesAndConnectingAtOnce)
{
    auto wheel = Plug(kWheel, QStringLiteral("Sim Wheel"));
    Controller->Rescan();
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    THidDevice *device = WheelBaseDev.HidDev;
    const auto deliver = [&](std::uint8_t Id) {
        wheel->PushInputReport(std::vector<std::uint8_t>{Id, 0x05, 0xE1});
        Sim->DeliverInput();
    };
    const auto handled = [&] { return Host.CallsStartingWith(QStringLiteral("wheel:")).size(); };
    Host.Page = pgBase;

    struct Step
    {
        const char *What;
        bool Connecting;
        bool Awaited;
        bool Followed;
        std::uint8_t ReportID;
        bool Prompt;
    };
    // Each step sets the connecting, awaited-reply and followed flags, forces the device prompt,
    // delivers one report and checks whether it stays prompt. Only plain input, report 1 with
    // every flag off, turns prompt off.
    const Step steps[] = {
        {"connecting: every report at once", true, false, false, 1, true},
        {"input nothing follows: batches", false, false, false, 1, false},
        {"followed (the animation, the Debug page)", false, false, true, 1, true},
        {"not followed again", false, false, false, 1, false},
        {"a reply comes at once", false, false, false, 0x41, true},
        {"input while a reply is awaited", false, true, false, 1, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.What);
        Link->SetWheelBaseConnecting(step.Connecting);
        Host.ConfigPending = step.Awaited;
        Host.WheelInputFollowed = step.Followed;
        const qsizetype before = handled();
        // Made prompt before each report so every step starts alike.
        device->SetPromptInput(true);
        deliver(step.ReportID);
        // Every report is handled whether or not the device stays prompt.
        ASSERT_TRUE(QTest::qWaitFor([&] { return handled() == before + 1; }, kGuardMs));
        EXPECT_EQ(device->PromptInput(), step.Prompt);
    }
}

TEST_F(DeviceLinkTest, ReadingDataCountsNestedHandlersAndSurvivesAThrowingOne)
{
    THidDeviceInfo info;
    info.VendorID = kVendor;
    info.ProductID = kPedals;
    info.HasReadWriteAccess = true;
    // A device built by hand and bound to the pedal record, so each report is handled within the
    // HIDCtlDeviceData call itself.
    THidDevice pedal(info);
    PedalDev.HidDev = &pedal;
    Host.Page = pgPedal;
    const std::uint8_t data[2] = {1, 2};
    std::vector<int> depths;
    // The first handling starts a second one inside itself, and that inner one throws. depths
    // keeps the count each handling saw.
    Host.OnReport = [&](THidDevice *device) {
        depths.push_back(Link->ReadingData());
        if (depths.size() == 1) {
            // A report handled inside this handler's wait.
            Link->HIDCtlDeviceData(device, 0x41, data, 2);
            EXPECT_EQ(Host.ReadingDataClearedCount, 0);
        } else {
            throw std::runtime_error("handler failed");
        }
    };

    Link->HIDCtlDeviceData(&pedal, 0x41, data, 2);

    // The counts are 1 then 2. After the throw the count is back at zero, the host's clear came
    // once, when the outermost handling ended, and the exception's text was logged.
    EXPECT_EQ(depths, (std::vector<int>{1, 2}));
    EXPECT_EQ(Link->ReadingData(), 0);
    EXPECT_EQ(Host.ReadingDataClearedCount, 1);
    EXPECT_TRUE(Logged(QStringLiteral("handler failed")));
}

// The pedal and handbrake handlers count nothing themselves: their live input reports are counted
// as the link hands them over, replies are not, and nothing is counted off their page.
TEST_F(DeviceLinkTest, PedalAndHandbrakeRatesAreMeasuredOverTheInputTheirPagesCount)
{
    struct Case
    {
        std::uint16_t ProductID;
        TvDevice *Record;
        int Page;
    };
    for (const Case &c : {Case{kPedals, &PedalDev, pgPedal}, Case{kHandbrake, &HandbrakeDev, pgHandbrake}}) {
        SCOPED_TRACE(c.Page);
        THidDeviceInfo info;
        info.VendorID = kVendor;
        info.ProductID = c.ProductID;
        info.HasReadWriteAccess = true;
        THidDevice device(info);
        c.Record->HidDev = &device;
        // Reset per kind, so each round measures only its own 500 reports.
        c.Record->Stats.Reset();
        const std::uint8_t data[4] = {};

        // 500 input reports a second for one second, with a reply among them; the page counts each
        // input report as it handles it (here the test does), the link counts nothing itself.
        Host.Page = c.Page;
        // 500 input reports 2 ms of virtual time apart span one second, a rate of 500 per second.
        // The reply with ID 0x41 at i == 100 adds to neither the rate nor the total.
        for (int i = 0; i < 500; ++i) {
            Clock.Advance(2);
            c.Record->Stats.IncCounter();
            Link->HIDCtlDeviceData(&device, 1, data, sizeof data);
            if (i == 100)
                Link->HIDCtlDeviceData(&device, 0x41, data, sizeof data);
        }
        EXPECT_TRUE(c.Record->Stats.Available());
        EXPECT_EQ(c.Record->Stats.MsgRate(), 500);
        EXPECT_EQ(c.Record->Stats.Total(), 500);
        // Unbound before the local device goes out of scope.
        c.Record->HidDev = nullptr;
    }
}

TEST_F(DeviceLinkTest, SuspendChecksTheWheelBaseInAndResumeReconcilesAndReopensIt)
{
    Plug(kWheel, QStringLiteral("Sim Wheel"));
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    THidDevice *wheel = WheelBaseDev.HidDev;
    ASSERT_NE(wheel, nullptr);
    ASSERT_NE(PedalDev.HidDev, nullptr);
    // Started so the suspend can be seen stopping it.
    Link->StartDeviceMonitor();
    // Toast count before the suspend; nothing may be added while suspended.
    const int toasts = static_cast<int>(Toasts.size());

    // Suspend checks the wheel base in and drops it from the registry and the Shifter selector,
    // while the pedals stay bound and listed.
    Link->Suspend();
    EXPECT_TRUE(Suspended);
    EXPECT_TRUE(Logged(QStringLiteral("Disconnecting devices.")));
    EXPECT_EQ(WheelBaseDev.HidDev, nullptr);
    // Checked in, not just forgotten: a forgotten device would still be open and read.
    EXPECT_FALSE(wheel->IsCheckedOut());
    EXPECT_EQ(Registry->Names(), QStringList{QStringLiteral("Sim Pedals [A3DF]")});
    EXPECT_EQ(Items(ShifterSel), QStringList{QStringLiteral("Select Shifter")});
    EXPECT_EQ(Items(PedalSel),
              (QStringList{QStringLiteral("Select Pedal"), QStringLiteral("Sim Pedals [A3DF]")}));
    EXPECT_FALSE(Link->DeviceMonitorRunning());
    EXPECT_NE(PedalDev.HidDev, nullptr); // accessories stay

    // The pedals leave while the PC sleeps: nothing happens now.
    Unplug(pedals);
    // The controller sees the removal, but while suspended the link changes nothing and shows no
    // toast.
    Controller->Rescan();
    EXPECT_NE(PedalDev.HidDev, nullptr);
    EXPECT_EQ(static_cast<int>(Toasts.size()), toasts);

    // Resume reconciles. The pedals that left are unbound, unregistered and toasted as gone, while
    // the wheel base still present is opened again and the monitor restarts.
    Link->Resume();
    EXPECT_FALSE(Suspended);
    EXPECT_EQ(PedalDev.HidDev, nullptr);
    EXPECT_EQ(Registry->DevCnt(), 0);
    EXPECT_EQ(Items(PedalSel), QStringList{QStringLiteral("Select Pedal")});
    EXPECT_EQ(ToastTexts().last(), QStringLiteral("Sim Pedals disconnected."));
    EXPECT_TRUE(Logged(QStringLiteral("OnResume Enumeration")));
    EXPECT_TRUE(Logged(QStringLiteral("Wheelbased re-connected.")));
    EXPECT_EQ(WheelBaseDev.HidDev, wheel);
    EXPECT_TRUE(wheel->IsCheckedOut());
    EXPECT_TRUE(Link->DeviceMonitorRunning());
    // Only an arrival registers the wheel base again.
    EXPECT_EQ(Items(ShifterSel), QStringList{QStringLiteral("Select Shifter")});
}

TEST_F(DeviceLinkTest, ResumeWithoutWheelBaseClaimsNoReconnection)
{
    // With no wheel base bound, Resume still enumerates but logs no reconnection.
    Link->Suspend();
    Link->Resume();
    EXPECT_TRUE(Logged(QStringLiteral("OnResume Enumeration")));
    EXPECT_FALSE(Logged(QStringLiteral("Wheelbased re-connected.")));
    EXPECT_EQ(WheelBaseDev.HidDev, nullptr);
}

// The pages the wheel base served go on with it: the Shifter page that had it chosen is served by
// the wheel base opened again, and the pedals of their own stay bound to the Pedal page.
TEST_F(DeviceLinkTest, ReconnectChecksTheWheelBaseInAndOpensTheFirstOneAgain)
{
    Plug(kWheel, QStringLiteral("Sim Wheel"));
    Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    THidDevice *wheel = WheelBaseDev.HidDev;
    THidDevice *pedals = PedalDev.HidDev;
    ASSERT_NE(wheel, nullptr);
    ASSERT_NE(pedals, nullptr);
    ShifterDev.HidDev = wheel; // chosen on the Shifter page

    // Reconnect checks the wheel base in and opens it again. The Shifter record bound to it
    // follows, and the pedals keep their binding and stay open.
    Link->Reconnect();

    EXPECT_TRUE(Logged(QStringLiteral("Re-connecting Wheelbase...")));
    EXPECT_TRUE(Logged(QStringLiteral("Wheelbased re-connected.")));
    EXPECT_EQ(WheelBaseDev.HidDev, wheel);
    EXPECT_TRUE(wheel->IsCheckedOut());
    EXPECT_EQ(ShifterDev.HidDev, WheelBaseDev.HidDev);
    EXPECT_EQ(PedalDev.HidDev, pedals);
    EXPECT_TRUE(pedals->IsCheckedOut());
    EXPECT_EQ(HandbrakeDev.HidDev, nullptr);
}

// Devices that never answer: the wheel base's profile read, the pedals' version read and the axes
// read queued behind it wait, with the device monitor running, for a minute. Nothing is said of
// them, on the status line or in the log; they stay pending, the queued one in the queue, and the
// replies that come at last are handled as ever: the version reply releases the queued read, and
// the others are acknowledged.
TEST_F(DeviceLinkTest, RequestsWithoutReplyStayPendingInSilenceAndALateReplyIsStillAcknowledged)
{
    // A global the queue reads: 500 ms before each released command.
    QueueDelayMs = 500;
    auto wheel = Plug(kWheel, QStringLiteral("Sim Wheel"));
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    ASSERT_NE(WheelBaseDev.HidDev, nullptr);
    ASSERT_NE(PedalDev.HidDev, nullptr);
    Link->StartDeviceMonitor();
    // The wheel base's request 227 and the pedals' version read 241 go out at once. The axes read
    // 247 is queued behind the reply to 241, so each device sees exactly one output report.
    SendRequest(WheelBaseDev, 6, 3, 0, 227, QStringLiteral("RBaseConf"));
    SendRequest(PedalDev, 0, 0, 8, 241, QStringLiteral("RFWVer"));
    SendRequest(PedalDev, 0, 192, 8, 247, QStringLiteral("RPedalAxes"), false, true, 241);
    ASSERT_TRUE(SpinUntil([&] { return wheel->OutputCount() == 1 && pedals->OutputCount() == 1; }));
    // Baselines taken once the outputs went out, so only what the minute adds is checked.
    const std::size_t said = Clock.StatusMessages().size();
    const std::size_t logged = Log.Lines.size();

    // Sixty one-second steps of virtual time, so every timer due in the minute fires, the
    // monitor's included.
    for (int second = 0; second < 60; ++second)
        Clock.Advance(1000);

    EXPECT_EQ(Clock.StatusMessages().size(), said);
    for (std::size_t i = said; i < Clock.StatusMessages().size(); ++i)
        ADD_FAILURE() << "said: " << Clock.StatusMessages()[i].second.toStdString();
    EXPECT_EQ(Log.Lines.size(), logged);
    for (std::size_t i = logged; i < Log.Lines.size(); ++i)
        ADD_FAILURE() << "logged: " << Log.Lines[i].Text.toStdString();
    // RequestQ holds "1" for each request still awaiting its reply, and the queued read keeps its
    // place.
    EXPECT_EQ(WheelBaseDev.RequestQ.Value(QStringLiteral("227")), QStringLiteral("1"));
    EXPECT_EQ(PedalDev.RequestQ.Value(QStringLiteral("241")), QStringLiteral("1"));
    EXPECT_EQ(PedalDev.RequestQ.Value(QStringLiteral("247")), QStringLiteral("1"));
    EXPECT_TRUE(PedalDev.CmdQueue.Exists(241));
    EXPECT_EQ(wheel->OutputCount(), 1u);
    EXPECT_EQ(pedals->OutputCount(), 1u);

    // The replies come at last.
    SendAck(WheelBaseDev, 227, 0);
    Link->SendQueue(PedalDev, 241, 8);
    Link->SendQueue(PedalDev, 247, 8);
    ASSERT_TRUE(SpinUntil([&] { return wheel->OutputCount() == 2 && pedals->OutputCount() == 3; }));
    EXPECT_EQ(Written(wheel->Outputs()[1]),
              (Bytes{0x14, 0x0C, 0x00, 0x90, 0x90, 0xE3, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Written(pedals->Outputs()[1]),
              (Bytes{0x14, 0x0C, 0x00, 0x00, 0xC0, 0xF7, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Written(pedals->Outputs()[2]),
              (Bytes{0x14, 0x0C, 0x00, 0x90, 0x90, 0xF7, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Both answered requests read "0" again.
    EXPECT_EQ(WheelBaseDev.RequestQ.Value(QStringLiteral("227")), QStringLiteral("0"));
    EXPECT_EQ(PedalDev.RequestQ.Value(QStringLiteral("247")), QStringLiteral("0"));
}

TEST_F(DeviceLinkTest, DeviceMonitorShowsStatesAndDropsTheQueueOfAGoneDevice)
{
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    Link->StartDeviceMonitor();
    // After one monitor interval of virtual time, the host shows the pedals present with their
    // controls on, and the wheel base and handbrake off.
    Clock.Advance(TDeviceLink::DeviceMonitorIntervalMs);
    EXPECT_TRUE(Host.State[typPedal]);
    EXPECT_FALSE(Host.State[typWheelBase]);
    EXPECT_TRUE(Host.ControlsEnabled[typPedal]);
    EXPECT_FALSE(Host.ControlsEnabled[typHandbrake]);

    TQueuedCommand waiting;
    waiting.PriorReqID = 0xE1;
    // A command waiting for reply 0xE1; Push returns the new count.
    ASSERT_EQ(PedalDev.CmdQueue.Push(waiting), 1);
    PedalDev.VersionString = QStringLiteral("1.0.0.3");
    Unplug(pedals);
    Controller->Rescan();
    // The first monitor pass after the removal clears the gone device's state, version text and
    // queued commands.
    Clock.Advance(TDeviceLink::DeviceMonitorIntervalMs);

    EXPECT_FALSE(Host.State[typPedal]);
    EXPECT_FALSE(Host.ControlsEnabled[typPedal]);
    EXPECT_EQ(PedalDev.VersionString, QStringLiteral("-.-.-.-"));
    EXPECT_TRUE(PedalDev.CmdQueue.Empty());

    // Asleep: the monitor does nothing.
    Host.State.clear();
    Suspended = true;
    // Called directly while suspended; no state reaches the host.
    Link->DevMonTimer();
    EXPECT_TRUE(Host.State.empty());
}

TEST_F(DeviceLinkTest, QueuedPedalReadsAreReleasedInOrderOnePerHandledReplyAfterTheQueueDelay)
{
    QueueDelayMs = 500;
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    ASSERT_NE(PedalDev.HidDev, nullptr);
    // The firmware version goes out at once; the axes, dead zones and configuration wait for the
    // reply before each of them.
    SendRequest(PedalDev, 0, 0, 8, 0xE0, QStringLiteral("RPedalFW"));
    // Each read waits for the reply to the one before: 0xE1 after 0xE0, 0xE2 after 0xE1 and 0xE3
    // after 0xE2. Three sit in the queue and only the first read goes out.
    SendRequest(PedalDev, 0, 2, 8, 0xE1, QStringLiteral("RPedalAxes"), false, true, 0xE0);
    SendRequest(PedalDev, 0, 3, 8, 0xE2, QStringLiteral("RPedalDz"), false, true, 0xE1);
    SendRequest(PedalDev, 0, 4, 8, 0xE3, QStringLiteral("RPedalConf"), false, true, 0xE2);
    ASSERT_EQ(PedalDev.CmdQueue.Count(), 3);
    ASSERT_TRUE(SpinUntil([&] { return pedals->OutputCount() == 1; }));

    std::vector<qint64> waits;
    // Each reply is fed in turn, and the virtual time SendQueue takes is kept. A reply that
    // releases a queued read waits QueueDelayMs, 500 ms; the last finds the queue empty and takes
    // 150 ms.
    for (const std::uint8_t reply : {0xE0, 0xE1, 0xE2, 0xE3}) {
        const qint64 before = Clock.Now();
        Link->SendQueue(PedalDev, reply, 8);
        waits.push_back(Clock.Now() - before);
    }
    EXPECT_EQ(waits, (std::vector<qint64>{500, 500, 500, 150}));
    EXPECT_TRUE(PedalDev.CmdQueue.Empty());
    // Five outputs: the first read, the three released reads in order, and the acknowledgement of
    // the last reply.
    ASSERT_TRUE(SpinUntil([&] { return pedals->OutputCount() == 5; }));
    const auto outputs = pedals->Outputs();
    std::vector<Bytes> sent;
    for (const Bytes &report : outputs)
        sent.push_back(Written(report));
    const std::vector<Bytes> expected{
        {0x14, 0x0C, 0x00, 0x00, 0x00, 0xE0, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x14, 0x0C, 0x00, 0x00, 0x02, 0xE1, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x14, 0x0C, 0x00, 0x00, 0x03, 0xE2, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x14, 0x0C, 0x00, 0x00, 0x04, 0xE3, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
        // Only the last reply, which released nothing, is acknowledged.
        {0x14, 0x0C, 0x00, 0x90, 0x90, 0xE3, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(PedalDev.RequestQ.Value(QStringLiteral("227")), QStringLiteral("0"));
}

TEST_F(DeviceLinkTest, QueueStepReleasesTheCommandAwaitingTheReplyWhereverItStandsAndAcknowledgesOthers)
{
    QueueDelayMs = 200;
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    // The version read uses 0xE5, while the queued axes read waits for 0xE0, so reply 0xE5
    // releases nothing.
    SendRequest(PedalDev, 0, 0, 8, 0xE5, QStringLiteral("RPedalFW"));
    SendRequest(PedalDev, 0, 2, 8, 0xE1, QStringLiteral("RPedalAxes"), false, true, 0xE0);
    ASSERT_TRUE(SpinUntil([&] { return pedals->OutputCount() == 1; }));

    // The reply matching no queued command is acknowledged, and the head waiting for 0xE0 stays.
    Link->SendQueue(PedalDev, 0xE5, 8);

    EXPECT_EQ(PedalDev.CmdQueue.Count(), 1);
    EXPECT_TRUE(PedalDev.CmdQueue.Exists(0xE0));
    ASSERT_TRUE(SpinUntil([&] { return pedals->OutputCount() == 2; }));
    EXPECT_EQ(Written(pedals->Outputs()[1]),
              (Bytes{0x14, 0x0C, 0x00, 0x90, 0x90, 0xE5, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));

    // The command behind the head is sent when its reply comes (a chain whose order is off, as
    // after a lost reply and a new selection); the head keeps its place.
    SendRequest(PedalDev, 0, 3, 8, 0xE2, QStringLiteral("RPedalDz"), false, true, 0xE7);
    // Reply 0xE7 releases the second command in the queue, the one that waited for it.
    Link->SendQueue(PedalDev, 0xE7, 8);
    EXPECT_EQ(PedalDev.CmdQueue.Count(), 1);
    EXPECT_TRUE(PedalDev.CmdQueue.Exists(0xE0));
    ASSERT_TRUE(SpinUntil([&] { return pedals->OutputCount() == 3; }));
    EXPECT_EQ(Written(pedals->Outputs()[2]),
              (Bytes{0x14, 0x0C, 0x00, 0x00, 0x03, 0xE2, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The queue is emptied by hand before the next case.
    PedalDev.CmdQueue = TCmdQueue();

    // A queue emptied while the step waited (the device monitor dropped it): the reply is
    // acknowledged instead of taking a head that is not there.
    SendRequest(PedalDev, 0, 0, 8, 0xE6, QStringLiteral("RPedalFW"));
    // 50 ms into the step's wait the queue is emptied, as the monitor does for a gone device.
    Clock.AddTimer(50, [] { PedalDev.CmdQueue = TCmdQueue(); });
    Link->SendQueue(PedalDev, 0xE6, 8);
    // Output 3 is the version read just sent and output 4 the acknowledgement of 0xE6.
    ASSERT_TRUE(SpinUntil([&] { return pedals->OutputCount() == 5; }));
    EXPECT_EQ(Written(pedals->Outputs()[4]),
              (Bytes{0x14, 0x0C, 0x00, 0x90, 0x90, 0xE6, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(DeviceLinkTest, BootloaderCommandGoesToTheDeviceOfTheShownPage)
{
    // The fake dialogs answer confirmations from a queue and record each box shown.
    FakeDialogs dialogs;
    auto pedals = Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    // The question names the device by its registered display name, with its two lines joined by
    // CR LF.
    const QString question = QStringLiteral("Restart Sim Pedals [A3DF] into firmware-update mode?\r\nIt then "
                                            "stops working as a device and waits for new firmware.");

    // Asked first, naming the device; anything but OK sends nothing.
    for (const int answer : {IDialogs::mrCancel, IDialogs::mrNone}) {
        SCOPED_TRACE(answer);
        dialogs.QueueConfirmation(answer);
        const std::size_t before = dialogs.Calls().size();
        // Cancel and no answer both send nothing, though the box is still shown each time.
        Link->EnterBootloader(pgPedal);
        ASSERT_EQ(dialogs.Calls().size(), before + 1);
        EXPECT_EQ(dialogs.Calls().back().Kind, FakeDialogs::TKind::Confirmation);
        EXPECT_EQ(dialogs.Calls().back().Text, question);
    }
    // The writer keeps the order: once a marker written now arrived, nothing came before it.
    const Bytes marker{0x14, 0x0C, 0x00, 0x08, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_TRUE(SendReport(PedalDev.HidDev, marker, QStringLiteral("Marker"), true));
    ASSERT_TRUE(SpinUntil([&] { return pedals->OutputCount() >= 1; }));
    // Exactly one output: the declined requests sent nothing ahead of the marker.
    EXPECT_EQ(pedals->OutputCount(), 1u);
    EXPECT_EQ(Written(pedals->Outputs()[0]), marker) << "only the marker reached the pedals";

    dialogs.QueueConfirmation(IDialogs::mrOk);
    // OK sends the command and then shows an information box. That makes four boxes: two declined
    // questions, this question and the information.
    Link->EnterBootloader(pgPedal);
    ASSERT_TRUE(SpinUntil([&] { return pedals->OutputCount() == 2; }));
    EXPECT_EQ(Written(pedals->Outputs()[1]),
              (Bytes{0x14, 0x0C, 0x00, 0xEB, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00}));
    ASSERT_EQ(dialogs.Calls().size(), 4u);
    EXPECT_EQ(dialogs.Calls()[2].Text, question);
    EXPECT_EQ(dialogs.Calls()[3].Kind, FakeDialogs::TKind::Information);
    EXPECT_EQ(dialogs.Calls()[3].Text, QStringLiteral("Please re-plug to enter Booloader mode."));

    // No device on the page: nothing to ask about, the send routine's status error, no box.
    Link->EnterBootloader(pgHandbrake);
    // No device means no question and no information box.
    EXPECT_EQ(dialogs.Calls().size(), 4u);
    ASSERT_FALSE(Clock.StatusMessages().empty());
    EXPECT_EQ(Clock.StatusMessages().back().second, QStringLiteral("Failed to send data to device"));
    // A page with no device of its own (the Scripting page has no number): nothing happens, not
    // even a word on the status line or in the log.
    const std::size_t statuses = Clock.StatusMessages().size();
    const std::size_t lines = Log.Lines.size();
    for (const int page : {int(pgDebug), int(pgHardware), int(pgNone)})
        Link->EnterBootloader(page);
    EXPECT_EQ(Clock.StatusMessages().size(), statuses);
    EXPECT_EQ(Log.Lines.size(), lines);
    EXPECT_EQ(dialogs.Calls().size(), 4u);
    EXPECT_EQ(pedals->OutputCount(), 2u);
}

namespace {

struct ModuleRouteCase
{
    const char *Name;
    TDeviceType Kind;
    std::uint16_t ProductID;
    int Page;
    // What the arrival asked of the kind's module with its page shown.
    QStringList ArrivalCalls;
};

void PrintTo(const ModuleRouteCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class ModuleRoutes : public DeviceLinkTest, public ::testing::WithParamInterface<ModuleRouteCase>
{
protected:
    // A recording module registered for each of the five kinds, in place of the host's.
    void RegisterRecorders()
    {
        // Each recorder keeps the calls and reports for its kind. The map keeps the recorders
        // alive while they are registered.
        for (const TDeviceType kind : {typWheelBase, typShifter, typPedal, typHandbrake, typAdapter}) {
            Recorders[kind] = std::make_unique<RecordingModule>(kind);
            Host.Modules.Register(*Recorders[kind]);
        }
    }

    std::map<TDeviceType, std::unique_ptr<RecordingModule>> Recorders;
};

} // namespace

TEST_P(ModuleRoutes, EachKindsReplyReachesTheModuleRegisteredForItAndNoOther)
{
    const ModuleRouteCase &c = GetParam();
    RegisterRecorders();
    Host.Page = c.Page;
    // A device of the row's kind arrives while its own page is shown.
    auto device = Plug(c.ProductID, QStringLiteral("Sim Device"));
    Controller->Rescan();
    const TvDevice *record = DeviceRecordOf(c.Kind);
    // The arrival bound the record of the row's kind.
    ASSERT_NE(record->HidDev, nullptr);

    // Report 0x41 followed by five data bytes; the module receives the data without the ID.
    device->PushInputReport(std::vector<std::uint8_t>{0x41, 0x01, 0xF2, 0x10, 0x20, 0x30});
    Sim->DeliverInput();
    RecordingModule &own = *Recorders.at(c.Kind);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !own.Reports.empty(); }, kGuardMs));

    ASSERT_EQ(own.Reports.size(), 1u);
    EXPECT_EQ(own.Reports[0].Device, record->HidDev);
    EXPECT_EQ(own.Reports[0].ReportID, 0x41);
    EXPECT_EQ(own.Reports[0].Data, (std::vector<std::uint8_t>{0x01, 0xF2, 0x10, 0x20, 0x30}));
    // The kind's own module saw the row's arrival calls, and the loop checks that no other module
    // saw anything.
    EXPECT_EQ(own.Calls, c.ArrivalCalls);
    for (const auto &[kind, module] : Recorders) {
        if (kind == c.Kind)
            continue;
        EXPECT_TRUE(module->Reports.empty()) << "kind " << kind;
        EXPECT_TRUE(module->Calls.isEmpty()) << "kind " << kind;
    }
    // The handling count is back at zero once the report was handled.
    EXPECT_EQ(Link->ReadingData(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    FiveKinds, ModuleRoutes,
    ::testing::Values(
        // The wheel base's arrival selects its profile and starts its connection; the others bind
        // the first device listed on their shown page.
        ModuleRouteCase{"wheel_base",
                        typWheelBase,
                        kWheel,
                        pgBase,
                        {QStringLiteral("arrived"), QStringLiteral("connection")}},
        ModuleRouteCase{"shifter", typShifter, kShifter, pgShifter, {QStringLiteral("select:1")}},
        ModuleRouteCase{"handbrake", typHandbrake, kHandbrake, pgHandbrake, {QStringLiteral("select:1")}},
        ModuleRouteCase{"pedals", typPedal, kPedals, pgPedal, {QStringLiteral("select:1")}},
        ModuleRouteCase{"adapter", typAdapter, kAdapter, pgAdapter, {QStringLiteral("select:1")}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(ModuleRoutes, AReplacedModuleGetsNothingMoreAndAKindWithoutModuleIsServedByNobody)
{
    RegisterRecorders();
    Host.Page = pgPedal;
    Plug(kPedals, QStringLiteral("Sim Pedals"));
    Controller->Rescan();
    ASSERT_NE(PedalDev.HidDev, nullptr);
    const std::uint8_t data[2] = {0x05, 0xE1};

    RecordingModule replacement(typPedal);
    // Register returns the module it replaced.
    EXPECT_EQ(Host.Modules.Register(replacement), Recorders[typPedal].get());
    Link->HIDCtlDeviceData(PedalDev.HidDev, 0x41, data, 2);
    // The replaced recorder gets nothing from now on; the replacement got the report.
    EXPECT_TRUE(Recorders[typPedal]->Reports.empty());
    ASSERT_EQ(replacement.Reports.size(), 1u);

    // Without a module the report goes nowhere, and the handling ends as usual.
    Host.Modules.Unregister(replacement);
    EXPECT_EQ(Host.Modules.Find(typPedal), nullptr);
    const int cleared = Host.ReadingDataClearedCount;
    // The handling still ends as usual: the count drops to zero and the host's clear comes once
    // more.
    Link->HIDCtlDeviceData(PedalDev.HidDev, 0x41, data, 2);
    EXPECT_EQ(replacement.Reports.size(), 1u);
    EXPECT_EQ(Link->ReadingData(), 0);
    EXPECT_EQ(Host.ReadingDataClearedCount, cleared + 1);
    for (const auto &[kind, module] : Recorders)
        EXPECT_TRUE(module->Reports.empty()) << "kind " << kind;
}
