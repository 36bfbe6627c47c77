#pragma once
// The group box of the device side panel: its body (frame) can start higher than the bottom of the
// caption strip, and boxes tagged above 1000 show no caption text.

#include <QGroupBox>

class TBrixGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit TBrixGroupBox(QWidget *Parent = nullptr);
    explicit TBrixGroupBox(const QString &Title, QWidget *Parent = nullptr);

    // Pixels by which the body starts above the bottom of the caption strip. 0 paints the box as a
    // plain group box.
    int CaptionOffset() const { return FCaptionOffset; }
    void SetCaptionOffset(int Value);

    // A number for the owner's use. Above 1000 (not 1000 itself) the box drops its caption text
    // when it is first painted: the side panel tags its entries 1000 + index and only the first
    // entry keeps its caption.
    int Tag() const { return FTag; }
    void SetTag(int Value);

    static constexpr int HiddenCaptionTag = 1000;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    int FCaptionOffset = 0;
    int FTag = 0;
};
