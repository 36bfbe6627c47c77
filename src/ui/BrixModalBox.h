#pragma once
// What the program's modal boxes (information, confirmation, input) have in common: a title bar
// without buttons; OK and Cancel buttons, neither of them a default button, so Enter closes nothing
// and the user must choose; Esc (and the window's close command) closes the box leaving its result
// as it is; and a result of its own, so that a box opened while another one waits cannot change
// what the other one returns.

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

    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    // Creates the box and its two buttons, OK first in the tab order.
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
