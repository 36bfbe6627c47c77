#include "ui/BrixNotificationWindow.h"

#include "ui/Fonts.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

#include <utility>

namespace {

std::function<void()> &UpdateCheckHandler()
{
    static std::function<void()> Handler;
    return Handler;
}

// How long the update link stays lit, and dark.
constexpr int BlinkIntervalMs = 500;

QLabel *MakeLabel(QWidget *Parent, const QString &Caption, const QRect &Bounds)
{
    auto *label = new QLabel(Parent);
    label->setFont(TahomaFont(13));
    label->setGeometry(Bounds);
    label->setText(Caption);
    return label;
}

} // namespace

TBrixNotificationWindow::TBrixNotificationWindow(TWindowAnimator *Animator)
    : TNotificationWindow(Animator,
                          // A caption bar without buttons, over a sizeable border.
                          Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("XQZ Notification"));
    resize(MinWidth, 44);

    MainLabel = MakeLabel(this, QStringLiteral("message here"), QRect(39, 11, 81, 16));
    MainLabel->setObjectName(QStringLiteral("MainLabel"));
    // Device names come from the devices themselves: shown as they are, never as markup.
    MainLabel->setTextFormat(Qt::PlainText);
    MainLabel->setAlignment(Qt::AlignCenter);

    UpdateLabel = MakeLabel(this, QStringLiteral("Update msg here"), QRect(39, 10, 98, 16));
    UpdateLabel->setObjectName(QStringLiteral("UpdateLabel"));
    UpdateLabel->setTextFormat(Qt::RichText);
    UpdateLabel->setOpenExternalLinks(false);
    UpdateLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    UpdateLabel->setCursor(Qt::PointingHandCursor);
    connect(UpdateLabel, &QLabel::linkActivated, this, [this] { UpdateLabelClick(); });

    FBlinkTimer.setInterval(BlinkIntervalMs);
    connect(&FBlinkTimer, &QTimer::timeout, this, [this] { Blink(); });
}

void TBrixNotificationWindow::SetUpdateCheckHandler(std::function<void()> Handler)
{
    UpdateCheckHandler() = std::move(Handler);
}

void TBrixNotificationWindow::UpdateLabelClick()
{
    if (const auto &handler = UpdateCheckHandler())
        handler();
}

void TBrixNotificationWindow::SetMessage(const QString &msg)
{
    notifyMsg = msg;
    ShowMessage();
}

void TBrixNotificationWindow::SetUpdate(bool update)
{
    isUpdate = update;
    ShowMessage();
}

void TBrixNotificationWindow::ShowMessage()
{
    QLabel *label = isUpdate ? UpdateLabel : MainLabel;
    // The toast grows to hold its text whole, up to the width of the screen's work area (its frame
    // included, once the frame is known); only a text longer than that is shortened, and the
    // toast's tool tip then has it all.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int frame = frameGeometry().width() - width();
    const int widest =
        screen ? std::max(screen->availableGeometry().width() - frame, MinWidth) : QWIDGETSIZE_MAX;
    const QFontMetrics metrics(label->font());
    QString shown = notifyMsg;
    if (metrics.horizontalAdvance(shown) + 2 * TextMargin > widest)
        shown = metrics.elidedText(notifyMsg, Qt::ElideRight, widest - 2 * TextMargin);
    setToolTip(shown == notifyMsg ? QString() : notifyMsg);
    FShown = shown;
    if (isUpdate)
        ShowLink();
    else
        label->setText(shown);
    const QSize text = label->sizeHint();
    resize(std::clamp(text.width() + 2 * TextMargin, MinWidth, widest), height());
    label->resize(std::min(text.width(), width() - 2 * TextMargin), std::max(label->height(), text.height()));
    label->move((width() - label->width()) / 2, std::min(label->y(), (height() - label->height()) / 2));
    MainLabel->setVisible(!isUpdate);
    UpdateLabel->setVisible(isUpdate);
}

void TBrixNotificationWindow::showEvent(QShowEvent *event)
{
    TNotificationWindow::showEvent(event);
    ShowMessage();
    if (isUpdate)
        FBlinkTimer.start();
    else
        FBlinkTimer.stop();
}

void TBrixNotificationWindow::ShowLink()
{
    // A link takes its colour when its text is set (a later palette change does not reach it), so
    // the colour is part of the link: the palette's link colour, or while the link blinks off the
    // background's, so that it stays in place and clickable.
    const QColor colour = FBlinkOn ? palette().color(QPalette::Link) : palette().color(QPalette::Button);
    UpdateLabel->setText(
        QStringLiteral("<a href=\"#\" style=\"color:%1\">%2</a>").arg(colour.name(), FShown.toHtmlEscaped()));
}

void TBrixNotificationWindow::Blink()
{
    FBlinkOn = !FBlinkOn;
    if (isUpdate)
        ShowLink();
}
