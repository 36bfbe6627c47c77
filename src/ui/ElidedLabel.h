#pragma once
// A one-line label that shortens a text too long for it with "…" at the end instead of cutting it
// off mid-word. Its text stays whole (text() is what was set): code that looks the text up, a
// device name in the registry say, finds it as it is.

#include <QLabel>

class TElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TElidedLabel(const QString &Text, QWidget *Parent = nullptr);

    // The text as the label shows it in its present width and font.
    QString ShownText() const;
    bool Elided() const { return ShownText() != text(); }

protected:
    void paintEvent(QPaintEvent *Event) override;
};
