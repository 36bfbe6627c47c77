#include "ui/NotificationStack.h"

#include "ui/NotificationWindow.h"
#include "ui/WindowAnimator.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <algorithm>
#include <optional>

namespace {

std::optional<QRect> WorkArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

std::optional<int> ScreenBottom()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    const QRect r = screen->geometry();
    return r.y() + r.height();
}

// The window's outer size: the stack places frames, not client areas.
QSize OuterSize(const QWidget *Window)
{
    return Window->frameGeometry().size();
}

} // namespace

TNotificationStack::TNotificationStack(QObject *parent) : QObject(parent) {}

TNotificationStack::~TNotificationStack()
{
    // The windows tell the stack when they go: take the lists first so that nothing is removed
    // from them while they are walked.
    QList<TNotificationWindow *> listed;
    listed.swap(FList);
    QList<QPointer<TNotificationWindow>> closing;
    closing.swap(FClosing);
    for (TNotificationWindow *w : listed) {
        w->FStack = nullptr;
        delete w;
    }
    for (const QPointer<TNotificationWindow> &w : closing) {
        if (TNotificationWindow *p = w.data()) {
            p->FStack = nullptr;
            delete p;
        }
    }
}

void TNotificationStack::Add(TNotificationWindow *NotificationWindow)
{
    if (!NotificationWindow || FList.contains(NotificationWindow))
        return;
    NotificationWindow->FStack = this;
    FList.append(NotificationWindow);

    // With its native window in place the frame is known, so the first place is the right one.
    NotificationWindow->winId();
    const auto bottom = ScreenBottom();
    const std::vector<QPoint> places = PlacesOf(OpenWindows());
    // It comes up from below the screen, under the place it goes to (the newest toast's).
    if (bottom && !places.empty())
        NotificationWindow->move(places.front().x(), *bottom);
    NotificationWindow->show();
    UpdatePositions();
}

std::vector<QPoint> TNotificationStack::Places(const QRect &Area, const std::vector<QSize> &Sizes)
{
    // Rectangles as the stack reasons about them: right and bottom are the first pixel outside.
    const int areaRight = Area.x() + Area.width();
    std::vector<QPoint> places;
    int top = Area.y() + Area.height();
    for (const QSize &size : Sizes) {
        top = std::max(top - size.height(), Area.y());
        places.emplace_back(areaRight - size.width(), top);
    }
    return places;
}

QList<TNotificationWindow *> TNotificationStack::OpenWindows() const
{
    QList<TNotificationWindow *> windows;
    for (auto it = FList.crbegin(); it != FList.crend(); ++it)
        if (!(*it)->FClosed)
            windows.append(*it);
    return windows;
}

std::vector<QPoint> TNotificationStack::PlacesOf(const QList<TNotificationWindow *> &Windows) const
{
    const auto area = WorkArea();
    if (!area)
        return {};
    std::vector<QSize> sizes;
    for (const TNotificationWindow *w : Windows)
        sizes.push_back(OuterSize(w));
    return Places(*area, sizes);
}

void TNotificationStack::UpdatePositions()
{
    const QList<TNotificationWindow *> windows = OpenWindows();
    // Empty without windows, or without a screen to place them on.
    const std::vector<QPoint> places = PlacesOf(windows);
    if (places.empty())
        return;

    for (TNotificationWindow *w : windows)
        if (w->Animator())
            w->Animator()->Cancel(w, TWindowAnimator::akSlide);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        TNotificationWindow *w = windows[i];
        w->FPlacedSize = OuterSize(w);
        if (TWindowAnimator *animator = w->Animator()) {
            // The newest toast comes in quickly; the older ones make room at a gentler pace.
            const int duration = i == 0 ? FInPositionAnimationDuration / 2 : FInPositionAnimationDuration;
            animator->Slide(w, places[static_cast<std::size_t>(i)], duration, TEasing::BackOut);
            animator->Fade(w, 1.0, FInAlphaAnimationDuration, TEasing::Sine);
        }
    }
}

void TNotificationStack::Close(TNotificationWindow *NotificationWindow)
{
    const auto k = FList.indexOf(NotificationWindow);
    if (k < 0)
        return;
    const bool wasActive = QApplication::activeWindow() == NotificationWindow;

    if (TWindowAnimator *animator = NotificationWindow->Animator()) {
        animator->Cancel(NotificationWindow);
        animator->CancelDelay(NotificationWindow, 0);
        if (const auto area = WorkArea())
            animator->Slide(NotificationWindow,
                            QPoint(area->x() + area->width(), NotificationWindow->pos().y()),
                            FOutPositionAnimationDuration, TEasing::CubicOut);
        QPointer<TNotificationWindow> w(NotificationWindow);
        animator->Fade(NotificationWindow, 0.0, FOutAlphaAnimationDuration, TEasing::Sine, [w] {
            if (w)
                w->deleteLater();
        });
        FClosing.append(w);
    } else {
        // Released without a fade, and neither listed here nor in FClosing: the stack may be gone by
        // the time the release comes round, so the window must not report back to it.
        NotificationWindow->FStack = nullptr;
        NotificationWindow->hide();
        NotificationWindow->deleteLater();
    }

    FList.removeAt(k);
    if (wasActive && !FList.isEmpty())
        FList.at(k > 0 ? k - 1 : 0)->activateWindow();
    UpdatePositions();
}

void TNotificationStack::Forget(TNotificationWindow *Window)
{
    FList.removeAll(Window);
    FClosing.removeIf([Window](const QPointer<TNotificationWindow> &w) { return w.isNull() || w == Window; });
}
