#pragma once
// The window of one balloon hint: a frameless, topmost pop-up that never takes the focus, lets
// mouse clicks through to the window below and fades through its window opacity.

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class TBrixCustomHint;

class TBrixCustomHintWindow : public QWidget
{
    Q_OBJECT

public:
    // A top-level window without owner, hidden, fully transparent and of size 0 until placed.
    explicit TBrixCustomHintWindow(TBrixCustomHint *HintParent = nullptr);

    // The hint component that sizes and paints this window.
    TBrixCustomHint *HintParent() const { return FHintParent; }
    void SetHintParent(TBrixCustomHint *Value) { FHintParent = Value; }

    // Set by PositionAt when the window sits above its point (point in the lower half of the screen).
    bool PopAbove() const { return FPopAbove; }
    // The texts of this hint, taken from the component when the hint was made.
    const QString &Title() const { return FTitle; }
    const QString &Description() const { return FDescription; }
    void SetTexts(const QString &Title, const QString &Description);

    // Sizes the window (the hint's SetHintSize) and places it centred below Rect, or above it when
    // that would put its top in the lower half of the screen. Rect's right and bottom edges are
    // x + width and y + height, so a point is a rectangle of size 0. The window is then kept whole
    // inside the available area of that screen: a hint near an edge moves in rather than hang off it.
    void PositionAt(const QRect &Rect);
    void PositionAt(const QPoint &Point);
    void PositionAtCursor();
    void AutoSize();
    // The widest a line of text may get in this window before it wraps: the screen's available
    // width less the padding, set by PositionAt; 0 until then (no limit).
    int MaxTextWidth() const { return FMaxTextWidth; }

    // Opacity 0 (invisible) to 255 (opaque).
    int Alpha() const { return FAlpha; }
    void SetAlpha(int Value);

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    TBrixCustomHint *FHintParent = nullptr;
    bool FPopAbove = false;
    QString FTitle;
    QString FDescription;
    int FAlpha = 0;
    int FMaxTextWidth = 0;
};
