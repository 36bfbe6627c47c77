#pragma once
// A horizontal slider with two thumbs that choose a range (the Pedal page's dead zones: the lower
// thumb where an axis starts to count, the upper one where it reaches its end). The lower value
// never passes the upper one.
//
// Mouse: a press picks the nearer thumb (on a tie the one the press lies beyond, so two thumbs at
// the same place can still be pulled apart) and dragging moves it; a press on the groove outside
// both thumbs moves the nearer one there. Keys: Left/Right (and Down/Up) move the active thumb by
// one, Page Up/Down by ten, Home/End to its limit; Tab switches between the thumbs before it
// leaves the control. While a thumb moves its value is shown above it.

#include <QWidget>

class TRangeSlider : public QWidget
{
    Q_OBJECT
public:
    enum class TThumb
    {
        Lower,
        Upper
    };

    explicit TRangeSlider(QWidget *Parent = nullptr);

    int Minimum() const { return FMinimum; }
    int Maximum() const { return FMaximum; }
    // Both values are held within the new range.
    void SetRange(int Minimum, int Maximum);
    int Lower() const { return FLower; }
    int Upper() const { return FUpper; }
    // Sets both (held within the range, Lower not above Upper). Emits ValuesChanged only when a
    // value changed; UserChanged never.
    void SetValues(int Lower, int Upper);
    TThumb ActiveThumb() const { return FActive; }
    // The thumb being dragged with the mouse, if any.
    bool Dragging() const { return FDragging; }

    // The centre of a thumb in widget coordinates, and the value at a horizontal position.
    QPoint ThumbCenter(TThumb Thumb) const;
    // The rectangle a thumb is drawn in, in widget coordinates.
    QRect ThumbRect(TThumb Thumb) const;
    int ValueAt(int X) const;

    QSize sizeHint() const override { return {200, 36}; }
    QSize minimumSizeHint() const override { return {80, 36}; }

signals:
    void ValuesChanged(int Lower, int Upper);
    // A value changed by the mouse or a key.
    void UserChanged(int Lower, int Upper);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    bool focusNextPrevChild(bool Next) override;

private:
    QRect Groove() const;
    int PositionOf(int Value) const;
    void MoveThumb(TThumb Thumb, int Value);

    int FMinimum = 0;
    int FMaximum = 100;
    int FLower = 0;
    int FUpper = 100;
    TThumb FActive = TThumb::Lower;
    bool FDragging = false;
};
