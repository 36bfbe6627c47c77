/*
 * Shows the adapter board's controller as a square with its pins around it and lets the user
 * assign a function value to each pin. Each TPin's tag is its one-based number, used to index
 * FPins and FPinData.Pins. The context menu is built from the pin function list and filtered per
 * pin when it opens. Picking an item stores the item's value in the record, and Reset stores 0.
 * Requests go out for the board's version and pin record. A reply decodes the record, relabels the
 * pins and marks the pins as read for the current binding. Save writes the record back, but
 * refuses while a bound board's pins are still unread.
 */
#include "accessories/FrameAdapter.h"

#include "accessories/AccessoryPageHost.h"
#include "accessories/AccessorySelection.h"
#include "accessories/Pin.h"
#include "core/AppHost.h"
#include "core/BrixConfig.h"
#include "core/BrixJson.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/Command.h"
#include "device/Device.h"
#include "device/FormatPacket.h"
#include "device/Pages.h"
#include "device/Send.h"
#include "ui/BrixButton.h"
#include "ui/BrixGroupBox.h"
#include "ui/ControlOwner.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace {

// The controller as drawn on the board: a dark square with its name, and a dot in pin 1's corner.
class TMcuPanel : public QWidget
{
public:
    explicit TMcuPanel(QWidget *Parent) : QWidget(Parent)
    {
        setObjectName(QStringLiteral("MCUPanel"));
        // A fixed square, so that PlacePins can lay out pins at fixed steps along its edges.
        setFixedSize(TFrameAdapter::McuSize, TFrameAdapter::McuSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by one pixel so that the 2-pixel pen stays inside the widget.
        const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(palette().color(QPalette::Mid), 2));
        painter.setBrush(QColor(0x2A, 0x2D, 0x33));
        painter.drawRoundedRect(body, 6, 6);
        // FirstPinMarker: pin 1's corner.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x90, 0x94, 0x9C));
        // The dot sits 15 pixels in from the top-left corner.
        painter.drawEllipse(QRectF(15, 15, 14, 14));
        QFont font = painter.font();
        font.setPointSize(font.pointSize() + 6);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0xE0, 0xE0, 0xE0));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("STM32F4xx"));
    }
};

// CR and LF are removed, not replaced by a space, and the result is trimmed: "Pin\r\nA " becomes
// "PinA".
QString OneLine(const QString &Text)
{
    QString line = Text;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    return line.trimmed();
}

bool IsFunctionItem(const QAction *Item)
{
    // Only assignable functions carry data. The title, Reset, separators and the actions of
    // submenus have none.
    return Item != nullptr && Item->data().isValid();
}

} // namespace

TFrameAdapter::TFrameAdapter(IAccessoryPageHost &Host, QWidget *Parent, QComboBox *Selector)
    : QWidget(Parent), FHost(Host)
{
    setObjectName(QStringLiteral("FrameAdapter"));
    // The click log names the frame as the owner of its controls.
    SetOwnsControls(this);
    // May be null; CreateControls then makes the page's own selector.
    FSelector = Selector;
    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("PopupMenu1"));
    CreateControls();
    // The menu starts from the default function list and the record with the default sampling
    // window: the page does not read the settings while it is made (the main window opens its
    // settings store later); the owner builds the menu again from them (CreateMenus).
    CreateMenus(nullptr);
    InitDevice(AdapterDev, typAdapter, FSelector, 30);
    FFeatures = new TFeatureManager(this);
}

TFrameAdapter::~TFrameAdapter()
{
    // Clears the device's selector pointer only if it still refers to this page's combo, which is
    // destroyed along with the page.
    if (AdapterDev.Selector == FSelector)
        AdapterDev.Selector = nullptr;
}

void TFrameAdapter::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *devices = new TBrixGroupBox(QStringLiteral("Device"), this);
    devices->setObjectName(QStringLiteral("GroupDevices"));
    devices->SetCaptionOffset(2);
    auto *row = new QHBoxLayout(devices);
    if (FSelector != nullptr) {
        // Long device names stay readable.
        FSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // A given selector is moved into the group box, so it is laid out and destroyed with the
        // page.
        FSelector->setParent(devices);
    } else {
        FSelector = new QComboBox(devices);
        FSelector->setObjectName(QStringLiteral("AdapterSelector"));
        FSelector->addItem(QStringLiteral("Select Adapter"));
    }
    FSelector->setMinimumWidth(200);
    FVidPid = new QLabel(QStringLiteral("0000/0000"), devices);
    FVidPid->setObjectName(QStringLiteral("AdapterVIDPID"));
    FVidPid->setFrameShape(QFrame::Panel);
    FVidPid->setFrameShadow(QFrame::Sunken);
    FVidPid->setAlignment(Qt::AlignCenter);
    FVidPid->setMinimumWidth(80);
    // Choosing another board binds it and reads its pins, before Save can reach it.
    connect(FSelector, &QComboBox::activated, this, [this] { SelectAdapter(false); });
    FSave = new QPushButton(QStringLiteral("Save"), devices);
    FSave->setObjectName(QStringLiteral("btnSave"));
    connect(FSave, &QPushButton::clicked, this, [this] { SendAdapterConfig(); });
    row->addWidget(FSelector);
    row->addWidget(FVidPid);
    row->addStretch(1);
    row->addWidget(FSave);
    layout->addWidget(devices);

    FContainer = new TBrixGroupBox(this);
    FContainer->setObjectName(QStringLiteral("MCUContainer"));
    // The square, plus on each side a pin length with a one-pixel gap and a 12-pixel margin; the
    // height gets 16 more.
    const int side = McuSize + 2 * (PinLength + 1) + 2 * 12;
    FContainer->setMinimumSize(side, side + 16);
    // Resize events of the box reach eventFilter, which places the pins again.
    FContainer->installEventFilter(this);
    FMcuPanel = new TMcuPanel(FContainer);
    layout->addWidget(FContainer, 1);

    for (int pin = 1; pin <= PinCount; ++pin) {
        // Pins 13–24 on the bottom edge and pins from 37 on the top edge stand upright. Pins 1–12
        // on the left and 25–36 on the right lie flat.
        const bool vertical = (pin >= 13 && pin <= 24) || pin >= 37;
        SetupPin(pin, vertical);
    }
    for (int pin : DisabledPins)
        FPins[static_cast<std::size_t>(pin - 1)]->setEnabled(false);
    PlacePins();
}

void TFrameAdapter::SetupPin(int Number, bool Vertical)
{
    auto *pin = new TPin(FContainer);
    pin->setObjectName(QStringLiteral("Pin%1").arg(Number));
    if (Vertical) {
        pin->SetVerticalCaption(true);
        pin->SetTextAngle(270);
        // Upright pins swap width and length.
        pin->resize(PinWidth, PinLength);
    } else {
        pin->resize(PinLength, PinWidth);
    }
    const QString name = PinName(Number);
    // The caption is cut to CaptionLength; the full name goes to the tooltip on one line.
    pin->setText(name.left(CaptionLength));
    pin->setToolTip(OneLine(name));
    QFont font = pin->font();
    font.setPointSize(9);
    pin->setFont(font);
    // The tag is how the menu, the record and Pin() find this pin.
    pin->SetTag(Number);
    pin->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pin, &QWidget::customContextMenuRequested, this,
            [this, pin](const QPoint &At) { ShowPinMenu(pin, pin->mapToGlobal(At)); });
    pin->installEventFilter(this);
    FPins[static_cast<std::size_t>(Number - 1)] = pin;
}

void TFrameAdapter::PlacePins()
{
    // The square stays in the middle of its box; the pins go round it counter-clockwise from the
    // top-left corner.
    const int left = (FContainer->width() - McuSize) / 2;
    // The top is held low enough that the top row of pins, PinLength + 1 above the square, keeps
    // 16 pixels below the box's top.
    const int top = std::max((FContainer->height() - McuSize) / 2, PinLength + 1 + 16);
    FMcuPanel->move(left, top);
    const QRect p = FMcuPanel->geometry();
    for (int i = 0; i < 12; ++i) {
        // At i = 0: pin 1 sits at the square's top on the left, pin 13 at the left end of the
        // bottom, pin 25 at the bottom of the right side, and pin 37 at the right end of the top.
        FPins[static_cast<std::size_t>(i)]->move(p.left() - (PinLength + 1), p.top() + i * PinStep);
        FPins[static_cast<std::size_t>(12 + i)]->move(p.left() + i * PinStep, p.top() + p.height() + 1);
        FPins[static_cast<std::size_t>(24 + i)]->move(p.left() + p.width() + 1,
                                                      p.top() + p.height() - PinWidth - i * PinStep);
        FPins[static_cast<std::size_t>(36 + i)]->move(p.left() + p.width() - PinWidth - i * PinStep,
                                                      p.top() - (PinLength + 1));
    }
}

TPin *TFrameAdapter::Pin(int Number) const
{
    // Numbers outside 1..PinCount give null, so tags can be checked against this page's pins.
    if (Number < 1 || Number > PinCount)
        return nullptr;
    return FPins[static_cast<std::size_t>(Number - 1)];
}

QString TFrameAdapter::GetPinName(int Pin)
{
    // The first 10 characters of the name, used as the caption of an unassigned pin.
    return PinName(Pin).left(10);
}

// ---- the menu --------------------------------------------------------------------------------

void TFrameAdapter::CreateMenus(TBrixConfig *Settings)
{
    // clear() drops the actions, but submenus created with FMenu as parent stay on as children
    // until they are deleted here.
    FMenu->clear();
    for (QMenu *group : FMenu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
        delete group;
    // Reset because the title action went with clear(); it is set again only if the list holds
    // "None".
    FTitle = nullptr;
    FPinValueList = ReadPinValueList(Settings);
    std::map<QString, QMenu *> groups;
    for (qsizetype i = 0; i < FPinValueList.size(); ++i) {
        const QString &entry = FPinValueList[i];
        // An item's value is its one-based position in the list, so the third entry gives 3 and 0
        // stays free for "unassigned". Separators and Reset use up positions too.
        const int value = static_cast<int>(i) + 1;
        // "Group:Function" goes into that group's submenu. A text with two colons gives three
        // parts and falls through to a plain item.
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() == 2) {
            // The reference creates an empty slot the first time a group is seen, and the submenu
            // is made then.
            QMenu *&group = groups[parts[0]];
            if (group == nullptr) {
                group = new QMenu(parts[0], FMenu);
                group->setObjectName(parts[0]);
                FMenu->addMenu(group);
            }
            QAction *item = group->addAction(parts[1]);
            item->setCheckable(true);
            item->setData(value);
            connect(item, &QAction::triggered, this, [this, item] { PinAssignClick(item); });
        } else if (entry == QStringLiteral("Reset")) {
            QAction *item = FMenu->addAction(entry);
            item->setObjectName(QStringLiteral("R1"));
            connect(item, &QAction::triggered, this, [this] { R1Click(); });
        } else if (entry == QStringLiteral("-")) {
            FMenu->addSeparator();
        } else if (entry == QStringLiteral("None")) {
            FTitle = FMenu->addAction(entry);
            FTitle->setObjectName(QStringLiteral("PinName"));
            FTitle->setEnabled(false);
        } else if (!entry.isEmpty()) {
            QAction *item = FMenu->addAction(entry);
            item->setCheckable(true);
            item->setData(value);
            connect(item, &QAction::triggered, this, [this, item] { PinAssignClick(item); });
        }
    }
}

void TFrameAdapter::FilterPinMenu(const QStringList &Allowed)
{
    for (QAction *item : FMenu->actions()) {
        if (QMenu *group = item->menu()) {
            bool any = false;
            for (QAction *function : group->actions()) {
                // Allowed entries are matched as "Group:Function" text.
                const bool shown = Allowed.contains(group->title() + QLatin1Char(':') + function->text());
                function->setVisible(shown);
                any = any || shown;
            }
            // A group with no allowed function is hidden as a whole.
            item->setVisible(any);
            continue;
        }
        const bool always =
            item == FTitle || item->isSeparator() || item->objectName() == QStringLiteral("R1");
        // An empty allowed list hides every top-level item, the title and Reset included.
        // Otherwise the title, separators and Reset always show.
        item->setVisible(!Allowed.isEmpty() && (always || Allowed.contains(item->text())));
    }
}

void TFrameAdapter::UncheckAllMenuItems()
{
    for (QAction *item : FMenu->actions()) {
        item->setChecked(false);
        if (QMenu *group = item->menu()) {
            for (QAction *function : group->actions())
                function->setChecked(false);
        }
    }
}

QAction *TFrameAdapter::FindMenuItemByTag(int Value) const
{
    // 0 means unassigned, so there is no item to find.
    if (Value == 0)
        return nullptr;
    for (QAction *item : FMenu->actions()) {
        if (QMenu *group = item->menu()) {
            for (QAction *function : group->actions())
                if (IsFunctionItem(function) && function->data().toInt() == Value)
                    return function;
        } else if (IsFunctionItem(item) && item->data().toInt() == Value) {
            return item;
        }
    }
    return nullptr;
}

bool TFrameAdapter::PopupMenu1Popup(TPin *Pin)
{
    // The pin must be one of this page's pins, checked by looking up its tag, and the menu must
    // have a title to show the pin's name.
    if (Pin == nullptr || this->Pin(Pin->Tag()) != Pin || FTitle == nullptr)
        return false;
    // Remembered for the click handlers, which act on the pin of the last popup.
    FMenuPin = Pin;
    const int number = Pin->Tag();
    FTitle->setText(PinName(number));
    FilterPinMenu(ReadPinAllowedList(Config, number));
    UncheckAllMenuItems();
    // A stored value that no item carries leaves every item unchecked.
    if (QAction *item = FindMenuItemByTag(FPinData.Pins[static_cast<std::size_t>(number - 1)])) {
        item->setChecked(true);
        // For an item inside a submenu, the submenu's own action is checked as well, so the path
        // to the choice shows.
        if (auto *group = qobject_cast<QMenu *>(item->parent()); group != nullptr && group != FMenu) {
            group->menuAction()->setCheckable(true);
            group->menuAction()->setChecked(true);
        }
    }
    return true;
}

void TFrameAdapter::ShowPinMenu(TPin *Pin, const QPoint &At)
{
    if (PopupMenu1Popup(Pin))
        FMenu->popup(At);
}

void TFrameAdapter::ShowPinFunction(TPin *Pin, const QString &Caption)
{
    Pin->SetTextColor(TBrixButton::clHighlight);
    Pin->setText(Caption.left(CaptionLength).trimmed());
    Pin->setToolTip(OneLine(Caption));
}

void TFrameAdapter::PinAssignClick(QAction *Item)
{
    TPin *pin = FMenuPin;
    if (pin == nullptr || !IsFunctionItem(Item))
        return;
    ShowPinFunction(pin, Item->text());
    // Only the in-memory record changes; nothing reaches the board until Save.
    FPinData.Pins[static_cast<std::size_t>(pin->Tag() - 1)] = static_cast<std::uint8_t>(Item->data().toInt());
}

void TFrameAdapter::R1Click()
{
    if (TPin *pin = FMenuPin)
        ResetPin(pin);
}

void TFrameAdapter::ResetPin(TPin *Pin)
{
    if (Pin == nullptr)
        return;
    const QString caption = GetPinName(Pin->Tag());
    Pin->SetTextColor(TBrixButton::clDefault);
    Pin->setText(caption);
    Pin->setToolTip(OneLine(caption));
    // 0 marks the pin as unassigned in the record that Save writes.
    FPinData.Pins[static_cast<std::size_t>(Pin->Tag() - 1)] = 0;
}

void TFrameAdapter::PinMouseEnter(TPin *Pin)
{
    if (Pin == nullptr)
        return;
    // Shows "number:value", for example "5:12" for pin 5 holding value 12.
    FHost.SetDetailText(
        QStringLiteral("%1:%2").arg(Pin->Tag()).arg(FPinData.Pins[static_cast<std::size_t>(Pin->Tag() - 1)]));
}

void TFrameAdapter::ApplyPinConfig()
{
    for (int number = 1; number <= PinCount; ++number) {
        TPin *pin = Pin(number);
        const int value = FPinData.Pins[static_cast<std::size_t>(number - 1)];
        if (value == 0) {
            // Unassigned on the board: shown as "Reset" shows it.
            const QString caption = GetPinName(number);
            pin->SetTextColor(TBrixButton::clDefault);
            pin->setText(caption);
            pin->setToolTip(OneLine(caption));
        } else if (const QAction *item = FindMenuItemByTag(value)) {
            ShowPinFunction(pin, item->text());
        } else {
            // A value the function list does not name (the list may have changed): the number
            // itself, so that the pin does not pass for unassigned.
            pin->SetTextColor(TBrixButton::clHighlight);
            pin->setText(QStringLiteral("#%1").arg(value));
            pin->setToolTip(PinName(number) + QStringLiteral(": value %1 is not in the pin list").arg(value));
        }
    }
}

bool TFrameAdapter::eventFilter(QObject *Watched, QEvent *Event)
{
    // Every event is still passed on to the base filter.
    if (Watched == FContainer && Event->type() == QEvent::Resize)
        PlacePins();
    else if (Event->type() == QEvent::Enter)
        if (auto *pin = qobject_cast<TPin *>(Watched))
            PinMouseEnter(pin);
    return QWidget::eventFilter(Watched, Event);
}

// ---- the board -------------------------------------------------------------------------------

void TFrameAdapter::PageShown()
{
    // On showing the page the board is auto-selected, and its pins are requested only if they have
    // not been read under the current binding.
    if (SelectAccessory(AdapterDev, FVidPid, true) && !PinsRead())
        RequestAdapterConfig(false);
}

void TFrameAdapter::SelectAdapter(bool AutoSelect)
{
    // A selection made by the user always re-reads the board.
    if (SelectAccessory(AdapterDev, FVidPid, AutoSelect))
        RequestAdapterConfig(false);
}

bool TFrameAdapter::PinsRead() const
{
    // True only with a bound device whose BindCount still equals the one recorded at the last pin
    // reply.
    return AdapterDev.HidDev != nullptr && FPinsReadBinding == AdapterDev.BindCount;
}

void TFrameAdapter::RequestAdapterConfig(bool Silent)
{
    // Requests go out only while this page is the one shown.
    if (FHost.ShownPage() != pgAdapter)
        return;
    SendRequest(AdapterDev, 0, 0, AdapterTargetCode, AdapterVersionID, QStringLiteral("RFWVer"), Silent,
                false, 255);
    SendRequest(AdapterDev, 0, 1, AdapterTargetCode, AdapterConfigID, QStringLiteral("RAdapterConf"), Silent,
                true, AdapterVersionID);
}

void TFrameAdapter::HandleAdapterReport(THidDevice *HidDev, std::uint8_t ReportID, const std::uint8_t *Data,
                                        std::uint16_t Size)
{
    // Only report 0x41 is handled, and it needs at least the type and identifier bytes.
    if (ReportID != 0x41 || Data == nullptr || Size < 2)
        return;
    const std::uint8_t type = Data[0];
    if (type == 0) {
        // The version needs data bytes 2..5.
        if (Size < 2 + 4)
            return;
        if (CaptureRecvPkts)
            DebugLogger().Debug(QStringLiteral("[IN][FWVER]") + FormatPacket(0x41, Data, Size, 2, 4, false));
        AdapterDev.VersionString =
            QStringLiteral("%1.%2.%3.%4").arg(Data[2]).arg(Data[3]).arg(Data[4]).arg(Data[5]);
        FHost.SendQueue(AdapterDev, AdapterVersionID, AdapterTargetCode);
    } else if (type == 1) {
        // A reply shorter than the pin record is dropped, never read past its end.
        if (Size < 2 + WireSize<TPinData>())
            return;
        if (CaptureRecvPkts)
            DebugLogger().Debug(
                QStringLiteral("[IN][SCONF]") +
                FormatPacket(0x41, Data, Size, 2, static_cast<std::int32_t>(WireSize<TPinData>()), false));
        // The record is decoded from the bytes after the type and identifier.
        DecodeWire(std::span<const std::uint8_t>(Data + 2, Size - 2u), FPinData);
        ApplyPinConfig();
        // A board of the same kind that is not the bound one is shown, as the router passes it on,
        // but does not count as the bound board's record.
        if (HidDev == AdapterDev.HidDev)
            FPinsReadBinding = AdapterDev.BindCount;
        FHost.SendQueue(AdapterDev, AdapterConfigID, AdapterTargetCode);
    }
}

void TFrameAdapter::SendAdapterConfig()
{
    // Without a board the write goes nowhere and says so (SendReport).
    if (AdapterDev.HidDev != nullptr && !PinsRead()) {
        SetAppStatus(etWarning, QStringLiteral("The adapter's pins have not been read from the board yet: "
                                               "nothing was saved"));
        return;
    }
    // The record goes to the debug log as JSON before it is sent.
    AppLogger().Debug(QStringLiteral("[SaveAdapter]") + Trec4Json<TPinData>::Rec2J(FPinData));
    const std::vector<std::uint8_t> payload = EncodeWire(FPinData);
    const std::optional<TCommand> command = BuildWriteCommand(0, 0, AdapterTargetCode, payload);
    // When no command can be built, nothing is sent and nothing is reported.
    if (command)
        SendReport(AdapterDev.HidDev, command->View(), QStringLiteral("WAdapterConf"), false);
}
