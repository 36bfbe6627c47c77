#pragma once
// The stack of toast windows at the bottom right of the primary screen's work area: new toasts
// slide up from below the screen and fade in, pushing the older ones upward; a closing toast
// slides out to the right while it fades out, and the others close ranks. The toasts stand at the
// work area's right edge whatever windows are there: they are always on top.

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class TNotificationWindow;

class TNotificationStack : public QObject
{
public:
    explicit TNotificationStack(QObject *parent = nullptr);
    // Frees every window still listed, and every window still fading out.
    ~TNotificationStack() override;

    // The shown windows, oldest first (closing windows are no longer listed). Not owned.
    const QList<TNotificationWindow *> &List() const { return FList; }

    int InPositionAnimationDuration() const { return FInPositionAnimationDuration; }
    void SetInPositionAnimationDuration(int Ms) { FInPositionAnimationDuration = Ms; }
    int InAlphaAnimationDuration() const { return FInAlphaAnimationDuration; }
    void SetInAlphaAnimationDuration(int Ms) { FInAlphaAnimationDuration = Ms; }
    int OutPositionAnimationDuration() const { return FOutPositionAnimationDuration; }
    void SetOutPositionAnimationDuration(int Ms) { FOutPositionAnimationDuration = Ms; }
    int OutAlphaAnimationDuration() const { return FOutAlphaAnimationDuration; }
    void SetOutAlphaAnimationDuration(int Ms) { FOutAlphaAnimationDuration = Ms; }

    // Shows the window below the screen, invisible, and lets it slide into place. A window that is
    // already listed here is left alone.
    void Add(TNotificationWindow *NotificationWindow);
    // Slides the window out and fades it; it is released once the fade has ended.
    void Close(TNotificationWindow *NotificationWindow);
    // Moves every listed window that is not closing to its place, the newest lowest.
    void UpdatePositions();

    // The places (top-left corners) of toasts of Sizes (their outer frames), newest first, in the
    // work area Area: each at the right edge, the newest directly above the bottom and each older
    // one directly above the next newer one. When there are more than the area holds, the oldest
    // stay at its top, under the newer ones, rather than leave the screen.
    static std::vector<QPoint> Places(const QRect &Area, const std::vector<QSize> &Sizes);

private:
    friend class TNotificationWindow;
    // Called by a window that is being destroyed.
    void Forget(TNotificationWindow *Window);

    // The listed windows that are not closing, newest first.
    QList<TNotificationWindow *> OpenWindows() const;
    // Where Windows go, in their order; empty without a screen.
    std::vector<QPoint> PlacesOf(const QList<TNotificationWindow *> &Windows) const;

    QList<TNotificationWindow *> FList;
    // Windows sliding out: released by their fade, or by the stack if it goes first.
    QList<QPointer<TNotificationWindow>> FClosing;
    int FInPositionAnimationDuration = 3000;
    int FInAlphaAnimationDuration = 1800;
    int FOutPositionAnimationDuration = 1500;
    int FOutAlphaAnimationDuration = 300;
};
