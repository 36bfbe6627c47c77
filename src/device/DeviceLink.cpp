#include "device/DeviceLink.h"

#include "core/AppHost.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Command.h"
#include "device/Delayer.h"
#include "device/Device.h"
#include "device/DeviceIds.h"
#include "device/DeviceManager.h"
#include "device/DeviceModule.h"
#include "device/DeviceModules.h"
#include "device/HidDevice.h"
#include "device/HidDeviceController.h"
#include "device/Pages.h"
#include "device/Send.h"
#include "ui/Dialogs.h"
#include "ui/TimerSource.h"

#include <QComboBox>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <span>

namespace {

// A trace of every HID device that arrives, ours or not, for whoever looks into the device
// detection: silent unless switched on (QT_LOGGING_RULES="xqz.device.arrival.debug=true").
Q_LOGGING_CATEGORY(ArrivalTrace, "xqz.device.arrival", QtInfoMsg)

std::array<TvDevice *, 6> AllRecords()
{
    return {&WheelBaseDev, &ShifterDev, &HandbrakeDev, &PedalDev, &AdapterDev, &DataDevice};
}

void LogPosted(TEventType Level, const QString &Text)
{
    LogMessage(Level, Text, true);
}

// Keeps the report-handling depth right however the handler is left.
class TReadingScope
{
public:
    explicit TReadingScope(int &Depth) : FDepth(Depth) { ++FDepth; }
    ~TReadingScope() { --FDepth; }
    TReadingScope(const TReadingScope &) = delete;
    TReadingScope &operator=(const TReadingScope &) = delete;

private:
    int &FDepth;
};

bool BoundTo(const TvDevice &Record, std::uint16_t ProductID)
{
    return Record.HidDev != nullptr && Record.HidDev->ProductID() == ProductID;
}

// The pedal and handbrake pages count their live input reports but never close a rate's window
// (the wheel-base dispatcher and the shifter's handler do both): the window is closed as each one
// is handed over, so the statistics window has a rate for them too, measured over the stream.
void MeasureHandledInput(TvDevice &Record, std::uint8_t ReportID)
{
    if (ReportID != 1)
        return;
    Record.Stats.CalcRate();
}

} // namespace

TvDevice *DeviceRecordOf(TDeviceType Kind)
{
    switch (Kind) {
    case typWheelBase:
        return &WheelBaseDev;
    case typShifter:
        return &ShifterDev;
    case typPedal:
        return &PedalDev;
    case typHandbrake:
        return &HandbrakeDev;
    case typAdapter:
        return &AdapterDev;
    case typUnknown:
        break;
    }
    return nullptr;
}

TDeviceLink::TDeviceLink(THidDeviceController &Controller, TDeviceManager &Registry,
                         const TDeviceModules &Modules, IDeviceLinkHost &Host, QObject *Parent)
    : QObject(Parent), FController(Controller), FRegistry(Registry), FModules(Modules), FHost(Host),
      FDevMon(TimerSource().CreateTimer())
{
    FDevMon->SetInterval(DeviceMonitorIntervalMs);
    FDevMon->SetOnTimer([this] { DevMonTimer(); });
    connect(&FController, &THidDeviceController::OnArrival, this, &TDeviceLink::HIDCtlArrival);
    connect(&FController, &THidDeviceController::OnDeviceUnplug, this, &TDeviceLink::HIDCtlDeviceUnplug);
    connect(&FController, &THidDeviceController::OnDeviceData, this,
            [this](THidDevice *device, quint8 reportId, const quint8 *data, quint16 size) {
                HIDCtlDeviceData(device, reportId, data, size);
            });
    FController.OnEnumerate = [this](THidDevice *device, int index) {
        return HIDCtlEnumerate(device, index);
    };
    FController.OnDeviceCreateError = [this](THidDeviceController &, const THidDeviceInfo &info,
                                             bool &handled, bool &retryCreate) {
        HIDCtlDeviceCreateError(info, handled, retryCreate);
    };
}

TDeviceLink::~TDeviceLink()
{
    FDevMon->SetEnabled(false);
    disconnect(&FController, nullptr, this, nullptr);
    FController.OnEnumerate = nullptr;
    FController.OnDeviceCreateError = nullptr;
}

// ---- modules ---------------------------------------------------------------------------------

IDeviceModule *TDeviceLink::Module(TDeviceType Kind) const
{
    return FModules.Find(Kind);
}

void TDeviceLink::SelectIfShown(TDeviceType Kind, TPageNumber Page)
{
    if (FHost.ShownPage() != Page)
        return;
    if (IDeviceModule *module = Module(Kind))
        module->Select(true);
}

void TDeviceLink::EnableControls(TDeviceType Kind, bool Connected)
{
    if (IDeviceModule *module = Module(Kind))
        module->EnableControls(Connected);
}

// ---- records ---------------------------------------------------------------------------------

bool TDeviceLink::HeldByAnyRecord(const THidDevice *Device) const
{
    for (const TvDevice *record : AllRecords()) {
        if (record->HidDev == Device)
            return true;
    }
    return false;
}

void TDeviceLink::CheckOutInto(TvDevice &Record, THidDevice *Device)
{
    Record.HidDev = FController.CheckOut(Device) ? Device : nullptr;
    ++Record.BindCount;
}

void TDeviceLink::Release(TvDevice &Record)
{
    THidDevice *device = Record.HidDev;
    if (device == nullptr)
        return;
    Record.HidDev = nullptr;
    // The wheel base chosen on the Shifter or Pedal page is the wheel base's own open device:
    // checking it in here would take it from the wheel base too.
    if (HeldByAnyRecord(device))
        return;
    FController.CheckIn(device);
}

void TDeviceLink::ReleaseEverywhere(THidDevice *Device)
{
    if (Device == nullptr)
        return;
    for (TvDevice *record : AllRecords()) {
        if (record->HidDev == Device)
            record->HidDev = nullptr;
    }
    FController.CheckIn(Device);
}

bool TDeviceLink::WaitForToastTurn()
{
    TDelayer *pacing = FRegistry.NotiDelay();
    while (pacing->Running() && !Closing && !Terminating)
        Delay(ToastWaitStepMs);
    return !Closing && !Terminating;
}

// ---- arrival ---------------------------------------------------------------------------------

void TDeviceLink::HIDCtlArrival(THidDevice *Device)
{
    if (Device == nullptr)
        return;
    qCDebug(ArrivalTrace).noquote() << Device->VendorID() << Device->ProductName();
    if (!IsOurVendor(Device->VendorID()))
        return;
    const std::uint16_t pid = Device->ProductID();
    LogPosted(etInfo,
              QStringLiteral("Arrival of [") + ProductIDText(pid) + QLatin1Char(']') + Device->ProductName());

    if (IsWheelBaseID(pid)) {
        if (!Device->ProductName().isEmpty()) {
            if (!Device->HasReadWriteAccess()) {
                LogPosted(etWarning, Device->ProductName() + QStringLiteral(" is not accessible"));
                return;
            }
            ArrivalOfWheelBase(Device);
        }
    } else if (IsShifterID(pid)) {
        AddAccessory(typShifter, Device);
        SelectIfShown(typShifter, pgShifter);
    } else if (IsHandbrakeID(pid)) {
        AddAccessory(typHandbrake, Device);
        SelectIfShown(typHandbrake, pgHandbrake);
    } else if (IsPedalID(pid)) {
        AddAccessory(typPedal, Device);
        SelectIfShown(typPedal, pgPedal);
    } else if (IsAdapterID(pid)) {
        AddAccessory(typAdapter, Device);
        SelectIfShown(typAdapter, pgAdapter);
    }
    if (FHost.FormActivated() && !Closing)
        FHost.UpdateDevices();
}

void TDeviceLink::ArrivalOfWheelBase(THidDevice *Device)
{
    try {
        const int length = Device->OutputReportByteLength();
        if (length != 64) {
            // The second interface of old firmware: replies then come one byte later.
            LogPosted(etInfo, QStringLiteral(
                                  "Old firmware detected with OutputReportByteLength <>64B. Actual value: ") +
                                  QString::number(length));
            if (DataDevice.HidDev != Device)
                Release(DataDevice);
            CheckOutInto(DataDevice, Device);
            return;
        }
        if (WheelBaseDev.HidDev != nullptr)
            ReleaseEverywhere(WheelBaseDev.HidDev);
        CheckOutInto(WheelBaseDev, Device);
        if (WheelBaseDev.HidDev == nullptr)
            return;
        LogPosted(etInfo, QStringLiteral("Wheelbase connected."));
        // During the wait the device may leave, be replaced, or the PC may suspend.
        if (!WaitForToastTurn() || WheelBaseDev.HidDev != Device)
            return;
        FRegistry.Notify(QStringLiteral("Wheelbase connected"), NotifyTimeoutMs, false);
        FRegistry.NotiDelay()->Start();
        WheelBaseDev.Stats.Reset();
        if (IDeviceModule *wheel = Module(typWheelBase))
            wheel->Arrived();
        LogPosted(etInfo, QStringLiteral("Applying profile configuration"));
        FWheelBaseConnecting = true;
        if (IDeviceModule *wheel = Module(typWheelBase))
            wheel->StartConnection();
        FRegistry.AddDevice(Device, typWheelBase);
        ReaddWheelBaseToSelector(ShifterDev.Selector);
        SelectIfShown(typShifter, pgShifter);
        ReaddWheelBaseToSelector(PedalDev.Selector);
        SelectIfShown(typPedal, pgPedal);
    } catch (const std::exception &e) {
        LogMessage(etError, QString::fromUtf8(e.what()));
    }
}

void TDeviceLink::AddAccessory(TDeviceType Kind, THidDevice *Device)
{
    TvDevice *record = DeviceRecordOf(Kind);
    if (record == nullptr || Device == nullptr)
        return;
    try {
        // The wheel base chosen on the page serves it until the user chooses another device: the
        // arriving one is opened and listed, and the page stays with the wheel base.
        const bool served = record->HidDev != nullptr && record->HidDev == WheelBaseDev.HidDev;
        if (served) {
            if (!FController.CheckOut(Device))
                return;
        } else {
            Release(*record);
            CheckOutInto(*record, Device);
            if (record->HidDev == nullptr)
                return;
            // Its message rate is measured from now on (the page measures anew when it binds it).
            record->Stats.Reset();
        }
        const auto stillHere = [&] { return served ? FController.IsPresent(Device) : record->HidDev == Device; };
        const QString kindName = DeviceKindName(Kind);
        if (Device->ProductName().isEmpty()) {
            LogPosted(etError,
                      QStringLiteral("There are problems reading device info. Re-plug your device [0x") +
                          ProductIDText(Device->ProductID()) + QLatin1Char(']'));
            return;
        }
        LogPosted(etInfo, ProductIDText(Device->ProductID()) + QLatin1Char('-') + kindName +
                              QStringLiteral(" connected."));
        // A device that left (or was replaced) during the wait is not registered.
        if (!WaitForToastTurn() || !stillHere())
            return;
        FRegistry.Notify(kindName + QStringLiteral(" connected"), NotifyTimeoutMs, false);
        FRegistry.NotiDelay()->Start();
        FRegistry.Add(Device, record->Selector, Kind);
    } catch (const std::exception &e) {
        LogMessage(etError, QString::fromUtf8(e.what()));
    }
}

void TDeviceLink::ReaddWheelBaseToSelector(QComboBox *Selector)
{
    if (Selector == nullptr || WheelBaseDev.HidDev == nullptr)
        return;
    const QString name = FRegistry.GetDeviceName(WheelBaseDev.HidDev);
    const int index = Selector->findText(name, Qt::MatchFixedString);
    if (index > 0)
        Selector->removeItem(index);
    Selector->addItem(name);
}

// ---- removal ---------------------------------------------------------------------------------

void TDeviceLink::HIDCtlDeviceUnplug(THidDevice *Device)
{
    if (Closing || Device == nullptr)
        return;
    const TDeparted departed{Device, Device->Info()};
    if (Suspended) {
        // Handled on resume, so that no record keeps a device that left while the PC slept.
        if (IsOurVendor(departed.Info.VendorID))
            FDepartedWhileSuspended.push_back(departed);
        return;
    }
    HandleDeparture(departed);
}

void TDeviceLink::HandleDeparture(const TDeparted &Departed)
{
    if (!IsOurVendor(Departed.Info.VendorID))
        return;
    try {
        LogPosted(etInfo, QStringLiteral("Removal of ") + Departed.Info.ProductName);
        const std::uint16_t pid = Departed.Info.ProductID;
        if (IsWheelBaseID(pid))
            RemoveWheelBase(Departed);
        else if (IsShifterID(pid))
            RemoveAccessory(Departed, ShifterDev);
        else if (IsHandbrakeID(pid))
            RemoveAccessory(Departed, HandbrakeDev);
        else if (IsPedalID(pid))
            RemoveAccessory(Departed, PedalDev);
        else if (IsAdapterID(pid))
            RemoveAccessory(Departed, AdapterDev);
        if (FHost.FormActivated() && !Closing)
            FHost.UpdateDevices();
    } catch (const std::exception &e) {
        LogMessage(etError, QString::fromUtf8(e.what()));
    }
}

void TDeviceLink::RemoveWheelBase(const TDeparted &Departed)
{
    // The old firmware's second interface goes with its device; kept, it would shift every later
    // wheel base's replies by one byte.
    if (DataDevice.HidDev != nullptr && DataDevice.HidDev == Departed.Identity)
        ReleaseEverywhere(DataDevice.HidDev);
    THidDevice *wheel = WheelBaseDev.HidDev;
    if (wheel != nullptr && (wheel == Departed.Identity || (wheel->VendorID() == Departed.Info.VendorID &&
                                                            wheel->ProductID() == Departed.Info.ProductID)))
        ReleaseEverywhere(wheel);
    if (Departed.Info.ProductName.isEmpty()) {
        LogPosted(etError, QStringLiteral("Unable to remove device."));
        return;
    }
    const QString name = TDeviceManager::DisplayName(Departed.Info.ProductName, Departed.Info.ProductID);
    FRegistry.RemoveDeviceNamed(name, Departed.Identity);
    RemoveFromSelector(ShifterDev, name);
    RemoveFromSelector(PedalDev, name);
    for (const TDeviceType kind : {typShifter, typPedal})
        if (IDeviceModule *module = Module(kind))
            module->Select(true);
}

void TDeviceLink::RemoveAccessory(const TDeparted &Departed, TvDevice &Record)
{
    THidDevice *bound = Record.HidDev;
    if (bound != nullptr && bound->VendorID() == Departed.Info.VendorID &&
        bound->ProductID() == Departed.Info.ProductID) {
        Release(Record);
        if (Record.Selector != nullptr)
            Record.Selector->setCurrentIndex(0);
        Record.VersionString = NoVersionText;
    }
    if (!Departed.Info.ProductName.isEmpty()) {
        const QString name = TDeviceManager::DisplayName(Departed.Info.ProductName, Departed.Info.ProductID);
        const int index = FRegistry.RemoveDeviceNamed(name, Departed.Identity, Record.Selector);
        if (Record.PriorIndex == index)
            Record.PriorIndex = -1;
        if (index > 0 && Record.Selector != nullptr)
            Record.Selector->removeItem(index);
        FRegistry.Notify(Departed.Info.ProductName + QStringLiteral(" disconnected."), NotifyTimeoutMs,
                         false);
    } else {
        LogPosted(etError, QStringLiteral("Unable to remove device."));
    }
    // Opened on its arrival while the wheel base served the page, or left for the wheel base by
    // the user's choice: open still, though no record holds it.
    if (!HeldByAnyRecord(Departed.Identity))
        FController.CheckInGone(Departed.Identity);
    // A calibration runs on the device the record holds, and ends here only when that one went. A
    // device of the kind that the record did not hold (only listed, while the wheel base serves the
    // page) takes no calibration with it: the finish would go to the device still there, which
    // would store the range measured so far.
    if (Record.HidDev != nullptr)
        return;
    // The adapter board has no calibration: its module never reports one running.
    const TDeviceType kind = Record.DeviceType;
    IDeviceModule *module = Module(kind);
    if (module != nullptr && module->CalibrationRunning()) {
        LogPosted(etInfo, DeviceKindName(kind) + QStringLiteral(" calibration canceled."));
        module->FinishCalibration();
    }
}

// ---- enumeration and creation errors -----------------------------------------------------------

bool TDeviceLink::HIDCtlEnumerate(THidDevice *Device, int /*Index*/)
{
    if (Device == nullptr || !IsOurVendor(Device->VendorID()) || !IsWheelBaseID(Device->ProductID()))
        return true;
    const std::uint16_t vid = Device->VendorID();
    const std::uint16_t pid = Device->ProductID();
    // A device still checked out would stay open (and read) behind the record's back.
    if (WheelBaseDev.HidDev != nullptr)
        ReleaseEverywhere(WheelBaseDev.HidDev);
    FController.CheckOutByID(WheelBaseDev.HidDev, vid, pid);
    if (WheelBaseDev.HidDev != nullptr)
        LogPosted(etInfo, QStringLiteral("Wheelbased re-connected."));
    return false;
}

void TDeviceLink::HIDCtlDeviceCreateError(const THidDeviceInfo &Info, bool &Handled, bool &RetryCreate)
{
    LogPosted(etError, QStringLiteral("Error creating device: ") + Info.DevicePath);
    Handled = true;
    RetryCreate = false;
}

// ---- report routing --------------------------------------------------------------------------

void TDeviceLink::HIDCtlDeviceData(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                   std::uint16_t Size)
{
    if (Closing || Suspended || Device == nullptr)
        return;
    {
        TReadingScope reading(FReadingData);
        try {
            // A device whose reports go nowhere now, or that nothing on screen follows, need not
            // wake the GUI thread for each of them; they still come, in order, with the next
            // delivery.
            const bool routed = IsOurVendor(Device->VendorID()) && Route(Device, ReportID, Data, Size);
            Device->SetPromptInput(routed);
        } catch (const std::exception &e) {
            LogPosted(etError, QString::fromUtf8(e.what()));
        } catch (...) {
            LogPosted(etError, QStringLiteral("Unknown exception while handling a report"));
        }
    }
    if (FReadingData == 0)
        FHost.ReadingDataCleared();
}

bool TDeviceLink::Route(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                        std::uint16_t Size)
{
    const std::uint16_t pid = Device->ProductID();
    const bool wheel = IsWheelBaseID(pid);
    bool routed = false;
    // Every test is made for every report (one report may reach two handlers); the page and the
    // records are looked at afresh before each, since a handler may wait and things change.
    if (wheel && Device->HasReadWriteAccess()) {
        IDeviceModule *module = Module(typWheelBase);
        const int page = FHost.ShownPage();
        if (module != nullptr && (module->RepliesAwaited() || FWheelBaseConnecting || page == pgBase ||
                                  page == pgHardware || page == pgDebug)) {
            module->HandleReport(Device, ReportID != 1 ? 0x41 : 1, Data, Size);
            // Input that nothing on screen follows may come in batches; replies, and everything
            // while replies are awaited, come at once.
            routed = ReportID != 1 || FWheelBaseConnecting || module->RepliesAwaited() ||
                     module->LiveInputFollowed(FHost.ShownPage());
        }
    }
    // The wheel base chosen on the Shifter, Handbrake or Pedal page is served through its own
    // reports there; the adapter page takes adapter boards only.
    if (IsShifterID(pid) || wheel)
        routed = RouteToPage(typShifter, pgShifter, Device, ReportID, Data, Size) || routed;
    if (IsHandbrakeID(pid) || wheel)
        routed = RouteToPage(typHandbrake, pgHandbrake, Device, ReportID, Data, Size) || routed;
    if (IsPedalID(pid) || wheel)
        routed = RouteToPage(typPedal, pgPedal, Device, ReportID, Data, Size) || routed;
    if (IsAdapterID(pid))
        routed = RouteToPage(typAdapter, pgAdapter, Device, ReportID, Data, Size) || routed;
    return routed;
}

bool TDeviceLink::RouteToPage(TDeviceType Kind, TPageNumber Page, THidDevice *Device, std::uint8_t ReportID,
                              const std::uint8_t *Data, std::uint16_t Size)
{
    // An earlier handler may have waited, and the program may have begun closing meanwhile.
    if (Closing)
        return false;
    TvDevice *record = DeviceRecordOf(Kind);
    if (record == nullptr || !BoundTo(*record, Device->ProductID()))
        return false;
    // A reply that comes while its page is away is not handled: its request stays pending.
    if (FHost.ShownPage() != Page)
        return false;
    if (Kind == typPedal || Kind == typHandbrake)
        MeasureHandledInput(*record, ReportID);
    IDeviceModule *module = Module(Kind);
    if (module == nullptr)
        return false;
    module->HandleReport(Device, ReportID, Data, Size);
    return true;
}

void TDeviceLink::ShownPageChanged()
{
    FController.PromptAllInput();
}

// ---- power events and reconnect ------------------------------------------------------------------

void TDeviceLink::Suspend()
{
    LogPosted(etInfo, QStringLiteral("Disconnecting devices."));
    Suspended = true;
    if (THidDevice *wheel = WheelBaseDev.HidDev) {
        const QString name = FRegistry.RemoveDevice(wheel);
        RemoveFromSelector(ShifterDev, name);
        RemoveFromSelector(PedalDev, name);
        // Checked in, not just forgotten: a forgotten device stays open and read, and resume could
        // not open it again.
        ReleaseEverywhere(wheel);
    }
    StopDeviceMonitor();
}

void TDeviceLink::Resume()
{
    LogPosted(etInfo, QStringLiteral("Re-connecting devices."));
    Suspended = false;
    // First what left while the PC slept (those removals were held back), then whatever the
    // controller finds changed now.
    std::vector<TDeparted> departed;
    departed.swap(FDepartedWhileSuspended);
    for (const TDeparted &device : departed) {
        if (Closing)
            return;
        HandleDeparture(device);
    }
    FController.Rescan();
    if (Closing || Suspended)
        return;
    LogPosted(etInfo, QStringLiteral("OnResume Enumeration"));
    FController.Enumerate();
    StartDeviceMonitor();
}

void TDeviceLink::Reconnect()
{
    // The Shifter and Pedal pages (and the handbrake's) that the wheel base serves go on with it:
    // they are noted here, and served by the wheel base opened again once the enumeration found
    // it. Until then they hold nothing, so no record keeps the object that was checked in.
    std::vector<TvDevice *> served;
    if (THidDevice *wheel = WheelBaseDev.HidDev) {
        for (TvDevice *record : {&ShifterDev, &PedalDev, &HandbrakeDev})
            if (record->HidDev == wheel)
                served.push_back(record);
        ReleaseEverywhere(wheel);
        LogPosted(etInfo, QStringLiteral("Re-connecting Wheelbase..."));
    }
    if (DataDevice.HidDev != nullptr)
        LogPosted(etInfo, QStringLiteral("Re-connecting DataDevice..."));
    FController.Enumerate();
    if (WheelBaseDev.HidDev == nullptr)
        return;
    // The same wheel base opened again: no new binding for the pages it serves (a shifter
    // calibrated through it still takes its lines).
    for (TvDevice *record : served)
        record->HidDev = WheelBaseDev.HidDev;
}

// ---- queue step and bootloader ------------------------------------------------------------------

void TDeviceLink::SendQueue(TvDevice &Record, std::uint8_t ReplyID, std::uint8_t DeviceCode)
{
    try {
        if (Record.CmdQueue.Empty()) {
            Delay(AckDelayMs);
            if (!Closing)
                SendAck(Record, ReplyID, DeviceCode);
            return;
        }
        Delay(QueueDelayMs.load());
        if (Closing)
            return;
        // The command that waits for this reply, wherever it stands: looking at the head alone
        // (and sending the head to the back when it waits for another reply) loses the chain for
        // good once the order is off, when a reply came twice (a queue step run during this wait
        // sent the command already) or a reply was lost and the chain was asked for again. A queue
        // step or the device monitor may also have emptied the queue meanwhile.
        const std::optional<TQueuedCommand> command = Record.CmdQueue.Take(ReplyID);
        if (!command) {
            SendAck(Record, ReplyID, DeviceCode);
            return;
        }
        const std::size_t size = std::min<std::size_t>(command->Size, command->Data.size());
        SendReport(Record.HidDev, std::span<const std::uint8_t>(command->Data.data(), size),
                   command->Identifier);
        // Pending again, whatever was acknowledged meanwhile, so that its reply is acknowledged.
        MarkRequestPending(Record, command->Data[ReportRequestIDOffset]);
    } catch (const std::exception &e) {
        LogPosted(etError, QStringLiteral("SendQueue-") + QString::fromUtf8(e.what()));
    }
}

void TDeviceLink::EnterBootloader(int Page)
{
    struct TTarget
    {
        TvDevice *Record;
        std::uint8_t Code;
    };
    TTarget target{nullptr, 0};
    switch (Page) {
    case pgBase:
        target = {&WheelBaseDev, objWheelBase};
        break;
    case pgShifter:
        target = {&ShifterDev, objShifter};
        break;
    case pgHandbrake:
        target = {&HandbrakeDev, objHandbrake};
        break;
    case pgPedal:
        target = {&PedalDev, objPedal};
        break;
    case pgAdapter:
        target = {&AdapterDev, objAdapter};
        break;
    default:
        // The key does something on a device's own page only.
        return;
    }
    // The device stops serving until it gets new firmware: nothing goes out without the user's yes,
    // and the question names the device that would go, since a single key press asks it.
    if (THidDevice *device = target.Record->HidDev) {
        const QPointer<TDeviceLink> self(this);
        const int answer =
            ShowConfirmation(BootloaderQuestion(CommandTargetName(target.Record->DeviceType, device)));
        // The device may have left, or another taken its place, while the question waited.
        if (!self || Closing || answer != IDialogs::mrOk || target.Record->HidDev != device)
            return;
    }
    SendEnterBootloader(target.Record->HidDev, target.Code);
}

QString TDeviceLink::BootloaderQuestion(const QString &DeviceName)
{
    return QStringLiteral(
               "Restart %1 into firmware-update mode?\r\nIt then stops working as a device and waits "
               "for new firmware.")
        .arg(DeviceName);
}

void TDeviceLink::SendEnterBootloader(THidDevice *Device, std::uint8_t TargetCode)
{
    const TCommand command = BuildActionCommand(0, actEnterBootloader, 0, 0, TargetCode);
    SendReport(Device, command.View(), QStringLiteral("AEnterBldr"));
    if (Device != nullptr)
        ShowInformation(QStringLiteral("Please re-plug to enter Booloader mode."));
}

// ---- device monitor --------------------------------------------------------------------------

void TDeviceLink::StartDeviceMonitor()
{
    FDevMon->SetEnabled(true);
}

void TDeviceLink::StopDeviceMonitor()
{
    FDevMon->SetEnabled(false);
}

bool TDeviceLink::DeviceMonitorRunning() const
{
    return FDevMon->Enabled();
}

void TDeviceLink::DevMonTimer()
{
    if (Suspended || Closing)
        return;
    try {
        const int page = FHost.ShownPage();
        for (IDeviceModule *module : FModules.All())
            module->MonitorTick(page);

        if (ShifterDev.HidDev == nullptr || !ShifterDev.HidDev->IsPluggedIn()) {
            FHost.ShowDeviceState(typShifter, false);
            Release(ShifterDev);
            EnableControls(typShifter, false);
            ShifterDev.VersionString = NoVersionText;
        }
        if (ShifterDev.HidDev != nullptr) {
            FHost.ShowDeviceState(typShifter, true);
            EnableControls(typShifter, true);
        }

        const std::array<std::pair<TvDevice *, TDeviceType>, 3> monitored{
            {{&WheelBaseDev, typWheelBase}, {&HandbrakeDev, typHandbrake}, {&PedalDev, typPedal}}};
        for (const auto &[record, kind] : monitored) {
            if (record->HidDev != nullptr) {
                FHost.ShowDeviceState(kind, true);
            } else {
                FHost.ShowDeviceState(kind, false);
                record->VersionString = NoVersionText;
                // Commands waiting for a reply of a device that is gone are dropped.
                record->CmdQueue = TCmdQueue();
            }
        }
        EnableControls(typHandbrake, HandbrakeDev.HidDev != nullptr);
        EnableControls(typPedal, PedalDev.HidDev != nullptr);
        // The Debug page's live figures follow the wheel base. The adapter board is not watched.
        EnableControls(typWheelBase, WheelBaseDev.HidDev != nullptr);
    } catch (const std::exception &e) {
        AppLogger().Except(QStringLiteral("DevMonTimer:") + QString::fromUtf8(e.what()));
    }
}
