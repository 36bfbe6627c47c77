#pragma once
// A page's note: a word-wrapped line in a warning colour that says why what the page shows is not
// what it seems (no device to read it from, say). Hidden while it has nothing to say.

#include <QLabel>

class TNoteLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TNoteLabel(const QString &Name, QWidget *Parent = nullptr);

    // Shows Text, or hides the note for an empty one. The device monitor repeats its word every
    // 200 ms: an unchanged text asks for no new layout.
    void SetNote(const QString &Text);
};
