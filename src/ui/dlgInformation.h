#pragma once
// The information box, and the same box as a confirmation with OK and Cancel. Each box keeps its
// own result (see TBrixModalBox). Enter presses OK in the information box; every confirmation the
// program asks is about something that cannot be taken back or puts somebody at risk (a delete, a
// reset, a wheel that spins, lost changes), so there Cancel has the focus and Enter presses it.

#include "ui/BrixModalBox.h"

#include <QList>
#include <QPixmap>
#include <QString>

class QLabel;
class QTimer;

class TdlgInformation : public TBrixModalBox
{
public:
    // Images of Icons.
    static constexpr int iiInformation = 0; // "information-button"
    static constexpr int iiWarning = 1;     // "warning"

    explicit TdlgInformation(QWidget *parent = nullptr);

    // Confirmation mode (OK and Cancel, the warning sign, Cancel the default). Call before SetSize.
    void SetOpts(bool Opt);
    // Sizes the box for a longer message: HOffset more height, WOffset more width.
    void SetSize(int HOffset, int WOffset, bool AlignLeft);
    // Shows the box modally with Information and "v" + Detail below it and returns the result.
    // Timer > 0 closes the box with OK after Timer seconds, counting down on the OK button.
    int Execute(const QString &Information, const QString &Detail, int Timer);

    bool Confirm() const { return FConfirm; }

    void TimerAutoCloseTimer();
    void TimerCounterTimer();

    QLabel *LabelVersion = nullptr;
    QTimer *TimerAutoClose = nullptr;
    QTimer *TimerCounter = nullptr;
    QLabel *LabelInformation = nullptr;
    QList<QPixmap> Icons;
    QLabel *SignImg = nullptr;

private:
    bool FConfirm = false;
    int FCountdown = 0;
};
