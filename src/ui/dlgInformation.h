#pragma once
// The information box, and the same box as a confirmation with OK and Cancel. Each box keeps its
// own result, and Enter does not close it (see TBrixModalBox).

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

    // Confirmation mode (OK and Cancel, the warning sign). Call before SetSize.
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
    // The message takes the lines it needs: what wraps to more lines than the label holds moves
    // the version, the buttons and the box's bottom down by the difference.
    void FitText();

    bool FConfirm = false;
    int FCountdown = 0;
};
