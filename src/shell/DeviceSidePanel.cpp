#include "shell/DeviceSidePanel.h"

#include "core/AppHost.h"
#include "core/Functions.h"
#include "device/DeviceManager.h"
#include "ui/BrixGroupBox.h"
#include "ui/ElidedLabel.h"
#include "ui/PanelSlider.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QString EntryPrefix = QStringLiteral("genDev");
constexpr int ImageSize = 24;

QPixmap PaintKind(int Index)
{
    QPixmap pixmap(ImageSize, ImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x3A, 0x8F, 0xD9);
    p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (Index) {
    case 0: // steering wheel: rim, hub and three spokes
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.drawEllipse(QRectF(9.5, 9.5, 5, 5));
        p.drawLine(QPointF(3, 12), QPointF(9.5, 12));
        p.drawLine(QPointF(14.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(12, 14.5), QPointF(12, 21));
        break;
    case 1: // shifter: knob on a lever over its gate
        p.drawEllipse(QRectF(8, 2, 8, 8));
        p.drawLine(QPointF(12, 10), QPointF(12, 18));
        p.drawLine(QPointF(4, 21), QPointF(20, 21));
        break;
    case 2: // pedal: a tilted plate on its arm
    {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(7, 3, 10, 13), 2, 2);
        p.save();
        p.translate(12, 10);
        p.rotate(-15);
        p.translate(-12, -10);
        p.drawPath(plate);
        p.restore();
        p.drawLine(QPointF(12, 16), QPointF(12, 21));
        p.drawLine(QPointF(5, 21), QPointF(19, 21));
        break;
    }
    case 3: // handbrake: a slanted lever with its grip
        p.drawLine(QPointF(4, 20), QPointF(17, 5));
        p.setBrush(ink);
        p.drawEllipse(QRectF(15, 2, 6, 6));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(2, 21), QPointF(12, 21));
        break;
    default:
        return {};
    }
    return pixmap;
}

} // namespace

TDeviceSidePanel::TDeviceSidePanel(QWidget *Host) : QObject(Host), FHost(Host)
{
    FHost->installEventFilter(this);
}

TDeviceSidePanel::~TDeviceSidePanel()
{
    for (const QPointer<TPanelSlider> &slider : std::as_const(FSliders))
        delete slider.data();
}

QPixmap TDeviceSidePanel::KindImage(int Index)
{
    return PaintKind(Index);
}

int TDeviceSidePanel::KindImageIndex(TDeviceType Kind)
{
    switch (Kind) {
    case typWheelBase:
        return 0;
    case typShifter:
        return 1;
    case typPedal:
        return 2;
    case typHandbrake:
        return 3;
    default:
        return -1;
    }
}

void TDeviceSidePanel::FreeEntries()
{
    // Sliders last first. A run of the sliders waiting between two of them holds only guarded
    // pointers and stops at the first one that is gone.
    for (qsizetype i = FSliders.size() - 1; i >= 0; --i) {
        delete FSliders[i].data();
        FSliders[i] = nullptr;
    }
    // Inside a message-pumping wait, the code that waits may be the click handler of one of these
    // controls: such entries are taken off the window now and freed once that wait is over.
    const bool deferred = WaitingInDelay();
    ForEachControl(FHost, [&](QWidget *child) {
        if (!child->objectName().contains(EntryPrefix, Qt::CaseInsensitive))
            return;
        if (deferred) {
            child->hide();
            child->setObjectName(QString());
            child->deleteLater();
        } else {
            delete child;
        }
    });
}

void TDeviceSidePanel::Rebuild(const TDeviceManager &Registry, bool AutoClose)
{
    FreeEntries();
    const int count = std::max(Registry.DevCnt(), 1);
    FSliders = QList<QPointer<TPanelSlider>>(count);
    FRunningTop = FirstTop;
    if (Registry.DevCnt() == 0) {
        AddDeviceEntry(0, nullptr, NoDeviceText, AutoClose);
        return;
    }
    int i = 0;
    for (const QString &name : Registry.Names())
        AddDeviceEntry(i++, &Registry, name, AutoClose);
}

void TDeviceSidePanel::AddDeviceEntry(int Index, const TDeviceManager *Registry, const QString &Name,
                                      bool AutoClose)
{
    int imageIndex = -1;
    if (Registry != nullptr) {
        TDeviceType kind = typUnknown;
        if (Registry->GetDeviceType(Name, kind))
            imageIndex = KindImageIndex(kind);
    }
    const QString prefix = EntryPrefix + QString::number(Index);
    const bool first = Index == 0;

    auto *box = new TBrixGroupBox(FHost);
    box->setObjectName(prefix + QStringLiteral("panel"));
    box->SetTag(1000 + Index);
    box->setTitle(first ? QStringLiteral("Devices") : QStringLiteral("Dev-%1").arg(Index));
    if (!first)
        box->SetCaptionOffset(10);
    box->setGeometry(FHost->width() + 2, FRunningTop, EntryWidth, first ? FirstEntryHeight : EntryHeight);
    box->setAutoFillBackground(true);
    box->installEventFilter(this);
    FRunningTop += box->height();

    const int imageTop = first ? 25 : 10;
    auto *image = new QLabel(box);
    image->setObjectName(prefix + QStringLiteral("img"));
    image->setGeometry(10, imageTop, ImageSize, ImageSize);
    image->setAttribute(Qt::WA_TranslucentBackground);
    if (imageIndex >= 0)
        image->setPixmap(KindImage(imageIndex));
    image->installEventFilter(this);

    // A long name ends in "…" rather than being cut mid-word; the whole name is its tool tip.
    auto *label = new TElidedLabel(Name, box);
    label->setObjectName(prefix + QStringLiteral("dev"));
    label->move(38, imageTop + 5);
    label->resize(EntryWidth - 38 - 6, label->sizeHint().height());
    if (label->Elided())
        label->setToolTip(Name);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);

    box->show();
    box->raise();

    auto *slider = new TPanelSlider(nullptr);
    slider->setObjectName(prefix + QStringLiteral("slider"));
    slider->SetMaxPos(FHost->width() + 2);
    slider->SetMinPos(slider->MaxPos() - box->width() - 25);
    slider->SetDirection(TSlideDirection::sdHorizontal);
    slider->SetAnimationFactor(2.0F);
    slider->SetAutoClose(AutoClose);
    slider->SetPanel(box);
    slider->Activate();
    FSliders[Index] = slider;
}

bool TDeviceSidePanel::RunSliders()
{
    return RunSlidersInTurn(FSliders, SlideGapMs);
}

void TDeviceSidePanel::FollowHostWidth()
{
    // Both ends of every slide move with the host's right edge, and so does each entry wherever it
    // stands: hidden entries stay out of sight, shown ones beside the edge, and one on its way goes
    // on toward its moved end.
    const int maxPos = FHost->width() + 2;
    for (const QPointer<TPanelSlider> &entry : std::as_const(FSliders)) {
        TPanelSlider *slider = entry.data();
        QWidget *box = slider != nullptr ? slider->Panel() : nullptr;
        if (box == nullptr)
            continue;
        const int shift = maxPos - slider->MaxPos();
        if (shift == 0)
            continue;
        slider->SetMaxPos(maxPos);
        slider->SetMinPos(slider->MinPos() + shift);
        box->move(box->x() + shift, box->y());
    }
}

bool TDeviceSidePanel::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FHost) {
        if (Event->type() == QEvent::Resize)
            FollowHostWidth();
        return QObject::eventFilter(Watched, Event);
    }
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton && OnClick) {
        if (auto *widget = qobject_cast<QWidget *>(Watched))
            OnClick(widget);
    }
    return QObject::eventFilter(Watched, Event);
}
