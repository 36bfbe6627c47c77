#pragma once
// The program's toast: one line of text, or for the update notice a blinking link that starts the
// update. Shown through the device registry's Notify. The toast is at least MinWidth wide and
// grows with its text, so that a long device name is shown whole.

#include "ui/NotificationWindow.h"

#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QShowEvent;

class TBrixNotificationWindow : public TNotificationWindow
{
public:
    explicit TBrixNotificationWindow(TWindowAnimator *Animator = nullptr);

    static constexpr int MinWidth = 198;
    // Room left and right of the text.
    static constexpr int TextMargin = 12;

    // Each takes effect at once: the label shows the text and the toast takes its size, so that
    // the stack places it right from the start.
    void SetMessage(const QString &msg);
    void SetUpdate(bool update);

    // The program's toasts close on time whether or not the mouse rests on them.
    bool ShouldClose() const override { return true; }

    // Run by a click on the update link: the full update check, which goes on to the update when
    // one is available. The main window installs it (the updater lives above this layer); without
    // it the click does nothing.
    static void SetUpdateCheckHandler(std::function<void()> Handler);

    // The link label's click.
    void UpdateLabelClick();

    QLabel *MainLabel = nullptr;
    QLabel *UpdateLabel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The message on its label (the link for the update notice), the toast sized to it and the
    // label centred.
    void ShowMessage();
    // The update link in its colour of the moment.
    void ShowLink();
    void Blink();

    QString notifyMsg;
    // The message as the label shows it (shortened when wider than the screen).
    QString FShown;
    bool isUpdate = false;
    QTimer FBlinkTimer;
    bool FBlinkOn = true;
};
