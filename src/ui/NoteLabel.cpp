/*
 * A plain-text, word-wrapped orange label that starts hidden. SetNote changes its text only when
 * it differs and hides it when empty.
 */
#include "ui/NoteLabel.h"

TNoteLabel::TNoteLabel(const QString &Name, QWidget *Parent) : QLabel(Parent)
{
    setObjectName(Name);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    // Orange reads on both themes' backgrounds.
    setStyleSheet(QStringLiteral("color: #E08A00;"));
    hide();
}

void TNoteLabel::SetNote(const QString &Text)
{
    if (text() != Text)
        setText(Text);
    setVisible(!Text.isEmpty());
}
