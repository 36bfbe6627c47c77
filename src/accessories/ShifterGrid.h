#pragma once
// The Shifter page's grid: a square panel over the knob's travel, divided into gear cells by five
// lines the user drags (X1..X3 upright, Y1 and Y2 across), with the gear numbers 1..8 in their
// cells, the knob's marker (green-ringed while a shifter is bound, grey without one) and the marker
// trails drawn on it until it is cleared.
//
// The grid knows only pixels: the page maps device units onto it, lights the gear labels and
// decides where the marker goes.

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QPoint>

#include <array>
#include <functional>

class QLabel;

class TShifterGrid : public QFrame
{
public:
    // The grid's size at 96 dots per inch, the width of a line's grab area and of its pen, and the
    // marker's size.
    static constexpr int DesignGridSize = 255;
    static constexpr int LineGrabSize = 20;
    static constexpr int LinePenWidth = 3;
    static constexpr int MarkerSize = 16;

    enum TLine
    {
        lnX1,
        lnX2,
        lnX3,
        lnY1,
        lnY2,
        LineCount
    };

    // The lines start at their design places, X1 in the theme's grid line colour and the others in
    // the information background.
    explicit TShifterGrid(QWidget *Parent);

    // The mouse moved over the panel, at a point in the panel's coordinates.
    std::function<void(const QPoint &)> OnMouseMove;

    // ---- lines
    QWidget *Line(TLine Which) const { return FLines[Which]; }
    // The left of an upright line, the top of a line across.
    int LineLeft(TLine Which) const;
    void SetLinePos(TLine Which, int Pos);
    // The colour a line is drawn in: the information background for all five at first; the theme
    // gives X1 a colour of its own.
    QColor LineColor(TLine Which) const { return FLineColors[static_cast<std::size_t>(Which)]; }
    void SetLineColor(TLine Which, const QColor &Color);
    // A line's drag, by the mouse's screen position: each line keeps 10 pixels from its
    // neighbours and from the top or left edge, 20 from the bottom or right edge.
    void StartLineDrag(TLine Line, const QPoint &ScreenPos);
    void LineMouseMove(TLine Line, const QPoint &ScreenPos);
    void EndLineDrag();
    bool Dragging() const { return FDragging; }

    // ---- gear labels and the marker
    // lblGear1..lblGear8; the page lights them and renames the first two for the sequential type.
    const std::array<QLabel *, 8> &GearLabels() const { return FGears; }
    // Each gear label in the middle of its cell; the sequential type shows only the first two, in
    // the middle column.
    void PlaceGearLabels(bool Sequential);
    QLabel *OnlineMarker() const { return FOnline; }
    QLabel *OfflineMarker() const { return FOffline; }

    // ---- trails
    // Leaves the marker (bound or not) at At until the trails are cleared.
    void DrawMark(const QPoint &At, bool Bound);
    void ClearTrails();
    bool HasTrails() const { return !FTrails.isNull(); }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;

private:
    QPixmap FTrails;
    std::array<QWidget *, LineCount> FLines{};
    std::array<QColor, LineCount> FLineColors{};
    std::array<QLabel *, 8> FGears{};
    QLabel *FOnline = nullptr;
    QLabel *FOffline = nullptr;
    bool FDragging = false;
    QPoint FMouseDownLocation;
    QPoint FLineStartingLocation;
};
