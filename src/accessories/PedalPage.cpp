/*
 * Builds and runs the Pedal page: device and axis choice, live bars, axis enables, dead zones,
 * response curve and calibration. Users' actions become requests to the pedal device, and the
 * device's reports are decoded back into these widgets. Input reports (ID 1) feed the four bars
 * and, when an axis is chosen, the chart trace. Replies (ID 0x41) are handled by type, and most
 * handled replies pass their request ID to the host's send queue. FChainEnd holds the reply that
 * closes the read chain StartReads began, so a chain cut short when the page was left runs again
 * when the same device is chosen.
 */
#include "accessories/PedalPage.h"

#include "accessories/AccessoryPageHost.h"
#include "accessories/AccessorySelection.h"
#include "accessories/CurveChart.h"
#include "accessories/CurvePresets.h"
#include "accessories/CurveShapes.h"
#include "accessories/FirmwareVersion.h"
#include "accessories/PresetRules.h"
#include "accessories/RangeSlider.h"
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

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// HandlePedalReport uses these two IDs to sort reports; a report with any other ID is dropped.
constexpr std::uint8_t InputReportID = 1;
constexpr std::uint8_t ReplyReportID = 0x41;
// Four signed 32-bit values Z, RX, RY, RZ; the wheel base carries them 12 bytes later.
constexpr std::size_t AxesOffsetOwn = 0;
// Devices recognised by IsWheelBaseID place the pedal axes at this offset; any other device places
// them at offset 0.
constexpr std::size_t AxesOffsetWheelBase = 12;
// Four values of 4 bytes each. With the wheel-base offset, a report must be at least 28 bytes
// long.
constexpr std::size_t AxesBytes = 16;

// Index 0 to 3 here matches axes 1 to 4 of the axis combo, and the same order holds for the bars,
// checkboxes and dead-zone rows.
const char *const AxisCaptions[] = {"Throttle", "Brake", "Clutch", "Handbrake"};

// Reads little-endian, low byte first: bytes 01 00 00 00 give 1, and FF FF FF FF gives -1 after
// the cast to signed.
std::int32_t ReadInt32(const std::uint8_t *Data)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(Data[0]) | static_cast<std::uint32_t>(Data[1]) << 8 |
        static_cast<std::uint32_t>(Data[2]) << 16 | static_cast<std::uint32_t>(Data[3]) << 24);
}

// Keeps values inside the bars' 0..65535 range: -5 becomes 0 and 70000 becomes 65535.
std::uint16_t Clamped(std::int32_t Value)
{
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(Value, 0, 65535));
}

QPushButton *NewButton(const QString &Caption, const QString &Name, QWidget *Parent)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    return button;
}

// With no device the text is the same placeholder the attributes box starts with.
QString IdentifierText(THidDevice *Device)
{
    if (Device == nullptr)
        return QStringLiteral("0000/0000");
    return ProductIDText(Device->VendorID()) + QLatin1Char('/') + ProductIDText(Device->ProductID());
}

} // namespace

// Preset button states are set once here, after all controls exist, from the combos' starting
// indices.
TPedalPage::TPedalPage(IAccessoryPageHost &Host, QComboBox *Selector, QWidget *Parent)
    : QWidget(Parent), FHost(Host)
{
    setObjectName(QStringLiteral("PedalPage"));
    CreateControls(Selector);
    UpdatePresetControls();
}

// The bar containers hold pointers to this page's progress bars, which are destroyed with the
// page. Clearing the pointers here means no container keeps a pointer to a deleted bar.
TPedalPage::~TPedalPage()
{
    for (TBarContainer *bar : {&PedalRXBar, &PedalRYBar, &PedalRZBar, &PedalZBar})
        bar->Bar = nullptr;
}

void TPedalPage::CreateControls(QComboBox *Selector)
{
    // ---- device and axis
    FSelector = Selector;
    // If no selector is passed in, the page makes its own, with the same object name and first
    // entry the module uses.
    if (FSelector == nullptr) {
        FSelector = new QComboBox(this);
        FSelector->setObjectName(QStringLiteral("cPedalSelector"));
        FSelector->addItem(QStringLiteral("Select Pedal"));
    }
    FSelector->setMinimumContentsLength(24);
    FAttributes = new QLineEdit(QStringLiteral("0000/0000"), this);
    FAttributes->setObjectName(QStringLiteral("ePedalAttributes"));
    FAttributes->setReadOnly(true);
    FAttributes->setMaximumWidth(110);
    FAttributes->setToolTip(QStringLiteral("Vendor and product identifier"));
    FAxis = new QComboBox(this);
    FAxis->setObjectName(QStringLiteral("cPedalAxis"));
    FAxis->addItems({QStringLiteral("Select Axis"), QStringLiteral("Throttle"), QStringLiteral("Brake"),
                     QStringLiteral("Clutch"), QStringLiteral("Handbrake")});
    FConfigAxes = NewButton(QStringLiteral("Axes..."), QStringLiteral("bConfigAxes"), this);
    FConfigAxes->setVisible(false);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Device"), this));
    top->addWidget(FSelector, 1);
    top->addWidget(FAttributes);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Axis"), this));
    top->addWidget(FAxis);
    top->addWidget(FConfigAxes);
    top->addStretch(1);

    // ---- live values
    auto *live = new QGroupBox(QStringLiteral("Live values"), this);
    auto *liveGrid = new QGridLayout(live);
    // Grid column i shows axis i+1: RX Throttle, RY Brake, RZ Clutch, Z Handbrake.
    const char *const barNames[] = {"PedalRX", "PedalRY", "PedalRZ", "PedalZ"};
    for (int i = 0; i < 4; ++i) {
        auto *bar = new QProgressBar(live);
        bar->setObjectName(QString::fromLatin1(barNames[i]));
        // The full unsigned 16-bit range, which is what Clamped produces.
        bar->setRange(0, 65535);
        bar->setValue(0);
        bar->setOrientation(Qt::Vertical);
        bar->setTextVisible(false);
        bar->setMinimumHeight(110);
        FBars[static_cast<std::size_t>(i)] = bar;
        liveGrid->addWidget(bar, 0, i, Qt::AlignHCenter);
        liveGrid->addWidget(new QLabel(QString::fromLatin1(AxisCaptions[i]), live), 1, i, Qt::AlignHCenter);
    }

    // ---- configure axes
    auto *axes = new QGroupBox(QStringLiteral("Configure Axes"), this);
    auto *axesGrid = new QGridLayout(axes);
    const char *const checkNames[] = {"chkEnableRX", "chkEnableRY", "chkEnableRZ", "chkEnableZ"};
    for (int i = 0; i < 4; ++i) {
        auto *check = new QCheckBox(QStringLiteral("Enable ") + QString::fromLatin1(AxisCaptions[i]), axes);
        check->setObjectName(QString::fromLatin1(checkNames[i]));
        FEnable[static_cast<std::size_t>(i)] = check;
        // Laid out two by two: i/2 gives the row and i%2 the column, so Clutch (i=2) goes to row
        // 1, column 0.
        axesGrid->addWidget(check, i / 2, i % 2);
    }
    FSaveAxes = NewButton(QStringLiteral("Save"), QStringLiteral("bSaveAxes"), axes);
    axesGrid->addWidget(FSaveAxes, 2, 1, Qt::AlignRight);

    // ---- dead zones
    auto *dz = new QGroupBox(QStringLiteral("Deadzone"), this);
    auto *dzGrid = new QGridLayout(dz);
    const char *const dzNames[] = {"RXDz", "RYDz", "RZDz", "ZDz"};
    for (int i = 0; i < 4; ++i) {
        auto *slider = new TRangeSlider(dz);
        slider->setObjectName(QString::fromLatin1(dzNames[i]));
        // Dead zones are set in percent. Both handles start at the ends of the travel, so no dead
        // zone is set.
        slider->SetRange(0, 100);
        slider->SetValues(0, 100);
        auto *text = new QLabel(dz);
        text->setMinimumWidth(70);
        FDeadZones[static_cast<std::size_t>(i)] = slider;
        FDeadZoneText[static_cast<std::size_t>(i)] = text;
        dzGrid->addWidget(new QLabel(QString::fromLatin1(AxisCaptions[i]), dz), i, 0);
        dzGrid->addWidget(slider, i, 1);
        dzGrid->addWidget(text, i, 2);
        // A change on any slider rewrites every label, the brake limit's included.
        connect(slider, &TRangeSlider::ValuesChanged, this, [this] { ShowDeadZoneText(); });
    }
    // Only the brake has a limit. It is sent as the fifth percent value, between the brake's and
    // the clutch's dead zones.
    FBrakeLimit = new QSlider(Qt::Horizontal, dz);
    FBrakeLimit->setObjectName(QStringLiteral("RYLimit"));
    FBrakeLimit->setRange(0, 100);
    FBrakeLimit->setValue(100);
    FBrakeLimitText = new QLabel(dz);
    dzGrid->addWidget(new QLabel(QStringLiteral("Brake Limit"), dz), 4, 0);
    dzGrid->addWidget(FBrakeLimit, 4, 1);
    dzGrid->addWidget(FBrakeLimitText, 4, 2);
    connect(FBrakeLimit, &QSlider::valueChanged, this, [this] { ShowDeadZoneText(); });
    FSaveDeadZone = NewButton(QStringLiteral("Save"), QStringLiteral("bSaveDeadZone"), dz);
    FReloadDz = NewButton(QStringLiteral("Reload"), QStringLiteral("bReloadDz"), dz);
    FReloadDz->setToolTip(QStringLiteral("Read the dead zones from the device"));
    auto *dzButtons = new QHBoxLayout;
    dzButtons->addStretch(1);
    dzButtons->addWidget(FReloadDz);
    dzButtons->addWidget(FSaveDeadZone);
    dzGrid->addLayout(dzButtons, 5, 0, 1, 3);
    dzGrid->setColumnStretch(1, 1);
    ShowDeadZoneText();

    // ---- response curve
    auto *curve = new QGroupBox(QStringLiteral("Response Curve"), this);
    FPresets = new QComboBox(curve);
    FPresets->setObjectName(QStringLiteral("cPedalPresets"));
    // The built-in curves come first. cPedalAxisChange adds the axis's user presets after
    // BuiltInCurveCount entries, or cuts the list back to that count when there is no config.
    FPresets->addItems(BuiltInCurveNames());
    FPresets->setMinimumContentsLength(14);
    FAddPreset = NewButton(QStringLiteral("Add"), QStringLiteral("bAddPPreset"), curve);
    FAddPreset->setToolTip(QStringLiteral("Keep the curve on the chart as a preset of this axis"));
    FRenamePreset = NewButton(QStringLiteral("Rename"), QStringLiteral("bRenamePPreset"), curve);
    FDeletePreset = NewButton(QStringLiteral("Delete"), QStringLiteral("bDeletePPreset"), curve);
    FChart = new TCurveChart(curve);
    FChart->setObjectName(QStringLiteral("PedalChart"));
    FLoadPreset = NewButton(QStringLiteral("Read"), QStringLiteral("bLoadPedalPreset"), curve);
    FLoadPreset->setToolTip(QStringLiteral("Read the axis's curve from the device"));
    FSavePreset = NewButton(QStringLiteral("Save"), QStringLiteral("bSavePedalPreset"), curve);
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

    // ---- calibration
    auto *calibration = new QGroupBox(QStringLiteral("Calibration"), this);
    FCalibrate = NewButton(QStringLiteral("Calibrate"), QStringLiteral("bCalibPedal"), calibration);
    FAxisMin = new QLabel(QStringLiteral("0"), calibration);
    FAxisMin->setObjectName(QStringLiteral("PedalAxisMin"));
    FAxisMax = new QLabel(QStringLiteral("0"), calibration);
    FAxisMax->setObjectName(QStringLiteral("PedalAxisMax"));
    FMinEdit = new QSpinBox(calibration);
    FMinEdit->setObjectName(QStringLiteral("edtSetPedalMin"));
    // One below the top, so that the maximum can always lie above the minimum.
    FMinEdit->setRange(0, 65534);
    // With keyboard tracking off, valueChanged fires only when the value is committed, so
    // MinMaxChanged does not push the maximum up while a number is still being typed.
    FMinEdit->setKeyboardTracking(false);
    FMaxEdit = new QSpinBox(calibration);
    FMaxEdit->setObjectName(QStringLiteral("edtSetPedalMax"));
    FMaxEdit->setRange(0, 65535);
    FMaxEdit->setValue(65535);
    FMaxEdit->setKeyboardTracking(false);
    FSetMinMax = NewButton(QStringLiteral("Set"), QStringLiteral("bSetPedalMinMax"), calibration);
    auto *calGrid = new QGridLayout(calibration);
    calGrid->addWidget(FCalibrate, 0, 0);
    calGrid->addWidget(new QLabel(QStringLiteral("Min"), calibration), 0, 1, Qt::AlignRight);
    calGrid->addWidget(FAxisMin, 0, 2);
    calGrid->addWidget(new QLabel(QStringLiteral("Max"), calibration), 0, 3, Qt::AlignRight);
    calGrid->addWidget(FAxisMax, 0, 4);
    calGrid->addWidget(new QLabel(QStringLiteral("Set min"), calibration), 1, 0);
    calGrid->addWidget(FMinEdit, 1, 1, 1, 2);
    calGrid->addWidget(new QLabel(QStringLiteral("max"), calibration), 1, 3, Qt::AlignRight);
    calGrid->addWidget(FMaxEdit, 1, 4);
    calGrid->addWidget(FSetMinMax, 1, 5);
    calGrid->setColumnStretch(2, 1);
    calGrid->setColumnStretch(4, 1);

    auto *left = new QVBoxLayout;
    left->addWidget(live);
    left->addWidget(axes);
    left->addWidget(dz);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(curve, 1);
    right->addWidget(calibration);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 2);
    columns->addLayout(right, 3);
    auto *page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addLayout(columns, 1);

    // Users' changes only: code that fills a combo must not start reads or load presets.
    connect(FSelector, &QComboBox::activated, this, [this] { SelectPedal(false); });
    connect(FAxis, &QComboBox::activated, this, [this] { cPedalAxisChange(); });
    connect(FPresets, &QComboBox::activated, this, [this] { cPedalPresetsChange(); });
    // Programmatic index changes also reach UpdatePresetControls through these two connections,
    // unless a QSignalBlocker is active. Code that blocks the combo calls UpdatePresetControls
    // itself afterwards.
    connect(FPresets, &QComboBox::currentIndexChanged, this, [this] { UpdatePresetControls(); });
    connect(FAxis, &QComboBox::currentIndexChanged, this, [this] { UpdatePresetControls(); });
    connect(FLoadPreset, &QPushButton::clicked, this, [this] { bLoadPedalPresetClick(); });
    connect(FSavePreset, &QPushButton::clicked, this, [this] { bSavePedalPresetClick(); });
    connect(FAddPreset, &QPushButton::clicked, this, [this] { bAddPPresetClick(); });
    connect(FRenamePreset, &QPushButton::clicked, this, [this] { bRenamePPresetClick(); });
    connect(FDeletePreset, &QPushButton::clicked, this, [this] { bDeletePPresetClick(); });
    connect(FSaveAxes, &QPushButton::clicked, this, [this] { bSaveAxesClick(); });
    connect(FSaveDeadZone, &QPushButton::clicked, this, [this] { bSaveDeadZoneClick(); });
    connect(FReloadDz, &QPushButton::clicked, this, [this] { bReloadDzClick(); });
    connect(FSetMinMax, &QPushButton::clicked, this, [this] { bSetPedalMinMaxClick(); });
    connect(FCalibrate, &QPushButton::clicked, this, [this] { bCalibPedalClick(); });
    connect(FConfigAxes, &QPushButton::clicked, this, [this] { bConfigAxesClick(); });
    connect(FMinEdit, &QSpinBox::valueChanged, this, [this] { MinMaxChanged(); });
    connect(FMaxEdit, &QSpinBox::valueChanged, this, [this] { MinMaxChanged(); });
}

void TPedalPage::InitDeviceRecord(std::uint16_t WindowLength)
{
    // Binds the pedal device record to the selector and the sampling window before the bars are
    // connected.
    InitDevice(PedalDev, typPedal, FSelector, WindowLength);
    TBarContainer *bars[] = {&PedalRXBar, &PedalRYBar, &PedalRZBar, &PedalZBar};
    for (std::size_t i = 0; i < 4; ++i) {
        // Each bar container gets a fresh sampler for the window and is pointed at the matching
        // progress bar of this page, with its values zeroed.
        InitSampler(bars[i]->Sampler, WindowLength);
        bars[i]->Bar = FBars[i];
        bars[i]->Tmp = 0;
        bars[i]->Output = 0;
    }
}

QProgressBar *TPedalPage::Bar(int Axis) const
{
    // Axis 1 to 4 maps to array index 0 to 3; any other number returns null, so callers must check
    // the result.
    return Axis >= 1 && Axis <= 4 ? FBars[static_cast<std::size_t>(Axis - 1)] : nullptr;
}

QCheckBox *TPedalPage::EnableCheck(int Axis) const
{
    return Axis >= 1 && Axis <= 4 ? FEnable[static_cast<std::size_t>(Axis - 1)] : nullptr;
}

TRangeSlider *TPedalPage::DeadZone(int Axis) const
{
    return Axis >= 1 && Axis <= 4 ? FDeadZones[static_cast<std::size_t>(Axis - 1)] : nullptr;
}

int TPedalPage::Axis() const
{
    const int index = FAxis->currentIndex();
    // Index 0 is the "Select Axis" entry, so 0 means no axis. Anything above PedalAxisCount also
    // gives 0.
    return index >= 1 && index <= PedalAxisCount ? index : 0;
}

TAxesState TPedalPage::AxesState() const
{
    return {FEnable[0]->isChecked(), FEnable[1]->isChecked(), FEnable[2]->isChecked(),
            FEnable[3]->isChecked()};
}

bool TPedalPage::PageShown() const
{
    return FHost.ShownPage() == pgPedal;
}

void TPedalPage::ShowAttributes(THidDevice *Device)
{
    FAttributes->setText(IdentifierText(Device));
}

void TPedalPage::SelectPedal(bool FirstWhenNone)
{
    // ChooseAccessory may change the current index, so the index is read only after it returns.
    // PriorIndex records the index that was last bound.
    ChooseAccessory(*FSelector, FirstWhenNone);
    const int index = FSelector->currentIndex();
    if (index == PedalDev.PriorIndex) {
        // The same device: read again only when its last read chain was cut short (the page was
        // left before the replies came, and replies to a hidden page are not handled).
        if (FChainEnd && PedalDev.HidDev != nullptr && PageShown())
            StartReads();
        return;
    }
    // Replies from the previous device can no longer close a chain, so the pending chain end is
    // dropped.
    FChainEnd.reset();
    // Another device, or none: what the chart shows belongs to the one before.
    FChart->BeginUpdate();
    FChart->ClearCurve();
    FChart->ClearTrace();
    FChart->EndUpdate();
    THidDevice *device = nullptr;
    // If the lookup fails, the device is unbound but the index is still recorded, so choosing the
    // same entry again takes the early return above.
    if (DeviceManager == nullptr || !DeviceManager->Get(FSelector->currentText(), device)) {
        PedalDev.HidDev = nullptr;
        ShowAttributes(nullptr);
        PedalDev.PriorIndex = index;
        return;
    }
    PedalDev.HidDev = device;
    // Counts start again for the newly bound device.
    PedalDev.Stats.Reset();
    if (device == nullptr) {
        ShowAttributes(nullptr);
        PedalDev.PriorIndex = index;
        return;
    }
    ShowAttributes(device);
    // Hidden, the page reads nothing; it is not marked as bound, so showing it reads.
    if (!PageShown())
        return;
    StartReads();
    // The index is recorded only once reads have started, which is what lets a hidden page read
    // when it is next shown.
    PedalDev.PriorIndex = index;
}

void TPedalPage::StartReads()
{
    const int axis = Axis();
    // Example: with axis 2 chosen, the chain counts as done when the reply to ShapingID(2)
    // arrives. With no axis, it counts as done on the dead-zone reply.
    FChainEnd = axis != 0 ? PedalRequest::ShapingID(axis) : PedalRequest::DeadZoneID;
    RequestPedalConfig(axis);
}

void TPedalPage::ChainReplyHandled(std::uint8_t ReplyID)
{
    // Only the reply named as the chain end clears it; any other reply leaves the chain open.
    if (FChainEnd && *FChainEnd == ReplyID)
        FChainEnd.reset();
}

void TPedalPage::cPedalAxisChange()
{
    // The previous axis's curve and trace are removed before the new axis's data arrives, all
    // within one chart update.
    FChart->BeginUpdate();
    FChart->ClearCurve();
    FChart->ClearTrace();
    FChart->InvalidateBackground();
    FChart->EndUpdate();
    const int axis = Axis();
    const TPresetKind kind = PedalPresetKind(GetPedalAxisName(axis));
    {
        // Blocked so that refilling the list and resetting it to index 0 fires no index signals.
        // The preset buttons are set later by bLoadPedalPresetClick when an axis is chosen.
        const QSignalBlocker blocker(FPresets);
        if (Config != nullptr)
            TCurvePresets(*Config).LoadPresetNames(*FPresets, kind);
        else
            while (FPresets->count() > BuiltInCurveCount)
                FPresets->removeItem(FPresets->count() - 1);
        // Index 0 is the first built-in curve, and it is shown without being loaded.
        FPresets->setCurrentIndex(0);
    }
    // Choosing a real axis reads its curve from the device straight away; choosing no axis reads
    // nothing.
    if (axis != 0)
        bLoadPedalPresetClick();
}

void TPedalPage::bLoadPedalPresetClick()
{
    {
        const QSignalBlocker blocker(FPresets);
        // The list goes back to its first entry without loading that entry, because the chart will
        // show the curve the device sends.
        FPresets->setCurrentIndex(0);
    }
    UpdatePresetControls();
    RequestPedalShaping(Axis());
}

void TPedalPage::cPedalPresetsChange()
{
    // Presets are loaded under a name prefix for each axis, so every axis has its own set.
    LoadCurvePreset(*FChart, FPresets->currentIndex(), QStringLiteral("pedal-") + GetPedalAxisName(Axis()));
    UpdatePresetControls();
}

void TPedalPage::bSavePedalPresetClick()
{
    const int axis = Axis();
    if (axis == 0) {
        LogMessage(etWarning, QStringLiteral("No axis selected."), true);
        return;
    }
    // Writes the curve now on the chart, not the selected preset, to the chosen axis.
    SendShapingCurve(PedalDev, FChart->Curve(), PedalCode, static_cast<std::uint8_t>(axis));
}

void TPedalPage::bAddPPresetClick()
{
    // A preset belongs to an axis: without one it would land in a list no axis shows.
    if (Axis() == 0) {
        LogMessage(etWarning, QStringLiteral("No axis selected."), true);
        return;
    }
    if (Config == nullptr)
        return;
    // The preset is stored in the config under the axis's kind and added to the combo.
    TCurvePresets(*Config).AddPreset(FChart->Curve(), *FPresets, PedalPresetKind(GetPedalAxisName(Axis())));
    UpdatePresetControls();
}

void TPedalPage::bRenamePPresetClick()
{
    if (Config == nullptr || Axis() == 0)
        return;
    TCurvePresets(*Config).RenamePreset(*FPresets, PedalPresetKind(GetPedalAxisName(Axis())));
    UpdatePresetControls();
}

void TPedalPage::bDeletePPresetClick()
{
    if (Config == nullptr || Axis() == 0)
        return;
    // The blocker stays active until this method ends, so UpdatePresetControls below runs exactly
    // once on the list the delete leaves behind.
    const QSignalBlocker blocker(FPresets);
    TCurvePresets(*Config).DeletePreset(*FPresets, PedalPresetKind(GetPedalAxisName(Axis())));
    UpdatePresetControls();
}

void TPedalPage::UpdatePresetControls()
{
    // Rename and Delete need both a usable axis and an editable preset; Add needs only the axis.
    const bool axis = PedalPresetListEnabled(FAxis->currentIndex());
    const bool user = PresetEditEnabled(FPresets->currentIndex());
    FPresets->setEnabled(axis);
    // A preset belongs to an axis; from an empty chart it holds 21 zeros.
    FAddPreset->setEnabled(axis);
    FRenamePreset->setEnabled(axis && user);
    FDeletePreset->setEnabled(axis && user);
}

void TPedalPage::bSaveAxesClick()
{
    SendPedalAxes(AxesState());
}

void TPedalPage::bSaveDeadZoneClick()
{
    // Nine values, in this order: throttle lower and upper, brake lower and upper, brake limit,
    // clutch lower and upper, handbrake lower and upper. ShowDeadZone reads them back in the same
    // order.
    TDeadZonePercent percent{};
    percent[0] = FDeadZones[0]->Lower();
    percent[1] = FDeadZones[0]->Upper();
    percent[2] = FDeadZones[1]->Lower();
    percent[3] = FDeadZones[1]->Upper();
    percent[4] = FBrakeLimit->value();
    percent[5] = FDeadZones[2]->Lower();
    percent[6] = FDeadZones[2]->Upper();
    percent[7] = FDeadZones[3]->Lower();
    percent[8] = FDeadZones[3]->Upper();
    SendPedalDeadZone(DeadZoneFromPercent(percent));
}

void TPedalPage::bReloadDzClick()
{
    RequestPedalDeadZone();
}

void TPedalPage::MinMaxChanged()
{
    // A maximum below the minimum is raised to minimum + 1. For example, min 500 and max 300 give
    // max 501. Because the minimum stops at 65534, the result fits within 65535. The blocker keeps
    // this change from calling the method again.
    if (FMaxEdit->value() < FMinEdit->value()) {
        const QSignalBlocker blocker(FMaxEdit);
        FMaxEdit->setValue(FMinEdit->value() + 1);
    }
}

void TPedalPage::bSetPedalMinMaxClick()
{
    const int axis = Axis();
    // Without an axis the write would go to "axis 0", which no pedal set has.
    if (axis == 0) {
        LogMessage(etWarning, QStringLiteral("No axis selected."), true);
        return;
    }
    SendPedalMinMax(
        axis, {static_cast<std::uint16_t>(FMinEdit->value()), static_cast<std::uint16_t>(FMaxEdit->value())});
}

bool TPedalPage::CalibrationRunning() const
{
    // The button's caption holds the calibration state: any caption other than "Calibrate" means a
    // calibration is running.
    return FCalibrate->text() != QStringLiteral("Calibrate");
}

void TPedalPage::FinishCalibration()
{
    // When a calibration is running, this ends it the same way the Finish button does, including
    // the stop message for the axis it started on.
    if (CalibrationRunning())
        bCalibPedalClick();
}

void TPedalPage::SetCalibrating(bool Running)
{
    // The device record also carries the calibration state, alongside the button caption.
    PedalDev.Calibrating = Running;
    FCalibrate->setText(Running ? QStringLiteral("Finish") : QStringLiteral("Calibrate"));
    // The axis and its curve stay as they are while the device measures the axis (until the
    // device monitor and the UI-state timer set what they own on their next ticks).
    for (QWidget *control : std::initializer_list<QWidget *>{FAxis, FConfigAxes, FLoadPreset, FSavePreset, FPresets})
        control->setEnabled(!Running);
}

void TPedalPage::bCalibPedalClick()
{
    if (!CalibrationRunning()) {
        const int axis = Axis();
        if (axis == 0) {
            LogMessage(etWarning, QStringLiteral("Please select an axis to calibrate"), true);
            return;
        }
        // The axis is stored so that the stop message reaches the same axis even if the user picks
        // another one in between.
        FCalibrationAxis = axis;
        SetCalibrating(true);
        SendPedalCalibration(axis, true);
    } else {
        // The device monitor keeps the axis choice usable during a calibration: whatever axis is
        // chosen now, the pedals measure the one the calibration started on, and only its finish
        // ends it.
        SetCalibrating(false);
        SendPedalCalibration(FCalibrationAxis, false);
    }
}

void TPedalPage::bConfigAxesClick()
{
    if (ShowAxisConfig)
        ShowAxisConfig();
}

void TPedalPage::EnablePedalControls(bool Connected)
{
    // The preset combo and its Add, Rename and Delete buttons are not on this list;
    // UpdatePresetControls sets those. The Read button is not on this list either.
    for (QWidget *control : std::initializer_list<QWidget *>{FCalibrate, FAxis, FConfigAxes, FSaveDeadZone, FReloadDz,
                                                             FSetMinMax, FSaveAxes, FSavePreset})
        control->setEnabled(Connected);
}

void TPedalPage::ShowDeadZoneText()
{
    for (std::size_t i = 0; i < FDeadZones.size(); ++i)
        FDeadZoneText[i]->setText(
            QStringLiteral("%1 - %2%").arg(FDeadZones[i]->Lower()).arg(FDeadZones[i]->Upper()));
    FBrakeLimitText->setText(QStringLiteral("%1%").arg(FBrakeLimit->value()));
}

void TPedalPage::ShowDeadZone(const TDeadZone &DeadZone)
{
    // The percent values come in the same nine-value order that bSaveDeadZoneClick builds.
    const TDeadZonePercent percent = PercentFromDeadZone(DeadZone);
    FDeadZones[0]->SetValues(percent[0], percent[1]);
    FDeadZones[1]->SetValues(percent[2], percent[3]);
    FBrakeLimit->setValue(percent[4]);
    FDeadZones[2]->SetValues(percent[5], percent[6]);
    FDeadZones[3]->SetValues(percent[7], percent[8]);
    ShowDeadZoneText();
}

void TPedalPage::ShowShaping(const TShapingConfig &Record)
{
    FChart->BeginUpdate();
    // The device's travel ranges become the chart's curve points.
    FChart->SetCurve(std::vector<double>(Record.TravelRanges.begin(), Record.TravelRanges.end()));
    FChart->EndUpdate();
    // The shaping record also carries the calibration range, so the Min and Max labels are updated
    // here.
    FAxisMin->setText(QString::number(Record.CalRpt.AxisMin));
    FAxisMax->setText(QString::number(Record.CalRpt.AxisMax));
    UpdatePresetControls();
    // The values are stored against the bound device, and the Preferences tab shows them from
    // there.
    FShapingSettings.Set(PedalDev.HidDev, ShapingSettingsOf(Record));
}

void TPedalPage::HandlePedalReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                                   std::uint16_t Size)
{
    // While Suspended is set, every report is dropped, whether input or reply.
    if (Suspended)
        return;
    if (ReportID == InputReportID)
        LiveValues(Device, Data, Size);
    else if (ReportID == ReplyReportID)
        Reply(Device, Data, Size);
}

void TPedalPage::LiveValues(THidDevice *Device, const std::uint8_t *Data, std::uint16_t Size)
{
    PedalDev.Stats.IncCounter();
    // The reporting device's product ID decides where the axes sit in the report; a null device
    // counts as a standalone pedal set.
    const bool viaWheelBase = Device != nullptr && IsWheelBaseID(Device->ProductID());
    const std::size_t offset = viaWheelBase ? AxesOffsetWheelBase : AxesOffsetOwn;
    // A report shorter than offset + 16 bytes is logged as short and not used.
    if (Data == nullptr || !FShortReports.Fits(Size, offset + AxesBytes, QStringLiteral("Input report")))
        return;
    const std::uint16_t z = Clamped(ReadInt32(Data + offset));
    const std::uint16_t rx = Clamped(ReadInt32(Data + offset + 4));
    const std::uint16_t ry = Clamped(ReadInt32(Data + offset + 8));
    const std::uint16_t rz = Clamped(ReadInt32(Data + offset + 12));
    AddBarSample(PedalRXBar, rx);
    AddBarSample(PedalRYBar, ry);
    AddBarSample(PedalRZBar, rz);
    AddBarSample(PedalZBar, z);
    // Indexed by axis number, so slot 0 is a placeholder for "no axis": 1 Throttle RX, 2 Brake RY,
    // 3 Clutch RZ, 4 Handbrake Z.
    const std::uint16_t values[] = {0, rx, ry, rz, z};
    if (const int axis = Axis(); axis != 0)
        AddChartSample(PedalDev, *FChart, values[axis]);
}

void TPedalPage::Reply(THidDevice *Device, const std::uint8_t *Data, std::uint16_t Size)
{
    // A reply that the rate limiter holds back is dropped before anything is read from it.
    if (RateLimitChk(Config, Device != nullptr ? Device->ProductID() : 0, ReplyReportID, Data, Size))
        return;
    // Every reply needs at least its type byte and its request ID byte; the payload starts after
    // these two bytes.
    if (Data == nullptr || !FShortReports.Fits(Size, 2, QStringLiteral("Reply")))
        return;
    const std::uint8_t type = Data[0];
    const std::uint8_t id = Data[1];
    const std::span<const std::uint8_t> data(Data, Size);
    const auto payload = data.subspan(2);
    const QString what = QStringLiteral("Reply type %1 to request %2").arg(type).arg(id);
    switch (type) {
    case PedalReply::Version:
    case PedalReply::VersionAlt: {
        if (!FShortReports.Fits(Size, VersionReplySize, what))
            return;
        const std::optional<QString> version = ParseFirmwareVersion(ReplyReportID, data);
        if (!version)
            return;
        PedalDev.VersionString = *version;
        // Passing the request ID lets the host's queue move on to its next request for this
        // device.
        FHost.SendQueue(PedalDev, PedalRequest::VersionID, PedalCode);
        return;
    }
    case PedalReply::Shaping:
    case PedalReply::ShapingAlt: {
        if (!FShortReports.Fits(Size, 2 + WireSize<TShapingConfig>(), what))
            return;
        // Only the chosen axis's curve is taken. A reply for another axis (the user chose again
        // while it was on its way) is still the answer to one of the page's reads, and its queue
        // step answers that read, not the chosen axis's, whose reply is still to come. A reply
        // echoing 242 answers no read of the page (it asks for no curve without an axis): it is
        // the shifter's configuration, when the wheel base serves both pages, and left alone.
        if (id <= PedalRequest::ShapingID(0) || id > PedalRequest::ShapingID(PedalAxisCount))
            return;
        if (CaptureRecvPkts)
            DebugLogger().Debug(QStringLiteral("[IN][PCONF]") +
                                FormatPacket(ReplyReportID, data, 2, 52, false));
        // The range above leaves out 242 (axis 0): with no axis chosen nothing is taken.
        if (id == PedalRequest::ShapingID(Axis())) {
            TShapingConfig record;
            DecodeWire(payload.first(WireSize<TShapingConfig>()), record);
            ShowShaping(record);
        }
        // The chain is checked for every shaping reply in range, including one for an axis that is
        // no longer chosen, since that reply still answers one of the page's reads.
        ChainReplyHandled(id);
        FHost.SendQueue(PedalDev, id, PedalCode);
        return;
    }
    // Unlike the other reply types, this one passes nothing to the send queue and closes no chain;
    // it only updates the Min and Max labels.
    case PedalReply::Calibration: {
        if (!FShortReports.Fits(Size, 2 + WireSize<TCalibrationReport>(), what))
            return;
        if (CaptureRecvPkts)
            DebugLogger().Debug(QStringLiteral("[IN][PCALIB]") +
                                FormatPacket(ReplyReportID, data, 2, 4, false));
        TCalibrationReport range;
        DecodeWire(payload.first(WireSize<TCalibrationReport>()), range);
        FAxisMin->setText(QString::number(range.AxisMin));
        FAxisMax->setText(QString::number(range.AxisMax));
        return;
    }
    case PedalReply::Axes: {
        if (!FShortReports.Fits(Size, 2 + WireSize<TAxesState>(), what))
            return;
        // One byte for each axis, in the order RX, RY, RZ, Z; any nonzero byte means the axis is
        // enabled.
        const TAxesState axes{payload[0] != 0, payload[1] != 0, payload[2] != 0, payload[3] != 0};
        const bool states[] = {axes.RX, axes.RY, axes.RZ, axes.Z};
        for (std::size_t i = 0; i < 4; ++i) {
            // Signals are blocked while the device's state is set, so the change is not treated as
            // a user's change.
            const QSignalBlocker blocker(FEnable[i]);
            FEnable[i]->setChecked(states[i]);
        }
        // The axis configuration form receives the same state through this signal.
        emit AxesReceived(axes);
        FHost.SendQueue(PedalDev, PedalRequest::AxesID, PedalCode);
        return;
    }
    case PedalReply::DeadZone: {
        if (!FShortReports.Fits(Size, 2 + WireSize<TDeadZone>(), what))
            return;
        TDeadZone deadZone;
        DecodeWire(payload.first(WireSize<TDeadZone>()), deadZone);
        ShowDeadZone(deadZone);
        // Closes the chain when no axis is chosen, because the chain then ends on this reply.
        ChainReplyHandled(PedalRequest::DeadZoneID);
        FHost.SendQueue(PedalDev, PedalRequest::DeadZoneID, PedalCode);
        return;
    }
    // Reply types not listed here are ignored and do not step the queue.
    default:
        return;
    }
}
