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
#include "ui/BrixColorDialog.h"
#include "ui/BrixGroupBox.h"
#include "ui/Colors.h"
#include "ui/ControlOwner.h"
#include "ui/Dialogs.h"
#include "ui/Themes.h"
#include "ui/TimerSource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

// ---- the grid and its lines ------------------------------------------------------------------

// The grid: a square panel that keeps the marker trails drawn on it until it is cleared.
class TShifterGrid : public QFrame
{
public:
    explicit TShifterGrid(QWidget *Parent) : QFrame(Parent)
    {
        setObjectName(QStringLiteral("ShifterGrid"));
        setFrameShape(QFrame::Box);
        setMouseTracking(true);
        setFixedSize(TFrameShifter::DesignGridSize, TFrameShifter::DesignGridSize);
        // A dark panel in both themes, so that the pale lines and the gear numbers read on it.
        QPalette colours = palette();
        colours.setColor(QPalette::Base, QColor(0x2B, 0x2F, 0x36));
        colours.setColor(QPalette::Mid, QColor(0x4A, 0x50, 0x5A));
        colours.setColor(QPalette::WindowText, QColor(0xD8, 0xDA, 0xDE));
        setPalette(colours);
    }

    std::function<void(const QPoint &)> OnMouseMove;

    void DrawMark(const QPoint &At, const QPixmap &Mark)
    {
        if (FTrails.size() != size()) {
            FTrails = QPixmap(size());
            FTrails.fill(Qt::transparent);
        }
        QPainter painter(&FTrails);
        painter.drawPixmap(At, Mark);
        update();
    }
    void ClearTrails()
    {
        FTrails = QPixmap();
        update();
    }
    bool HasTrails() const { return !FTrails.isNull(); }

protected:
    void paintEvent(QPaintEvent *Event) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
        // Faint guides of the sensor's quarters under the lines.
        QPen guide(palette().color(QPalette::Mid));
        guide.setStyle(Qt::DotLine);
        painter.setPen(guide);
        for (int i = 1; i < 4; ++i) {
            painter.drawLine(width() * i / 4, 0, width() * i / 4, height());
            painter.drawLine(0, height() * i / 4, width(), height() * i / 4);
        }
        if (!FTrails.isNull())
            painter.drawPixmap(0, 0, FTrails);
        painter.end();
        QFrame::paintEvent(Event);
    }
    void mouseMoveEvent(QMouseEvent *Event) override
    {
        if (OnMouseMove)
            OnMouseMove(Event->position().toPoint());
        QFrame::mouseMoveEvent(Event);
    }

private:
    QPixmap FTrails;
};

namespace {

// One grid line: a strip LineGrabSize wide that the mouse grabs, with the line drawn along its
// leading edge (the strip's left or top is the line's position).
class TGridLine : public QWidget
{
public:
    TGridLine(TFrameShifter &Page, TFrameShifter::TLine Line, bool Vertical, const QString &Name,
              QWidget *Parent)
        : QWidget(Parent), FPage(Page), FLine(Line), FVertical(Vertical)
    {
        setObjectName(Name);
        setToolTip(Name);
        setCursor(Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        if (Vertical)
            resize(TFrameShifter::LineGrabSize, 600);
        else
            resize(600, TFrameShifter::LineGrabSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor colour = FPage.GridLineColor();
        const int w = TFrameShifter::LinePenWidth;
        if (FVertical)
            painter.fillRect(0, 0, w, height(), colour);
        else
            painter.fillRect(0, 0, width(), w, colour);
    }
    void mousePressEvent(QMouseEvent *Event) override
    {
        if (Event->button() == Qt::LeftButton)
            FPage.StartLineDrag(FLine, Event->globalPosition().toPoint());
    }
    void mouseMoveEvent(QMouseEvent *Event) override
    {
        FPage.LineMouseMove(FLine, Event->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent *) override { FPage.EndLineDrag(); }

private:
    TFrameShifter &FPage;
    TFrameShifter::TLine FLine;
    bool FVertical;
};

// The crosshair marker: green-ringed while a shifter is bound, grey without one.
QPixmap CrosshairPixmap(bool Bound)
{
    const int size = TFrameShifter::MarkerSize;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = Bound ? QColor(0x20, 0xD0, 0x40) : QColor(0x90, 0x90, 0x90);
    painter.setPen(QPen(colour, 2));
    painter.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    painter.drawLine(QPointF(size / 2.0, 0), QPointF(size / 2.0, size));
    painter.drawLine(QPointF(0, size / 2.0), QPointF(size, size / 2.0));
    return pixmap;
}

QPixmap InfoPixmap()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x30, 0x80, 0xE0));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(QPointF(8, 7), QPointF(8, 12.5));
    painter.drawPoint(QPointF(8, 4));
    return pixmap;
}

QPixmap ColourSwatch(std::int32_t Color)
{
    QPixmap pixmap(28, 14);
    pixmap.fill(QColorFromTColor(static_cast<TColor>(Color)));
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return pixmap;
}

const char *const StatNames[] = {"ShifterX",  "ShifterY", "shifterX1", "shifterX2", "shifterX3", "shifterY1",
                                 "shifterY2", "GridX",    "GridY",     "gridX1",    "gridX2",    "gridX3",
                                 "gridY1",    "gridY2",   "ASXmin",    "ASXmax",    "ASYmin",    "ASYmax"};
const char *const StatCaptions[] = {"Shifter.X",  "Shifter.Y",  "Shifter.X1", "Shifter.X2", "Shifter.X3",
                                    "Shifter.Y1", "Shifter.Y2", "Grid.X",     "Grid.Y",     "Grid.X1",
                                    "Grid.X2",    "Grid.X3",    "Grid.Y1",    "Grid.Y2",    "Min.X",
                                    "Max.X",      "Min.Y",      "Max.Y"};

constexpr TColor clDiagLabel = 0x00C0C0C0;
constexpr TColor clPass = 0x00008000;
constexpr TColor clFail = 0x000000FF;
constexpr TColor clWarnRed = 0x000000FF;

QString Hex8(std::uint32_t Value)
{
    return QStringLiteral("%1").arg(Value, 8, 16, QLatin1Char('0')).toUpper();
}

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
const QString TFrameShifter::FactoryResetText =
    QStringLiteral("Device has been reset. Please re-plug and do calibration again.");
const QString TFrameShifter::OldFirmwareText =
    QStringLiteral("This firmware is not compatible with UI 2+. Please use UI 1.x");
const std::array<QString, 5> TFrameShifter::Tips = {
    QStringLiteral("LED Static Color uses Fade Color."),
    QStringLiteral("Those grid lines are draggable. Make use of  the feature."),
    QStringLiteral("You can only display one debug stat at a time."),
    QStringLiteral("Factory reset will clear all saved data from the ROM."),
    QStringLiteral("After you disable LED, re-plug your device."),
};

// ---- construction ----------------------------------------------------------------------------

TFrameShifter::TFrameShifter(IAccessoryPageHost &Host, QWidget *Parent, QComboBox *Selector)
    : QWidget(Parent), FHost(Host)
{
    setObjectName(QStringLiteral("FrameShifter"));
    // The click log names the frame as the owner of its controls.
    SetOwnsControls(this);
    FSelector = Selector;
    RandomRange = [](int Low, int High) { return QRandomGenerator::global()->bounded(Low, High + 1); };
    FGridLineColor = ThemeInfo(Theme).GridLineColor;
    CreateControls();
    // The record's sampling window and the custom colours come from the settings, which the page
    // does not read while it is made (the main window opens its settings store later): the owner
    // passes them on (InitDevice again, LoadCustomColors).
    InitDevice(ShifterDev, typShifter, FSelector, DefaultSamplingWindow);

    FPosTimer = TimerSource().CreateTimer();
    FPosTimer->SetInterval(PositionTimerMs);
    FPosTimer->SetOnTimer([this] { ShifterPosTimer(); });
    FPosTimer->SetEnabled(true);
    FTipsTimer = TimerSource().CreateTimer();
    FTipsTimer->SetInterval(FirstTipMs);
    FTipsTimer->SetOnTimer([this] { timerTipsTimer(); });
    FTipsTimer->SetEnabled(true);
}

TFrameShifter::~TFrameShifter()
{
    FPosTimer->SetEnabled(false);
    FTipsTimer->SetEnabled(false);
    if (ShifterDev.Selector == FSelector)
        ShifterDev.Selector = nullptr;
}

void TFrameShifter::CreateControls()
{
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
    right->addWidget(CreateOptionsGroup());
    right->addWidget(CreateTipsGroup());
    right->addStretch(1);
    columns->addLayout(left);
    columns->addLayout(middle, 1);
    columns->addLayout(right, 1);
    page->addLayout(columns, 1);

    auto *buttons = new QHBoxLayout;
    auto button = [&](QPushButton *&Field, const char *Name, const char *Caption,
                      void (TFrameShifter::*Handler)()) {
        Field = new QPushButton(QString::fromLatin1(Caption), this);
        Field->setObjectName(QString::fromLatin1(Name));
        connect(Field, &QPushButton::clicked, this, [this, Handler] { (this->*Handler)(); });
        buttons->addWidget(Field);
    };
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
    connect(FSelector, &QComboBox::activated, this, [this] { ShifterSelectorSelect(); });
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
    connect(FGroupGrid, &TBrixGroupBox::Clicked, this, [this] { GroupGridClick(); });
    auto *layout = new QGridLayout(FGroupGrid);

    FGrid = new TShifterGrid(FGroupGrid);
    FGrid->OnMouseMove = [this](const QPoint &At) { ShifterGridMouseMove(At); };
    layout->addWidget(FGrid, 0, 0, 1, 2, Qt::AlignHCenter);

    for (int i = 0; i < 8; ++i) {
        auto *label = new QLabel(QString::number(i + 1), FGrid);
        label->setObjectName(QStringLiteral("lblGear%1").arg(i + 1));
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setBold(true);
        font.setPointSize(font.pointSize() + 3);
        label->setFont(font);
        label->resize(24, 22);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        FGears[static_cast<std::size_t>(i)] = label;
    }
    static const int designLeft[] = {59, 112, 175};
    static const int designTop[] = {82, 164};
    static const char *const names[] = {"X1", "X2", "X3", "Y1", "Y2"};
    for (int i = 0; i < LineCount; ++i) {
        const bool vertical = i < lnY1;
        auto *line =
            new TGridLine(*this, static_cast<TLine>(i), vertical, QString::fromLatin1(names[i]), FGrid);
        FLines[static_cast<std::size_t>(i)] = line;
        if (vertical)
            line->move(designLeft[i], 0);
        else
            line->move(0, designTop[i - lnY1]);
    }
    FOnline = new QLabel(FGrid);
    FOnline->setObjectName(QStringLiteral("ShifterOnline"));
    FOnline->setPixmap(CrosshairPixmap(true));
    FOnline->resize(MarkerSize, MarkerSize);
    FOnline->setAttribute(Qt::WA_TransparentForMouseEvents);
    FOnline->hide();
    FOffline = new QLabel(FGrid);
    FOffline->setObjectName(QStringLiteral("ShifterOffline"));
    FOffline->setPixmap(CrosshairPixmap(false));
    FOffline->resize(MarkerSize, MarkerSize);
    FOffline->setAttribute(Qt::WA_TransparentForMouseEvents);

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
    PlaceGearLabels();
    return FGroupGrid;
}

QWidget *TFrameShifter::CreateStatsGroup()
{
    auto *box = new TBrixGroupBox(QStringLiteral("Stats"), this);
    box->setObjectName(QStringLiteral("GroupDebugStats"));
    box->SetCaptionOffset(2);
    auto *layout = new QGridLayout(box);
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
    FDebugStat = new QComboBox(box);
    FDebugStat->setObjectName(QStringLiteral("comboDebugStat"));
    FDebugStat->addItems({QStringLiteral("Select Report"), QStringLiteral("Shifter Configuration")});
    connect(FDebugStat, &QComboBox::activated, this, [this] { comboDebugStatChange(); });
    layout->addWidget(FDebugStat, row++, 0, 1, 2);
    layout->setRowStretch(row, 1);
    return box;
}

QWidget *TFrameShifter::CreateOptionsGroup()
{
    auto *box = new TBrixGroupBox(QStringLiteral("Options"), this);
    box->setObjectName(QStringLiteral("GroupOptions"));
    box->SetCaptionOffset(2);
    auto *layout = new QGridLayout(box);
    int row = 0;
    FTrails = new QCheckBox(QStringLiteral("Display trails"), box);
    FTrails->setObjectName(QStringLiteral("chkTrails"));
    connect(FTrails, &QCheckBox::clicked, this, [this] { chkTrailsClick(); });
    layout->addWidget(FTrails, row, 0);
    FAnalogMode = new QCheckBox(QStringLiteral("Analog mode"), box);
    FAnalogMode->setObjectName(QStringLiteral("chkAnalogMode"));
    FAnalogMode->setToolTip(QStringLiteral("Analog mode is enabled by default. Untick to use I2C mode"));
    layout->addWidget(FAnalogMode, row++, 1);
    layout->addWidget(new QLabel(QStringLiteral("Inversion mode"), box), row, 0);
    FInversion = new QComboBox(box);
    FInversion->setObjectName(QStringLiteral("comboInversionMode"));
    FInversion->addItems(
        {QStringLiteral("None"), QStringLiteral("X Only"), QStringLiteral("Y Only"), QStringLiteral("Both")});
    layout->addWidget(FInversion, row++, 1);
    layout->addWidget(new QLabel(QStringLiteral("Filtering factor"), box), row, 0);
    FFilter = new QSpinBox(box);
    FFilter->setObjectName(QStringLiteral("FilterFactor"));
    FFilter->setRange(0, 255);
    FFilter->setValue(32);
    FFilter->setToolTip(QStringLiteral("If you see noise, increase this value"));
    layout->addWidget(FFilter, row++, 1);

    FEnableLED = new QGroupBox(QStringLiteral("Enable LED Effects"), box);
    FEnableLED->setObjectName(QStringLiteral("chkEnableLED"));
    FEnableLED->setCheckable(true);
    FEnableLED->setChecked(false);
    FEnableLED->setMouseTracking(true);
    FEnableLED->installEventFilter(this);
    auto *led = new QGridLayout(FEnableLED);
    for (int k = 0; k < ShifterEffectCount; ++k) {
        const TShifterEffect &effect = ShifterEffects[static_cast<std::size_t>(k)];
        auto *check = new QCheckBox(QString::fromLatin1(effect.Caption), FEnableLED);
        check->setObjectName(QString::fromLatin1(effect.Name));
        FEffects[static_cast<std::size_t>(k)] = check;
        led->addWidget(check, k / 2, k % 2);
    }
    int ledRow = (ShifterEffectCount + 1) / 2;
    led->addWidget(new QLabel(QStringLiteral("Fade color"), FEnableLED), ledRow, 0);
    FFadeColor = new QToolButton(FEnableLED);
    FFadeColor->setObjectName(QStringLiteral("fadeColorSelector"));
    FFadeColor->setIconSize(QSize(28, 14));
    FFadeColor->setIcon(ColourSwatch(FFadeColorValue));
    connect(FFadeColor, &QToolButton::clicked, this, [this] { ChooseFadeColor(); });
    led->addWidget(FFadeColor, ledRow++, 1, Qt::AlignLeft);
    auto slider = [&](QSlider *&Field, const char *Name, const char *Caption) {
        led->addWidget(new QLabel(QString::fromLatin1(Caption), FEnableLED), ledRow, 0);
        Field = new QSlider(Qt::Horizontal, FEnableLED);
        Field->setObjectName(QString::fromLatin1(Name));
        Field->setRange(0, 255);
        Field->setValue(128);
        Field->setTickPosition(QSlider::NoTicks);
        led->addWidget(Field, ledRow++, 1);
    };
    slider(FBrightness, "sLEDBrightness", "Brightness");
    slider(FSpeed, "sLEDSPeed", "Speed");
    FInfoImage = new QLabel(FEnableLED);
    FInfoImage->setObjectName(QStringLiteral("EsImage1"));
    FInfoImage->setPixmap(InfoPixmap());
    FInfoImage->setCursor(Qt::PointingHandCursor);
    FInfoImage->installEventFilter(this);
    led->addWidget(FInfoImage, ledRow, 1, Qt::AlignRight);
    layout->addWidget(FEnableLED, row++, 0, 1, 2);
    layout->setRowStretch(row, 1);
    return box;
}

QWidget *TFrameShifter::CreateTipsGroup()
{
    auto *box = new TBrixGroupBox(QStringLiteral("Tips"), this);
    box->setObjectName(QStringLiteral("GroupTips"));
    box->SetCaptionOffset(2);
    auto *layout = new QVBoxLayout(box);
    FTips = new QLabel(Tips[1], box);
    FTips->setObjectName(QStringLiteral("lblTips"));
    FTips->setWordWrap(true);
    layout->addWidget(FTips);
    return box;
}

void TFrameShifter::SetGridLineColor(const QColor &Color)
{
    FGridLineColor = Color;
    for (QWidget *line : FLines)
        line->update();
}

void TFrameShifter::LoadCustomColors(TBrixConfig &Settings)
{
    FCustomColors.clear();
    const QString text = Settings.ReadString(QStringLiteral("Shifter"), QStringLiteral("CustomColors"), QString());
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // "ColorA=FFFFFF": the name is only the slot's.
        const QString value = item.section(QLatin1Char('='), -1).trimmed();
        bool ok = false;
        const std::uint32_t colour = value.toUInt(&ok, 16);
        if (ok && FCustomColors.size() < TBrixColorDialog::CustomColorCount)
            FCustomColors.append(colour & 0x00FFFFFFu);
    }
}

// ---- queries ---------------------------------------------------------------------------------

QWidget *TFrameShifter::Grid() const
{
    return FGrid;
}

QLabel *TFrameShifter::GearLabel(int Gear) const
{
    if (Gear >= 1 && Gear <= 8)
        return FGears[static_cast<std::size_t>(Gear - 1)];
    if (Gear == 11)
        return FGear11;
    if (Gear == 12)
        return FGear12;
    return nullptr;
}

bool TFrameShifter::GearLit(int Gear) const
{
    const QLabel *label = GearLabel(Gear);
    return label != nullptr && label->property("lit").toBool();
}

QLabel *TFrameShifter::StatLabel(const QString &Name) const
{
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

int TFrameShifter::LineLeft(TLine Which) const
{
    const QWidget *line = FLines[static_cast<std::size_t>(Which)];
    return Which < lnY1 ? line->x() : line->y();
}

void TFrameShifter::SetLinePos(TLine Which, int Pos)
{
    QWidget *line = FLines[static_cast<std::size_t>(Which)];
    if (Which < lnY1)
        line->move(Pos, line->y());
    else
        line->move(line->x(), Pos);
}

std::uint32_t TFrameShifter::GetLEDEffectMask() const
{
    std::array<bool, ShifterEffectCount> checked{};
    for (std::size_t k = 0; k < checked.size(); ++k)
        checked[k] = FEffects[k]->isChecked();
    return LEDEffectMask(checked);
}

TShifterPageValues TFrameShifter::PageValues() const
{
    TShifterPageValues values;
    values.TypeIndex = FType->currentIndex();
    for (int i = 0; i < 3; ++i)
        values.XLines[static_cast<std::size_t>(i)] = LineLeft(static_cast<TLine>(lnX1 + i));
    values.YLines = {LineLeft(lnY1), LineLeft(lnY2)};
    values.GridSize = FGridSize;
    values.EnableLED = FEnableLED->isChecked();
    for (std::size_t k = 0; k < values.Effects.size(); ++k)
        values.Effects[k] = FEffects[k]->isChecked();
    values.AnalogMode = FAnalogMode->isChecked();
    values.InversionIndex = FInversion->currentIndex();
    values.FilterFactor = FFilter->value();
    values.FadeColor = FFadeColorValue;
    values.LEDBrightness = FBrightness->value();
    values.LEDSpeed = FSpeed->value();
    return values;
}

void TFrameShifter::SetFadeColor(std::int32_t Color)
{
    FFadeColorValue = Color;
    FFadeColor->setIcon(ColourSwatch(Color));
}

// ---- device operations -----------------------------------------------------------------------

void TFrameShifter::PageShown()
{
    if (FStopwatchStart < 0)
        FStopwatchStart = AppHost().TickCount64();
    SelectShifter(true);
}

void TFrameShifter::SelectShifter(bool AutoSelect)
{
    if (SelectAccessory(ShifterDev, FVidPid, AutoSelect))
        RequestShifterConfig(false);
}

void TFrameShifter::RequestShifterConfig(bool Silent)
{
    if (!PageShownNow())
        return;
    ShifterDev.RequestQ.SetValue(QStringLiteral("WarningReceived"), QStringLiteral("0"));
    SendRequest(ShifterDev, 0, ShifterReadVersion, ShifterTargetCode, ShifterVersionID,
                QStringLiteral("RFWVer"), Silent, false, 255);
    SendRequest(ShifterDev, 0, ShifterReadConfig, ShifterTargetCode, ShifterConfigID,
                QStringLiteral("RShifterConf"), Silent, true, ShifterVersionID);
    SendRequest(ShifterDev, 0, ShifterReadPosition, ShifterTargetCode, ShifterPositionID,
                QStringLiteral("RShifterPos"), Silent, true, ShifterConfigID);
    ShifterDev.RequestQ.SetValue(QStringLiteral("LoadPosOnce"), QStringLiteral("1"));
    SetReportSelector(0);
}

void TFrameShifter::SendShifterConfig()
{
    const TShifterConfig config = ShifterConfigFromPage(PageValues());
    AppLogger().Debug(QStringLiteral("[SaveShifter]") + Trec4Json<TShifterConfig>::Rec2J(config));
    const TCommand command = BuildShifterConfigWrite(config);
    SendReport(ShifterDev.HidDev, command.View(), QStringLiteral("WShifterConf"), false);
    SetReportSelector(0);
    SendAck(ShifterDev, ShifterPositionID, ShifterAckValue);
}

void TFrameShifter::ReloadShifter()
{
    const TCommand command = BuildShifterAction(TShifterAction::AReload);
    SendReport(ShifterDev.HidDev, command.View(), ShifterActionCaption(TShifterAction::AReload), false);
}

void TFrameShifter::FactoryResetShifter()
{
    const TCommand command = BuildShifterAction(TShifterAction::AFactoryReset);
    SendReport(ShifterDev.HidDev, command.View(), ShifterActionCaption(TShifterAction::AFactoryReset), false);
    ShowInformation(FactoryResetText, 0, 0, true);
}

// ---- reports ---------------------------------------------------------------------------------

void TFrameShifter::HandleShifterReport(THidDevice *HidDev, std::uint8_t ReportID, const std::uint8_t *Data,
                                        std::uint16_t Size)
{
    if (Suspended || Data == nullptr)
        return;
    if (ReportID == 1) {
        // A report too short for the button word is dropped, never read past its end.
        if (Size < WireSize<TShifterReport>())
            return;
        ShifterDev.Stats.IncCounter();
        ShifterDev.Stats.CalcRate();
        if (FDiagInputActive && FDiagInputCount > 0) {
            FDiagInputFlags[static_cast<std::size_t>(FDiagInputCount - 1)] = true;
            if (--FDiagInputCount == 0)
                FDiagInputActive = false;
        }
        TShifterReport report;
        DecodeWire(std::span<const std::uint8_t>(Data, Size), report);
        SetButtonState(report.Buttons);
        if (FStopwatchStart >= 0 && AppHost().TickCount64() - FStopwatchStart >= ReportDumpMs) {
            AppLogger().Debug(QStringLiteral("[Shifter]") + Trec4Json<TShifterReport>::Rec2J(report));
            FStopwatchStart = AppHost().TickCount64();
        }
        return;
    }
    if (ReportID != 0x41 || Size < 2)
        return;
    if (HidDev != nullptr && RateLimitChk(Config, HidDev->ProductID(), ReportID, Data, Size))
        return;
    const TShifterReply kind = ShifterReplyKind(Data[0]);
    if (kind == TShifterReply::None)
        return;
    const std::size_t payloadSize = ShifterReplyPayloadSize(kind);
    // A reply shorter than its record is dropped, never decoded past its end.
    if (Size < 2 + payloadSize)
        return;
    const std::uint8_t *payload = Data + 2;
    if (CaptureRecvPkts) {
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
    if (FDiagVersionActive && FDiagVersionCount > 0) {
        FDiagVersionFlags[static_cast<std::size_t>(FDiagVersionCount - 1)] = true;
        if (--FDiagVersionCount == 0)
            FDiagVersionActive = false;
    }
    ShifterDev.VersionString =
        QStringLiteral("%1.%2.%3.%4").arg(Payload[0]).arg(Payload[1]).arg(Payload[2]).arg(Payload[3]);
    const std::uint16_t pid = HidDev != nullptr ? HidDev->ProductID() : 0;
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
    FHost.SendQueue(ShifterDev, ShifterVersionID, ShifterTargetCode);
    FFirmware->setText(ShifterDev.VersionString);
}

void TFrameShifter::HandleConfig(const TShifterConfig &Config)
{
    SetStat(QStringLiteral("shifterX1"), IntToLabelText(Config.X1));
    SetStat(QStringLiteral("shifterX2"), IntToLabelText(Config.X2));
    SetStat(QStringLiteral("shifterX3"), IntToLabelText(Config.X3));
    SetStat(QStringLiteral("shifterY1"), IntToLabelText(Config.Y1));
    SetStat(QStringLiteral("shifterY2"), IntToLabelText(Config.Y2));
    SetLinePos(lnX1, ShifterUnitsToGrid(Config.X1, FGridSize));
    SetLinePos(lnX2, ShifterUnitsToGrid(Config.X2, FGridSize));
    SetLinePos(lnX3, ShifterUnitsToGrid(Config.X3, FGridSize));
    SetLinePos(lnY1, ShifterUnitsToGrid(Config.Y1, FGridSize));
    SetLinePos(lnY2, ShifterUnitsToGrid(Config.Y2, FGridSize));
    if (!ShifterDev.Calibrating) {
        ShowOptions(Config);
        FType->setCurrentIndex(Config.Mode != 0 ? 1 : 0);
    }
    FHost.SendQueue(ShifterDev, ShifterConfigID, ShifterTargetCode);
}

void TFrameShifter::ShowOptions(const TShifterConfig &Config)
{
    FEnableLED->setChecked(Config.EnableLED);
    FAnalogMode->setChecked(Config.AnalogMode);
    FInversion->setCurrentIndex(std::min<int>(Config.InversionMode, FInversion->count() - 1));
    FFilter->setValue(Config.FilterFactor);
    const std::array<bool, ShifterEffectCount> effects = LEDEffectsOf(Config.LEDEffects);
    for (std::size_t k = 0; k < effects.size(); ++k)
        FEffects[k]->setChecked(effects[k]);
    SetFadeColor(Config.FadeColor);
    FBrightness->setValue(Config.LEDBrightness);
    FSpeed->setValue(Config.LEDSpeed);
}

void TFrameShifter::HandlePosition(const TShifterPosition &Position)
{
    SetStat(QStringLiteral("ShifterX"), IntToLabelText(Position.X));
    SetStat(QStringLiteral("ShifterY"), IntToLabelText(Position.Y));
    const int L = FGridSize;
    FCurPosOnGrid = QPoint(ClampInt(MapRange(Position.X, 0, ShifterUnitMax, 0, L), 0, L - 15),
                           ClampInt(MapRange(Position.Y, 0, ShifterUnitMax, 0, L), 0, L - 15));
    SetStat(QStringLiteral("GridX"), IntToLabelText(FCurPosOnGrid.x()));
    SetStat(QStringLiteral("GridY"), IntToLabelText(FCurPosOnGrid.y()));
    const bool sequential = Sequential();
    SetStat(QStringLiteral("ASXmin"), sequential ? QStringLiteral("- ") : IntToLabelText(Position.ASxmin));
    SetStat(QStringLiteral("ASXmax"), sequential ? QStringLiteral("- ") : IntToLabelText(Position.ASxmax));
    SetStat(QStringLiteral("ASYmin"), IntToLabelText(Position.ASymin));
    SetStat(QStringLiteral("ASYmax"), IntToLabelText(Position.ASymax));
    if (FCalibrate->text() == QStringLiteral("Finish")) {
        const int xRange = static_cast<int>(Position.ASxmax) - static_cast<int>(Position.ASxmin);
        const int yRange = static_cast<int>(Position.ASymax) - static_cast<int>(Position.ASymin);
        FCalibrate->setEnabled(yRange >= 200 && (xRange >= 200 || sequential));
    }
    const qint64 now = AppHost().TickCount64();
    // The read that RequestShifterConfig queued behind the configuration is still waiting: this
    // reply is from a stream started before (a shifter plugged in again still streaming).
    const bool ownReadQueued = ShifterDev.CmdQueue.Exists(ShifterConfigID);
    const bool loadOnce = ShifterDev.RequestQ.Value(QStringLiteral("LoadPosOnce")) == QStringLiteral("1");
    const bool wanted = FDebugStat->currentIndex() == 1 || ShifterDev.Calibrating;
    if (loadOnce && !ownReadQueued) {
        ShifterDev.RequestQ.SetValue(QStringLiteral("LoadPosOnce"), QStringLiteral("0"));
        SendAck(ShifterDev, ShifterPositionID, ShifterAckValue);
        FStreamStopSent = now;
    } else if (!wanted && (!loadOnce || ownReadQueued) && now - FStreamStopSent >= StreamStopRepeatMs) {
        // Nobody wants this stream and its acknowledgement went out already, or it is not ours:
        // the acknowledgement was lost on the way (a failed write), and without another one the
        // shifter would stream for ever. The request list is left alone: a read may be on its way.
        const TCommand ack = BuildAck(ShifterPositionID, ShifterAckValue);
        SendReport(ShifterDev.HidDev, ack.View(), QStringLiteral("Ack][0xF3"), false);
        FStreamStopSent = now;
    }
    // The stream runs until acknowledged: the read is answered, whether or not it stops now.
    ReplyHandled(ShifterDev, ShifterPositionID);
}

// ---- gear display ----------------------------------------------------------------------------

void TFrameShifter::SetGearLabelState(QLabel *Label, bool Lit)
{
    if (Label == nullptr)
        return;
    const QString caption = Label->text();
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
    if (Label->property("lit").toBool() == Lit && Label->property("litSet").toBool())
        return;
    Label->setProperty("lit", Lit);
    Label->setProperty("litSet", true);
    QPalette palette = Label->palette();
    if (Lit)
        palette.setColor(QPalette::WindowText, QColorFromTColor(0x0000FF00));
    else
        palette.setColor(QPalette::WindowText, Label->parentWidget()->palette().color(QPalette::WindowText));
    Label->setPalette(palette);
}

void TFrameShifter::SetButtonState(std::uint16_t Buttons)
{
    const bool gear11WasLit = GearLit(11);
    for (int gear = 3; gear <= 8; ++gear)
        SetGearLabelState(GearLabel(gear), (Buttons >> (gear - 1)) & 1u);
    SetGearLabelState(FGear11, (Buttons >> 10) & 1u);
    SetGearLabelState(FGear12, (Buttons >> 11) & 1u);

    if (FAutoPlaceGrid && (Buttons == 0 || Buttons == 0x400 || Buttons == 0x800 || Buttons == 0xC00))
        AutoPlaceLines();

    if (FShifterVersion == 1 && GearLit(11) != gear11WasLit) {
        ReloadShifter();
        SendRequest(ShifterDev, 0, ShifterReadConfig, ShifterTargetCode, ShifterConfigID,
                    QStringLiteral("RShifterConf"), false, false, 255);
    }

    if (Sequential() && FShifterVersion != 1) {
        FGears[0]->setText(QStringLiteral("9"));
        FGears[1]->setText(QStringLiteral("10"));
        SetGearLabelState(FGears[0], (Buttons >> 8) & 1u);
        SetGearLabelState(FGears[1], (Buttons >> 9) & 1u);
    } else {
        FGears[0]->setText(QStringLiteral("1"));
        FGears[1]->setText(QStringLiteral("2"));
        SetGearLabelState(FGears[0], Buttons & 1u);
        SetGearLabelState(FGears[1], (Buttons >> 1) & 1u);
    }
    WriteTestLog();
}

void TFrameShifter::AutoPlaceLines()
{
    const QPoint p = FCurPosOnGrid;
    const int L = FGridSize;
    const int q = L / 4;
    if (p.x() < q || p.x() > 2 * q)
        return;
    const int w = FOnline->width();
    const int h = FOnline->height();
    const int x1 = ClampInt(p.x() - L / 10, 10, L / 2);
    const int x2 = ClampInt(L / 5 + x1 + w, x1, L - 10);
    const int x3 = ClampInt(L / 5 + x2 + w, x2, L - 10);
    const int y1 = ClampInt(p.y() - L / 5, 10, L / 2);
    const int y2 = ClampInt(L / 11 + p.y() + h, y1, L - 10);
    SetLinePos(lnX1, x1);
    SetLinePos(lnX2, x2);
    SetLinePos(lnX3, x3);
    SetLinePos(lnY1, y1);
    SetLinePos(lnY2, y2);
    LogEventMessage(etDebug, QStringLiteral("ShifterPosOnGrid: %1/%2 ").arg(p.x()).arg(p.y()), clSilver,
                    false, false);
    LogEventMessage(etDebug, QStringLiteral("Grid Size: ") + QString::number(L), clSilver, false, false);
    LogEventMessage(etDebug, QStringLiteral("X1: %1, X2: %2, X3: %3 ").arg(x1).arg(x2).arg(x3), clSilver,
                    false, false);
    FAutoPlaceGrid = false;
    SendShifterConfig();
}

void TFrameShifter::WriteTestLog()
{
    if (Config == nullptr || !Config->ReadBool(QStringLiteral("Debug"), QStringLiteral("TestShifter"), false))
        return;
    const QString text = QStringLiteral("%1/%2").arg(FGear1Count).arg(FGear2Count);
    {
        // Created and ended per line: the ending writes the line.
        TThreadFileLog log;
        log.Log(FTestLogFile.isEmpty() ? AppFolder() + QStringLiteral("TestShifter.txt") : FTestLogFile,
                text);
    }
    FHost.SetDetailText(text);
}

void TFrameShifter::GroupGridClick()
{
    FGear1Count = 0;
    FGear2Count = 0;
}

// ---- calibration and the report selector ----------------------------------------------------

void TFrameShifter::SetReportSelector(int Index)
{
    const QSignalBlocker blocker(FDebugStat);
    FDebugStat->setCurrentIndex(Index);
}

void TFrameShifter::ApplyReportSelector()
{
    if (FDebugStat->currentIndex() == 1)
        SendRequest(ShifterDev, 0, ShifterReadPosition, ShifterTargetCode, ShifterPositionID,
                    QStringLiteral("RShifterPos"), false, false, 255);
    else
        SendAck(ShifterDev, ShifterPositionID, ShifterAckValue);
}

void TFrameShifter::comboDebugStatChange()
{
    ApplyReportSelector();
}

void TFrameShifter::btnShifterCalibrateClick()
{
    QPointer<TFrameShifter> self(this);
    if (FCalibrate->text() == QStringLiteral("Calibrate")) {
        ShifterDev.Calibrating = true;
        FAutoPlaceGrid = false;
        FSavedReportIndex = FDebugStat->currentIndex();
        FCalibrate->setText(QStringLiteral("Finish"));
        ShowInformation(CalibrationSteps, 80, 75, true);
        if (!self)
            return;
        for (QWidget *control :
             std::initializer_list<QWidget *>{FSave, FDebugStat, FFactoryReset, FInversion})
            control->setEnabled(false);
        SetReportSelector(1);
        const TCommand command = BuildShifterAction(TShifterAction::ACalibrate);
        SendReport(ShifterDev.HidDev, command.View(), ShifterActionCaption(TShifterAction::ACalibrate),
                   false);
    } else {
        ShifterDev.Calibrating = false;
        FCalibrate->setText(QStringLiteral("Calibrate"));
        FCalibrate->setEnabled(true);
        SetReportSelector(FSavedReportIndex);
        for (QWidget *control :
             std::initializer_list<QWidget *>{FSave, FDebugStat, FFactoryReset, FInversion})
            control->setEnabled(true);
        const TCommand command = BuildShifterAction(TShifterAction::ACalibrateFin);
        SendReport(ShifterDev.HidDev, command.View(), ShifterActionCaption(TShifterAction::ACalibrateFin),
                   false);
        FAutoPlaceGrid = true;
    }
    ApplyReportSelector();
}

void TFrameShifter::btnShifterSaveClick()
{
    SendShifterConfig();
}

void TFrameShifter::btnShifterRefreshClick()
{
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
        const int answer = ShowConfirmation(FactoryResetQuestion(CommandTargetName(typShifter, device)));
        // The shifter may have left, or another taken its place, while the question waited.
        if (!self || answer != IDialogs::mrOk || ShifterDev.HidDev != device)
            return;
    }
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
    if (FConnected && !Connected)
        ClearDeviceValues();
    FConnected = Connected;
    FRefresh->setEnabled(Connected && !Calibrating);
    // While a calibration runs the position replies decide whether "Finish" may be pressed, and
    // the controls the calibration disabled stay disabled until it ends.
    if (!Connected)
        FCalibrate->setEnabled(false);
    else if (!Calibrating)
        FCalibrate->setEnabled(true);
    for (QWidget *control : std::initializer_list<QWidget *>{FSave, FDebugStat, FInversion, FFactoryReset})
        control->setEnabled(Connected && !Calibrating);
    FDiag->setEnabled(Connected && !Calibrating && !FDiagnosing);
}

void TFrameShifter::ClearDeviceValues()
{
    // Shown from the shifter that went: none of it is true any more. The grid lines stay where
    // they are, they belong to the page until the next shifter's configuration comes.
    FVidPid->setText(QStringLiteral("0000/0000"));
    FFirmware->setText(QStringLiteral("0.0.0.0"));
    for (const char *name : StatNames)
        if (!QByteArray(name).startsWith("grid"))
            SetStat(QString::fromLatin1(name), QStringLiteral("0 "));
    for (QLabel *label : FGears)
        SetGearLabelState(label, false);
    SetGearLabelState(FGear11, false);
    SetGearLabelState(FGear12, false);
}

// ---- line dragging ---------------------------------------------------------------------------

void TFrameShifter::StartLineDrag(TLine Line, const QPoint &ScreenPos)
{
    FDragging = true;
    FMouseDownLocation = ScreenPos;
    const QWidget *line = FLines[static_cast<std::size_t>(Line)];
    FLineStartingLocation = QPoint(line->x(), line->y());
}

void TFrameShifter::LineMouseMove(TLine Line, const QPoint &ScreenPos)
{
    if (!FDragging)
        return;
    const QPoint d = ScreenPos - FMouseDownLocation;
    const QPoint start = FLineStartingLocation;
    switch (Line) {
    case lnX1:
        SetLinePos(lnX1, ClampInt(start.x() + d.x(), 10, LineLeft(lnX2) - 10));
        break;
    case lnX2:
        SetLinePos(lnX2, ClampInt(start.x() + d.x(), LineLeft(lnX1) + 10, LineLeft(lnX3) - 10));
        break;
    case lnX3:
        SetLinePos(lnX3, ClampInt(start.x() + d.x(), LineLeft(lnX2) + 10, FGrid->width() - 20));
        break;
    case lnY1:
        SetLinePos(lnY1, ClampInt(start.y() + d.y(), 10, LineLeft(lnY2) - 10));
        break;
    case lnY2:
        SetLinePos(lnY2, ClampInt(start.y() + d.y(), LineLeft(lnY1) + 10, FGrid->height() - 20));
        break;
    case LineCount:
        break;
    }
}

void TFrameShifter::EndLineDrag()
{
    FDragging = false;
}

// ---- the display timer -----------------------------------------------------------------------

void TFrameShifter::ShifterPosTimer()
{
    if (Closing || Suspended || !PageShownNow())
        return;
    FGridSize = FGrid->width();
    const bool sequential = Sequential();
    for (TLine line : {lnX1, lnX2, lnX3})
        FLines[line]->setVisible(!sequential);
    const QPoint p = FCurPosOnGrid;
    const bool bound = ShifterDev.HidDev != nullptr;
    if (FTrails->isChecked()) {
        FOnline->hide();
        FOffline->hide();
        static const QPixmap marks[] = {CrosshairPixmap(false), CrosshairPixmap(true)};
        FGrid->DrawMark(QPoint(p.x(), ClampInt(p.y() - 15, 0, FGridSize)), marks[bound ? 1 : 0]);
    } else if (bound) {
        const bool live = FDebugStat->currentIndex() == 1;
        FOnline->setVisible(live);
        if (live)
            for (QLabel *label : FGears)
                SetGearLabelState(label, false);
        FOffline->hide();
        FOnline->move(p);
        FOnline->raise();
    } else {
        FOnline->hide();
        FOffline->show();
        FOffline->move(p);
        FOffline->raise();
    }
    SetStat(QStringLiteral("gridX1"), sequential ? QStringLiteral("- ") : IntToLabelText(LineLeft(lnX1)));
    SetStat(QStringLiteral("gridX2"), sequential ? QStringLiteral("- ") : IntToLabelText(LineLeft(lnX2)));
    SetStat(QStringLiteral("gridX3"), sequential ? QStringLiteral("- ") : IntToLabelText(LineLeft(lnX3)));
    SetStat(QStringLiteral("gridY1"), IntToLabelText(LineLeft(lnY1)));
    SetStat(QStringLiteral("gridY2"), IntToLabelText(LineLeft(lnY2)));
    PlaceGearLabels();
}

void TFrameShifter::PlaceGearLabels()
{
    const bool sequential = Sequential();
    FGears[0]->setVisible(true);
    FGears[1]->setVisible(true);
    for (std::size_t i = 2; i < FGears.size(); ++i)
        FGears[i]->setVisible(!sequential);
    const int width = FGrid->width();
    const int height = FGrid->height();
    const int oddTop = LineLeft(lnY1) / 2 - 15;
    const int evenTop = (height - LineLeft(lnY2)) / 2 + LineLeft(lnY2) - 15;
    if (sequential) {
        for (int i = 0; i < 2; ++i)
            FGears[static_cast<std::size_t>(i)]->move((width - FGears[0]->width()) / 2,
                                                      i == 0 ? oddTop : evenTop);
        return;
    }
    const int x1 = LineLeft(lnX1), x2 = LineLeft(lnX2), x3 = LineLeft(lnX3);
    const int lefts[] = {x1 / 2, (x2 - x1) / 2 + x1, (x3 - x2) / 2 + x2, (width - x3) / 2 + x3};
    for (int gear = 0; gear < 8; ++gear)
        FGears[static_cast<std::size_t>(gear)]->move(lefts[gear / 2], gear % 2 == 0 ? oddTop : evenTop);
}

void TFrameShifter::SetStat(const QString &Name, const QString &Text)
{
    if (QLabel *label = StatLabel(Name))
        label->setText(Text);
}

void TFrameShifter::ShifterGridMouseMove(const QPoint &At)
{
    FHost.SetDetailText(QStringLiteral("%1/%2/%3").arg(At.x()).arg(At.y()).arg(FGridSize));
}

void TFrameShifter::chkTrailsClick()
{
    FGrid->ClearTrails();
}

// ---- options ---------------------------------------------------------------------------------

void TFrameShifter::chkEnableLEDMouseMove()
{
    FHost.SetDetailText(QStringLiteral("0x") + Hex8(GetLEDEffectMask()));
}

void TFrameShifter::EsImage1Click()
{
    FHost.ShowBalloon(FEnableLED,
                      QStringLiteral("Static LED will use FadeColor. Enabled LED Effects: ") +
                          IntToBin(GetLEDEffectMask(), 16),
                      3500);
}

void TFrameShifter::ChooseFadeColor()
{
    TBrixColorDialog dialog;
    dialog.Color = static_cast<TColor>(FFadeColorValue);
    for (std::uint32_t colour : FCustomColors)
        dialog.CustomColors.append(colour);
    QPointer<TFrameShifter> self(this);
    const bool chosen = dialog.Execute(this);
    if (!self)
        return;
    FCustomColors.clear();
    QStringList items;
    for (int i = 0; i < dialog.CustomColors.size(); ++i) {
        FCustomColors.append(dialog.CustomColors[i]);
        items << QStringLiteral("Color%1=%2")
                     .arg(QChar(QLatin1Char('A').unicode() + i))
                     .arg(Hex8(dialog.CustomColors[i]).right(6));
    }
    if (chosen)
        SetFadeColor(static_cast<std::int32_t>(dialog.Color));
    if (Config != nullptr)
        Config->WriteString(QStringLiteral("Shifter"), QStringLiteral("CustomColors"),
                            items.join(QLatin1Char(',')));
}

void TFrameShifter::timerTipsTimer()
{
    if (!PageShownNow())
        return;
    FTips->setText(Tips[static_cast<std::size_t>(RandomRange(1, 5) - 1)]);
    FTipsTimer->SetInterval(RandomRange(3000, 7000));
}

bool TFrameShifter::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FEnableLED && Event->type() == QEvent::MouseMove)
        chkEnableLEDMouseMove();
    else if (Watched == FInfoImage && Event->type() == QEvent::MouseButtonRelease)
        EsImage1Click();
    return QWidget::eventFilter(Watched, Event);
}

// ---- diagnosis -------------------------------------------------------------------------------

bool TFrameShifter::WaitUntil(const std::function<bool()> &Done, qint64 TimeoutMs)
{
    QPointer<TFrameShifter> self(this);
    const qint64 start = AppHost().TickCount64();
    while (!Done() && AppHost().TickCount64() - start < TimeoutMs && !Closing) {
        Delay(DiagPollMs);
        if (!self)
            return false;
    }
    return true;
}

void TFrameShifter::LogDiagResult(const QString &Label, bool Pass, bool LineBreak)
{
    LogEventMessage(etDebug, Label, clDiagLabel, false, true);
    QString result = Pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    if (LineBreak)
        result += QStringLiteral("\r\n");
    LogEventMessage(etDebug, result, Pass ? clPass : clFail, true, true);
}

void TFrameShifter::btnShifterDiagClick()
{
    if (ShifterDev.Calibrating || FDiagnosing)
        return;
    // Whatever happens during the waits (the shifter leaves, the page goes, the program closes),
    // the quiet flag and the button come back and the run is closed in the log.
    struct TRestore
    {
        QPointer<TFrameShifter> Page;
        QPointer<QPushButton> Button;
        ~TRestore()
        {
            LogEventMessage(etDebug, QStringLiteral("======DIAG END======"), clSilver, false, true);
            QuietSend = false;
            if (Button)
                Button->setEnabled(true);
            if (TFrameShifter *page = Page.data(); page != nullptr)
                page->FDiagnosing = false;
        }
    };
    LogEventMessage(etDebug, QStringLiteral("=====DIAG BEGIN====="), clSilver, false, true);
    QuietSend = true;
    FDiagnosing = true;
    FDiag->setEnabled(false);
    const TRestore restore{this, FDiag};

    const THidDevice *device = ShifterDev.HidDev;
    LogDiagResult(QStringLiteral("[DIAG]R/W Access - "), device != nullptr && device->HasReadWriteAccess(),
                  false);

    FDiagInputCount = DiagAnswers;
    FDiagInputFlags.fill(false);
    FDiagInputActive = true;
    if (!WaitUntil([this] { return FDiagInputCount == 0; }, DiagWaitMs))
        return;
    const auto passed = [](const std::array<bool, DiagAnswers> &Flags) {
        return std::count(Flags.begin(), Flags.end(), true) >= DiagPassAnswers;
    };
    LogDiagResult(QStringLiteral("[DIAG]DataOut - "), passed(FDiagInputFlags), true);

    FDiagVersionActive = true;
    FDiagVersionCount = DiagAnswers;
    FDiagVersionFlags.fill(false);
    QPointer<TFrameShifter> self(this);
    for (int i = 0; i < DiagAnswers && !Closing; ++i) {
        SendRequest(ShifterDev, 0, ShifterReadVersion, ShifterTargetCode, ShifterVersionID,
                    QStringLiteral("RFWVer"), true, false, 255);
        Delay(DiagRequestGapMs);
        if (!self)
            return;
    }
    if (!WaitUntil([this] { return FDiagVersionCount == 0; }, DiagWaitMs))
        return;
    LogDiagResult(QStringLiteral("[DIAG]DataIn - "), passed(FDiagVersionFlags), true);
}
