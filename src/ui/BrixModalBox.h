#pragma once
// What the program's modal boxes (information, confirmation, input) have in common: OK and Cancel
// buttons, one of them the default button that Enter presses (OK unless the box makes Cancel the
// default; Enter on a focused button presses that button); Esc closes the box leaving its result as
// it is; and a result of its own, so that a box opened while another one waits cannot change what
// the other one returns.

#include <QDialog>

class QKeyEvent;
class QPushButton;
class QRect;
class QShowEvent;

class TBrixModalBox : public QDialog
{
public:
    // Results.
    static constexpr int mrNone = -1; // closed any other way: Esc, the window's close command
    static constexpr int mrOk = 100;
    static constexpr int mrCancel = 101;

    int Result() const { return FResult; }

    void btnOkClick();
    void btnCancelClick();

    // The button Enter presses: btnOk or btnCancel.
    void SetDefaultButton(QPushButton *Button);
    QPushButton *DefaultButton() const;

    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    // Creates the box and its two buttons, OK first in the tab order and the default button.
    TBrixModalBox(QWidget *parent, const QRect &OkBounds, const QRect &CancelBounds);

    // Shows the box modally. False when the box was freed while it waited (with its owner, say):
    // the caller must then touch nothing of it and take nothing from it.
    bool RunModal();

    // Each showing starts with the result "closed some other way".
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int FResult = mrNone;
};
