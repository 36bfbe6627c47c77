/*
 * Paints one status-bar panel either as an eliding label or through its owner's handler, and draws
 * the status bar's state lamps. The owner-drawn path hands the painter and the whole panel
 * rectangle to the handler, which can draw a TStatusPanelDrawing with DrawStatusPanel. StateImage
 * paints each lamp once and returns the stored pixmap from then on.
 */
#include "shell/StatusPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TStatusPanel::TStatusPanel(const QString &Text, QWidget *Parent) : TElidedLabel(Text, Parent) {}

void TStatusPanel::paintEvent(QPaintEvent *Event)
{
    // Without a handler the label paints its text as usual; with one, the text is kept but never
    // painted here.
    if (!FOnDrawPanel) {
        TElidedLabel::paintEvent(Event);
        return;
    }
    QPainter painter(this);
    FOnDrawPanel(painter, rect());
}

void TStatusPanel::mouseDoubleClickEvent(QMouseEvent *Event)
{
    TElidedLabel::mouseDoubleClickEvent(Event);
    // The base handler runs first, then DoubleClicked tells the owner.
    emit DoubleClicked();
}

namespace {

QPixmap PaintStateImage(const QColor &Fill, const QColor &Rim)
{
    QPixmap pixmap(StateImageSize, StateImageSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Rim, 1.5));
    QRadialGradient gradient(QPointF(8, 7), 11);
    gradient.setColorAt(0, Fill.lighter(150));
    gradient.setColorAt(1, Fill);
    painter.setBrush(gradient);
    // The circle is inset by 1.5 so that the 1.5-wide rim, which reaches 0.75 past the outline on
    // each side, stays inside the 20-pixel image.
    painter.drawEllipse(QRectF(1.5, 1.5, StateImageSize - 3, StateImageSize - 3));
    return pixmap;
}

} // namespace

QPixmap StateImage(int Index)
{
    // Drawn once: the status bar repaints its panels often.
    static const QPixmap online = PaintStateImage(QColor(0x2E, 0xA0, 0x43), QColor(0x1B, 0x5E, 0x20));
    static const QPixmap offline = PaintStateImage(QColor(0x8A, 0x8A, 0x8A), QColor(0x55, 0x55, 0x55));
    switch (Index) {
    case TStatusPanelDrawing::Online:
        return online;
    case TStatusPanelDrawing::Offline:
        return offline;
    default:
        return {};
    }
}

void DrawStatusPanel(QPainter &Painter, const QRect &Rect, const TStatusPanelDrawing &Drawing)
{
    const QPixmap image = StateImage(Drawing.Image);
    // Image -1 (a panel not drawn by its owner) gives a null pixmap, so nothing is drawn, not even
    // the number.
    if (image.isNull())
        return;
    // Right and bottom as exclusive edges, halves dropped toward zero as the layout always did.
    const int right = Rect.left() + Rect.width();
    const int bottom = Rect.top() + Rect.height();
    // Example: left 100, width 22 and a 20-pixel image give x = (100 + 122 - 20) / 2 - 2 = 99; top
    // 0 and height 19 give y = (0 + 19 - 20) / 2 = 0, because -1 / 2 truncates toward zero.
    const int x = (Rect.left() + right - image.width()) / 2 - 2;
    const int y = (Rect.top() + bottom - image.height()) / 2;
    Painter.drawPixmap(x, y, image);
    if (Drawing.Number.isEmpty())
        return;
    const QRect textRect = Rect.adjusted(-3, 1, 0, 1);
    QFont font = Painter.font();
    font.setBold(true);
    Painter.setFont(font);
    Painter.setPen(Qt::white);
    Painter.setBrush(Qt::NoBrush);
    const int flags = Qt::AlignHCenter | (Drawing.CentreVertically ? Qt::AlignVCenter : Qt::AlignTop);
    Painter.drawText(textRect, flags, Drawing.Number);
}
