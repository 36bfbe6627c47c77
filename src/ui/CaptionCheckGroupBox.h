#pragma once
// A group box with a check box in its caption whose tick is a value of its own: unlike a checkable
// QGroupBox, unticking it greys nothing inside. The controls in the box keep whatever enabled state
// they are given (and follow the box's own enabled state as any child does).

#include <QGroupBox>

class TCaptionCheckGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit TCaptionCheckGroupBox(const QString &Title, QWidget *Parent = nullptr);

protected:
    void childEvent(QChildEvent *Event) override;
    void changeEvent(QEvent *Event) override;

private:
    // Undoes what QGroupBox does to its children while unticked: a child that nobody disabled
    // explicitly is enabled again.
    static void Release(QWidget *Child);
    void ReleaseChildren();
};
