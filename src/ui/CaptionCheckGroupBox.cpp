#include "ui/CaptionCheckGroupBox.h"

#include <QChildEvent>
#include <QEvent>

TCaptionCheckGroupBox::TCaptionCheckGroupBox(const QString &Title, QWidget *Parent) : QGroupBox(Title, Parent)
{
    setCheckable(true);
    // QGroupBox greys its children when the tick goes, before it tells of the change.
    connect(this, &QGroupBox::toggled, this, [this] { ReleaseChildren(); });
}

void TCaptionCheckGroupBox::Release(QWidget *Child)
{
    // QGroupBox disables a child it greys and clears its "disabled on purpose" mark; a child that
    // was disabled on purpose keeps the mark and stays disabled.
    if (!Child->isWindow() && !Child->testAttribute(Qt::WA_ForceDisabled))
        Child->setEnabled(true);
}

void TCaptionCheckGroupBox::ReleaseChildren()
{
    for (QObject *child : children())
        if (child->isWidgetType())
            Release(static_cast<QWidget *>(child));
}

void TCaptionCheckGroupBox::childEvent(QChildEvent *Event)
{
    // A child added (or polished) while unticked is greyed by QGroupBox.
    QGroupBox::childEvent(Event);
    if ((Event->added() || Event->polished()) && Event->child()->isWidgetType())
        Release(static_cast<QWidget *>(Event->child()));
}

void TCaptionCheckGroupBox::changeEvent(QEvent *Event)
{
    // The box enabled again while unticked: QGroupBox greys its children once more.
    QGroupBox::changeEvent(Event);
    if (Event->type() == QEvent::EnabledChange && isEnabled())
        ReleaseChildren();
}
