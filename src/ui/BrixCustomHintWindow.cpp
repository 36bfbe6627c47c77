/*
 * The hint window asks its component to size it (SetHintSize) and to paint it (PaintHint), places
 * itself below or above a screen rectangle and keeps itself inside that screen's available area,
 * and fades through its window opacity. PositionAt sets the wrap width before it sizes the window,
 * because sizing reads that width, and only then places the window.
 */
#include "ui/BrixCustomHintWindow.h"

#include "ui/BrixCustomHint.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include <algorithm>

namespace {

// Shift of a balloon-style hint to the right of the centred position.
constexpr int BalloonShift = 10;

// Platforms without per-window opacity complain at every change; there the hint shows opaque.
bool PlatformHasOpacity()
{
    // Static, so the platform name is checked once per process; on the offscreen and minimal
    // platforms SetAlpha only records the value.
    static const bool has = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                            QGuiApplication::platformName() != QLatin1String("minimal");
    return has;
}

} // namespace

TBrixCustomHintWindow::TBrixCustomHintWindow(TBrixCustomHint *HintParent)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      FHintParent(HintParent)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The hint paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFont(QToolTip::font());
    // The window starts fully transparent and of size 0 until PositionAt sizes it and the fades
    // raise its opacity.
    SetAlpha(0);
    resize(0, 0);
}

void TBrixCustomHintWindow::SetTexts(const QString &Title, const QString &Description)
{
    FTitle = Title;
    FDescription = Description;
    update();
}

void TBrixCustomHintWindow::AutoSize()
{
    if (FHintParent != nullptr)
        FHintParent->SetHintSize(this);
}

void TBrixCustomHintWindow::PositionAt(const QRect &Rect)
{
    const QScreen *screen = QGuiApplication::screenAt(Rect.topLeft());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    // For example, an available width of 1920 gives a wrap width of 1912; an empty area leaves 0,
    // which means no wrapping.
    FMaxTextWidth = available.isEmpty() ? 0 : std::max(available.width() - TBrixCustomHint::TextPadWidth, 1);
    AutoSize();

    const int rectRight = Rect.x() + Rect.width();
    const int rectBottom = Rect.y() + Rect.height();
    int top = rectBottom;
    // The window's centre goes over the centre of Rect: Rect x 100 and width 40 with a window 80
    // wide gives left 80.
    int left = Rect.x() + (rectRight - Rect.x()) / 2 - width() / 2;
    if (FHintParent != nullptr && FHintParent->Style() == TBalloonHintStyle::bhsBalloon)
        left += BalloonShift;
    const QRect screenArea = screen != nullptr ? screen->geometry() : QRect();
    // Without any screen the hint always goes below Rect.
    FPopAbove = screen != nullptr && top > screenArea.y() + screenArea.height() / 2;
    if (FPopAbove)
        top = Rect.y() - height();
    if (!available.isEmpty()) {
        // The text is never wider than the area (it wraps), so both clamps have room.
        left =
            std::clamp(left, available.left(), std::max(available.left(), available.right() + 1 - width()));
        top = std::clamp(top, available.top(), std::max(available.top(), available.bottom() + 1 - height()));
    }
    move(left, top);
}

void TBrixCustomHintWindow::PositionAt(const QPoint &Point)
{
    PositionAt(QRect(Point, QSize(0, 0)));
}

void TBrixCustomHintWindow::PositionAtCursor()
{
    PositionAt(QCursor::pos());
}

void TBrixCustomHintWindow::SetAlpha(int Value)
{
    // Out-of-range values are clamped, so 300 becomes 255 and -5 becomes 0.
    FAlpha = std::clamp(Value, 0, 255);
    if (PlatformHasOpacity())
        setWindowOpacity(FAlpha / 255.0);
}

void TBrixCustomHintWindow::paintEvent(QPaintEvent * /*Event*/)
{
    QPainter painter(this);
    painter.setFont(font());
    if (FHintParent != nullptr)
        FHintParent->PaintHint(this, painter);
    else
        painter.fillRect(rect(), TBrixCustomHint::HintColor);
}
