/*
 * The shifter page. It builds a device group, a calibration grid with gear labels, a stats panel,
 * an options and tips column and a row of action buttons. It decodes the bound shifter's HID
 * reports: report 1 carries the button word that lights the gear labels, and report 0x41 carries
 * version, configuration and position replies that fill the stats, move the grid lines and place
 * the position marker. A timer redraws the marker and the line stats while the page is shown,
 * using the grid width it stores in FGridSize. Calibrate turns the button into Finish, disables
 * the controls and streams positions; Finish arms automatic line placement, which fires on a
 * neutral button word and then saves the configuration.
 */
#include "accessories/FrameShifter.h"

#include "accessories/AccessoryPageHost.h"
#include "accessories/AccessorySelection.h"
#include "core/AppHost.h"
#include "core/BrixConfig.h"
#include "core/BrixJson.h"
#include "core/Consts.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "core/ThreadFileLog.h"
#include "device/Device.h"
#include "device/DeviceIds.h"
#include "device/DeviceManager.h"
#include "device/FormatPacket.h"
#include "device/HidDevice.h"
#include "device/Pages.h"
#include "device/RateLimiter.h"
#include "device/Send.h"
#include "ui/BrixGroupBox.h"
#include "ui/Colors.h"
#include "ui/ControlOwner.h"
#include "ui/Dialogs.h"
#include "ui/TimerSource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Object names of the stat value labels, which SetStat finds by name. StatCaptions gives the
// caption at the same index, and the loop that builds the rows runs over StatNames and indexes
// StatCaptions, so the two arrays must keep the same length.
const char *const StatNames[] = {"ShifterX",  "ShifterY", "shifterX1", "shifterX2", "shifterX3", "shifterY1",
                                 "shifterY2", "GridX",    "GridY",     "gridX1",    "gridX2",    "gridX3",
                                 "gridY1",    "gridY2",   "ASXmin",    "ASXmax",    "ASYmin",    "ASYmax"};
const char *const StatCaptions[] = {"Shifter.X",  "Shifter.Y",  "Shifter.X1", "Shifter.X2", "Shifter.X3",
                                    "Shifter.Y1", "Shifter.Y2", "Grid.X",     "Grid.Y",     "Grid.X1",
                                    "Grid.X2",    "Grid.X3",    "Grid.Y1",    "Grid.Y2",    "Min.X",
                                    "Max.X",      "Min.Y",      "Max.Y"};

// Colour of the old-firmware warning in the event log.
constexpr TColor clWarnRed = 0x000000FF;

} // namespace

// ---- texts -----------------------------------------------------------------------------------

const QString TFrameShifter::CalibrationSteps =
    QStringLiteral("Please follow the below instruction to calibrate your shifter.\r\n"
                   "Step 1: Click on Calibrate button (it will turn into Finish)\r\n"
                   "Step 2: Switch your shifter to the top-most, left-most, bottom-most, right-most "
                   "positions (do it several "
                   "times to ensure min and max positions can be found)\r\n"
                   "Step 3: Click Finish when you're done\r\n"
                   "Step 4: Adjust the gridlines to correct all gear positions.\r\n"
                   "Step 5: Click Save to persist calibrated information to ROM");
// Shown by FactoryResetShifter once the reset command has been sent.
const QString TFrameShifter::FactoryResetText =
    QStringLiteral("Device has been reset. Please re-plug and do calibration again.");
// Logged by HandleVersion at most once per RequestShifterConfig, which clears the WarningReceived
// flag.
const QString TFrameShifter::OldFirmwareText =
    QStringLiteral("This firmware is not compatible with UI 2+. Please use UI 1.x");

// ---- construction ----------------------------------------------------------------------------

TFrameShifter::TFrameShifter(IAccessoryPageHost &Host, QWidget *Parent, QComboBox *Selector)
    : QWidget(Parent), FHost(Host)
{
    setObjectName(QStringLiteral("FrameShifter"));
    // The click log names the frame as the owner of its controls.
    SetOwnsControls(this);
    // Stored before CreateControls, because CreateDeviceGroup moves a passed selector into its box
    // and makes its own only when this is null.
    FSelector = Selector;
    CreateControls();
    // Made after the controls; EnableControls reads its Running state to decide whether Diagnose
    // is enabled.
    FDiagnosis = new TShifterDiagnosis(this);
    // The record's sampling window and the custom colours come from the settings, which the page
    // does not read while it is made (the main window opens its settings store later): the owner
    // passes them on (InitDevice again, the options' LoadCustomColors).
    InitDevice(ShifterDev, typShifter, FSelector, DefaultSamplingWindow);

    // Drives ShifterPosTimer every PositionTimerMs from construction on; each tick returns at once
    // unless the page is shown, and the destructor disables the timer.
    FPosTimer = TimerSource().CreateTimer();
    FPosTimer->SetInterval(PositionTimerMs);
    FPosTimer->SetOnTimer([this] { ShifterPosTimer(); });
    FPosTimer->SetEnabled(true);
    FTipsGroup->StartTimer();
}

TFrameShifter::~TFrameShifter()
{
    // The timer is stopped first, so no tick reaches a page that is being torn down. The shared
    // device record then drops its selector only if it still points at this page's combo.
    FPosTimer->SetEnabled(false);
    if (ShifterDev.Selector == FSelector)
        ShifterDev.Selector = nullptr;
}

void TFrameShifter::CreateControls()
{
    // Three columns (device and grid, stats, options and tips) above a row of buttons; FOptions
    // must exist before EnableControls, which reads its inversion-mode control.
    auto *page = new QVBoxLayout(this);
    auto *columns = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(CreateDeviceGroup());
    left->addWidget(CreateGridGroup());
    left->addStretch(1);
    auto *middle = new QVBoxLayout;
    middle->addWidget(CreateStatsGroup());
    middle->addStretch(1);
    auto *right = new QVBoxLayout;
    FOptions = new TShifterOptions(FHost, this);
    // The trails are the grid's.
    connect(FOptions->TrailsCheck(), &QCheckBox::clicked, this, [this] { chkTrailsClick(); });
    right->addWidget(FOptions);
    // The tips get the page's shown test as a callback, so they can check it on each of their own
    // ticks.
    FTipsGroup = new TShifterTips([this] { return PageShownNow(); }, this);
    right->addWidget(FTipsGroup);
    right->addStretch(1);
    columns->addLayout(left);
    columns->addLayout(middle, 1);
    columns->addLayout(right, 1);
    page->addLayout(columns, 1);

    auto *buttons = new QHBoxLayout;
    // Makes a named push button, stores it through the field reference, wires its click to the
    // given member handler and adds it to the row.
    auto button = [&](QPushButton *&Field, const char *Name, const char *Caption,
                      void (TFrameShifter::*Handler)()) {
        Field = new QPushButton(QString::fromLatin1(Caption), this);
        Field->setObjectName(QString::fromLatin1(Name));
        connect(Field, &QPushButton::clicked, this, [this, Handler] { (this->*Handler)(); });
        buttons->addWidget(Field);
    };
    // The leading stretch pushes the buttons to the right edge.
    buttons->addStretch(1);
    button(FFactoryReset, "btnFactoryReset", "Factory Reset", &TFrameShifter::btnFactoryResetClick);
    button(FDiag, "btnShifterDiag", "Diagnose", &TFrameShifter::btnShifterDiagClick);
    button(FRefresh, "btnShifterRefresh", "Refresh", &TFrameShifter::btnShifterRefreshClick);
    button(FSave, "btnShifterSave", "Save", &TFrameShifter::btnShifterSaveClick);
    page->addLayout(buttons);
}

QWidget *TFrameShifter::CreateDeviceGroup()
{
    auto *box = new TBrixGroupBox(QStringLiteral("Device"), this);
    box->setObjectName(QStringLiteral("GroupDevice"));
    box->SetCaptionOffset(2);
    auto *row = new QHBoxLayout(box);
    // A selector passed in is moved into this box. Otherwise the page makes its own, whose item 0
    // is the "Select Shifter" placeholder that HandleVersion wraps back to after the last device.
    if (FSelector != nullptr) {
        // Long device names stay readable.
        FSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        FSelector->setParent(box);
    } else {
        FSelector = new QComboBox(box);
        FSelector->setObjectName(QStringLiteral("ShifterSelector"));
        FSelector->addItem(QStringLiteral("Select Shifter"));
    }
    FSelector->setMinimumWidth(200);
    // Only a user's choice emits activated; the index changes made in code do not rebind through
    // here.
    connect(FSelector, &QComboBox::activated, this, [this] { ShifterSelectorSelect(); });
    // Starts at "0000/0000" and is handed to SelectAccessory, which shows the bound device there.
    FVidPid = new QLabel(QStringLiteral("0000/0000"), box);
    FVidPid->setObjectName(QStringLiteral("shifterVIDPID"));
    FVidPid->setFrameShape(QFrame::Panel);
    FVidPid->setFrameShadow(QFrame::Sunken);
    FVidPid->setAlignment(Qt::AlignCenter);
    FVidPid->setMinimumWidth(80);
    FVidPid->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(FSelector, 1);
    row->addWidget(FVidPid);
    return box;
}

QWidget *TFrameShifter::CreateGridGroup()
{
    FGroupGrid = new TBrixGroupBox(QStringLiteral("Calibration"), this);
    FGroupGrid->setObjectName(QStringLiteral("GroupGrid"));
    FGroupGrid->SetCaptionOffset(2);
    // A click on the group resets the gear 1 and gear 2 test counters.
    connect(FGroupGrid, &TBrixGroupBox::Clicked, this, [this] { GroupGridClick(); });
    auto *layout = new QGridLayout(FGroupGrid);

    FGrid = new TShifterGrid(FGroupGrid);
    // Moving over the grid shows the pointer position and grid size on the host's detail line.
    FGrid->OnMouseMove = [this](const QPoint &At) { ShifterGridMouseMove(At); };
    layout->addWidget(FGrid, 0, 0, 1, 2, Qt::AlignHCenter);

    // Index 0 is H-pattern and 1 is Sequential. Sequential() tests for a non-zero index, and
    // HandleConfig sets it from the reply's Mode field.
    FType = new QComboBox(FGroupGrid);
    FType->setObjectName(QStringLiteral("ShifterType"));
    FType->addItems({QStringLiteral("H-Pattern"), QStringLiteral("Sequential")});
    FType->setCurrentIndex(0);
    FCalibrate = new QPushButton(QStringLiteral("Calibrate"), FGroupGrid);
    FCalibrate->setObjectName(QStringLiteral("btnShifterCalibrate"));
    connect(FCalibrate, &QPushButton::clicked, this, [this] { btnShifterCalibrateClick(); });
    layout->addWidget(FType, 1, 0);
    layout->addWidget(FCalibrate, 1, 1);

    auto *ring = new QWidget(FGroupGrid);
    ring->setObjectName(QStringLiteral("RingPanel"));
    auto *ringRow = new QHBoxLayout(ring);
    // Builds the ring labels for gears 11 and 12; the field pointer tells which of the two is
    // being made.
    for (QLabel **field : {&FGear11, &FGear12}) {
        const bool first = field == &FGear11;
        auto *label = new QLabel(first ? QStringLiteral("11") : QStringLiteral("12"), ring);
        label->setObjectName(first ? QStringLiteral("lblGear11") : QStringLiteral("lblGear12"));
        label->setAlignment(Qt::AlignCenter);
        label->setFixedSize(36, 36);
        // The round background: a ring in the theme's mid colour.
        label->setStyleSheet(
            QStringLiteral("QLabel { border: 3px solid palette(mid); border-radius: 18px; }"));
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        ringRow->addWidget(label);
        *field = label;
    }
    ringRow->addStretch(1);
    layout->addWidget(ring, 2, 0, 1, 2);
    layout->setRowStretch(3, 1);
    // Places the grid's gear labels for the type just chosen, which is H-pattern at this point.
    FGrid->PlaceGearLabels(Sequential());
    return FGroupGrid;
}

QWidget *TFrameShifter::CreateStatsGroup()
{
    auto *box = new TBrixGroupBox(QStringLiteral("Stats"), this);
    box->setObjectName(QStringLiteral("GroupDebugStats"));
    box->SetCaptionOffset(2);
    auto *layout = new QGridLayout(box);
    // Row 0 shows the firmware version; each entry of StatNames then gets its own row, with a
    // value label named after it so SetStat can find it.
    int row = 0;
    layout->addWidget(new QLabel(QStringLiteral("Firmware"), box), row, 0);
    FFirmware = new QLabel(QStringLiteral("0.0.0.0"), box);
    FFirmware->setObjectName(QStringLiteral("shifterFWVersion"));
    layout->addWidget(FFirmware, row++, 1);
    for (std::size_t i = 0; i < std::size(StatNames); ++i) {
        layout->addWidget(new QLabel(QString::fromLatin1(StatCaptions[i]), box), row, 0);
        auto *value = new QLabel(QStringLiteral("0 "), box);
        value->setObjectName(QString::fromLatin1(StatNames[i]));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(50);
        layout->addWidget(value, row++, 1);
    }
    // Index 1, "Shifter Configuration", makes ApplyReportSelector start the position stream; any
    // other index stops it.
    FDebugStat = new QComboBox(box);
    FDebugStat->setObjectName(QStringLiteral("comboDebugStat"));
    FDebugStat->addItems({QStringLiteral("Select Report"), QStringLiteral("Shifter Configuration")});
    connect(FDebugStat, &QComboBox::activated, this, [this] { comboDebugStatChange(); });
    layout->addWidget(FDebugStat, row++, 0, 1, 2);
    layout->setRowStretch(row, 1);
    return box;
}

// ---- queries ---------------------------------------------------------------------------------

QLabel *TFrameShifter::GearLabel(int Gear) const
{
    // Gears 1 to 8 are the grid's labels at index Gear-1, 11 and 12 are the ring labels, and any
    // other number gives null.
    if (Gear >= 1 && Gear <= 8)
        return FGrid->GearLabels()[static_cast<std::size_t>(Gear - 1)];
    if (Gear == 11)
        return FGear11;
    if (Gear == 12)
        return FGear12;
    return nullptr;
}

bool TFrameShifter::GearLit(int Gear) const
{
    const QLabel *label = GearLabel(Gear);
    // The "lit" property is set by SetGearLabelState; a label that was never set reads as unlit.
    return label != nullptr && label->property("lit").toBool();
}

QLabel *TFrameShifter::StatLabel(const QString &Name) const
{
    // findChild searches all descendants; a name with no label gives null, and SetStat then does
    // nothing.
    return findChild<QLabel *>(Name);
}

bool TFrameShifter::Sequential() const
{
    return FType->currentIndex() != 0;
}

bool TFrameShifter::PageShownNow() const
{
    return FHost.ShownPage() == pgShifter;
}

// Collects what a save writes. The three X lines are read as lnX1+i, so lnX1, lnX2 and lnX3 must
// be consecutive values of TLine.
TShifterPageValues TFrameShifter::PageValues() const
{
    TShifterPageValues values;
    values.TypeIndex = FType->currentIndex();
    for (int i = 0; i < 3; ++i)
        values.XLines[static_cast<std::size_t>(i)] = FGrid->LineLeft(static_cast<TLine>(lnX1 + i));
    values.YLines = {FGrid->LineLeft(lnY1), FGrid->LineLeft(lnY2)};
    values.GridSize = FGridSize;
    FOptions->FillPageValues(values);
    return values;
}

// ---- device operations -----------------------------------------------------------------------

void TFrameShifter::PageShown()
{
    // Starts the report-dump stopwatch on the first show only; a negative value means it has never
    // started.
    if (FStopwatchStart < 0)
        FStopwatchStart = AppHost().TickCount64();
    SelectShifter(true);
}

void TFrameShifter::SelectShifter(bool AutoSelect)
{
    // The configuration is read only when SelectAccessory returns true.
    if (SelectAccessory(ShifterDev, FVidPid, AutoSelect))
        RequestShifterConfig(false);
}

void TFrameShifter::RequestShifterConfig(bool Silent)
{
    // Nothing is sent while the page is hidden; PageShown makes the request later.
    if (!PageShownNow())
        return;
    // Clears the old-firmware flag, so the next version reply may warn once more.
    ShifterDev.RequestQ.SetValue(QStringLiteral("WarningReceived"), QStringLiteral("0"));
    // Queues a version read and then a configuration read, asks the position stream for one reply,
    // and resets the report selector to "Select Report" without running its handler.
    SendRequest(ShifterDev, 0, ShifterReadVersion, ShifterTargetCode, ShifterVersionID,
                QStringLiteral("RFWVer"), Silent, false, 255);
    SendRequest(ShifterDev, 0, ShifterReadConfig, ShifterTargetCode, ShifterConfigID,
                QStringLiteral("RShifterConf"), Silent, true, ShifterVersionID);
    FPositionStream.ReadOnce(Silent);
    SetReportSelector(0);
}

void TFrameShifter::SendShifterConfig()
{
    // Page values become a config record, which is logged as JSON, built into a write command and
    // sent to the bound device. The selector then goes back to 0 and the position stream stops.
    const TShifterConfig config = ShifterConfigFromPage(PageValues());
    AppLogger().Debug(QStringLiteral("[SaveShifter]") + Trec4Json<TShifterConfig>::Rec2J(config));
    const TCommand command = BuildShifterConfigWrite(config);
    SendReport(ShifterDev.HidDev, command.View(), QStringLiteral("WShifterConf"), false);
    SetReportSelector(0);
    FPositionStream.Stop();
}

void TFrameShifter::ReloadShifter()
{
    const TCommand command = BuildShifterAction(TShifterAction::AReload);
    SendReport(ShifterDev.HidDev, command.View(), ShifterActionCaption(TShifterAction::AReload), false);
}

void TFrameShifter::FactoryResetShifter()
{
    // The dialog comes after the send, so it is shown even when no device is bound.
    const TCommand command = BuildShifterAction(TShifterAction::AFactoryReset);
    SendReport(ShifterDev.HidDev, command.View(), ShifterActionCaption(TShifterAction::AFactoryReset), false);
    ShowInformation(FactoryResetText, 0, 0, true);
}

// ---- reports ---------------------------------------------------------------------------------

void TFrameShifter::HandleShifterReport(THidDevice *HidDev, std::uint8_t ReportID, const std::uint8_t *Data,
                                        std::uint16_t Size)
{
    // Nothing is decoded while the page is suspended or when there is no data.
    if (Suspended || Data == nullptr)
        return;
    // Report 1 carries the button word of the shifter's input.
    if (ReportID == 1) {
        // A report too short for the button word is dropped, never read past its end.
        if (Size < WireSize<TShifterReport>())
            return;
        ShifterDev.Stats.IncCounter();
        ShifterDev.Stats.CalcRate();
        FDiagnosis->InputReportArrived();
        TShifterReport report;
        DecodeWire(std::span<const std::uint8_t>(Data, Size), report);
        SetButtonState(report.Buttons);
        // Dumps a decoded report at most once per ReportDumpMs. With the stopwatch at tick 5000
        // and ReportDumpMs of 1000, the first report at tick 6000 or later is logged and restarts
        // the count. Until PageShown starts the stopwatch, nothing is dumped.
        if (FStopwatchStart >= 0 && AppHost().TickCount64() - FStopwatchStart >= ReportDumpMs) {
            AppLogger().Debug(QStringLiteral("[Shifter]") + Trec4Json<TShifterReport>::Rec2J(report));
            FStopwatchStart = AppHost().TickCount64();
        }
        return;
    }
    // Otherwise only report 0x41 with at least its two header bytes, the reply kind and the record
    // ID, is read.
    if (ReportID != 0x41 || Size < 2)
        return;
    // A reply that RateLimitChk flags for this product is dropped.
    if (HidDev != nullptr && RateLimitChk(Config, HidDev->ProductID(), ReportID, Data, Size))
        return;
    // The first byte selects the reply kind; an unknown kind is dropped.
    const TShifterReply kind = ShifterReplyKind(Data[0]);
    if (kind == TShifterReply::None)
        return;
    const std::size_t payloadSize = ShifterReplyPayloadSize(kind);
    // A reply shorter than its record is dropped, never decoded past its end.
    if (Size < 2 + payloadSize)
        return;
    // The wheel base that serves this page may serve the Pedal page too, and the pedals' curve
    // comes as the same reply type: a configuration is the shifter's only when it answers the
    // shifter's own read.
    if (kind == TShifterReply::Config && Data[1] != ShifterConfigID)
        return;
    // The record starts after the two header bytes.
    const std::uint8_t *payload = Data + 2;
    if (CaptureRecvPkts) {
        // The tags are indexed by the reply kind's value; None has already returned, so its empty
        // tag is never used.
        static const char *const tags[] = {"", "[IN][FWVER]", "[IN][SCONF]", "[IN][SPOST]"};
        DebugLogger().Debug(QString::fromLatin1(tags[static_cast<int>(kind)]) +
                            FormatPacket(0x41, Data, Size, 2, static_cast<std::int32_t>(payloadSize), false));
    }
    switch (kind) {
    case TShifterReply::Version:
        HandleVersion(HidDev, payload);
        break;
    case TShifterReply::Config: {
        TShifterConfig config;
        DecodeWire(std::span<const std::uint8_t>(payload, payloadSize), config);
        HandleConfig(config);
        break;
    }
    case TShifterReply::Position: {
        TShifterPosition position;
        DecodeShifterPosition(payload, payloadSize, position);
        HandlePosition(position);
        break;
    }
    case TShifterReply::None:
        break;
    }
}

void TFrameShifter::HandleVersion(THidDevice *HidDev, const std::uint8_t *Payload)
{
    FDiagnosis->VersionReplyArrived();
    ShifterDev.VersionString =
        QStringLiteral("%1.%2.%3.%4").arg(Payload[0]).arg(Payload[1]).arg(Payload[2]).arg(Payload[3]);
    // The product ID is 0 when the device is not known.
    const std::uint16_t pid = HidDev != nullptr ? HidDev->ProductID() : 0;
    // Firmware with both major and minor below 2 on a product that is not a wheel base is refused:
    // 1.1 is refused, while 1.2 and 2.0 are accepted. The warning and acknowledgement go out once
    // per request, and the page then moves to the next device.
    if (Payload[0] < 2 && Payload[1] < 2 && !IsWheelBaseID(pid)) {
        if (ShifterDev.RequestQ.Value(QStringLiteral("WarningReceived")) == QStringLiteral("0")) {
            ShifterDev.RequestQ.SetValue(QStringLiteral("WarningReceived"), QStringLiteral("1"));
            LogEventMessage(etWarning, OldFirmwareText, clWarnRed, false, true);
            SendAck(ShifterDev, ShifterVersionID, ShifterAckValue);
            // On to the next listed device, or back to the placeholder after the last one.
            const int next = FSelector->currentIndex() + 1;
            FSelector->setCurrentIndex(next < FSelector->count() ? next : 0);
            SelectShifter(false);
        }
        return;
    }
    // Reached only by accepted firmware, which also gets its version shown.
    FHost.SendQueue(ShifterDev, ShifterVersionID, ShifterTargetCode);
    FFirmware->setText(ShifterDev.VersionString);
}

void TFrameShifter::HandleConfig(const TShifterConfig &Config)
{
    // Stats show the raw units, while the lines get positions converted with the grid width last
    // stored by the timer.
    SetStat(QStringLiteral("shifterX1"), IntToLabelText(Config.X1));
    SetStat(QStringLiteral("shifterX2"), IntToLabelText(Config.X2));
    SetStat(QStringLiteral("shifterX3"), IntToLabelText(Config.X3));
    SetStat(QStringLiteral("shifterY1"), IntToLabelText(Config.Y1));
    SetStat(QStringLiteral("shifterY2"), IntToLabelText(Config.Y2));
    FGrid->SetLinePos(lnX1, ShifterUnitsToGrid(Config.X1, FGridSize));
    FGrid->SetLinePos(lnX2, ShifterUnitsToGrid(Config.X2, FGridSize));
    FGrid->SetLinePos(lnX3, ShifterUnitsToGrid(Config.X3, FGridSize));
    FGrid->SetLinePos(lnY1, ShifterUnitsToGrid(Config.Y1, FGridSize));
    FGrid->SetLinePos(lnY2, ShifterUnitsToGrid(Config.Y2, FGridSize));
    // While a calibration runs, the options and the type combo are left as they are.
    if (!ShifterDev.Calibrating) {
        FOptions->ShowOptions(Config);
        // A non-zero Mode selects Sequential.
        FType->setCurrentIndex(Config.Mode != 0 ? 1 : 0);
    }
    FHost.SendQueue(ShifterDev, ShifterConfigID, ShifterTargetCode);
}

void TFrameShifter::HandlePosition(const TShifterPosition &Position)
{
    SetStat(QStringLiteral("ShifterX"), IntToLabelText(Position.X));
    SetStat(QStringLiteral("ShifterY"), IntToLabelText(Position.Y));
    const int L = FGridSize;
    // Units are mapped onto 0..L and then clamped to L-15: with L of 300, a mapped 290 becomes
    // 285.
    FCurPosOnGrid = QPoint(ClampInt(MapRange(Position.X, 0, ShifterUnitMax, 0, L), 0, L - 15),
                           ClampInt(MapRange(Position.Y, 0, ShifterUnitMax, 0, L), 0, L - 15));
    SetStat(QStringLiteral("GridX"), IntToLabelText(FCurPosOnGrid.x()));
    SetStat(QStringLiteral("GridY"), IntToLabelText(FCurPosOnGrid.y()));
    const bool sequential = Sequential();
    // A sequential shifter uses no X lines, so its X range shows a dash.
    SetStat(QStringLiteral("ASXmin"), sequential ? QStringLiteral("- ") : IntToLabelText(Position.ASxmin));
    SetStat(QStringLiteral("ASXmax"), sequential ? QStringLiteral("- ") : IntToLabelText(Position.ASxmax));
    SetStat(QStringLiteral("ASYmin"), IntToLabelText(Position.ASymin));
    SetStat(QStringLiteral("ASYmax"), IntToLabelText(Position.ASymax));
    // While the button reads Finish, it is enabled only once the Y range reaches 200 and the X
    // range does too, unless the shifter is sequential. ASymin 100 and ASymax 250 give 150, so
    // Finish stays disabled.
    if (FCalibrate->text() == QStringLiteral("Finish")) {
        const int xRange = static_cast<int>(Position.ASxmax) - static_cast<int>(Position.ASxmin);
        const int yRange = static_cast<int>(Position.ASymax) - static_cast<int>(Position.ASymin);
        FCalibrate->setEnabled(yRange >= 200 && (xRange >= 200 || sequential));
    }
    // Tells the stream whether to keep going: while the selector is at 1 or a calibration runs.
    FPositionStream.ReplyArrived(FDebugStat->currentIndex() == 1 || ShifterDev.Calibrating);
}

// ---- gear display ----------------------------------------------------------------------------

void TFrameShifter::SetGearLabelState(QLabel *Label, bool Lit)
{
    // A null label, such as an unknown gear, is ignored.
    if (Label == nullptr)
        return;
    const QString caption = Label->text();
    // With Debug/TestShifter set, each change of the labels captioned "1" and "2" from unlit to
    // lit is counted. Lit, lit, unlit, lit counts 2.
    if (Config != nullptr &&
        Config->ReadBool(QStringLiteral("Debug"), QStringLiteral("TestShifter"), false)) {
        if (caption == QStringLiteral("1") && Lit != FGear1Lit) {
            FGear1Lit = Lit;
            if (Lit)
                ++FGear1Count;
        } else if (caption == QStringLiteral("2") && Lit != FGear2Lit) {
            FGear2Lit = Lit;
            if (Lit)
                ++FGear2Count;
        }
    }
    // Repainting is skipped when the state has not changed. The "litSet" property makes the first
    // call paint even when it asks for unlit, which an unset "lit" already reads as.
    if (Label->property("lit").toBool() == Lit && Label->property("litSet").toBool())
        return;
    Label->setProperty("lit", Lit);
    Label->setProperty("litSet", true);
    QPalette palette = Label->palette();
    // Lit labels take the lit colour; unlit ones go back to the parent's text colour.
    if (Lit)
        palette.setColor(QPalette::WindowText, QColorFromTColor(0x0000FF00));
    else
        palette.setColor(QPalette::WindowText, Label->parentWidget()->palette().color(QPalette::WindowText));
    Label->setPalette(palette);
}

void TFrameShifter::SetButtonState(std::uint16_t Buttons)
{
    // Kept so that a change of gear 11 can be spotted on version-1 shifters.
    const bool gear11WasLit = GearLit(11);
    // Gear g of 3 to 8 follows bit g-1, and gears 11 and 12 follow bits 10 and 11. 0x0404 lights
    // gear 3 and gear 11.
    for (int gear = 3; gear <= 8; ++gear)
        SetGearLabelState(GearLabel(gear), (Buttons >> (gear - 1)) & 1u);
    SetGearLabelState(FGear11, (Buttons >> 10) & 1u);
    SetGearLabelState(FGear12, (Buttons >> 11) & 1u);

    // The lines are placed for the shifter whose calibration finished: one bound since (another, or
    // the same plugged in again) did not calibrate, and keeps the lines it holds.
    if (FAutoPlaceGrid && FAutoPlaceBinding != ShifterDev.BindCount)
        FAutoPlaceGrid = false;
    // Lines are placed only on a neutral word: no bits, or only gear 11 (0x400), gear 12 (0x800)
    // or both (0xC00).
    if (FAutoPlaceGrid && (Buttons == 0 || Buttons == 0x400 || Buttons == 0x800 || Buttons == 0xC00))
        AutoPlaceLines();

    // On a version-1 shifter, a change of gear 11 makes it reload and reread its configuration.
    if (FShifterVersion == 1 && GearLit(11) != gear11WasLit) {
        ReloadShifter();
        SendRequest(ShifterDev, 0, ShifterReadConfig, ShifterTargetCode, ShifterConfigID,
                    QStringLiteral("RShifterConf"), false, false, 255);
    }

    // The captions are set before the states, because the test counting in SetGearLabelState goes
    // by caption. A sequential shifter, other than version 1, shows 9 and 10 on bits 8 and 9,
    // which are never counted.
    QLabel *first = GearLabel(1);
    QLabel *second = GearLabel(2);
    if (Sequential() && FShifterVersion != 1) {
        first->setText(QStringLiteral("9"));
        second->setText(QStringLiteral("10"));
        SetGearLabelState(first, (Buttons >> 8) & 1u);
        SetGearLabelState(second, (Buttons >> 9) & 1u);
    } else {
        first->setText(QStringLiteral("1"));
        second->setText(QStringLiteral("2"));
        SetGearLabelState(first, Buttons & 1u);
        SetGearLabelState(second, (Buttons >> 1) & 1u);
    }
    // Writes the test counters on each button report.
    WriteTestLog();
}

void TFrameShifter::AutoPlaceLines()
{
    const QPoint p = FCurPosOnGrid;
    const int L = FGridSize;
    const int q = L / 4;
    // Lines are placed only while x lies between L/4 and L/2; otherwise FAutoPlaceGrid stays set
    // and the next neutral report tries again.
    if (p.x() < q || p.x() > 2 * q)
        return;
    const int w = FGrid->OnlineMarker()->width();
    const int h = FGrid->OnlineMarker()->height();
    // With L of 400, p of (150,200) and a 15 by 15 marker: x1=110, x2=clamp(80+110+15)=205,
    // x3=300, y1=clamp(200-80)=120, y2=clamp(36+200+15)=251.
    const int x1 = ClampInt(p.x() - L / 10, 10, L / 2);
    const int x2 = ClampInt(L / 5 + x1 + w, x1, L - 10);
    const int x3 = ClampInt(L / 5 + x2 + w, x2, L - 10);
    const int y1 = ClampInt(p.y() - L / 5, 10, L / 2);
    const int y2 = ClampInt(L / 11 + p.y() + h, y1, L - 10);
    FGrid->SetLinePos(lnX1, x1);
    FGrid->SetLinePos(lnX2, x2);
    FGrid->SetLinePos(lnX3, x3);
    FGrid->SetLinePos(lnY1, y1);
    FGrid->SetLinePos(lnY2, y2);
    LogEventMessage(etDebug, QStringLiteral("ShifterPosOnGrid: %1/%2 ").arg(p.x()).arg(p.y()), clSilver,
                    false, false);
    LogEventMessage(etDebug, QStringLiteral("Grid Size: ") + QString::number(L), clSilver, false, false);
    LogEventMessage(etDebug, QStringLiteral("X1: %1, X2: %2, X3: %3 ").arg(x1).arg(x2).arg(x3), clSilver,
                    false, false);
    // Cleared before the save, so the lines are placed once per finished calibration, and the save
    // writes the new lines to the shifter.
    FAutoPlaceGrid = false;
    SendShifterConfig();
}

void TFrameShifter::WriteTestLog()
{
    // Runs only with Debug/TestShifter set and writes the counters as "gear1/gear2".
    if (Config == nullptr || !Config->ReadBool(QStringLiteral("Debug"), QStringLiteral("TestShifter"), false))
        return;
    const QString text = QStringLiteral("%1/%2").arg(FGear1Count).arg(FGear2Count);
    {
        // Created and ended per line: the ending writes the line.
        TThreadFileLog log;
        // The log file defaults to TestShifter.txt in the application folder unless FTestLogFile
        // names one.
        log.Log(FTestLogFile.isEmpty() ? AppFolder() + QStringLiteral("TestShifter.txt") : FTestLogFile,
                text);
    }
    FHost.SetDetailText(text);
}

void TFrameShifter::GroupGridClick()
{
    // Starts the test counts afresh.
    FGear1Count = 0;
    FGear2Count = 0;
}

// ---- calibration and the report selector ----------------------------------------------------

void TFrameShifter::SetReportSelector(int Index)
{
    // Blocks the combo's signals while its index is set in code; the position stream follows only
    // where ApplyReportSelector is called afterwards.
    const QSignalBlocker blocker(FDebugStat);
    FDebugStat->setCurrentIndex(Index);
}

void TFrameShifter::ApplyReportSelector()
{
    if (FDebugStat->currentIndex() == 1)
        FPositionStream.Start();
    else
        FPositionStream.Stop();
}

void TFrameShifter::comboDebugStatChange()
{
    ApplyReportSelector();
}

void TFrameShifter::btnShifterCalibrateClick()
{
    // ShowInformation may run its own event loop, so the page is checked again before any control
    // is touched.
    QPointer<TFrameShifter> self(this);
    if (FCalibrate->text() == QStringLiteral("Calibrate")) {
        // Calibrating and the Finish caption are set before the dialog, so position replies that
        // arrive meanwhile already gate Finish.
        ShifterDev.Calibrating = true;
        FAutoPlaceGrid = false;
        // The report selector's index, restored by EndCalibration.
        FSavedReportIndex = FDebugStat->currentIndex();
        FCalibrate->setText(QStringLiteral("Finish"));
        ShowInformation(CalibrationSteps, 80, 75, true);
        if (!self)
            return;
        for (QWidget *control :
             std::initializer_list<QWidget *>{FSave, FDebugStat, FFactoryReset, FOptions->InversionMode()})
            control->setEnabled(false);
        // Selector to 1, the calibrate command, then ApplyReportSelector starts the position
        // stream for the calibration.
        SetReportSelector(1);
        const TCommand command = BuildShifterAction(TShifterAction::ACalibrate);
        SendReport(ShifterDev.HidDev, command.View(), ShifterActionCaption(TShifterAction::ACalibrate),
                   false);
        ApplyReportSelector();
    } else {
        // Finish ends the calibration and arms automatic line placement.
        EndCalibration(true);
    }
}

void TFrameShifter::CancelCalibration()
{
    // Ends a running calibration without placing lines.
    if (FCalibrate->text() == QStringLiteral("Finish"))
        EndCalibration(false);
}

void TFrameShifter::EndCalibration(bool PlaceGrid)
{
    ShifterDev.Calibrating = false;
    FCalibrate->setText(QStringLiteral("Calibrate"));
    FCalibrate->setEnabled(true);
    // Restores the selector and the controls, sends the finish command, then arms placement for
    // the current binding; SetButtonState disarms it once the binding count changes.
    SetReportSelector(FSavedReportIndex);
    for (QWidget *control :
         std::initializer_list<QWidget *>{FSave, FDebugStat, FFactoryReset, FOptions->InversionMode()})
        control->setEnabled(true);
    const TCommand command = BuildShifterAction(TShifterAction::ACalibrateFin);
    SendReport(ShifterDev.HidDev, command.View(), ShifterActionCaption(TShifterAction::ACalibrateFin), false);
    FAutoPlaceGrid = PlaceGrid;
    FAutoPlaceBinding = ShifterDev.BindCount;
    ApplyReportSelector();
}

void TFrameShifter::btnShifterSaveClick()
{
    SendShifterConfig();
}

void TFrameShifter::btnShifterRefreshClick()
{
    // A refresh is ignored while a calibration runs.
    if (!ShifterDev.Calibrating)
        RequestShifterConfig(false);
}

QString TFrameShifter::FactoryResetQuestion(const QString &DeviceName)
{
    return QStringLiteral("Reset %1 to factory settings?\r\nIts calibration, grid lines and LED settings are "
                          "erased from its memory.")
        .arg(DeviceName);
}

void TFrameShifter::btnFactoryResetClick()
{
    QPointer<TFrameShifter> self(this);
    // The shifter's memory is wiped: nothing goes out without the user's yes. Without a shifter
    // there is nothing to ask about, and the send says that it failed.
    if (THidDevice *device = ShifterDev.HidDev) {
        // The confirmation names the device being reset.
        const int answer = ShowConfirmation(FactoryResetQuestion(CommandTargetName(typShifter, device)));
        // The shifter may have left, or another taken its place, while the question waited.
        if (!self || answer != IDialogs::mrOk || ShifterDev.HidDev != device)
            return;
    }
    // Without a bound device the reset is sent without asking; the configuration is reread only if
    // the page still exists.
    FactoryResetShifter();
    if (self)
        RequestShifterConfig(false);
}

void TFrameShifter::ShifterSelectorSelect()
{
    SelectShifter(false);
}

void TFrameShifter::EnableControls(bool Connected, bool Calibrating)
{
    // Also while a calibration runs: what its start disabled comes back on the next tick, but for
    // Factory Reset and Diagnose.
    for (QWidget *control :
         std::initializer_list<QWidget *>{FCalibrate, FSave, FDebugStat, FOptions->InversionMode()})
        control->setEnabled(Connected);
    // Factory Reset and Diagnose stay off during a calibration, even when a device is connected.
    FFactoryReset->setEnabled(Connected && !Calibrating);
    // A diagnosis waits while pumping messages: a second one started meanwhile would count the
    // replies of the first one's stages as its own.
    FDiag->setEnabled(Connected && !Calibrating && !FDiagnosis->Running());
}

// ---- the display timer -----------------------------------------------------------------------

void TFrameShifter::ShifterPosTimer()
{
    // A tick does nothing while the page is closing, suspended or hidden.
    if (Closing || Suspended || !PageShownNow())
        return;
    // The grid's width each tick becomes the size used by the unit conversions and AutoPlaceLines.
    FGridSize = FGrid->width();
    const bool sequential = Sequential();
    for (TLine line : {lnX1, lnX2, lnX3})
        FGrid->Line(line)->setVisible(!sequential);
    const QPoint p = FCurPosOnGrid;
    const bool bound = ShifterDev.HidDev != nullptr;
    QLabel *online = FGrid->OnlineMarker();
    QLabel *offline = FGrid->OfflineMarker();
    // In trails mode both markers are hidden and a mark is drawn 15 pixels above the position,
    // kept within the grid; bound tells the grid whether a device is bound.
    if (TrailsCheck()->isChecked()) {
        online->hide();
        offline->hide();
        FGrid->DrawMark(QPoint(p.x(), ClampInt(p.y() - 15, 0, FGridSize)), bound);
    } else if (bound) {
        // With a device bound, the online marker shows only while the selector is at 1, and the
        // grid's gear labels are then unlit on each tick.
        const bool live = FDebugStat->currentIndex() == 1;
        online->setVisible(live);
        if (live)
            for (QLabel *label : FGrid->GearLabels())
                SetGearLabelState(label, false);
        offline->hide();
        online->move(p);
        online->raise();
    } else {
        online->hide();
        offline->show();
        offline->move(p);
        offline->raise();
    }
    SetStat(QStringLiteral("gridX1"),
            sequential ? QStringLiteral("- ") : IntToLabelText(FGrid->LineLeft(lnX1)));
    SetStat(QStringLiteral("gridX2"),
            sequential ? QStringLiteral("- ") : IntToLabelText(FGrid->LineLeft(lnX2)));
    SetStat(QStringLiteral("gridX3"),
            sequential ? QStringLiteral("- ") : IntToLabelText(FGrid->LineLeft(lnX3)));
    SetStat(QStringLiteral("gridY1"), IntToLabelText(FGrid->LineLeft(lnY1)));
    SetStat(QStringLiteral("gridY2"), IntToLabelText(FGrid->LineLeft(lnY2)));
    // The gear labels are placed afresh on each tick for the current type.
    FGrid->PlaceGearLabels(sequential);
}

void TFrameShifter::SetStat(const QString &Name, const QString &Text)
{
    if (QLabel *label = StatLabel(Name))
        label->setText(Text);
}

void TFrameShifter::ShifterGridMouseMove(const QPoint &At)
{
    // Shows x, y and grid size, such as "120/45/400".
    FHost.SetDetailText(QStringLiteral("%1/%2/%3").arg(At.x()).arg(At.y()).arg(FGridSize));
}

void TFrameShifter::chkTrailsClick()
{
    FGrid->ClearTrails();
}
