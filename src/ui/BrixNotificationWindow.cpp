#include "ui/BrixNotificationWindow.h"

#include "ui/Fonts.h"

#include <QLabel>
#include <QPalette>
#include <QShowEvent>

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
    resize(198, 44);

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

void TBrixNotificationWindow::showEvent(QShowEvent *event)
{
    TNotificationWindow::showEvent(event);
    QLabel *label = isUpdate ? UpdateLabel : MainLabel;
    if (isUpdate)
        label->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(notifyMsg.toHtmlEscaped()));
    else
        label->setText(notifyMsg);
    label->resize(label->sizeHint().width(), label->height());
    label->move((width() - label->width()) / 2, label->y());
    MainLabel->setVisible(!isUpdate);
    UpdateLabel->setVisible(isUpdate);
    if (isUpdate)
        FBlinkTimer.start();
    else
        FBlinkTimer.stop();
}

void TBrixNotificationWindow::Blink()
{
    // The link goes dark by taking the background's colour; it stays in place and clickable.
    FBlinkOn = !FBlinkOn;
    QPalette pal = UpdateLabel->palette();
    pal.setColor(QPalette::Link,
                 FBlinkOn ? palette().color(QPalette::Link) : palette().color(QPalette::Button));
    UpdateLabel->setPalette(pal);
}
