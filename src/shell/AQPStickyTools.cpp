#include "shell/AQPStickyTools.h"

#include "shell/LogWindow.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPropertyAnimation>
#include <QRect>
#include <QWidget>

namespace {
const QString ListenerName = QStringLiteral("AQPStickyTools");
const QString AnimationName = QStringLiteral("StickyAnimation");
} // namespace

TAQPStickyTools::TAQPStickyTools(QWidget *Owner) : QObject(Owner)
{
    setObjectName(ListenerName);
    Owner->installEventFilter(this);
}

void TAQPStickyTools::Autorun(QWidget *Owner)
{
    // One listener per owner: it is the owner's only direct child of its type.
    if (!Owner || Owner->findChild<TAQPStickyTools *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new TAQPStickyTools(Owner);
}

void TAQPStickyTools::UpdatePosition(TFormLog *Window)
{
    if (!Window)
        return;
    // The offset is taken from the owner's size now: a wider or narrower owner moves its right
    // edge, and the log window belongs beside the edge where it is.
    Window->UpdateRelOwnerPos();
    const TSidePlace place = Window->Placement();
    const QPoint target = place.Frame.topLeft();
    // The room beside the owner decides the width too (a small screen): at once, the move animates.
    Window->TakePlacementWidth(place);
    // The log window's only animation is this one.
    auto *animation = Window->findChild<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    if (!animation) {
        animation = new QPropertyAnimation(Window, "pos", Window);
        animation->setObjectName(AnimationName);
        animation->setDuration(AnimationMs);
        animation->setEasingCurve(QEasingCurve::InElastic);
    }
    animation->stop();
    // With no room beside the owner (maximised, or as wide as the screen) the window stands over the
    // owner's edge: above it, as a window that belongs to another stays, or it would be hidden
    // behind the window it belongs to.
    if (!place.Beside)
        Window->raise();
    if (Window->pos() == target)
        return;
    animation->setStartValue(Window->pos());
    animation->setEndValue(target);
    animation->start();
}

bool TAQPStickyTools::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize) {
        if (auto *owner = qobject_cast<QWidget *>(Watched))
            for (TFormLog *window : owner->findChildren<TFormLog *>(Qt::FindDirectChildrenOnly))
                UpdatePosition(window);
    }
    return QObject::eventFilter(Watched, Event);
}
