/*
 * Builds the Handbrake page's widgets and runs the page. The selector binds HandbrakeDev to a
 * device, and while the page is on screen that starts the read chain. Incoming reports are split
 * by report ID into live force samples and replies. Live samples feed the force bar's sampler, the
 * chart trace and the status detail. Shaping replies fill the chart, the calibration labels and
 * the shaping settings store, and end the pending chain. The preset buttons edit user presets
 * through TCurvePresets over Config, and the Calibrate button's caption is what tells whether a
 * calibration is running.
 */
#include "accessories/HandbrakePage.h"

#include "accessories/AccessoryPageHost.h"
#include "accessories/AccessorySelection.h"
#include "accessories/CurveChart.h"
#include "accessories/CurvePresets.h"
#include "accessories/CurveShapes.h"
#include "accessories/FirmwareVersion.h"
#include "accessories/PresetRules.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "core/WireCodec.h"
#include "device/Device.h"
#include "device/DeviceIds.h"
#include "device/DeviceManager.h"
#include "device/FormatPacket.h"
#include "device/HidDevice.h"
#include "device/Pages.h"
#include "device/RateLimiter.h"
#include "device/Sampler.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr std::uint8_t InputReportID = 1;
// Also passed to RateLimitChk, ParseFirmwareVersion and FormatPacket as the report the reply came
// in.
constexpr std::uint8_t ReplyReportID = 0x41;
// The force: an unsigned 32-bit value at data bytes 0..3, of which the bar takes the low 16 bits.
constexpr std::size_t ForceBytes = 4;

// The button is owned by Parent, so Qt deletes it with that widget.
QPushButton *NewButton(const QString &Caption, const QString &Name, QWidget *Parent)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    return button;
}

} // namespace

// CreateControls must run first: UpdatePresetControls reads FPresets and the Rename and Delete
// buttons.
THandbrakePage::THandbrakePage(IAccessoryPageHost &Host, QComboBox *Selector, QWidget *Parent)
    : QWidget(Parent), FHost(Host)
{
    setObjectName(QStringLiteral("HandbrakePage"));
    CreateControls(Selector);
    UpdatePresetControls();
}

THandbrakePage::~THandbrakePage()
{
    // HandbrakeBar outlives the page, and Qt deletes the force bar along with the page's children,
    // so the shared record must stop pointing at it.
    HandbrakeBar.Bar = nullptr;
}

void THandbrakePage::CreateControls(QComboBox *Selector)
{
    FSelector = Selector;
    if (FSelector == nullptr) {
        FSelector = new QComboBox(this);
        FSelector->setObjectName(QStringLiteral("cHandbrakeSelector"));
        FSelector->addItem(QStringLiteral("Select Handbrake"));
    }
    // Applied to either selector, so a selector made by the caller gets the same width.
    FSelector->setMinimumContentsLength(24);
    // "0000/0000" is the text for no device read; SelectHandbrake puts it back whenever nothing is
    // bound or the page is hidden.
    FAttributes = new QLineEdit(QStringLiteral("0000/0000"), this);
    FAttributes->setObjectName(QStringLiteral("eHBAttributes"));
    FAttributes->setReadOnly(true);
    FAttributes->setMaximumWidth(110);
    FAttributes->setToolTip(QStringLiteral("Vendor and product identifier"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Device"), this));
    top->addWidget(FSelector, 1);
    top->addWidget(FAttributes);
    top->addStretch(1);

    auto *force = new QGroupBox(QStringLiteral("Force"), this);
    FForceBar = new QProgressBar(force);
    FForceBar->setObjectName(QStringLiteral("pHBForceBar"));
    // The range covers every 16-bit sample, so a reading of 0xFFFF fills the bar.
    FForceBar->setRange(0, 65535);
    FForceBar->setValue(0);
    FForceBar->setOrientation(Qt::Vertical);
    FForceBar->setTextVisible(false);
    FForceBar->setMinimumHeight(160);
    auto *forceBox = new QVBoxLayout(force);
    forceBox->addWidget(FForceBar, 1, Qt::AlignHCenter);

    auto *calibration = new QGroupBox(QStringLiteral("Calibration"), this);
    FMin = new QLabel(QStringLiteral("0"), calibration);
    FMin->setObjectName(QStringLiteral("HBRxMin"));
    FMax = new QLabel(QStringLiteral("0"), calibration);
    FMax->setObjectName(QStringLiteral("HBRxMax"));
    FCalibrate = NewButton(QStringLiteral("Calibrate"), QStringLiteral("bCalibHandbrake"), calibration);
    auto *calGrid = new QGridLayout(calibration);
    calGrid->addWidget(new QLabel(QStringLiteral("Min"), calibration), 0, 0);
    calGrid->addWidget(FMin, 0, 1);
    calGrid->addWidget(new QLabel(QStringLiteral("Max"), calibration), 1, 0);
    calGrid->addWidget(FMax, 1, 1);
    calGrid->addWidget(FCalibrate, 2, 0, 1, 2);
    calGrid->setColumnStretch(1, 1);

    auto *curve = new QGroupBox(QStringLiteral("Response Curve"), this);
    FPresets = new QComboBox(curve);
    FPresets->setObjectName(QStringLiteral("cHandbrakePresets"));
    // Only the built-in curves until LoadPresetNames adds the user entries from the settings.
    FPresets->addItems(BuiltInCurveNames());
    FPresets->setMinimumContentsLength(14);
    FAddPreset = NewButton(QStringLiteral("Add"), QStringLiteral("bAddHBPreset"), curve);
    FAddPreset->setToolTip(QStringLiteral("Keep the curve on the chart as a preset"));
    FRenamePreset = NewButton(QStringLiteral("Rename"), QStringLiteral("bRenameHBPreset"), curve);
    FDeletePreset = NewButton(QStringLiteral("Delete"), QStringLiteral("bDeleteHBPreset"), curve);
    FChart = new TCurveChart(curve);
    FChart->setObjectName(QStringLiteral("HBChart"));
    FLoadPreset = NewButton(QStringLiteral("Read"), QStringLiteral("bLoadHBPreset"), curve);
    FLoadPreset->setToolTip(QStringLiteral("Read the curve from the device"));
    FSavePreset = NewButton(QStringLiteral("Save"), QStringLiteral("bSaveHandbrakePreset"), curve);
    FSavePreset->setToolTip(QStringLiteral("Write the curve on the chart to the device"));
    auto *presetRow = new QHBoxLayout;
    presetRow->addWidget(new QLabel(QStringLiteral("Preset"), curve));
    presetRow->addWidget(FPresets, 1);
    presetRow->addWidget(FAddPreset);
    presetRow->addWidget(FRenamePreset);
    presetRow->addWidget(FDeletePreset);
    auto *curveButtons = new QHBoxLayout;
    curveButtons->addStretch(1);
    curveButtons->addWidget(FLoadPreset);
    curveButtons->addWidget(FSavePreset);
    auto *curveBox = new QVBoxLayout(curve);
    curveBox->addLayout(presetRow);
    curveBox->addWidget(FChart, 1);
    curveBox->addLayout(curveButtons);

    auto *left = new QVBoxLayout;
    left->addWidget(force, 1);
    left->addWidget(calibration);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addWidget(curve, 4);
    auto *page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addLayout(columns, 1);

    // A user's choice passes false for FirstWhenNone, so ChooseAccessory is not asked to fall back
    // to the first device.
    connect(FSelector, &QComboBox::activated, this, [this] { SelectHandbrake(false); });
    // activated fires only on a user's choice, so setCurrentIndex calls elsewhere never load a
    // preset onto the chart.
    connect(FPresets, &QComboBox::activated, this, [this] { cHandbrakePresetsChange(); });
    // currentIndexChanged fires for every change, but not while a QSignalBlocker holds the list,
    // which is why each blocked place calls UpdatePresetControls itself.
    connect(FPresets, &QComboBox::currentIndexChanged, this, [this] { UpdatePresetControls(); });
    connect(FLoadPreset, &QPushButton::clicked, this, [this] { bLoadHBPresetClick(); });
    connect(FSavePreset, &QPushButton::clicked, this, [this] { bSaveHandbrakePresetClick(); });
    connect(FAddPreset, &QPushButton::clicked, this, [this] { bAddHBPresetClick(); });
    connect(FRenamePreset, &QPushButton::clicked, this, [this] { bRenameHBPresetClick(); });
    connect(FDeletePreset, &QPushButton::clicked, this, [this] { bDeleteHBPresetClick(); });
    connect(FCalibrate, &QPushButton::clicked, this, [this] { bCalibHandbrakeClick(); });
}

// Tmp and Output start at 0, so the bar starts empty with a fresh sampler window.
void THandbrakePage::InitDeviceRecord(std::uint16_t WindowLength)
{
    InitDevice(HandbrakeDev, typHandbrake, FSelector, WindowLength);
    InitSampler(HandbrakeBar.Sampler, WindowLength);
    HandbrakeBar.Bar = FForceBar;
    HandbrakeBar.Tmp = 0;
    HandbrakeBar.Output = 0;
}

void THandbrakePage::LoadPresetNames(TBrixConfig &Settings)
{
    // Keeps currentIndexChanged quiet while the list is refilled; the Rename and Delete state is
    // refreshed once at the end.
    const QSignalBlocker blocker(FPresets);
    const int chosen = FPresets->currentIndex();
    TCurvePresets(Settings).LoadPresetNames(*FPresets, HandbrakePresetKind());
    // Clamps to the new last entry: with entry 7 chosen and 5 entries left, entry 4 is chosen;
    // with an empty list, min(chosen, -1) leaves no entry chosen.
    FPresets->setCurrentIndex(std::min(chosen, FPresets->count() - 1));
    UpdatePresetControls();
}

void THandbrakePage::SelectHandbrake(bool FirstWhenNone)
{
    ChooseAccessory(*FSelector, FirstWhenNone);
    const int index = FSelector->currentIndex();
    // PriorIndex holds the selector index of the last binding that counted as made.
    if (index == HandbrakeDev.PriorIndex) {
        // The same device: read again only when its last read chain was cut short (the page was
        // left before the replies came, and replies to a hidden page are not handled).
        if (FChainPending && HandbrakeDev.HidDev != nullptr && FHost.ShownPage() == pgHandbrake)
            RequestHandbrakeConfig();
        return;
    }
    // Any pending chain belonged to the previous device.
    FChainPending = false;
    // Another device, or none: the curve on the chart belongs to the one before.
    FChart->ClearCurve();
    THidDevice *device = nullptr;
    // With no manager, or no device under that name, the binding is cleared. PriorIndex is still
    // recorded, so choosing the same entry again returns at the equality test.
    if (DeviceManager == nullptr || !DeviceManager->Get(FSelector->currentText(), device)) {
        HandbrakeDev.HidDev = nullptr;
        FAttributes->setText(QStringLiteral("0000/0000"));
        HandbrakeDev.PriorIndex = index;
        return;
    }
    HandbrakeDev.HidDev = device;
    // Statistics restart only when the manager knows the name.
    HandbrakeDev.Stats.Reset();
    // The manager may answer true with no device; that counts as bound, with nothing to read.
    if (device == nullptr) {
        HandbrakeDev.PriorIndex = index;
        return;
    }
    // Hidden, the page reads nothing; it is not marked as bound, so showing it reads.
    if (FHost.ShownPage() != pgHandbrake) {
        FAttributes->setText(QStringLiteral("0000/0000"));
        return;
    }
    // Set before the request goes out; the shaping reply in Reply clears it.
    FChainPending = true;
    RequestHandbrakeConfig();
    FAttributes->setText(ProductIDText(device->VendorID()) + QLatin1Char('/') +
                         ProductIDText(device->ProductID()));
    HandbrakeDev.PriorIndex = index;
}

// The combo index and the handbrake preset folder decide what LoadCurvePreset puts on the chart.
void THandbrakePage::cHandbrakePresetsChange()
{
    LoadCurvePreset(*FChart, FPresets->currentIndex(), HandbrakePresetKind().Folder);
    UpdatePresetControls();
}

// Entry 0 is chosen with signals blocked, then the Rename and Delete state is refreshed by hand.
// The device's curve reaches the chart only when its shaping reply arrives in Reply.
void THandbrakePage::bLoadHBPresetClick()
{
    {
        const QSignalBlocker blocker(FPresets);
        FPresets->setCurrentIndex(0);
    }
    UpdatePresetControls();
    RequestHandbrakeShaping();
}

void THandbrakePage::bSaveHandbrakePresetClick()
{
    // Writes whatever curve is on the chart, preset or read, to the bound device.
    SendShapingCurve(HandbrakeDev, FChart->Curve(), HandbrakeCode, HandbrakeCurveProfile);
}

void THandbrakePage::bAddHBPresetClick()
{
    // Without settings there is nowhere to keep user presets, so Add, Rename and Delete do
    // nothing.
    if (Config == nullptr)
        return;
    TCurvePresets(*Config).AddPreset(FChart->Curve(), *FPresets, HandbrakePresetKind());
    UpdatePresetControls();
}

void THandbrakePage::bRenameHBPresetClick()
{
    if (Config == nullptr)
        return;
    TCurvePresets(*Config).RenamePreset(*FPresets, HandbrakePresetKind());
    UpdatePresetControls();
}

void THandbrakePage::bDeleteHBPresetClick()
{
    if (Config == nullptr)
        return;
    // Keeps the index change caused by removing the entry from reaching UpdatePresetControls
    // before the list is settled.
    const QSignalBlocker blocker(FPresets);
    TCurvePresets(*Config).DeletePreset(*FPresets, HandbrakePresetKind());
    UpdatePresetControls();
}

void THandbrakePage::UpdatePresetControls()
{
    // PresetEditEnabled judges by the index alone, so built-in entries keep Rename and Delete off.
    const bool user = PresetEditEnabled(FPresets->currentIndex());
    FRenamePreset->setEnabled(user);
    FDeletePreset->setEnabled(user);
}

bool THandbrakePage::CalibrationRunning() const
{
    // Any caption other than "Calibrate" counts as running, so the captions set in
    // bCalibHandbrakeClick must stay in step with this test.
    return FCalibrate->text() != QStringLiteral("Calibrate");
}

void THandbrakePage::FinishCalibration()
{
    // Toggles only while running, so calling it when idle sends nothing.
    if (CalibrationRunning())
        bCalibHandbrakeClick();
}

void THandbrakePage::bCalibHandbrakeClick()
{
    if (!CalibrationRunning()) {
        // HandbrakeDev.Calibrating mirrors the caption for code that reads the device record.
        HandbrakeDev.Calibrating = true;
        SendHandbrakeCalibration(true);
        FCalibrate->setText(QStringLiteral("Finish"));
    } else {
        HandbrakeDev.Calibrating = false;
        FCalibrate->setText(QStringLiteral("Calibrate"));
        SendHandbrakeCalibration(false);
    }
}

void THandbrakePage::EnableHandbrakeControls(bool Connected)
{
    // Read, Add, Rename, Delete and the preset list stay usable without a device.
    FCalibrate->setEnabled(Connected);
    FSavePreset->setEnabled(Connected);
}

void THandbrakePage::HandleHandbrakeReport(THidDevice *Device, std::uint8_t ReportID,
                                           const std::uint8_t *Data, std::uint16_t Size)
{
    // While suspended, every report is dropped, including replies of a running chain.
    if (Suspended)
        return;
    // Report IDs other than 1 and 0x41 are ignored.
    if (ReportID == InputReportID)
        LiveValue(Data, Size);
    else if (ReportID == ReplyReportID)
        Reply(Device, Data, Size);
}

void THandbrakePage::LiveValue(const std::uint8_t *Data, std::uint16_t Size)
{
    // Counted before the length check, so short reports still show in the statistics.
    HandbrakeDev.Stats.IncCounter();
    if (Data == nullptr || !FShortReports.Fits(Size, ForceBytes, QStringLiteral("Input report")))
        return;
    // Example: data bytes 10 27 01 00 (hex) give the bar 0x2710 = 10000, while the detail field
    // shows the full 0x00012710 = 75536.
    const auto value = static_cast<std::uint16_t>(Data[0] | Data[1] << 8);
    AddBarSample(HandbrakeBar, value);
    // Only the shown page owns the status bar's detail field.
    if (FHost.ShownPage() == pgHandbrake) {
        const std::uint32_t force =
            static_cast<std::uint32_t>(Data[0]) | static_cast<std::uint32_t>(Data[1]) << 8 |
            static_cast<std::uint32_t>(Data[2]) << 16 | static_cast<std::uint32_t>(Data[3]) << 24;
        FHost.SetDetailText(QString::number(force));
    }
    AddChartSample(HandbrakeDev, *FChart, value);
}

void THandbrakePage::Reply(THidDevice *Device, const std::uint8_t *Data, std::uint16_t Size)
{
    // Checked before the length, so rate-limited replies are not counted as short. Without a
    // device, product ID 0 is passed.
    if (RateLimitChk(Config, Device != nullptr ? Device->ProductID() : 0, ReplyReportID, Data, Size))
        return;
    // Two bytes are the least any reply needs: its type and the echoed request.
    if (Data == nullptr || !FShortReports.Fits(Size, 2, QStringLiteral("Reply")))
        return;
    const std::uint8_t type = Data[0];
    const std::span<const std::uint8_t> data(Data, Size);
    // Each record starts after the type and request bytes.
    const auto payload = data.subspan(2);
    // Names the reply in the short-report log when a longer record is cut short.
    const QString what = QStringLiteral("Reply type %1 to request %2").arg(type).arg(Data[1]);
    switch (type) {
    case HandbrakeReply::Version:
    case HandbrakeReply::VersionAlt: {
        if (!FShortReports.Fits(Size, VersionReplySize, what))
            return;
        const std::optional<QString> version = ParseFirmwareVersion(ReplyReportID, data);
        if (!version)
            return;
        HandbrakeDev.VersionString = *version;
        // The queue step releases the next request waiting on the version's identifier.
        FHost.SendQueue(HandbrakeDev, HandbrakeRequest::VersionID, HandbrakeCode);
        return;
    }
    case HandbrakeReply::Shaping:
    case HandbrakeReply::ShapingAlt: {
        if (!FShortReports.Fits(Size, 2 + WireSize<TShapingConfig>(), what))
            return;
        if (CaptureRecvPkts)
            DebugLogger().Debug(QStringLiteral("[IN][HCONF]") +
                                FormatPacket(ReplyReportID, data, 2, 52, false));
        TShapingConfig record;
        DecodeWire(payload.first(WireSize<TShapingConfig>()), record);
        // BeginUpdate and EndUpdate bracket the change, so the chart takes the whole new curve at
        // once.
        FChart->BeginUpdate();
        FChart->SetCurve(std::vector<double>(record.TravelRanges.begin(), record.TravelRanges.end()));
        FChart->EndUpdate();
        FMin->setText(QString::number(record.CalRpt.AxisMin));
        FMax->setText(QString::number(record.CalRpt.AxisMax));
        // Stored per device, keyed by the bound HidDev rather than the Device argument.
        FShapingSettings.Set(HandbrakeDev.HidDev, ShapingSettingsOf(record));
        UpdatePresetControls();
        // The chain has reached its end, so a later showing of the page does not read again.
        FChainPending = false;
        FHost.SendQueue(HandbrakeDev, HandbrakeRequest::ShapingID, HandbrakeCode);
        return;
    }
    case HandbrakeReply::Calibration: {
        if (!FShortReports.Fits(Size, 2 + WireSize<TCalibrationReport>(), what))
            return;
        if (CaptureRecvPkts)
            DebugLogger().Debug(QStringLiteral("[IN][HCALIB]") +
                                FormatPacket(ReplyReportID, data, 2, 4, false));
        // A running range only refreshes the labels; it answers no queued request, so no queue
        // step follows.
        TCalibrationReport range;
        DecodeWire(payload.first(WireSize<TCalibrationReport>()), range);
        FMin->setText(QString::number(range.AxisMin));
        FMax->setText(QString::number(range.AxisMax));
        return;
    }
    default:
        // Unknown reply types are dropped without a queue step.
        return;
    }
}
