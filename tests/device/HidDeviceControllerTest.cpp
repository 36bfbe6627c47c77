/*
 * Exercises THidDeviceController over the simulated HID backend: arrival and removal, checkout,
 * enumeration, create errors, access, report delivery across threads, mailbox overflow, prompt and
 * quiet input, writes, telemetry replacement, the life of held devices, and choosing a backend.
 * The fixture builds each controller over a TSimHidBackend, records every OnArrival into Arrived
 * and every OnDeviceData into Received, and Plug adds echo models and keeps their paths. In Manual
 * delivery a test pushes input into a model and calls DeliverInput. Reports are read off the GUI
 * thread and are handed to it only when events run, so SpinUntil checks reader-side state with
 * events held back and PumpUntil lets deliveries happen.
 */
#include "device/HidDeviceController.h"
#include "device/HidDeviceSession.h"
#include "device/HidapiBackend.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimHidBackend.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Identifiers given to the simulated models and searched for by CheckOutByID; tests compare
// ProductID against them.
constexpr std::uint16_t kVendor = 0x6699;
constexpr std::uint16_t kWheelBase = 0x6000;
constexpr std::uint16_t kPedals = 0x8000;
constexpr std::uint16_t kHandbrake = 0xA3DE;
// Only a guard against a hang: every wait below ends as soon as its condition holds.
constexpr int kGuardMs = 10000;

// Waits for another thread without running the GUI thread's events.
template <class Pred> bool SpinUntil(Pred pred)
{
    // steady_clock is used so a change to the wall clock cannot shorten or stretch the guard.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    // Polls once per millisecond and returns false on timeout, so a failed wait fails the ASSERT
    // instead of hanging the run.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the GUI thread's events until the condition holds.
template <class Pred> bool PumpUntil(Pred pred)
{
    // qWaitFor runs events while it waits, and it returns the predicate's result once the
    // predicate holds or kGuardMs has passed.
    return QTest::qWaitFor(pred, kGuardMs);
}

// Lets already posted events run (deliveries that must not happen would happen here).
void DrainEvents()
{
    // Several rounds are run because an event handled in one round can post further events, which
    // the next round then runs.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// An input report as the echo model streams it: identifier, then a 32-bit sequence number.
Bytes SequenceReport(std::uint32_t sequence, std::uint8_t reportID = 0x01)
{
    // Little-endian order after the identifier: sequence 0x01020304 gives {reportID, 0x04, 0x03,
    // 0x02, 0x01}.
    return {reportID, static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8),
            static_cast<std::uint8_t>(sequence >> 16), static_cast<std::uint8_t>(sequence >> 24)};
}

// Reads data as delivered, with the identifier already removed, so the sequence starts at byte 0;
// data shorter than 4 bytes gives 0xFFFFFFFF, which matches none of the expected counts.
std::uint32_t SequenceOf(const Bytes &data)
{
    return data.size() < 4
               ? 0xFFFFFFFFu
               : static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
}

struct TReceived
{
    THidDevice *Device;
    quint8 ReportID;
    Bytes Data;
    // Recorded inside the slot, which shows which thread the controller emitted OnDeviceData on.
    bool OnGuiThread;
};

// Counts the controller's wake-up events (custom event types).
class TWakeCounter : public QObject
{
public:
    int Count = 0;

protected:
    // Counts every event in the user range and returns false, so each event still reaches the
    // controller.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser)
            ++Count;
        return false;
    }
};

class HidDeviceControllerTest : public ::testing::Test
{
protected:
    // Every test starts with Manual delivery, where input moves only when the test calls
    // DeliverInput; MakeController can swap this out.
    void SetUp() override { MakeController(TSimDelivery::Manual); }
    // The controller owns the backend, so Sim no longer points to a live backend once this runs.
    void TearDown() override { Controller.reset(); }

    void MakeController(TSimDelivery delivery)
    {
        // The old controller, and with it the old backend, is destroyed before a new one replaces
        // it; the records are cleared so a second run inside the same test starts empty.
        Controller.reset();
        Arrived.clear();
        Received.clear();
        auto backend = std::make_unique<TSimHidBackend>(delivery);
        // A non-owning pointer kept before the backend is moved into the controller, which owns it
        // from then on.
        Sim = backend.get();
        Controller = std::make_unique<THidDeviceController>(std::move(backend));
        // These lambdas are connected without a context object, so they run directly in whichever
        // thread emits the signal.
        QObject::connect(Controller.get(), &THidDeviceController::OnArrival,
                         [this](THidDevice *device) { Arrived.push_back(device); });
        QObject::connect(Controller.get(), &THidDeviceController::OnDeviceData,
                         [this](THidDevice *device, quint8 reportId, const quint8 *data, quint16 size) {
                             // Keeps a copy of the bytes, so later checks do not depend on the
                             // signal's pointer.
                             Received.push_back({device, reportId, Bytes(data, data + size),
                                                 QThread::currentThread() == qApp->thread()});
                         });
    }

    std::shared_ptr<TSimEchoDevice> Plug(std::uint16_t productID, const QString &name, int outputLength = 64,
                                         int interfaceNumber = 0)
    {
        // Input reports are 64 bytes for every model; only the output length and interface number
        // vary per test.
        auto model = std::make_shared<TSimEchoDevice>(kVendor, productID, name, outputLength, 64);
        model->SetInterfaceNumber(interfaceNumber);
        // The path returned by AddDevice is what RemoveDevice and the identity checks use later.
        Paths[model.get()] = Sim->AddDevice(model);
        return model;
    }

    // Keeps only the given device's reports, in delivery order.
    std::vector<Bytes> DataOf(const THidDevice *device) const
    {
        std::vector<Bytes> result;
        for (const TReceived &report : Received) {
            if (report.Device == device)
                result.push_back(report.Data);
        }
        return result;
    }

    std::unique_ptr<THidDeviceController> Controller;
    TSimHidBackend *Sim = nullptr;
    std::map<const ISimDevice *, QString> Paths;
    std::vector<THidDevice *> Arrived;
    std::vector<TReceived> Received;
};

} // namespace

TEST_F(HidDeviceControllerTest, DevicesArriveAtStartAndOnHotplugAndLeaveWithReadableIdentifiers)
{
    auto base = Plug(kWheelBase, QStringLiteral("Wheel Base"));
    Controller->Start();
    // Start enumerates before it returns, so a device already present arrives without pumping
    // events.
    ASSERT_EQ(Arrived.size(), 1u); // present at start: arrives during Start
    THidDevice *baseDevice = Arrived[0];
    EXPECT_EQ(baseDevice->VendorID(), kVendor);
    EXPECT_EQ(baseDevice->ProductID(), kWheelBase);
    EXPECT_EQ(baseDevice->ProductName(), QStringLiteral("Wheel Base"));
    EXPECT_EQ(baseDevice->OutputReportByteLength(), 64);
    EXPECT_EQ(baseDevice->Path(), Paths[base.get()]);
    EXPECT_TRUE(baseDevice->HasReadWriteAccess());
    EXPECT_TRUE(baseDevice->IsPluggedIn());

    // Plugged in later: the backend's hot-plug notification brings it.
    Plug(kPedals, QStringLiteral("Pedals"), 32);
    // A hot-plugged device is announced through events, so events have to run before it arrives.
    ASSERT_TRUE(PumpUntil([&] { return Arrived.size() == 2; }));
    EXPECT_EQ(Arrived[1]->ProductID(), kPedals);
    EXPECT_EQ(Arrived[1]->OutputReportByteLength(), 32);

    THidDevice *checkedOut = nullptr;
    // Checked out before the removal, so the device object outlives it and the checks below can
    // read it.
    ASSERT_TRUE(Controller->CheckOutByID(checkedOut, kVendor, kWheelBase));

    struct TSeen
    {
        std::uint16_t ProductID;
        QString Name;
        bool PluggedIn;
    };
    std::vector<TSeen> unplugged;
    // Connected before the removal so the signal is not missed; it records what the device reports
    // while the signal runs.
    QObject::connect(Controller.get(), &THidDeviceController::OnDeviceUnplug, [&](THidDevice *device) {
        unplugged.push_back({device->ProductID(), device->ProductName(), device->IsPluggedIn()});
    });
    Sim->RemoveDevice(Paths[base.get()]);
    ASSERT_TRUE(PumpUntil([&] { return unplugged.size() == 1; }));
    EXPECT_EQ(unplugged[0].ProductID, kWheelBase);
    EXPECT_EQ(unplugged[0].Name, QStringLiteral("Wheel Base"));
    EXPECT_FALSE(unplugged[0].PluggedIn);
    // Only the pedals remain after the wheel base's removal.
    EXPECT_EQ(Controller->Count(), 1);

    // A checked-out device outlives its removal: readable, not writable, checked in quietly.
    EXPECT_FALSE(checkedOut->IsPluggedIn());
    EXPECT_EQ(checkedOut->ProductID(), kWheelBase);
    EXPECT_FALSE(checkedOut->WriteFile(Bytes(12, 0x14)));
    // CheckIn takes the pointer by reference and sets it to nullptr.
    Controller->CheckIn(checkedOut);
    EXPECT_EQ(checkedOut, nullptr);

    // Nothing changed since: another enumeration raises nothing.
    Controller->Rescan();
    // Both counts stay at their earlier values, which shows Rescan compares against the known
    // devices rather than reporting them again.
    EXPECT_EQ(Arrived.size(), 2u);
    EXPECT_EQ(unplugged.size(), 1u);
}

TEST_F(HidDeviceControllerTest, EnumerateOffersDevicesUntilTheHandlerSaysStop)
{
    Plug(kPedals, QStringLiteral("Pedals"));
    Plug(kWheelBase, QStringLiteral("Wheel Base"));
    Plug(kHandbrake, QStringLiteral("Handbrake"));
    Controller->Start();

    std::vector<std::pair<std::uint16_t, int>> offered;
    // The handler returns true to go on and false to stop.
    Controller->OnEnumerate = [&](THidDevice *device, int index) {
        offered.emplace_back(device->ProductID(), index);
        return device->ProductID() != kWheelBase;
    };
    // Pedals at index 0 and the wheel base at index 1 are offered; the stop at the wheel base
    // still counts, and the handbrake is never reached.
    EXPECT_EQ(Controller->Enumerate(), 2);
    EXPECT_EQ(offered, (std::vector<std::pair<std::uint16_t, int>>{{kPedals, 0}, {kWheelBase, 1}}));
}

TEST_F(HidDeviceControllerTest, CheckOutTakesFreeDevicesAndTheArrivingInterfaceByItsPath)
{
    // Old firmware: two interfaces with the same identifiers, told apart by their output length.
    Plug(kWheelBase, QStringLiteral("Wheel Base"), 64, 0);
    Plug(kWheelBase, QStringLiteral("Wheel Base"), 32, 1);
    Controller->Start();
    ASSERT_EQ(Arrived.size(), 2u);

    THidDevice *second = Arrived[1];
    // CheckOut takes a specific device, here the 32-byte interface, no matter where it sits in the
    // list.
    ASSERT_TRUE(Controller->CheckOut(second));
    EXPECT_EQ(second->OutputReportByteLength(), 32);
    EXPECT_TRUE(second->IsCheckedOut());
    EXPECT_FALSE(Controller->CheckOut(second)); // already out

    THidDevice *first = nullptr;
    // CheckOutByID skips the interface already checked out and hands over the first free match,
    // Arrived[0].
    ASSERT_TRUE(Controller->CheckOutByID(first, kVendor, kWheelBase));
    EXPECT_EQ(first, Arrived[0]);
    THidDevice *none = Arrived[0];
    // On failure the out-parameter is set to nullptr, even though it held a device before.
    EXPECT_FALSE(Controller->CheckOutByID(none, kVendor, kWheelBase));
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(Controller->CheckOutByID(none, kVendor, kPedals));

    Controller->CheckIn(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_FALSE(Arrived[1]->IsCheckedOut());
    // Once checked in, the second interface is free again and is the only match left.
    ASSERT_TRUE(Controller->CheckOutByID(none, kVendor, kWheelBase));
    EXPECT_EQ(none, Arrived[1]);
}

TEST_F(HidDeviceControllerTest, UndescribableDeviceRaisesCreateErrorAndIsRetriedOnlyWhenAsked)
{
    // Both settings run inside one test; MakeController gives each run its own controller and
    // backend.
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "retry" : "no retry");
        MakeController(TSimDelivery::Manual);
        auto broken = Plug(kPedals, QStringLiteral("Pedals"));
        broken->SetDescriptorError(QStringLiteral("report descriptor unreadable"));
        std::vector<QString> errors;
        Controller->OnDeviceCreateError = [&](THidDeviceController &, const THidDeviceInfo &info,
                                              bool &handled, bool &retryCreate) {
            errors.push_back(info.DevicePath);
            // handled reports the error as dealt with, and retryCreate decides whether later
            // enumerations try this device again.
            handled = true;
            retryCreate = retry;
        };
        Controller->Start();
        Controller->Rescan();
        // Without retry only Start reports the error, giving one entry; with retry the Rescan
        // tries again and reports it too, giving two entries with the same path.
        EXPECT_EQ(errors, std::vector<QString>(retry ? 2 : 1, Paths[broken.get()]));
        EXPECT_TRUE(Arrived.empty());
        // The device never arrives, whether or not it is retried.
        EXPECT_EQ(Controller->Count(), 0);
    }
}

TEST_F(HidDeviceControllerTest, DeviceWithoutAccessArrivesButTakesNoWrites)
{
    auto locked = std::make_shared<TSimEchoDevice>(kVendor, kWheelBase, QStringLiteral("Wheel Base"));
    locked->SetHasReadWriteAccess(false);
    // Added directly instead of through Plug, because access has to be denied before Start sees
    // the device.
    Sim->AddDevice(locked);
    Controller->Start();
    ASSERT_EQ(Arrived.size(), 1u);
    EXPECT_FALSE(Arrived[0]->HasReadWriteAccess());

    THidDevice *device = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(device, kVendor, kWheelBase));
    const Bytes request(12, 0x14);
    // Both write paths refuse, and the model confirms no report reached it.
    EXPECT_FALSE(device->WriteFile(request));
    EXPECT_FALSE(device->WriteFileSync(request));
    EXPECT_EQ(locked->OutputCount(), 0u);
}

TEST_F(HidDeviceControllerTest, ReportsOfSeveralDevicesArriveInOrderOnTheGuiThread)
{
    // Threaded delivery runs reads and streaming on other threads, so this test does not call
    // DeliverInput.
    MakeController(TSimDelivery::Threaded);
    const std::uint16_t products[] = {kWheelBase, kPedals, kHandbrake};
    std::vector<std::shared_ptr<TSimEchoDevice>> models;
    for (const std::uint16_t product : products)
        models.push_back(Plug(product, QStringLiteral("Device")));
    Controller->Start();

    std::vector<THidDevice *> devices(3, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Controller->CheckOutByID(devices[i], kVendor, products[i]));
    constexpr std::uint32_t kPerDevice = 300;
    for (int i = 0; i < 3; ++i)
        models[i]->StreamReports(kPerDevice,
                                 static_cast<std::uint8_t>(0x41 + i)); // streamed by the clock thread

    // 3 devices times 300 reports makes 900 deliveries in total.
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 3 * kPerDevice; }));
    for (const TReceived &report : Received)
        ASSERT_TRUE(report.OnGuiThread);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::uint32_t expected = 0;
        for (const TReceived &report : Received) {
            if (report.Device != devices[i])
                continue;
            ASSERT_EQ(report.ReportID, 0x41 + i);
            ASSERT_EQ(report.Data.size(), 63u); // 64-byte input reports less the identifier
            // Counting from 0 per device proves nothing was lost or reordered, while reports of
            // different devices may interleave freely.
            ASSERT_EQ(SequenceOf(report.Data), expected);
            ++expected;
        }
        EXPECT_EQ(expected, kPerDevice);
        EXPECT_EQ(devices[i]->DroppedReports(), 0u);
    }
}

TEST_F(HidDeviceControllerTest, NothingIsDeliveredAfterCheckInEvenWhenAlreadyRead)
{
    auto base = Plug(kWheelBase, QStringLiteral("Wheel Base"));
    auto pedals = Plug(kPedals, QStringLiteral("Pedals"));
    Controller->Start();
    THidDevice *baseDevice = nullptr;
    THidDevice *pedalDevice = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(baseDevice, kVendor, kWheelBase));
    ASSERT_TRUE(Controller->CheckOutByID(pedalDevice, kVendor, kPedals));
    THidDevice *const baseRaw = baseDevice;
    THidDevice *const pedalRaw = pedalDevice;

    for (std::uint32_t i = 0; i < 100; ++i)
        base->PushInputReport(SequenceReport(i));
    for (std::uint32_t i = 0; i < 5; ++i)
        pedals->PushInputReport(SequenceReport(i));
    // DeliverInput returns how many reports were read: 100 + 5 = 105.
    EXPECT_EQ(Sim->DeliverInput(), 105u);
    // Everything is read and waiting for the GUI thread, which has not run yet.
    ASSERT_TRUE(
        SpinUntil([&] { return baseRaw->PendingReports() == 100 && pedalRaw->PendingReports() == 5; }));

    // The pedals are checked in before any delivery; the wheel base from inside its tenth report.
    Controller->CheckIn(pedalDevice);
    // This slot was connected after the fixture's recorder, so on the tenth report Received
    // already holds ten entries when it runs.
    QObject::connect(Controller.get(), &THidDeviceController::OnDeviceData, [&](THidDevice *device) {
        if (device == baseRaw && DataOf(baseRaw).size() == 10)
            Controller->CheckIn(baseDevice);
    });
    ASSERT_TRUE(PumpUntil([&] { return DataOf(baseRaw).size() >= 10; }));
    // A report read after the check-in must not be delivered either.
    base->PushInputReport(SequenceReport(100));
    Sim->DeliverInput();
    DrainEvents();

    const std::vector<Bytes> delivered = DataOf(baseRaw);
    // Exactly ten reports are delivered; reports 10 to 99 were already read and are discarded by
    // the check-in.
    ASSERT_EQ(delivered.size(), 10u);
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(SequenceOf(delivered[i]), i);
    EXPECT_TRUE(DataOf(pedalRaw).empty());
    EXPECT_EQ(baseDevice, nullptr);
    EXPECT_FALSE(baseRaw->IsCheckedOut());
    // The check-in also empties what was still waiting for the GUI thread.
    EXPECT_EQ(baseRaw->PendingReports(), 0u);
}

TEST_F(HidDeviceControllerTest, FullMailboxDropsAndCountsWhileTheGuiThreadIsBusy)
{
    auto base = Plug(kWheelBase, QStringLiteral("Wheel Base"));
    Controller->Start();
    THidDevice *device = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(device, kVendor, kWheelBase));
    TWakeCounter wakes;
    Controller->installEventFilter(&wakes);

    for (std::uint32_t i = 0; i < 1500; ++i)
        base->PushInputReport(SequenceReport(i));
    Sim->DeliverInput();
    // The GUI thread does not run: the read thread fills the mailbox (1024) and drops the rest.
    ASSERT_TRUE(SpinUntil([&] { return device->DroppedReports() == 476; }));
    // With 1500 reports pushed and room for 1024, the remaining 1500 - 1024 = 476 are the ones
    // dropped.
    EXPECT_EQ(device->PendingReports(), 1024u);

    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 1024; }));
    // Makes sure nothing beyond the 1024 arrives later.
    DrainEvents();
    ASSERT_EQ(Received.size(), 1024u);
    for (std::uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(SequenceOf(Received[i].Data), i);
    EXPECT_EQ(device->DroppedReports(), 476u);
    // The whole batch came with a single wake-up of the GUI thread.
    EXPECT_EQ(wakes.Count, 1);
    Controller->removeEventFilter(&wakes);
}

TEST_F(HidDeviceControllerTest, InputThatIsNotPromptWaitsForTheNextDeliveryWithoutWakingTheGuiThread)
{
    auto base = Plug(kWheelBase, QStringLiteral("Wheel Base"));
    auto pedals = Plug(kPedals, QStringLiteral("Pedals"));
    Controller->Start();
    THidDevice *baseDevice = nullptr;
    THidDevice *pedalDevice = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(baseDevice, kVendor, kWheelBase));
    ASSERT_TRUE(Controller->CheckOutByID(pedalDevice, kVendor, kPedals));
    EXPECT_TRUE(pedalDevice->PromptInput()) << "prompt by default";
    TWakeCounter wakes;
    Controller->installEventFilter(&wakes);
    // Waits on the reader side without running events, so reading and delivery can be checked
    // separately.
    const auto read = [&](THidDevice *device, std::size_t waiting) {
        return SpinUntil([&] { return device->PendingReports() == waiting; });
    };

    // Quiet pedals: five reports are read and wait, and the GUI thread is not woken for them.
    pedalDevice->SetPromptInput(false);
    for (std::uint32_t i = 0; i < 5; ++i)
        pedals->PushInputReport(SequenceReport(i));
    Sim->DeliverInput();
    ASSERT_TRUE(read(pedalDevice, 5));
    DrainEvents();
    // The quiet reports were read, but no wake-up event was posted for them.
    EXPECT_EQ(wakes.Count, 0);
    EXPECT_TRUE(Received.empty());

    // A report of a prompt device wakes it: the pedals' come along, in order.
    base->PushInputReport(SequenceReport(0));
    Sim->DeliverInput();
    // One wheel base report plus the five waiting pedal reports makes six, delivered with a single
    // wake-up.
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 6; }));
    EXPECT_EQ(wakes.Count, 1);
    const std::vector<Bytes> fromPedals = DataOf(pedalDevice);
    ASSERT_EQ(fromPedals.size(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(SequenceOf(fromPedals[i]), i);

    // Alone, quiet reports wake the GUI thread once enough of them wait.
    Received.clear();
    // Pushes exactly the threshold count, so the wake-up has to come from the quiet reports alone.
    for (std::uint32_t i = 0; i < THidDeviceSession::QuietWakeCount; ++i)
        pedals->PushInputReport(SequenceReport(i));
    Sim->DeliverInput();
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == THidDeviceSession::QuietWakeCount; }));

    // A write makes the device prompt again (an answer may come), and so does PromptAllInput,
    // which delivers what waits.
    pedalDevice->SetPromptInput(false);
    // A write to a quiet device sets it back to prompt.
    ASSERT_TRUE(pedalDevice->WriteFile(Bytes{0x14}));
    EXPECT_TRUE(pedalDevice->PromptInput());
    pedalDevice->SetPromptInput(false);
    Received.clear();
    pedals->PushInputReport(SequenceReport(7));
    Sim->DeliverInput();
    // This report is read but waits, and draining events below confirms it is not delivered.
    ASSERT_TRUE(read(pedalDevice, 1));
    DrainEvents();
    EXPECT_TRUE(Received.empty());
    // PromptAllInput makes the device prompt again and delivers what was waiting.
    Controller->PromptAllInput();
    EXPECT_TRUE(pedalDevice->PromptInput());
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 1; }));
    EXPECT_EQ(DataOf(pedalDevice).size(), 1u);
    Controller->removeEventFilter(&wakes);
}

TEST_F(HidDeviceControllerTest, WritesArePaddedToTheOutputLengthAndOverlongOnesRefused)
{
    auto base = Plug(kWheelBase, QStringLiteral("Wheel Base"));
    auto pedals = Plug(kPedals, QStringLiteral("Pedals"));
    Controller->Start();
    THidDevice *device = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(device, kVendor, kWheelBase));

    // 65 bytes is over the 64-byte output length and is refused on both paths; an empty report is
    // refused as well.
    EXPECT_FALSE(device->WriteFile(Bytes(65, 0x14)));
    EXPECT_FALSE(device->WriteFileSync(Bytes(65, 0x14)));
    EXPECT_FALSE(device->WriteFile(Bytes{}));

    // The firmware-version request: 12 bytes, written as 64 with 52 zero bytes after it.
    const Bytes request{0x14, 0x0C, 0x0B, 0x00, 0x00, 0xE0, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes padded = request;
    // The synchronous path zero-pads up to the output length: 12 bytes of request plus 52 zeros
    // make 64.
    padded.resize(64, 0x00);
    QString error;
    // On failure the error text is printed with the assertion.
    ASSERT_TRUE(device->WriteFileSync(request, &error)) << error.toStdString();
    ASSERT_EQ(base->OutputCount(), 1u);
    EXPECT_EQ(base->Outputs()[0], padded);

    // The queued path takes a full-length report as it is.
    Bytes full(64);
    for (std::size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<std::uint8_t>(0x80 + i);
    ASSERT_TRUE(device->WriteFile(full));
    // The queued write reaches the model from the writer, so the test waits for it.
    ASSERT_TRUE(PumpUntil([&] { return base->OutputCount() == 2; }));
    EXPECT_EQ(base->Outputs()[1], full);

    // A device that is not checked out, and one that has gone, take nothing.
    THidDevice *pedalDevice = Arrived[1];
    EXPECT_FALSE(pedalDevice->WriteFile(request));
    Sim->RemoveDevice(Paths[base.get()]);
    // Rescan makes the controller see the removal at once.
    Controller->Rescan();
    EXPECT_FALSE(device->WriteFile(request));
    EXPECT_FALSE(device->WriteFileSync(request));
    // No write after the first two reached the wheel base, and none reached the pedals.
    EXPECT_EQ(base->OutputCount(), 2u);
    EXPECT_EQ(pedals->OutputCount(), 0u);
}

TEST_F(HidDeviceControllerTest, FailedWritesAreReportedBackToTheGuiThread)
{
    auto base = Plug(kWheelBase, QStringLiteral("Wheel Base"));
    Controller->Start();
    THidDevice *device = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(device, kVendor, kWheelBase));
    // From here on the model refuses each output report.
    base->SetRefuseWrites(true);

    quint64 lastCount = 0;
    QString lastReason;
    THidDevice *reported = nullptr;
    QObject::connect(Controller.get(), &THidDeviceController::OnWriteError,
                     [&](THidDevice *failed, quint64 count, const QString &reason) {
                         reported = failed;
                         lastCount = count;
                         lastReason = reason;
                     });
    const Bytes ack{0x14, 0x0C, 0x00, 0x90, 0x90, 0xE3, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(device->WriteFile(ack)); // queued: the failure comes later
    // Waits until the third failure is reported on the GUI thread.
    ASSERT_TRUE(PumpUntil([&] { return lastCount == 3; }));
    EXPECT_EQ(reported, device);
    EXPECT_EQ(lastReason, QStringLiteral("device refused the report"));
    EXPECT_EQ(device->WriteErrors(), 3u);

    QString error;
    // The synchronous path reports the refusal directly, through its return value and error text.
    EXPECT_FALSE(device->WriteFileSync(ack, &error));
    EXPECT_EQ(error, QStringLiteral("device refused the report"));
    EXPECT_EQ(base->OutputCount(), 0u);
}

namespace {

// A device whose first write blocks until the test lets it go: the writer is then busy while the
// test queues more reports.
class TGatedDevice : public TSimEchoDevice
{
public:
    using TSimEchoDevice::TSimEchoDevice;

    // Every write waits at the gate; once Open has run, FOpen stays true, so only writes made
    // before it block.
    void OnOutputReport(std::span<const std::uint8_t> report) override
    {
        {
            std::unique_lock lock(FGateLock);
            // Set before waiting, so a test polling Entered knows the writer is stuck inside this
            // write.
            FEntered = true;
            // The predicate guards against spurious wake-ups and lets the write pass straight
            // through if Open already ran.
            FGateWake.wait(lock, [this] { return FOpen; });
        }
        TSimEchoDevice::OnOutputReport(report);
    }
    bool Entered()
    {
        std::lock_guard lock(FGateLock);
        return FEntered;
    }
    void Open()
    {
        {
            std::lock_guard lock(FGateLock);
            FOpen = true;
        }
        // Notifies after the lock is released, so the woken writer does not block again on the
        // mutex.
        FGateWake.notify_all();
    }

private:
    std::mutex FGateLock;
    std::condition_variable FGateWake;
    bool FEntered = false;
    bool FOpen = false;
};

Bytes Filled(std::uint8_t first, std::uint8_t fill)
{
    // A full 64-byte report, so the queued path sends it without padding.
    Bytes report(64, fill);
    report[0] = first;
    return report;
}

} // namespace

TEST_F(HidDeviceControllerTest, TelemetryNotYetWrittenIsReplacedByTheNewest)
{
    auto gated = std::make_shared<TGatedDevice>(kVendor, kWheelBase, QStringLiteral("Wheel Base"));
    Sim->AddDevice(gated);
    Controller->Start();
    THidDevice *device = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(device, kVendor, kWheelBase));

    const Bytes config = Filled(0x14, 0xC0);
    ASSERT_TRUE(device->WriteFile(config));
    // Later writes can now only queue, because the writer is stuck in the first one.
    ASSERT_TRUE(SpinUntil([&] { return gated->Entered(); })); // the writer is stuck in this write
    for (std::uint8_t i = 1; i <= 5; ++i)
        ASSERT_TRUE(device->WriteFile(Filled(0x14, i), THidWriteKind::Telemetry));
    const Bytes marker = Filled(0x14, 0xEE);
    // An ordinary report queued after the telemetry is still written before it.
    ASSERT_TRUE(device->WriteFile(marker));
    gated->Open();

    // config, marker and one telemetry report make three outputs, not eight.
    ASSERT_TRUE(SpinUntil([&] { return gated->OutputCount() == 3; }));
    // Ordinary reports keep their order and go first; of the five telemetry reports only the last
    // one was written.
    EXPECT_EQ(gated->Outputs(), (std::vector<Bytes>{config, marker, Filled(0x14, 5)}));
}

TEST_F(HidDeviceControllerTest, DeviceHeldAcrossAWaitStaysReadableWhenItLeavesMeanwhile)
{
    auto base = Plug(kWheelBase, QStringLiteral("Wheel Base"));
    Controller->Start();
    THidDevice *record = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(record, kVendor, kWheelBase));

    // The removal handler releases the record's device, as the program's does.
    bool unplugSeen = false;
    // The handler checks the record in while a report handler is still using the same device.
    QObject::connect(Controller.get(), &THidDeviceController::OnDeviceUnplug, [&](THidDevice *device) {
        unplugSeen = true;
        if (device == record)
            Controller->CheckIn(record);
    });
    // A report handler that waits, pumping messages, while the device is unplugged; afterwards it
    // still reads the device it was given.
    QString nameAfterWait;
    std::uint16_t productAfterWait = 0;
    bool pluggedAfterWait = true;
    bool handled = false;
    // Removes the device and runs events inside the report handler, so the unplug and the check-in
    // happen during this call.
    QObject::connect(Controller.get(), &THidDeviceController::OnDeviceData, [&](THidDevice *device) {
        Sim->RemoveDevice(Paths[base.get()]);
        EXPECT_TRUE(PumpUntil([&] { return unplugSeen; }));
        nameAfterWait = device->ProductName();
        productAfterWait = device->ProductID();
        pluggedAfterWait = device->IsPluggedIn();
        handled = true;
    });
    base->PushInputReport(SequenceReport(1));
    Sim->DeliverInput();
    // Once the handler finishes, the draining below shows that nothing further arrives.
    ASSERT_TRUE(PumpUntil([&] { return handled; }));
    DrainEvents();

    EXPECT_EQ(nameAfterWait, QStringLiteral("Wheel Base"));
    EXPECT_EQ(productAfterWait, kWheelBase);
    EXPECT_FALSE(pluggedAfterWait);
    // The unplug handler's CheckIn set record to nullptr.
    EXPECT_EQ(record, nullptr);
    // The controller no longer counts the device, even though the report handler could still read
    // it.
    EXPECT_EQ(Controller->Count(), 0);
}

TEST_F(HidDeviceControllerTest, DeviceHeldAcrossADelayIsNotFreedWhileTheWaitRuns)
{
    auto base = Plug(kWheelBase, QStringLiteral("Wheel Base"));
    Controller->Start();
    THidDevice *record = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(record, kVendor, kWheelBase));
    QObject::connect(Controller.get(), &THidDeviceController::OnDeviceUnplug, [&](THidDevice *device) {
        if (device == record)
            Controller->CheckIn(record);
    });

    // A step of the program's own, not an event of the controller, keeps the device it started with
    // across a wait; the device leaves and is released while it waits.
    VirtualClockHost clock;
    THidDevice *const held = record;
    clock.AddTimer(10, [&] {
        Sim->RemoveDevice(Paths[base.get()]);
        // Rescan raises the unplug, whose handler checks record in during the wait.
        Controller->Rescan();
    });
    Delay(20);
    ASSERT_EQ(record, nullptr);
    // The held pointer still reads its identifiers after the check-in and removal.
    EXPECT_EQ(held->ProductName(), QStringLiteral("Wheel Base"));
    EXPECT_EQ(held->ProductID(), kWheelBase);
    EXPECT_FALSE(held->IsPluggedIn());
}

TEST(HidBackendFactory, TheEnvironmentPicksTheSimulator)
{
    // Kept so the variable can be restored; a null value means it was not set.
    const QByteArray saved = qgetenv("XQZ_HID_BACKEND");
    qputenv("XQZ_HID_BACKEND", "sim");
    std::unique_ptr<IHidBackend> simulated = CreateHidBackendFromEnvironment();
    auto *sim = dynamic_cast<TSimHidBackend *>(simulated.get());
    ASSERT_NE(sim, nullptr);
    // The simulator chosen from the environment uses Threaded delivery.
    EXPECT_EQ(sim->Delivery(), TSimDelivery::Threaded);

    qunsetenv("XQZ_HID_BACKEND");
    std::unique_ptr<IHidBackend> real = CreateHidBackendFromEnvironment();
    // With the variable unset, the factory returns the hidapi backend.
    EXPECT_NE(dynamic_cast<THidapiBackend *>(real.get()), nullptr);
    // Restored only if it was set before; otherwise it stays unset, as it was.
    if (!saved.isNull())
        qputenv("XQZ_HID_BACKEND", saved);
}
