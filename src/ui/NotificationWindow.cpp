#include "ui/NotificationWindow.h"

#include "ui/Fonts.h"
#include "ui/NotificationStack.h"
#include "ui/WindowAnimator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>

TNotificationWindow::TNotificationWindow(TWindowAnimator *Animator)
    : TNotificationWindow(Animator, Qt::Tool | Qt::WindowStaysOnTopHint)
{
}

TNotificationWindow::TNotificationWindow(TWindowAnimator *Animator, Qt::WindowFlags Flags)
    : QWidget(nullptr, Flags), FAnimator(Animator ? Animator : TWindowAnimator::Default())
{
    setWindowTitle(QStringLiteral("NotificationWindow"));
    resize(350, 66);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(TahomaFont(11));
    // Shown by the stack without taking the focus from the window the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Invisible until the stack fades it in.
    setWindowOpacity(0.0);
}

TNotificationWindow::~TNotificationWindow()
{
    // Deleted from outside while shown: the stack must not keep a dangling entry.
    if (FStack)
        FStack->Forget(this);
}

void TNotificationWindow::SetCloseTimeout(int Value)
{
    if (Value == FCloseTimeout)
        return;
    FCloseTimeout = Value;
    UpdateCloseTimeout();
}

bool TNotificationWindow::ShouldClose() const
{
    if (QApplication::activeWindow() == this)
        return false;
    return !frameGeometry().contains(QCursor::pos());
}

void TNotificationWindow::Close()
{
    FClosed = true;
    if (FStack) {
        FStack->Close(this);
        return;
    }
    // Not shown by any stack: there is nothing to animate, and the creator still owns the window.
    hide();
}

void TNotificationWindow::UpdateCloseTimeout()
{
    if (!FAnimator)
        return;
    FAnimator->CancelDelay(this, CloseDelayId);
    if (FCloseTimeout <= 0)
        return;
    if (ShouldClose()) {
        FAnimator->Delay(
            this, FCloseTimeout,
            [this] {
                if (ShouldClose())
                    Close();
                else
                    UpdateCloseTimeout();
            },
            CloseDelayId);
    } else {
        // Looks again shortly while the user hovers over or works in the toast. Re-arming does not
        // cancel this look: it only re-arms again.
        FAnimator->Delay(this, 100, [this] { UpdateCloseTimeout(); });
    }
}

void TNotificationWindow::closeEvent(QCloseEvent *event)
{
    // The window manager's close command animates like every other way of closing.
    event->ignore();
    Close();
}

void TNotificationWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TNotificationWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    CheckPlacedSize();
}

void TNotificationWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    CheckPlacedSize();
}

void TNotificationWindow::CheckPlacedSize()
{
    // The frame comes a moment after the window is shown (the slides move the window meanwhile,
    // so a move reports it soon), and a longer text widens the toast.
    if (FStack && !FClosed && FPlacedSize.isValid() && frameGeometry().size() != FPlacedSize)
        FStack->UpdatePositions();
}
