#pragma once
// The general toast window: an always-on-top tool window that a TNotificationStack shows, moves and
// fades, and that closes itself a while after it was shown. The stack places its outer frame, title
// bar included. The window manager frames a window only once it is on screen, and a toast may grow
// for its text: whenever the outer size differs from the one the stack placed it by, the stack
// places the toasts again.

#include "ui/WindowAnimator.h"

#include <QPointer>
#include <QWidget>

class QCloseEvent;
class QKeyEvent;
class QMoveEvent;
class QResizeEvent;
class TNotificationStack;

class TNotificationWindow : public QWidget
{
public:
    // Animator: runs the window's close delay and, once it is added to a stack, its slides and
    // fades; nullptr uses the application's default animator.
    explicit TNotificationWindow(TWindowAnimator *Animator = nullptr);
    ~TNotificationWindow() override;

    // The stack that shows the window; nullptr until it is added to one. Not owned.
    TNotificationStack *Stack() const { return FStack; }
    TWindowAnimator *Animator() const { return FAnimator; }
    bool Closed() const { return FClosed; }

    // Milliseconds after which the window closes itself; 0 or less: never. Setting a different
    // value re-arms the close.
    int CloseTimeout() const { return FCloseTimeout; }
    void SetCloseTimeout(int Value);

    // Whether the window may close itself now: not while it is the active window or the mouse
    // cursor is over it.
    virtual bool ShouldClose() const;

    // Starts the animated close through the stack. Every way of closing the window ends here.
    void Close();

protected:
    // For derived toasts with other window decorations.
    TNotificationWindow(TWindowAnimator *Animator, Qt::WindowFlags Flags);

    // Arms (or re-arms) the automatic close.
    void UpdateCloseTimeout();

    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TNotificationStack;

    // Identifier of the close delay, so that re-arming replaces it.
    static constexpr int CloseDelayId = 1;

    // The stack places the toasts again when the outer size is no longer the one it placed by.
    void CheckPlacedSize();

    int FCloseTimeout = 0;
    TNotificationStack *FStack = nullptr;
    bool FClosed = false;
    // The outer size the stack placed the window by (empty until it is placed).
    QSize FPlacedSize;
    QPointer<TWindowAnimator> FAnimator;
};
