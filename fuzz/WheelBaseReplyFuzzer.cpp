// The wheel base's reply handling over a whole session: the input is a script of steps (reports of
// any length and content, requests made pending, clock steps, hardware saves, new connections,
// profile loads, page and flag changes, suspend) run against the dispatcher, most reports reaching
// it through the device link's router as the program delivers them. Time is virtual, so the end of a
// save never waits for real.
//
// The whole session runs on this thread, so that a run is fast and frees what it allocated
// (libFuzzer re-runs, and leak-checks, every run that does not): the wheel base is a device record
// that was never opened, whose writes are refused at once on this thread (the reply handling never
// looks at whether a send went through: requests are pending and replies acknowledged all the
// same), no log file takes lines through the log's queue thread, the waits pump only the events
// posted to this thread, and what a session leaves in the device records is cleared with it.
//
// Beyond "no crash" (and no read past a report: each one lives in a buffer of exactly its length):
// - a reply whose request identifier is not pending (and not 255), one that is too short for its
//   header, and any report while suspended change nothing the pages, the host or the records show;
// - a handled reply other than 255 is acknowledged (no longer pending afterwards);
// - the list positions from the value maps are a row of their list or -1, the sliders get 16-bit
//   values, the wheel picture never turns past half the steering angle, a biquad row is 0..3, the
//   diagnostics frame is written only when it exists;
// - after a joystick reply each axis switch matches its maximum edit, and a switch the reply
//   turned off leaves its axis without a range;
// - the start-up count stays within 0..5.
// The rate limiter is not installed here, so no reply is dropped for coming too often.
//
// Script (bytes, read front to back; a step cut short by the end of the input runs with what is
// there):
//   flags byte, page byte, then steps. Flags: bit 0 connecting, 1 general configuration awaited,
//   2 diagnostics frame exists, 3 wheel animation on, 4 JSON dumps, 5 reply capture, 6 raw capture,
//   7 IntfNum 2.
//   step = op byte, then by op & 0x0F:
//     0 report: pending-id byte, report-id byte, length byte, then the report's data bytes.
//       op bit 4: mark the pending-id pending first; bit 5: IntfNum 2 (else 1); bit 6: straight to
//       the dispatcher (else through the router); bit 7: passed as a reply (straight only).
//     1 clock: byte n, the virtual clock moves on n x 20 ms (timers fire on the way)
//     2 the Hardware page's Save          3 a new connection (connecting, two version requests)
//     4 flags byte (as above)             5 page byte
//     6 the Load button (selected profile)  7 suspend on/off
//     8 profile byte: selects that list position (outside the list: none)
//     9 old firmware's second interface bound/unbound (DataDevice)
//     10 the wheel base unplugged from / back in its record (its reports keep coming)
//     11 byte n, then n bytes of steps that run inside the next message-pumping wait

#include "FuzzSupport.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Device.h"
#include "device/DeviceLink.h"
#include "device/DeviceManager.h"
#include "device/HidDeviceController.h"
#include "device/Pages.h"
#include "device/Send.h"
#include "device/sim/SimHidBackend.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"
#include "wheelbase/FakeReplyHost.h"
#include "wheelbase/FakeWheelBaseView.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseLinkHost.h"
#include "wheelbase/WheelBaseLists.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseSave.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {

constexpr std::uint16_t kVendor = 0x6699;
constexpr std::uint16_t kWheelBase = 0xA3D5;

// The pages' controls, checking what the reply handling hands them.
class TCheckedView final : public IWheelBaseView
{
public:
    int SliderPosition(TWbSlider Slider) const override { return Inner.SliderPosition(Slider); }
    void SetSliderPosition(TWbSlider Slider, int Position) override
    {
        // Every slider value the handling sets comes from a 16-bit field.
        XQZ_FUZZ_CHECK(Position >= 0 && Position <= 65535, "a slider set outside 0..65535");
        Inner.SetSliderPosition(Slider, Position);
    }
    bool Checked(TWbCheck Check) const override { return Inner.Checked(Check); }
    void SetChecked(TWbCheck Check, bool Value) override { Inner.SetChecked(Check, Value); }
    int ListIndex(TWbList List) const override { return Inner.ListIndex(List); }
    void SetListIndex(TWbList List, int Index) override
    {
        // The value maps promise a row of their list or no selection; the three lists shown by
        // their raw byte rely on the list to refuse what it does not hold.
        const bool mapped = List == TWbList::PWMFrequency || List == TWbList::FFBFrequency ||
                            List == TWbList::MotorController || List == TWbList::PWMPeriod;
        if (mapped)
            XQZ_FUZZ_CHECK(Index == -1 || (Index >= 0 && Index < Inner.Lists.at(List).Count),
                           "a value map gave a position outside its list");
        Inner.SetListIndex(List, Index);
    }
    double NumberValue(TWbNumber Number) const override { return Inner.NumberValue(Number); }
    void SetNumberValue(TWbNumber Number, double Value) override { Inner.SetNumberValue(Number, Value); }
    QString QFactorText() const override { return Inner.QFactorText(); }
    void SetQFactorText(const QString &Text) override { Inner.SetQFactorText(Text); }
    int ProfileCount() const override { return Inner.ProfileCount(); }
    int ProfileIndex() const override { return Inner.ProfileIndex(); }
    void SetProfileIndex(int Index) override { Inner.SetProfileIndex(Index); }
    QString ProfileText(int Index) const override { return Inner.ProfileText(Index); }
    void SetProfileText(int Index, const QString &Text) override { Inner.SetProfileText(Index, Text); }
    void AddProfileItem(const QString &Text) override { Inner.AddProfileItem(Text); }
    void DeleteProfileItem(int Index) override { Inner.DeleteProfileItem(Index); }
    void SetSaveProfileEnabled(bool Enabled) override { Inner.SetSaveProfileEnabled(Enabled); }
    void StartSaveDelay() override { Inner.StartSaveDelay(); }

    FakeWheelBaseView Inner;
};

// The main window as the reply handling sees it: the connecting flag is the link's.
class TCheckedReplyHost final : public FakeReplyHost
{
public:
    TCheckedReplyHost(TDeviceLink &Link, IWheelBaseView &View) : FLink(Link), FView(View) {}

    bool WheelBaseConnecting() const override { return FLink.WheelBaseConnecting(); }
    void SetWheelBaseConnecting(bool Value) override { FLink.SetWheelBaseConnecting(Value); }

    void RotateWheelPicture(int Angle) override
    {
        const int half = FView.SliderPosition(TWbSlider::MaxAngle) / 2;
        XQZ_FUZZ_CHECK(Angle >= -half && Angle <= half, "the wheel turned past half the steering angle");
        FakeReplyHost::RotateWheelPicture(Angle);
    }
    void SetDiagnosticText(TWbDiagLabel Label, const QString &Text) override
    {
        XQZ_FUZZ_CHECK(HasDiagnostics, "a diagnostics label written without the frame");
        FakeReplyHost::SetDiagnosticText(Label, Text);
    }
    void SetBiquadText(int Filter, TWbBiquadColumn Column, const QString &Text) override
    {
        XQZ_FUZZ_CHECK(HasDiagnostics, "a biquad value written without the frame");
        XQZ_FUZZ_CHECK(Filter >= 0 && Filter <= 3, "a biquad row outside 0..3");
        FakeReplyHost::SetBiquadText(Filter, Column, Text);
    }

private:
    TDeviceLink &FLink;
    IWheelBaseView &FView;
};

// The requests of a connect: the firmware version, then what its reply asks for.
bool IsStartUpRequest(std::uint8_t ID)
{
    for (const TWbCommand command :
         {TWbCommand::FWVersion, TWbCommand::LoadSlot, TWbCommand::RBaseConf, TWbCommand::RUserEffects,
          TWbCommand::RTelemetry, TWbCommand::RJoystick, TWbCommand::RMotorConf})
        if (WbCommandRow(command).RequestID == ID)
            return true;
    return false;
}

// The tests' virtual clock, without its record of status messages (a run has millions).
// Steps put off to the next message-pumping wait (the end of a hardware save) run inside it.
class TFuzzClock final : public VirtualClockHost
{
public:
    void SetAppStatus(TEventType, const QString &) override {}
    void Delay(qint64 Ms) override
    {
        if (!Closing) {
            QCoreApplication::sendPostedEvents();
            if (Ms > 0) {
                Advance(Ms);
                QCoreApplication::sendPostedEvents();
            }
        }
        if (!InWait)
            return;
        std::function<void()> steps = std::exchange(InWait, nullptr);
        steps();
    }

    std::function<void()> InWait;
};

// What lives for the whole run: the settings, the clock, the controller (the link needs one), the
// wheel base's device (bound to WheelBaseDev), the registry and the link.
struct TRig
{
    std::unique_ptr<QTemporaryDir> Folder;
    std::unique_ptr<TBrixConfig> Settings;
    std::unique_ptr<TFuzzClock> Clock;
    std::unique_ptr<VirtualTimerSource> Timers;
    std::unique_ptr<THidDeviceController> Controller;
    std::unique_ptr<TDeviceManager> Registry;
    // The main window as the link sees it: the wheel base's reports go to the session's dispatcher.
    WheelBaseLinkHost LinkHost;
    std::unique_ptr<TDeviceLink> Link;
    // The wheel base's device; WheelBaseDev holds it unless a step unplugged it.
    THidDevice *WheelBase = nullptr;
};

TRig &Rig()
{
    static TRig *rig = [] {
        EnsureCoreApplication();
        auto *r = new TRig;
        const QString shm = QStringLiteral("/dev/shm");
        r->Folder = std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                                    QStringLiteral("/xqz-fuzz-wb-XXXXXX"));
        if (!r->Folder->isValid()) {
            std::fprintf(stderr, "cannot create a temporary folder\n");
            std::abort();
        }
        SetAppFolder(r->Folder->path() + QLatin1Char('/'));
        r->Settings = std::make_unique<TBrixConfig>();
        r->Settings->SetPath(r->Folder->filePath(QStringLiteral("settings.ini")));
        // The settings change on many steps: kept in memory, never reloaded from the disk.
        r->Settings->SetAutoUpdateIniFile(false);
        r->Settings->SetAutoReload(false);
        Config = r->Settings.get();
        // No log file is open: nothing is handed to the log's queue thread, which would free it
        // after the run that made it.
        SetLogFilesEnabled(false);
        r->Clock = std::make_unique<TFuzzClock>();
        r->Timers = std::make_unique<VirtualTimerSource>(*r->Clock);

        // The script plays the wheel base's part: no device is simulated behind the record.
        r->Controller =
            std::make_unique<THidDeviceController>(std::make_unique<TSimHidBackend>(TSimDelivery::Manual));
        InitDevice(WheelBaseDev, typWheelBase, nullptr, 30);
        THidDeviceInfo info;
        info.DevicePath = QStringLiteral("sim:wheelbase");
        info.VendorID = kVendor;
        info.ProductID = kWheelBase;
        info.ProductName = QStringLiteral("Wheel Base");
        info.OutputReportByteLength = 64;
        info.InputReportByteLength = 64;
        info.HasReadWriteAccess = true;
        static THidDevice device(info);
        r->WheelBase = &device;
        WheelBaseDev.HidDev = r->WheelBase;
        r->Registry = std::make_unique<TDeviceManager>();
        r->Link =
            std::make_unique<TDeviceLink>(*r->Controller, *r->Registry, r->LinkHost.Modules, r->LinkHost);
        return r;
    }();
    return *rig;
}

class TScript
{
public:
    explicit TScript(std::span<const std::uint8_t> Bytes) : FBytes(Bytes) {}
    bool AtEnd() const { return FAt >= FBytes.size(); }
    std::uint8_t Byte() { return AtEnd() ? 0 : FBytes[FAt++]; }
    std::span<const std::uint8_t> Take(std::size_t Count)
    {
        const std::size_t n = std::min(Count, FBytes.size() - FAt);
        const auto taken = FBytes.subspan(FAt, n);
        FAt += n;
        return taken;
    }

private:
    std::span<const std::uint8_t> FBytes;
    std::size_t FAt = 0;
};

// Everything a reply that is not handled must leave as it was, as one digest per part: taken
// twice per report, a copy of every map would cost more than the rest of the step.
class TDigest
{
public:
    void Add(std::uint64_t Value)
    {
        for (int i = 0; i < 8; ++i) {
            FValue ^= (Value >> (8 * i)) & 0xFF;
            FValue *= 0x100000001B3ULL;
        }
    }
    void Add(double Value)
    {
        // NaN never equals itself: what the edit holds, bit for bit.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &Value, sizeof bits);
        Add(bits);
    }
    void Add(const QString &Text)
    {
        Add(static_cast<std::uint64_t>(Text.size()));
        for (const QChar c : Text)
            Add(static_cast<std::uint64_t>(c.unicode()));
    }
    std::uint64_t Value() const { return FValue; }

private:
    std::uint64_t FValue = 0xCBF29CE484222325ULL;
};

// A map key as a number: enumerations, and the biquad table's (filter, column) pairs.
template <typename TKey> std::uint64_t KeyNumber(const TKey &Key)
{
    return static_cast<std::uint64_t>(Key);
}
template <typename TFirst, typename TSecond> std::uint64_t KeyNumber(const std::pair<TFirst, TSecond> &Key)
{
    return (static_cast<std::uint64_t>(Key.first) << 32) | static_cast<std::uint64_t>(Key.second);
}

constexpr const char *SnapshotParts[] = {
    "sliders",
    "checks",
    "lists",
    "numbers",
    "Q factor",
    "profile index",
    "save delay",
    "axes",
    "hardware save",
    "general",
    "diagnostics",
    "biquads",
    "wheel turns",
    "connecting",
    "requests",
    "loads",
    "ack count",
    "general pending",
    "version",
    "save outstanding",
    "save delay elapsed",
};
using TSnapshot = std::array<std::uint64_t, std::size(SnapshotParts)>;

// The parts two snapshots differ in, for the finding's message.
void PrintChanges(const TSnapshot &Before, const TSnapshot &After)
{
    for (std::size_t i = 0; i < Before.size(); ++i)
        if (Before[i] != After[i])
            std::fprintf(stderr, "changed: %s\n", SnapshotParts[i]);
}

struct TSession
{
    TCheckedView View;
    std::unique_ptr<TCheckedReplyHost> Host;
    std::unique_ptr<TWheelBaseProfiles> Profiles;
    std::unique_ptr<TWheelBaseSave> Save;
    std::unique_ptr<TWheelBaseDispatcher> Dispatcher;
    // Steps run so far, and the depth of waits they run in.
    int StepsRun = 0;
    int Depth = 0;

    TSnapshot Snap() const
    {
        const FakeWheelBaseView &v = View.Inner;
        const auto keyed = [](const auto &Map, auto AddValue) {
            TDigest digest;
            for (const auto &[key, value] : Map) {
                digest.Add(static_cast<std::uint64_t>(KeyNumber(key)));
                AddValue(digest, value);
            }
            return digest.Value();
        };
        const auto number = [](TDigest &D, auto Value) { D.Add(static_cast<std::uint64_t>(Value)); };
        const auto real = [](TDigest &D, double Value) { D.Add(Value); };
        const auto text = [](TDigest &D, const QString &Value) { D.Add(Value); };
        const auto one = [](auto Value) {
            TDigest digest;
            digest.Add(Value);
            return digest.Value();
        };
        const auto pairs = [](const std::vector<std::pair<QString, QString>> &Items) {
            TDigest digest;
            for (const auto &[key, value] : Items) {
                digest.Add(key);
                digest.Add(value);
            }
            return digest.Value();
        };
        return {keyed(v.Sliders, number),
                keyed(v.Checks, number),
                keyed(v.Lists,
                      [](TDigest &D, const auto &List) { D.Add(static_cast<std::uint64_t>(List.Index)); }),
                keyed(v.Numbers, real),
                one(v.QFactor),
                one(static_cast<std::uint64_t>(v.ProfileIdx)),
                one(static_cast<std::uint64_t>(v.SaveDelayStarts)),
                keyed(Host->Axes, number),
                one(static_cast<std::uint64_t>(Host->HardwareSaveEnabled)),
                one(static_cast<std::uint64_t>(Host->General.has_value())),
                keyed(Host->Labels, text),
                keyed(Host->Biquads, text),
                one(static_cast<std::uint64_t>(Host->Turns.size())),
                one(static_cast<std::uint64_t>(Host->WheelBaseConnecting())),
                pairs(WheelBaseDev.RequestQ.Items()),
                pairs(PendingLoads.Items()),
                one(static_cast<std::uint64_t>(Dispatcher->AckCount())),
                one(static_cast<std::uint64_t>(Dispatcher->GeneralConfigPending())),
                one(WheelBaseDev.VersionString),
                one(static_cast<std::uint64_t>(Save->HardwareSaveOutstanding())),
                one(static_cast<std::uint64_t>(Save->SaveDelayElapsed()))};
    }
};

void ApplyFlags(TSession &S, std::uint8_t Flags)
{
    Rig().Link->SetWheelBaseConnecting((Flags & 0x01) != 0);
    S.Dispatcher->SetGeneralConfigPending((Flags & 0x02) != 0);
    S.Host->HasDiagnostics = (Flags & 0x04) != 0;
    S.Host->Animate = (Flags & 0x08) != 0;
    S.Dispatcher->SetDebugLogToFile((Flags & 0x10) != 0);
    CaptureRecvPkts = (Flags & 0x20) != 0;
    Config->WriteBool(QStringLiteral("Packets"), QStringLiteral("CaptureRawRecvPkts"), (Flags & 0x40) != 0);
    Config->WriteInteger(QStringLiteral("Base"), QStringLiteral("IntfNum"), (Flags & 0x80) != 0 ? 2 : 1);
}

void SetPage(TSession &S, std::uint8_t Page)
{
    const int page = Page % (pgAdapter + 1);
    Rig().LinkHost.Page = page;
    S.Host->Page = page;
}

// XQZ_FUZZ_TRACE set: each report step is described on stderr (for reading a finding).
bool Tracing()
{
    static const bool tracing = qEnvironmentVariableIsSet("XQZ_FUZZ_TRACE");
    return tracing;
}

bool Pending(std::uint8_t ID)
{
    return WheelBaseDev.RequestQ.Value(QString::number(ID)) == QStringLiteral("1");
}

void ReportStep(TSession &S, TScript &Script, std::uint8_t Op)
{
    const std::uint8_t pend = Script.Byte();
    const std::uint8_t reportID = Script.Byte();
    const std::uint8_t length = Script.Byte();
    const std::span<const std::uint8_t> taken = Script.Take(length);
    if ((Op & 0x10) != 0)
        WheelBaseDev.RequestQ.SetValue(QString::number(pend), QStringLiteral("1"));
    Config->WriteInteger(QStringLiteral("Base"), QStringLiteral("IntfNum"), (Op & 0x20) != 0 ? 2 : 1);
    const bool straight = (Op & 0x40) != 0;

    // Does the report reach the dispatcher, and as what?
    bool reaches = true;
    std::uint8_t asID = reportID;
    bool asReply = (Op & 0x80) != 0;
    if (!straight) {
        const int page = Rig().LinkHost.Page;
        reaches = S.Dispatcher->GeneralConfigPending() || Rig().Link->WheelBaseConnecting() ||
                  page == pgBase || page == pgHardware || page == pgDebug;
        asReply = reportID != 1;
        asID = asReply ? TWheelBaseDispatcher::ReplyReportID : TWheelBaseDispatcher::InputReportID;
    }
    const bool isReply = asID == TWheelBaseDispatcher::ReplyReportID;

    // A reply that must change nothing: not one we asked for, or too short for its header.
    std::optional<std::uint8_t> handledID;
    bool unchanged = Suspended || !reaches || (asID != 1 && !isReply);
    if (!unchanged && isReply) {
        const int offset = TWheelBaseDispatcher::ReplyOffset(asReply);
        const std::size_t header = static_cast<std::size_t>(offset) + 2;
        if (taken.size() < header) {
            unchanged = true;
        } else {
            const std::uint8_t id = taken[header - 1];
            if (id != TWheelBaseDispatcher::UnsolicitedID && !Pending(id))
                unchanged = true;
            else
                handledID = id;
        }
    }

    // The report in a buffer of exactly its length, so that a read past its end is caught.
    const auto buffer = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(taken.size(), 1));
    std::copy(taken.begin(), taken.end(), buffer.get());
    const std::uint8_t *data = taken.empty() ? nullptr : buffer.get();
    const auto size = static_cast<std::uint16_t>(taken.size());

    const TSnapshot before = S.Snap();
    const std::map<TWbAxis, bool> axesBefore = S.Host->Axes;
    const std::uint64_t shortBefore = S.Dispatcher->ShortReportCount();
    const int stepsBefore = S.StepsRun;
    if (straight)
        S.Dispatcher->HandleWheelBaseReport(Rig().WheelBase, asID, data, size, asReply);
    else
        Rig().Link->HIDCtlDeviceData(Rig().WheelBase, reportID, data, size);

    if (Tracing())
        std::fprintf(
            stderr, "report %s id %u, %zu bytes%s: %s; ack count %d, connecting %d, short %llu, pending %s\n",
            straight ? "straight" : "routed", reportID, taken.size(), asReply ? " as reply" : "",
            unchanged   ? "not handled"
            : handledID ? "reply handled"
                        : "handled",
            S.Dispatcher->AckCount(), S.Host->WheelBaseConnecting() ? 1 : 0,
            static_cast<unsigned long long>(S.Dispatcher->ShortReportCount()), qPrintable([] {
                QStringList ids;
                for (const auto &[key, value] : WheelBaseDev.RequestQ.Items())
                    if (value == QStringLiteral("1"))
                        ids << key;
                return ids.join(QLatin1Char(','));
            }()));

    if (unchanged) {
        const TSnapshot after = S.Snap();
        if (after != before)
            PrintChanges(before, after);
        XQZ_FUZZ_CHECK(after == before, "a reply that was not handled changed something");
        return;
    }
    // Steps that ran inside the reply's wait (the end of a hardware save) changed things of their
    // own: only the checks of the whole session below apply then.
    if (S.StepsRun != stepsBefore)
        return;
    const bool dropped = S.Dispatcher->ShortReportCount() != shortBefore;
    if (dropped) {
        const TSnapshot after = S.Snap();
        if (after != before)
            PrintChanges(before, after);
        XQZ_FUZZ_CHECK(after == before, "a short report changed something");
    } else if (handledID && *handledID != TWheelBaseDispatcher::UnsolicitedID)
        XQZ_FUZZ_CHECK(!Pending(*handledID), "a handled reply was left unacknowledged");

    // The joystick switches follow the maximum edits they stand for.
    const std::pair<TWbAxis, std::pair<TWbNumber, TWbNumber>> axes[] = {
        {TWbAxis::Y, {TWbNumber::MinY, TWbNumber::MaxY}},
        {TWbAxis::Z, {TWbNumber::MinZ, TWbNumber::MaxZ}},
        {TWbAxis::RX, {TWbNumber::MinRX, TWbNumber::MaxRX}},
        {TWbAxis::RY, {TWbNumber::MinRY, TWbNumber::MaxRY}},
        {TWbAxis::RZ, {TWbNumber::MinRZ, TWbNumber::MaxRZ}},
    };
    const std::size_t typeAt = static_cast<std::size_t>(TWheelBaseDispatcher::ReplyOffset(asReply));
    if (handledID && taken[typeAt] == 1 && !dropped) {
        for (const auto &[axis, edits] : axes) {
            const bool on = S.View.NumberValue(edits.second) != 0;
            XQZ_FUZZ_CHECK(S.Host->AxisEnabled(axis) == on, "an axis switch does not match its range");
            // Switching off clears the range, as a user's toggle does; an axis that was off already
            // shows the minimum the device reports.
            if (!on && axesBefore.at(axis))
                XQZ_FUZZ_CHECK(S.View.NumberValue(edits.first) == 0, "a switched-off axis kept a minimum");
        }
    }
}

void RunSteps(TSession &S, TScript &Script, int MaxSteps)
{
    TRig &rig = Rig();
    for (int steps = 0; !Script.AtEnd() && steps < MaxSteps; ++steps) {
        ++S.StepsRun;
        const std::uint8_t op = Script.Byte();
        switch (op & 0x0F) {
        case 0:
            ReportStep(S, Script, op);
            break;
        case 1:
            rig.Clock->Advance(static_cast<qint64>(Script.Byte()) * 20);
            break;
        case 2:
            S.Save->btnHardwareSaveClick();
            break;
        case 3:
            rig.Link->SetWheelBaseConnecting(true);
            S.Dispatcher->RequestWheelFirmwareVersion();
            break;
        case 4:
            ApplyFlags(S, Script.Byte());
            break;
        case 5:
            SetPage(S, Script.Byte());
            break;
        case 6:
            S.Profiles->LoadSelectedProfile();
            break;
        case 7:
            Suspended = !Suspended;
            break;
        case 8:
            S.View.SetProfileIndex(Script.Byte());
            break;
        case 9:
            // Old firmware's second interface comes and goes (only whether it is bound matters).
            DataDevice.HidDev = DataDevice.HidDev == nullptr ? rig.WheelBase : nullptr;
            break;
        case 10:
            // The wheel base leaves the record (its reports still come in) and comes back.
            WheelBaseDev.HidDev = WheelBaseDev.HidDev == nullptr ? rig.WheelBase : nullptr;
            break;
        case 11: {
            // A sub-script of n bytes runs inside the next message-pumping wait (at most a few
            // waits deep); without a wait it never runs.
            const std::uint8_t n = Script.Byte();
            const std::span<const std::uint8_t> inner = Script.Take(n);
            if (S.Depth < 3 && !rig.Clock->InWait) {
                const std::vector<std::uint8_t> bytes(inner.begin(), inner.end());
                rig.Clock->InWait = [&S, bytes] {
                    TScript sub(bytes);
                    ++S.Depth;
                    RunSteps(S, sub, 32);
                    --S.Depth;
                };
            }
            break;
        }
        default:
            break;
        }
        // The count runs only while the connection still awaits start-up replies, and every one it
        // awaits answers a start-up request of its own.
        XQZ_FUZZ_CHECK(S.Dispatcher->AckCount() >= 0, "the start-up count went below 0");
        XQZ_FUZZ_CHECK(S.Dispatcher->AckCount() == 0 || !S.Dispatcher->AwaitedStartUpReplies().empty(),
                       "a start-up count without a start-up running");
        for (const std::uint8_t id : S.Dispatcher->AwaitedStartUpReplies())
            XQZ_FUZZ_CHECK(IsStartUpRequest(id), "the connect awaits a reply to a request it did not make");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TRig &rig = Rig();
    TScript script(std::span<const std::uint8_t>(Data, Size));

    // Every session starts from a freshly connected wheel base with nothing pending.
    WheelBaseDev.HidDev = rig.WheelBase;
    DataDevice.HidDev = nullptr;
    WheelBaseDev.RequestQ.Clear();
    PendingLoads.Clear();
    WheelBaseDev.Version = TVersionReport{1, 0, 1, 13};
    WheelBaseDev.VersionString = NoVersionText;
    Suspended = false;
    Closing = false;

    TSession s;
    s.Host = std::make_unique<TCheckedReplyHost>(*rig.Link, s.View);
    s.Profiles = std::make_unique<TWheelBaseProfiles>(s.View, *rig.Settings);
    s.Save = std::make_unique<TWheelBaseSave>(s.View, *s.Host);
    s.Dispatcher = std::make_unique<TWheelBaseDispatcher>(s.View, *s.Host, *s.Profiles, *s.Save);
    rig.LinkHost.Dispatcher = s.Dispatcher.get();

    ApplyFlags(s, script.Byte());
    SetPage(s, script.Byte());

    // Long scripts add little beyond their first few hundred steps.
    RunSteps(s, script, 256);

    // Let the session's timers run out before they go.
    rig.Clock->Advance(10000);
    // What was handed to this thread meanwhile, and what was left to be deleted.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    rig.Clock->InWait = nullptr;
    rig.LinkHost.Dispatcher = nullptr;
    WheelBaseDev.HidDev = rig.WheelBase;
    DataDevice.HidDev = nullptr;
    Suspended = false;
    CaptureRecvPkts = false;
    // What the session left goes with it: the next session starts from nothing, and a run frees
    // what it allocated (libFuzzer runs the leak checker on every run that does not).
    WheelBaseDev.RequestQ.Clear();
    PendingLoads.Clear();
    WheelBaseDev.VersionString = NoVersionText;
    return 0;
}
