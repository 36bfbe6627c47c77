#pragma once
// The stack of toast windows at the bottom right of the primary screen's work area: new toasts
// slide up from below the screen and fade in, pushing the older ones upward; a closing toast
// slides out to the right while it fades out, and the others close ranks.
//
// Toasts keep clear of the windows the program names (the main window and its log window): where
// the stack at the right edge would cover one of them, the toasts fill the room that is free of
// them, from the bottom right corner up and then column by column to the left.

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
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

    // The outer frames of the windows that toasts must not cover, asked for at every placement;
    // unset: none.
    void SetKeepClear(std::function<std::vector<QRect>()> KeepClear) { FKeepClear = std::move(KeepClear); }

    // The places (top-left corners) of toasts of Sizes, newest first, in the work area Area.
    // Stacked at the right edge from the bottom up, as long as that covers nothing of KeepClear
    // (the oldest stay at the area's top when there are more than it holds). Otherwise each goes
    // to the next place free of KeepClear: up the column from the bottom, and where the next place
    // is taken or off the area, in a new column further left. A toast with no free place left
    // takes its place in the stack at the right edge.
    static std::vector<QPoint> Places(const QRect &Area, const std::vector<QSize> &Sizes,
                                      const std::vector<QRect> &KeepClear);

private:
    friend class TNotificationWindow;
    // Called by a window that is being destroyed.
    void Forget(TNotificationWindow *Window);

    // The listed windows that are not closing, newest first.
    QList<TNotificationWindow *> OpenWindows() const;
    // Where Windows go, in their order; empty without a screen.
    std::vector<QPoint> PlacesOf(const QList<TNotificationWindow *> &Windows) const;

    QList<TNotificationWindow *> FList;
    std::function<std::vector<QRect>()> FKeepClear;
    // Windows sliding out: released by their fade, or by the stack if it goes first.
    QList<QPointer<TNotificationWindow>> FClosing;
    int FInPositionAnimationDuration = 3000;
    int FInAlphaAnimationDuration = 1800;
    int FOutPositionAnimationDuration = 1500;
    int FOutAlphaAnimationDuration = 300;
};
