#pragma once
// The information box, and the same box as a confirmation with OK and Cancel.
//
// Each box keeps its own result: a box opened while another one waits cannot change what the
// other one returns. Neither button is a default button: Enter does not close the box.

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QString>

class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QTimer;

class TdlgInformation : public QDialog
{
public:
    // Dialog results.
    static constexpr int mrNone = -1; // closed any other way: Esc, the window's close command
    static constexpr int mrOk = 100;
    static constexpr int mrCancel = 101;

    // Images of Icons.
    static constexpr int iiInformation = 0; // "information-button"
    static constexpr int iiWarning = 1;     // "warning"

    explicit TdlgInformation(QWidget *parent = nullptr);

    // Confirmation mode (OK and Cancel, the warning sign). Call before SetSize.
    void SetOpts(bool Opt);
    // Sizes the box for a longer message: HOffset more height, WOffset more width.
    void SetSize(int HOffset, int WOffset, bool AlignLeft);
    // Shows the box modally with Information and "v" + Detail below it and returns the result.
    // Timer > 0 closes the box with OK after Timer seconds, counting down on the OK button.
    int Execute(const QString &Information, const QString &Detail, int Timer);

    bool Confirm() const { return FConfirm; }
    int Result() const { return FResult; }

    void btnOkClick();
    void btnCancelClick();
    void TimerAutoCloseTimer();
    void TimerCounterTimer();

    QLabel *LabelVersion = nullptr;
    QTimer *TimerAutoClose = nullptr;
    QTimer *TimerCounter = nullptr;
    QPushButton *btnOk = nullptr;
    QLabel *LabelInformation = nullptr;
    QPushButton *btnCancel = nullptr;
    QList<QPixmap> Icons;
    QLabel *SignImg = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool FConfirm = false;
    int FResult = mrNone;
    int FCountdown = 0;
};
