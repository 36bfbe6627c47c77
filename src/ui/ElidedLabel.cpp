/*
 * Paints an elided copy of the label's text when the whole text does not fit the contents width,
 * and keeps text() unchanged.
 */
#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

TElidedLabel::TElidedLabel(const QString &Text, QWidget *Parent) : QLabel(Text, Parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString TElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TElidedLabel::paintEvent(QPaintEvent *Event)
{
    const QString shown = ShownText();
    // Text that fits is painted by QLabel itself, with its usual alignment and handling.
    if (shown == text()) {
        QLabel::paintEvent(Event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}
