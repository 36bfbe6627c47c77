#include "ui/dlgInformation.h"

#include "core/Version.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

TdlgInformation::TdlgInformation(QWidget *parent)
    : TBrixModalBox(parent, QRect(180, 113, 75, 25), QRect(270, 113, 75, 25))
{
    // FormCreate.
    setWindowTitle(ApplicationTitle());
    // The client area, and the least it may be: the window manager adds the frame.
    resize(354, 150);
    setMinimumSize(354, 150);

    const int iconSize = 48;
    Icons.append(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(iconSize, iconSize));
    Icons.append(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));

    LabelInformation = new QLabel(QStringLiteral("Information"), this);
    LabelInformation->setObjectName(QStringLiteral("LabelInformation"));
    LabelInformation->setGeometry(70, 8, 274, 81);
    LabelInformation->setTextFormat(Qt::PlainText);
    LabelInformation->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelInformation->setWordWrap(true);
    LabelInformation->setFont(TahomaFont(13));

    LabelVersion = new QLabel(QStringLiteral("Detail"), this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setGeometry(8, 116, 153, 16);
    LabelVersion->setTextFormat(Qt::PlainText);
    LabelVersion->setWordWrap(true);
    LabelVersion->setFont(TahomaFont(11));

    SignImg = new QLabel(this);
    SignImg->setObjectName(QStringLiteral("SignImg"));
    SignImg->setGeometry(8, 32, iconSize, iconSize);
    SignImg->setAttribute(Qt::WA_TranslucentBackground);
    SignImg->setPixmap(Icons.at(iiInformation));

    TimerAutoClose = new QTimer(this);
    TimerAutoClose->setObjectName(QStringLiteral("TimerAutoClose"));
    TimerAutoClose->setSingleShot(true);
    connect(TimerAutoClose, &QTimer::timeout, this, [this] { TimerAutoCloseTimer(); });

    TimerCounter = new QTimer(this);
    TimerCounter->setObjectName(QStringLiteral("TimerCounter"));
    TimerCounter->setInterval(1000);
    connect(TimerCounter, &QTimer::timeout, this, [this] { TimerCounterTimer(); });
}

void TdlgInformation::SetOpts(bool Opt)
{
    FConfirm = Opt;
}

void TdlgInformation::SetSize(int HOffset, int WOffset, bool AlignLeft)
{
    // Qt scales for the screen itself: the lengths stay in device-independent pixels. The box's
    // sizes were taken as outer sizes on a thin frame, 360 by 175 around a client area of 354 by
    // 150. Qt sizes the client area and the window manager adds its own frame, so the client area
    // grows from 354 by 150 by the offsets, and OK and Cancel keep 13 px below them at any size.
    const int height = 150 + HOffset;
    LabelInformation->resize(270 + WOffset, 80 + HOffset);
    LabelVersion->move(LabelVersion->x(), 120 + HOffset);
    if (FConfirm) {
        btnCancel->move(270 + WOffset, 112 + HOffset);
        btnOk->move(180 + WOffset, 112 + HOffset);
    } else {
        btnOk->move(270 + WOffset, 112 + HOffset);
    }
    btnOk->move(btnOk->x(), 112 + HOffset);
    btnCancel->setVisible(FConfirm);
    SignImg->setPixmap(Icons.at(FConfirm ? iiWarning : iiInformation));
    resize(354 + WOffset, height);
    if (AlignLeft) {
        LabelInformation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        LabelInformation->move(70, LabelInformation->y());
    }
}

void TdlgInformation::FitText()
{
    // The sizes were made for a narrower font than this platform may have: a long message (the
    // shifter's calibration steps) would lose its last lines.
    const int extra = LabelInformation->heightForWidth(LabelInformation->width()) - LabelInformation->height();
    if (extra <= 0)
        return;
    LabelInformation->resize(LabelInformation->width(), LabelInformation->height() + extra);
    for (QWidget *below : {static_cast<QWidget *>(LabelVersion), static_cast<QWidget *>(btnOk),
                           static_cast<QWidget *>(btnCancel)})
        below->move(below->x(), below->y() + extra);
    resize(width(), height() + extra);
}

int TdlgInformation::Execute(const QString &Information, const QString &Detail, int Timer)
{
    LabelInformation->setText(Information);
    FitText();
    LabelVersion->setText(QStringLiteral("v") + Detail);
    if (Timer > 0) {
        TimerAutoClose->setInterval(Timer * 1000);
        TimerAutoClose->start();
        FCountdown = Timer;
        TimerCounter->start();
    }
    // The first button in the tab order has the focus, as the box opens.
    btnOk->setFocus(Qt::OtherFocusReason);
    if (!RunModal()) // freed with its owner while it waited
        return mrNone;
    TimerAutoClose->stop();
    TimerCounter->stop();
    return Result();
}

void TdlgInformation::TimerAutoCloseTimer()
{
    btnOk->click();
}

void TdlgInformation::TimerCounterTimer()
{
    --FCountdown;
    btnOk->setText(QStringLiteral("OK[%1]").arg(FCountdown));
}
