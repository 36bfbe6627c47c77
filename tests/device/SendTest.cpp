// The send routines as a device receives their reports: every report is checked byte by byte where
// a simulated device takes it (12 report bytes, then zero bytes up to its 64-byte output reports),
// together with the status notes, the debug-log dump, the pending-request marks, the request queue
// and the profile-load completion.
#include "device/Send.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Command.h"
#include "device/Device.h"
#include "device/HidDeviceController.h"
#include "device/sim/SimDevice.h"
#include "device/sim/SimHidBackend.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Exercises the send routines end to end: SetUp points the app folder, logs and settings at a
// temporary folder, adds a recording wheel base to a simulated HID backend, starts a controller
// and checks the device out into the record Dev. Reports are written on the device's write thread,
// so tests wait on the recording device or send a marker and read what came before it. Tests also
// read the status notes, log files, posted log lines, the record's pending marks and command
// queue, the global PendingLoads entries and the profile-load write-back. SetUp and TearDown reset
// the globals these touch.
constexpr std::uint16_t kVendor = 0x6699;
// Product ID of the wheel base plugged in SetUp; status notes print it as 0xA3D5.
constexpr std::uint16_t kWheelBase = 0xA3D5;
// Only a guard against a hang: every wait ends as soon as its condition holds.
constexpr auto kGuard = std::chrono::seconds(10);

// A device that keeps every output report it is written, for the test to wait on and read.
class TRecordingDevice : public ISimDevice
{
public:
    // OutputLength sets the size of the output reports the device takes, and Access sets whether
    // it reports read/write access; tests pass 32 and false to make sends be refused.
    TRecordingDevice(std::uint16_t ProductID, QString Name, int OutputLength = 64, bool Access = true)
        : FProductID(ProductID), FName(std::move(Name)), FOutputLength(OutputLength), FAccess(Access)
    {
    }

    std::uint16_t VendorID() const override { return kVendor; }
    std::uint16_t ProductID() const override { return FProductID; }
    QString ProductName() const override { return FName; }
    int OutputReportByteLength() const override { return FOutputLength; }
    bool HasReadWriteAccess() const override { return FAccess; }

    // Runs on the write thread. The lock keeps FReports consistent against the test thread's
    // reads, and the notify comes after the lock is released, so a woken waiter can take it at
    // once.
    void OnOutputReport(std::span<const std::uint8_t> Report) override
    {
        {
            std::lock_guard lock(FLock);
            FReports.emplace_back(Report.begin(), Report.end());
        }
        FArrived.notify_all();
    }

    // Waits (on the write thread, not on the GUI thread's events) until Count reports came.
    bool WaitFor(std::size_t Count)
    {
        // Uses at least rather than exactly Count, so the wait ends even if more reports came;
        // callers check the exact count afterwards.
        return WaitUntil([Count](const std::vector<Bytes> &reports) { return reports.size() >= Count; });
    }

    bool WaitUntil(const std::function<bool(const std::vector<Bytes> &)> &Done)
    {
        std::unique_lock lock(FLock);
        // The predicate is checked under the lock before waiting and on every wake, so reports
        // that came earlier count and spurious wakes do no harm. The result is false only when
        // kGuard runs out.
        return FArrived.wait_for(lock, kGuard, [&] { return Done(FReports); });
    }

    std::vector<Bytes> Reports() const
    {
        std::lock_guard lock(FLock);
        // Returns a copy, so the caller can inspect it while the write thread keeps appending.
        return FReports;
    }

private:
    const std::uint16_t FProductID;
    const QString FName;
    const int FOutputLength;
    const bool FAccess;
    // Mutable so that the const Reports can lock it.
    mutable std::mutex FLock;
    std::condition_variable FArrived;
    std::vector<Bytes> FReports;
};

// The report as an output report of Length bytes carries it.
Bytes Padded(Bytes Report, std::size_t Length = 64)
{
    // resize pads with zeros: a 12-byte report becomes its 12 bytes followed by 52 zeros, and a
    // report that is already Length bytes long is left unchanged.
    Report.resize(Length, 0x00);
    return Report;
}

// A report the tests send last to show that nothing else was written before it: the device's
// writer keeps the order of the reports it is handed.
const Bytes kMarker{0x14, 0x0C, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

class SendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Set before OpenLogFiles, so the logs go under FDir/logs, where Lines reads them.
        SetAppFolder(FDir.path());
        ASSERT_TRUE(OpenLogFiles());
        FConfig = std::make_unique<TBrixConfig>();
        FConfig->SetPath(FDir.path() + QStringLiteral("/test.ini"));
        // The send routines read settings through the global Config, which points at this
        // fixture's store for the length of the test.
        Config = FConfig.get();
        // PendingLoads and QuietSend are globals, so a test that changed them must not carry its
        // values into the next one.
        PendingLoads.Clear();
        QuietSend = false;

        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Manual);
        // Kept as a raw pointer before ownership moves to the controller; it stays valid while
        // Controller lives and is used to add and remove devices.
        Sim = backend.get();
        Controller = std::make_unique<THidDeviceController>(std::move(backend));
        // Plugged before Start, so the controller's first scan finds it; devices plugged later
        // need Rescan.
        Base = Plug(kWheelBase, QStringLiteral("XQZ Wheel Base"));
        Controller->Start();
        InitDevice(Dev, typWheelBase, nullptr, 30);
        // Binds Dev.HidDev to the wheel base; every test sends through this record unless it makes
        // its own.
        ASSERT_TRUE(Controller->CheckOutByID(Dev.HidDev, kVendor, kWheelBase));
    }

    void TearDown() override
    {
        // Clears the write-back so that a lambda capturing this fixture cannot run after the
        // fixture is gone.
        SetProfileLoadWriteBack({});
        PendingLoads.Clear();
        QuietSend = false;
        // The device is checked in before the controller that handed it out is destroyed.
        if (Dev.HidDev)
            Controller->CheckIn(Dev.HidDev);
        Controller.reset();
        // Cleared before FConfig, a member, is destroyed after TearDown.
        Config = nullptr;
        CloseLogFiles();
    }

    std::shared_ptr<TRecordingDevice> Plug(std::uint16_t ProductID, const QString &Name,
                                           int OutputLength = 64, bool Access = true)
    {
        auto model = std::make_shared<TRecordingDevice>(ProductID, Name, OutputLength, Access);
        // The backend's path for the device is kept so that a test can unplug it with
        // RemoveDevice.
        Paths[model.get()] = Sim->AddDevice(model);
        return model;
    }

    // Sends the marker and returns every report the device received before it. Reports are written
    // on the device's write thread in the order they were handed over, so once the marker is there
    // everything sent before it is too.
    std::vector<Bytes> ReportsBeforeMarker(TRecordingDevice &Device, THidDevice *HidDev)
    {
        // The device receives the marker padded to its own output length, so that is the form to
        // look for.
        const Bytes marker = Padded(kMarker, static_cast<std::size_t>(HidDev->OutputReportByteLength()));
        // Sent silent, so the marker adds no status note and tests can still check the notes
        // afterwards.
        EXPECT_TRUE(SendReport(HidDev, kMarker, QStringLiteral("Marker"), true));
        EXPECT_TRUE(Device.WaitUntil(
            [&](const std::vector<Bytes> &reports) { return !reports.empty() && reports.back() == marker; }));
        std::vector<Bytes> reports = Device.Reports();
        // Once the wait has succeeded the marker is the last report, and this drops it.
        if (!reports.empty())
            reports.pop_back();
        return reports;
    }

    QStringList Lines(const QString &Name)
    {
        // Log writes can be buffered, so flushing first puts every line logged so far in the file.
        FlushLogs();
        QFile file(FDir.path() + QStringLiteral("/logs/") + Name);
        // A log file that was never written reads as no lines.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList StatusTexts() const
    {
        QStringList texts;
        // Each status message is a pair of level and text, and only the texts are kept.
        for (const auto &[level, text] : Host.StatusMessages())
            texts << text;
        return texts;
    }

    void SetCapture(bool On)
    {
        Config->WriteBool(QStringLiteral("Packets"), QStringLiteral("CaptureRawSendPkts"), On);
    }

    // Declared first, so the folder is removed last, after the settings store and everything else.
    QTemporaryDir FDir;
    std::unique_ptr<TBrixConfig> FConfig;
    // Source of the virtual time and of the status messages the tests read.
    VirtualClockHost Host;
    TSimHidBackend *Sim = nullptr;
    std::unique_ptr<THidDeviceController> Controller;
    std::map<const ISimDevice *, QString> Paths;
    std::shared_ptr<TRecordingDevice> Base;
    // The wheel base's record; its RequestQ marks and CmdQueue are what the tests inspect.
    TvDevice Dev;
};

// --- What the device receives -------------------------------------------------------------------

struct TGoldenCase
{
    const char *Name;
    std::function<void(TvDevice &)> Send;
    Bytes Expected;     // the report's own bytes, as the layout gives them
    const char *Status; // the status note that follows; nullptr: none
};

TEST_F(SendTest, EachFormOfReportReachesTheDeviceAsLaidOut)
{
    const TGoldenCase cases[] = {
        {"firmware-version request",
         [](TvDevice &d) { SendRequest(d, 11, 0, 255, 224, QStringLiteral("RFWVer")); },
         {0x14, 0x0C, 0x0B, 0x00, 0x00, 0xE0, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
         "[RFWVer][12B]Sent to 0xA3D5"},
        {"acknowledgement of 227 with value 7",
         [](TvDevice &d) {
             // Marks reply 227 as pending first, because only a pending reply is acknowledged.
             d.RequestQ.SetValue(QStringLiteral("227"), QStringLiteral("1"));
             SendAck(d, 227, 7);
         },
         {0x14, 0x0C, 0x00, 0x90, 0x90, 0xE3, 0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
         "[Ack][0xE3][12B]Sent to 0xA3D5"},
        {"load of device slot 2 (profile byte 7)",
         [](TvDevice &d) { SendReport(d.HidDev, BuildLoadSlotCommand(7).View(), QStringLiteral("Load-2")); },
         {0x14, 0x0C, 0x07, 0x02, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "[Load-2][12B]Sent to 0xA3D5"},
        {"save to device slot 4 (profile byte 9), identifier 253",
         [](TvDevice &d) {
             SendReport(d.HidDev, BuildSaveSlotCommand(9, 253).View(), QStringLiteral("Save-4"));
         },
         {0x14, 0x0C, 0x09, 0x03, 0x07, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "[Save-4][12B]Sent to 0xA3D5"},
        {"bootloader command to the pedals",
         [](TvDevice &d) {
             SendReport(d.HidDev, BuildActionCommand(0, 0xEB, 0, 0, 8).View(), QStringLiteral("AEnterBldr"));
         },
         {0x14, 0x0C, 0x00, 0xEB, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00},
         "[AEnterBldr][12B]Sent to 0xA3D5"},
        // Payload "abc": its checksum from 0 without inversion is 0xCA6598D0, little-endian.
        {"configuration write of three bytes",
         [](TvDevice &d) {
             const Bytes payload{0x61, 0x62, 0x63};
             // Byte 1 is 15: 8 header bytes, 3 payload bytes and 4 checksum bytes.
             SendReport(d.HidDev, BuildWriteCommand(10, 1, 0, payload)->View(), QStringLiteral("WBaseConf"));
         },
         {0x14, 0x0F, 0x0A, 0x01, 0x01, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63, 0xD0, 0x98, 0x65, 0xCA},
         "[WBaseConf][15B]Sent to 0xA3D5"},
        // A full-length report fills the output report without padding; silent: no note.
        {"silent 64-byte report with an all-zero payload",
         [](TvDevice &d) {
             const Bytes payload(52, 0x00);
             // The CRC of 52 zero bytes from 0 is 0, so PayloadCrc also leaves the checksum bytes
             // zero here.
             SendReport(d.HidDev, BuildCommand({0, 1, 4, 0, 0}, payload, TChecksumKind::PayloadCrc)->View(),
                        QStringLiteral("Telemetry"), true, THidWriteKind::Telemetry);
         },
         [] {
             Bytes b{0x14, 0x40, 0x00, 0x01, 0x04, 0x00, 0x00, 0x34};
             b.resize(64, 0x00);
             return b;
         }(),
         nullptr},
    };
    for (const TGoldenCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Counts taken before the send, so each case checks for exactly one new report and at most
        // one new note.
        const std::size_t sent = Base->Reports().size();
        const std::size_t notes = Host.StatusMessages().size();
        c.Send(Dev);
        // Waits for the write thread; the equality check below then rules out a second report.
        ASSERT_TRUE(Base->WaitFor(sent + 1));
        const std::vector<Bytes> reports = Base->Reports();
        ASSERT_EQ(reports.size(), sent + 1);
        // Each report arrives as the layout's bytes padded to the 64-byte output report.
        EXPECT_EQ(reports.back(), Padded(c.Expected));
        if (c.Status) {
            ASSERT_EQ(Host.StatusMessages().size(), notes + 1);
            EXPECT_EQ(Host.StatusMessages().back().first, etInfo);
            EXPECT_EQ(Host.StatusMessages().back().second, QString::fromLatin1(c.Status));
        } else {
            EXPECT_EQ(Host.StatusMessages().size(), notes);
        }
    }
    // The request is pending, the acknowledged reply answered.
    EXPECT_EQ(Dev.RequestQ.Value(QStringLiteral("224")), QStringLiteral("1"));
    EXPECT_EQ(Dev.RequestQ.Value(QStringLiteral("227")), QStringLiteral("0"));
}

TEST_F(SendTest, QuietSendKeepsTheStatusLineFreeButStillSends)
{
    // QuietSend is a global, and TearDown resets it.
    QuietSend = true;
    SendRequest(Dev, 11, 0, 255, 224, QStringLiteral("RFWVer"));
    ASSERT_TRUE(Base->WaitFor(1));
    EXPECT_TRUE(Host.StatusMessages().empty());
}

TEST_F(SendTest, CaptureDumpsSentReportsToTheDebugLogUnlessSilent)
{
    // Sent before capture is switched on, so this request is not dumped.
    SendRequest(Dev, 11, 0, 255, 224, QStringLiteral("RFWVer"));
    SetCapture(true);
    SendRequest(Dev, 11, 0, 255, 224, QStringLiteral("RFWVer"));
    // The trailing true makes the send silent, and silent sends are not dumped either.
    SendRequest(Dev, 11, 0, 255, 224, QStringLiteral("RSilent"), true);
    ASSERT_TRUE(Base->WaitFor(3));

    const QStringList dumps = Lines(QStringLiteral("debug.log")).filter(QStringLiteral("[OUT]"));
    // Exactly one dump, the one for the second request.
    ASSERT_EQ(dumps.size(), 1) << dumps.join('\n').toStdString();
    // After [OUT] and the identifier comes FormatPacket's bracketed form of the 12 bytes.
    EXPECT_TRUE(
        dumps[0].contains(QStringLiteral("[DEBUG] [OUT][RFWVer][14][0C 0B 00 00 E0 FF 00][FF FF FF FF]")))
        << dumps[0].toStdString();
    // The dumps go only to debug.log.
    EXPECT_FALSE(Lines(QStringLiteral("application.log")).join('\n').contains(QStringLiteral("[OUT]")));
}

// --- Acknowledgements and the profile load ------------------------------------------------------

TEST_F(SendTest, OnlyAPendingReplyIsAcknowledgedAndOnlyOnce)
{
    // A request with identifier 227 marks reply 227 as pending; this is the first report.
    SendRequest(Dev, 0, 3, 0, 227, QStringLiteral("RWheelBase"));
    ASSERT_TRUE(Base->WaitFor(1));
    SendAck(Dev, 227, 0);
    // The first acknowledgement marked 227 as answered, so this one is dropped.
    SendAck(Dev, 227, 0);
    SendAck(Dev, 230, 0); // never requested
    const std::vector<Bytes> reports = ReportsBeforeMarker(*Base, Dev.HidDev);
    // The request and one acknowledgement; reports[1] is the acknowledgement, with value 0.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], Padded({0x14, 0x0C, 0x00, 0x90, 0x90, 0xE3, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Dev.RequestQ.Value(QStringLiteral("227")), QStringLiteral("0"));
    // An acknowledgement of an unmarked reply adds no mark.
    EXPECT_FALSE(Dev.RequestQ.Contains(QStringLiteral("230")));
}

class ProfileLoadTest : public SendTest
{
protected:
    void StartLoad()
    {
        // Sets Loading and the three load entries to 1, as a running load has them.
        for (const char *entry : {"Loading", "WheelBase", "UserEffect", "Telemetry"})
            PendingLoads.SetValue(QString::fromLatin1(entry), QStringLiteral("1"));
        // Puts 227, 228 and 229 among other pending replies, so the tests can mix other
        // acknowledgements in between.
        for (int id : {224, 227, 228, 229, 230, 240})
            Dev.RequestQ.SetValue(QString::number(id), QStringLiteral("1"));
    }

    // Counts the calls to the write-back callback.
    int WriteBacks = 0;
};

TEST_F(ProfileLoadTest, WriteBackRunsOnceAfterTheThreeRecordsInAnyOrder)
{
    // Each order ends with a different one of 227, 228 and 229, and two of them mix in other
    // pending replies.
    const std::vector<std::vector<std::uint8_t>> orders = {
        {227, 228, 229},
        {229, 224, 227, 230, 228},
        {228, 229, 240, 224, 227},
    };
    // The callback replaces the write-back for this test, and TearDown clears it.
    SetProfileLoadWriteBack([this] {
        ++WriteBacks;
        // The device record is up to date when the write-back starts.
        EXPECT_EQ(Dev.RequestQ.Value(QStringLiteral("227")), QStringLiteral("0"));
    });
    for (const auto &order : orders) {
        SCOPED_TRACE(testing::Message() << "last of the three: " << int(order.back()));
        // Created for each order, so only lines posted during this order are counted.
        PostedLogRecorder posted;
        WriteBacks = 0;
        // Resets the entries and marks for the next order; WriteBacks is zeroed just above.
        StartLoad();
        for (std::size_t i = 0; i < order.size(); ++i) {
            SendAck(Dev, order[i], 0);
            // Not before the last of the three.
            if (i + 1 < order.size()) {
                EXPECT_EQ(WriteBacks, 0) << "after " << int(order[i]);
            }
        }
        // Later acknowledgements of anything leave it at one.
        SendAck(Dev, 224, 0);
        // Marking 227 as pending again lets this acknowledgement through, yet with Loading now 0
        // no second write-back follows.
        Dev.RequestQ.SetValue(QStringLiteral("227"), QStringLiteral("1"));
        SendAck(Dev, 227, 0);
        EXPECT_EQ(WriteBacks, 1);
        // Completing the load clears Loading.
        EXPECT_EQ(PendingLoads.Value(QStringLiteral("Loading")), QStringLiteral("0"));
        int told = 0;
        for (const auto &line : posted.Lines)
            told += line.Text == QStringLiteral("Writing profile data") ? 1 : 0;
        EXPECT_EQ(told, 1);
    }
}

TEST_F(ProfileLoadTest, AcknowledgementDuringTheWriteBackDoesNotStartItAgain)
{
    // The write-back waits for its own replies while pumping messages: a reply handled meanwhile is
    // acknowledged from inside it.
    SetProfileLoadWriteBack([this] {
        ++WriteBacks;
        // Calls SendAck again while the write-back is still running.
        SendAck(Dev, 240, 0);
    });
    StartLoad();
    for (std::uint8_t id : {227, 228, 229})
        SendAck(Dev, id, 0);
    EXPECT_EQ(WriteBacks, 1);
    // The acknowledgement sent from inside the write-back still marked 240 as answered.
    EXPECT_EQ(Dev.RequestQ.Value(QStringLiteral("240")), QStringLiteral("0"));
}

TEST_F(ProfileLoadTest, AcknowledgementsWithoutARunningLoadLeaveItsEntriesAlone)
{
    SetProfileLoadWriteBack([this] { ++WriteBacks; });
    StartLoad();
    // With Loading off, no load is running, even though the other entries are set.
    PendingLoads.SetValue(QStringLiteral("Loading"), QStringLiteral("0"));
    for (std::uint8_t id : {227, 228, 229})
        SendAck(Dev, id, 0);
    EXPECT_EQ(WriteBacks, 0);
    for (const char *entry : {"WheelBase", "UserEffect", "Telemetry"})
        EXPECT_EQ(PendingLoads.Value(QString::fromLatin1(entry)), QStringLiteral("1")) << entry;
    // They were still acknowledged.
    EXPECT_EQ(ReportsBeforeMarker(*Base, Dev.HidDev).size(), 3u);
}

// A load completes through the wheel base's acknowledgements of its own three reads and nothing
// else: a load that sent no reads (no wheel base was open) leaves its entries as they were, and no
// other acknowledgement, of the wheel base or of an accessory, writes the page to the wheel base.
TEST_F(ProfileLoadTest, OnlyTheWheelBasesAcknowledgementOfItsOwnReadsCompletesALoad)
{
    PostedLogRecorder posted;
    SetProfileLoadWriteBack([this] { ++WriteBacks; });
    Plug(0xA3DE, QStringLiteral("XQZ Handbrake"));
    // A device plugged after Start is found only after a rescan.
    Controller->Rescan();
    TvDevice handbrake;
    InitDevice(handbrake, typHandbrake, nullptr, 30);
    ASSERT_TRUE(Controller->CheckOutByID(handbrake.HidDev, kVendor, 0xA3DE));
    // The pedals plugged into the wheel base, chosen on the Pedal page.
    TvDevice pedals;
    InitDevice(pedals, typPedal, nullptr, 30);
    // Shares the wheel base's HID device but is a separate record with its own RequestQ.
    pedals.HidDev = Dev.HidDev;
    // Marks the given replies as pending on a record.
    const auto pend = [](TvDevice &Record, std::initializer_list<int> Ids) {
        for (const int id : Ids)
            Record.RequestQ.SetValue(QString::number(id), QStringLiteral("1"));
    };
    // Reads Loading and the three load entries, in that order.
    const auto entries = [] {
        QStringList values;
        for (const char *entry : {"Loading", "WheelBase", "UserEffect", "Telemetry"})
            values << PendingLoads.Value(QString::fromLatin1(entry));
        return values;
    };

    // A load without a wheel base: "Loading" is set, the three entries are still those of the
    // load before.
    PendingLoads.SetValue(QStringLiteral("Loading"), QStringLiteral("1"));
    for (const char *entry : {"WheelBase", "UserEffect", "Telemetry"})
        PendingLoads.SetValue(QString::fromLatin1(entry), QStringLiteral("0"));
    // The handbrake, the pedals and the wheel base each have replies pending, none of them 227 to
    // 229.
    pend(handbrake, {241, 242});
    pend(pedals, {241, 244});
    pend(Dev, {224});
    // Acknowledgements from every record, including the wheel base's 224, leave this load's
    // entries as they were.
    SendAck(handbrake, 241, 7);
    SendAck(handbrake, 242, 7);
    SendAck(pedals, 244, 8);
    SendAck(Dev, 224, 0);
    EXPECT_EQ(WriteBacks, 0);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                                      QStringLiteral("0")}));

    // A load that asked the wheel base: another record acknowledging the same identifiers touches
    // none of its entries.
    StartLoad();
    // The same identifiers, 227 to 229, are now pending on the handbrake's record.
    pend(handbrake, {227, 228, 229});
    for (const std::uint8_t id : {227, 228, 229})
        SendAck(handbrake, id, 7);
    EXPECT_EQ(WriteBacks, 0);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                                      QStringLiteral("1")}));
    // Only the wheel base's record acknowledging them completes the load and clears all four
    // entries.
    for (const std::uint8_t id : {227, 228, 229})
        SendAck(Dev, id, 0);
    EXPECT_EQ(WriteBacks, 1);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                      QStringLiteral("0")}));
    int told = 0;
    for (const auto &line : posted.Lines)
        told += line.Text == QStringLiteral("Writing profile data") ? 1 : 0;
    EXPECT_EQ(told, 1);
    // TearDown checks in only Dev's device, so the handbrake's is checked in here.
    Controller->CheckIn(handbrake.HidDev);
}

// --- The request queue --------------------------------------------------------------------------

TEST_F(SendTest, QueuedRequestWaitsMarkedPendingAndIsNeverQueuedTwiceForOneReply)
{
    // The trailing arguments are not silent, queued, and 0xF1 as the reply to wait for; the queued
    // request is held in CmdQueue instead of being sent.
    SendRequest(Dev, 1, 2, 8, 0xF2, QStringLiteral("RPedalAxes"), false, true, 0xF1);
    ASSERT_EQ(Dev.CmdQueue.Count(), 1);
    EXPECT_TRUE(Dev.CmdQueue.Exists(0xF1));
    // The request's own reply, 0xF2, is marked pending under its decimal key, 242.
    EXPECT_EQ(Dev.RequestQ.Value(QStringLiteral("242")), QStringLiteral("1"));

    // A second request awaiting the same reply is dropped, yet its own identifier is marked.
    SendRequest(Dev, 1, 3, 8, 0xF3, QStringLiteral("RPedalDz"), false, true, 0xF1);
    // Still one: a second request awaiting 0xF1 is not queued.
    EXPECT_EQ(Dev.CmdQueue.Count(), 1);
    EXPECT_EQ(Dev.RequestQ.Value(QStringLiteral("243")), QStringLiteral("1"));
    const QStringList warnings =
        Lines(QStringLiteral("debug.log")).filter(QStringLiteral("already in queue"));
    ASSERT_EQ(warnings.size(), 1);
    // The warning prints the awaited reply as four hex digits, 00F1.
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("[WARN] RequestID 00F1 already in queue.")))
        << warnings[0].toStdString();

    // Nothing went to the device, nothing was noted.
    EXPECT_TRUE(ReportsBeforeMarker(*Base, Dev.HidDev).empty());
    EXPECT_TRUE(Host.StatusMessages().empty());

    // The held command keeps the whole 12-byte report, its identifier and the reply it waits for.
    const std::optional<TQueuedCommand> head = Dev.CmdQueue.Pop();
    ASSERT_TRUE(head.has_value());
    // Bytes 2 to 6 are profile 1, action 0, request type 2, identifier 0xF2 and object 8, as
    // passed to SendRequest(Dev, 1, 2, 8, 0xF2, ...).
    const std::array<std::uint8_t, 12> expected{0x14, 0x0C, 0x01, 0x00, 0x02, 0xF2,
                                                0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(head->Data, expected);
    EXPECT_EQ(head->Size, 12);
    EXPECT_EQ(head->Identifier, QStringLiteral("RPedalAxes"));
    EXPECT_EQ(head->PriorReqID, 0xF1);
}

TEST_F(SendTest, FullQueueRefusesTheNewRequestWithAWarningAndKeepsItsCommands)
{
    // Fills the queue; each command waits for a different reply, 100 + i, so none is dropped as a
    // duplicate.
    for (int i = 0; i < TCmdQueue::Capacity; ++i)
        SendRequest(Dev, 0, 1, 0, static_cast<std::uint8_t>(i), QStringLiteral("R%1").arg(i), false, true,
                    static_cast<std::uint8_t>(100 + i));
    ASSERT_EQ(Dev.CmdQueue.Count(), TCmdQueue::Capacity);
    // The awaited reply, 200, is not in the queue, so the refusal comes from the capacity alone.
    SendRequest(Dev, 0, 1, 0, 50, QStringLiteral("ROverflow"), false, true, 200);
    EXPECT_EQ(Dev.CmdQueue.Count(), TCmdQueue::Capacity);
    EXPECT_FALSE(Dev.CmdQueue.Exists(200));
    // The refusal warning goes to application.log, tagged with the request's identifier.
    const QStringList warnings =
        Lines(QStringLiteral("application.log")).filter(QStringLiteral("[ROverflow]"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("[WARN]"))) << warnings[0].toStdString();
    // The waiting commands are all still there, in order.
    for (int i = 0; i < TCmdQueue::Capacity; ++i) {
        // Pop returns the commands in the order they were queued.
        const std::optional<TQueuedCommand> command = Dev.CmdQueue.Pop();
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->PriorReqID, 100 + i);
    }
}

// --- Failures -----------------------------------------------------------------------------------

TEST_F(SendTest, RecordWithoutDeviceGetsNothingSentOrMarked)
{
    // Never checked out to any device.
    TvDevice empty;
    InitDevice(empty, typPedal, nullptr, 30);
    SendRequest(empty, 1, 0, 8, 224, QStringLiteral("RFWVer"));
    SendRequest(empty, 1, 0, 8, 225, QStringLiteral("RPedalAxes"), false, true, 224);
    // Neither the direct request nor the queued one marks or queues anything, and no note is made.
    EXPECT_EQ(empty.RequestQ.Count(), 0);
    EXPECT_EQ(empty.CmdQueue.Count(), 0);
    EXPECT_TRUE(Host.StatusMessages().empty());
}

TEST_F(SendTest, SendToNoDeviceFailsAndSaysSoUnlessSilent)
{
    // SendFailureCount keeps counting across tests, so only its change is checked.
    const std::uint64_t failures = SendFailureCount();
    const Bytes request{0x14, 0x0C, 0x00, 0xEB, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_FALSE(SendReport(nullptr, request, QStringLiteral("AEnterBldr")));
    EXPECT_FALSE(SendReport(nullptr, request, QStringLiteral("AEnterBldr"), true));
    // One note: the silent call fails without one, but both calls are counted.
    ASSERT_EQ(Host.StatusMessages().size(), 1u);
    EXPECT_EQ(Host.StatusMessages()[0].first, etError);
    EXPECT_EQ(Host.StatusMessages()[0].second, QStringLiteral("Failed to send data to device"));
    EXPECT_EQ(SendFailureCount(), failures + 2);
}

TEST_F(SendTest, ReportOverSixtyFourBytesIsRefusedAndToldEvenWhenSilent)
{
    // 65 bytes, one past the 64-byte limit.
    const Bytes tooLong(65, 0x14);
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        PostedLogRecorder posted;
        const std::size_t notes = Host.StatusMessages().size();
        const std::uint64_t failures = SendFailureCount();
        EXPECT_FALSE(SendReport(Dev.HidDev, tooLong, QStringLiteral("WTooLong"), silent));
        // The error is posted as a log line whether the send is silent or not.
        ASSERT_EQ(posted.Lines.size(), 1u);
        EXPECT_EQ(posted.Lines[0].Text, QStringLiteral("Packet size larger than 64 bytes. Actual size: 65"));
        EXPECT_EQ(Host.StatusMessages().size(), notes); // never "Sent"
        EXPECT_EQ(SendFailureCount(), failures + 1);
    }
    // Nothing from either attempt reached the device.
    EXPECT_TRUE(ReportsBeforeMarker(*Base, Dev.HidDev).empty());
    const QStringList errors =
        Lines(QStringLiteral("application.log")).filter(QStringLiteral("Packet size larger than 64 bytes"));
    // One error line per attempt in application.log.
    EXPECT_EQ(errors.size(), 2);
}

TEST_F(SendTest, DeviceWithoutAccessIsToldAsNotAccessible)
{
    // This device reports no read/write access.
    auto locked = Plug(0xA3DE, QStringLiteral("XQZ Handbrake"), 64, false);
    Controller->Rescan();
    TvDevice handbrake;
    InitDevice(handbrake, typHandbrake, nullptr, 30);
    ASSERT_TRUE(Controller->CheckOutByID(handbrake.HidDev, kVendor, 0xA3DE));

    PostedLogRecorder posted;
    const std::uint64_t failures = SendFailureCount();
    SendRequest(handbrake, 0, 0, 7, 224, QStringLiteral("RFWVer"));
    ASSERT_EQ(Host.StatusMessages().size(), 1u);
    EXPECT_EQ(Host.StatusMessages()[0].first, etError);
    // The status note leaves out the product name, while the posted log line below includes it.
    EXPECT_EQ(Host.StatusMessages()[0].second, QStringLiteral("[RFWVer]Device not accessible"));
    ASSERT_EQ(posted.Lines.size(), 1u);
    EXPECT_EQ(posted.Lines[0].Text, QStringLiteral("[RFWVer]XQZ Handbrake is not accessible"));

    // Silent: counted, not told.
    SendRequest(handbrake, 0, 0, 7, 224, QStringLiteral("RFWVer"), true);
    EXPECT_EQ(Host.StatusMessages().size(), 1u);
    EXPECT_EQ(posted.Lines.size(), 1u);
    EXPECT_EQ(SendFailureCount(), failures + 2);
    // Nothing was written to the device without access.
    EXPECT_TRUE(locked->Reports().empty());
    Controller->CheckIn(handbrake.HidDev);
}

TEST_F(SendTest, ReportLongerThanTheDevicesOutputReportsIsNotCutButRefused)
{
    // The second interface of old firmware takes 32-byte reports.
    auto narrow = Plug(0x6000, QStringLiteral("XQZ Data"), 32);
    Controller->Rescan();
    THidDevice *device = nullptr;
    ASSERT_TRUE(Controller->CheckOutByID(device, kVendor, 0x6000));

    const Bytes payload(30, 0x11);
    // 8 header bytes + 30 payload bytes + 4 checksum bytes = 42 bytes, more than the device's 32.
    const std::optional<TCommand> write = BuildWriteCommand(11, 2, 0, payload); // 42 bytes
    ASSERT_TRUE(write.has_value());
    EXPECT_FALSE(SendReport(device, write->View(), QStringLiteral("WLong")));
    ASSERT_EQ(Host.StatusMessages().size(), 1u);
    EXPECT_EQ(Host.StatusMessages()[0].first, etError);
    // The note gives both lengths.
    EXPECT_EQ(Host.StatusMessages()[0].second,
              QStringLiteral("[WLong][42B]Not sent to 0x6000: its output reports are 32 bytes long"));
    EXPECT_TRUE(ReportsBeforeMarker(*narrow, device).empty());
    Controller->CheckIn(device);
}

TEST_F(SendTest, WriteThatIsNotTakenIsNeverReportedAsSent)
{
    // Unplugs the wheel base from the backend.
    Sim->RemoveDevice(Paths[Base.get()]);
    Controller->Rescan(); // the device has gone but is still checked out
    ASSERT_NE(Dev.HidDev, nullptr);
    ASSERT_FALSE(Dev.HidDev->IsPluggedIn());

    const std::uint64_t failures = SendFailureCount();
    // The send to the unplugged device fails at hand-over, so there is no Sent note; the failure
    // note gives the size and the product.
    SendRequest(Dev, 11, 0, 255, 224, QStringLiteral("RFWVer"));
    SendRequest(Dev, 11, 0, 255, 224, QStringLiteral("RFWVer"), true);
    ASSERT_EQ(Host.StatusMessages().size(), 1u);
    EXPECT_EQ(Host.StatusMessages()[0].first, etError);
    EXPECT_EQ(Host.StatusMessages()[0].second, QStringLiteral("[RFWVer][12B]Failed to send to 0xA3D5"));
    // Both calls count as failures, silent or not.
    EXPECT_EQ(SendFailureCount(), failures + 2);
    EXPECT_TRUE(Base->Reports().empty());
}

TEST_F(SendTest, WriteThatFailsLaterIsNotedOnTheStatusLineOnceASecond)
{
    // Connects the controller's write errors to the status notes this test reads.
    ConnectWriteErrors(*Controller);
    int events = 0;
    // Counts every write error the controller signals, whether it is noted or not.
    QObject::connect(Controller.get(), &THidDeviceController::OnWriteError, [&] { ++events; });
    // The wheel base now refuses every report written to it.
    Base->SetRefuseWrites(true);
    const QString note1 =
        QStringLiteral("Write to 0xA3D5 failed: device refused the report (1 failed so far)");

    // Handed over, so "Sent"; the failure comes back from the write thread.
    SendRequest(Dev, 11, 0, 255, 224, QStringLiteral("RFWVer"));
    // qWaitFor processes events so that the error signal from the write thread can be delivered;
    // the 10 s of real time is only an upper bound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusTexts().contains(note1); }, 10000));
    // The hand-over note comes first, because the report was accepted before it failed on the
    // device.
    EXPECT_EQ(StatusTexts().first(), QStringLiteral("[RFWVer][12B]Sent to 0xA3D5"));
    EXPECT_EQ(Host.StatusMessages().back().first, etError);

    // Within the second: counted by the device, not noted again.
    SendRequest(Dev, 11, 0, 255, 224, QStringLiteral("RFWVer"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events == 2; }, 10000));
    // Still one failure note, because the second failure came within the same virtual second.
    EXPECT_EQ(StatusTexts().filter(QStringLiteral("failed")).size(), 1);

    // A second later the next failure is noted, with the count so far.
    Host.Advance(1000);
    SendRequest(Dev, 11, 0, 255, 224, QStringLiteral("RFWVer"), true);
    const QString note3 =
        QStringLiteral("Write to 0xA3D5 failed: device refused the report (3 failed so far)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusTexts().contains(note3); }, 10000));
    // None of the three refused reports appears in the recording.
    EXPECT_TRUE(Base->Reports().empty());
}

} // namespace
