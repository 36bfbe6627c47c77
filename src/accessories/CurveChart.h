#pragma once
// The response-curve chart of the Pedal and Handbrake pages (PedalChart, HBChart): one pane with
// two series over the points 0..20 and the values 0..65535.
//   - Series 0, the response curve: empty or 21 points with fractional Y values. The user drags a
//     point up or down: a press within 5 pixels of a point picks it (the lowest index when several
//     are that close), moving the mouse sets its value (held within 0..65535, unrounded), the
//     release ends the drag.
//   - Series 1, the live trace: up to 21 averaged input values that scroll left once full.
// A cross-hair follows the mouse and tells the point and value under it.
//
// A chart of our own rather than a charting library: the two series, the hit test and the
// value/pixel conversion are a few lines each, and the trace can repaint at most once per frame of
// the screen however fast the device streams (the library would repaint its scene on every
// change).
//
// Repaints. Changes of the curve repaint at once (they follow the user); changes of the trace ask
// for a frame no sooner than one refresh interval of the screen after the previous one. Between
// BeginUpdate and EndUpdate nothing repaints; the end repaints once if anything changed.

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ITimer;

class TCurveChart : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PointCount = 21;
    static constexpr double MinValue = 0.0;
    static constexpr double MaxValue = 65535.0;
    // A press this close to a point (in pixels, both ways together) picks it.
    static constexpr int HitRadius = 5;
    // The frame interval when the screen does not tell its refresh rate.
    static constexpr int DefaultFrameMs = 16;

    explicit TCurveChart(QWidget *Parent = nullptr);
    ~TCurveChart() override;

    // ---- series 0: the response curve
    const std::vector<double> &Curve() const { return FCurve; }
    // Replaces the curve (expected empty or PointCount values; more are cut off).
    void SetCurve(std::vector<double> Values);
    void ClearCurve() { SetCurve({}); }
    // Sets the Y value of point Index (held within 0..65535); false when there is no such point.
    bool SetPointValue(int Index, double Value);

    // ---- series 1: the live trace
    const std::vector<double> &Trace() const { return FTrace; }
    // Appends a value while fewer than PointCount are shown, else shifts the trace one point to the
    // left and puts the value last.
    void AddTraceValue(double Value);
    void ClearTrace();

    // ---- update mode (nested)
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdating > 0; }

    // ---- geometry: the rectangle the series are drawn in, and the conversions inside it
    QRectF SeriesRect() const;
    QPointF ValueToPixel(double X, double Y) const;
    // The value at pixel row Y: beyond the top gives more than 65535, below the bottom less than 0
    // (not held: the caller decides).
    double PixelToValue(double Y) const;
    // The first curve point within HitRadius of At, or -1.
    int HitTest(const QPointF &At) const;

    // ---- point editing, by pixel position (the mouse handlers call these)
    void ChartMouseDown(const QPointF &At);
    void ChartMouseMove(const QPointF &At);
    void ChartMouseUp();
    int DragIdx() const { return FDragIdx; }
    bool Dragging() const { return FDragging; }

    // Drops the drawn background (grid and axes) so that the next paint draws it anew.
    void InvalidateBackground();
    // The colour of the chart's texts: the axis labels and the cross-hair's value (the theme's).
    QColor TextColor() const { return FTextColor; }
    void SetTextColor(const QColor &Color);

    // The shortest time between two frames of the trace, in ms (from the screen's refresh rate).
    int FrameIntervalMs() const;
    void SetFrameIntervalMs(int Ms);
    // Paints so far, and frames the trace asked for.
    std::uint64_t PaintCount() const { return FPaintCount; }
    std::uint64_t TraceFrameCount() const { return FTraceFrames; }

    QSize sizeHint() const override { return {420, 260}; }
    QSize minimumSizeHint() const override { return {200, 140}; }

signals:
    // The user moved a curve point (a value was set by dragging).
    void CurveEdited(int Index, double Value);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void leaveEvent(QEvent *Event) override;

private:
    void RepaintNow();
    void TraceChanged();
    void FrameDue();
    void DrawBackground();
    std::vector<QPointF> Pixels(const std::vector<double> &Values) const;

    std::vector<double> FCurve;
    std::vector<double> FTrace;
    int FUpdating = 0;
    bool FChangedWhileUpdating = false;
    int FDragIdx = -1;
    bool FDragging = false;
    std::optional<QPointF> FHover;
    QColor FTextColor;
    QPixmap FBackground;
    std::unique_ptr<ITimer> FFrameTimer;
    int FFrameMs = 0;
    qint64 FLastFrame = 0;
    bool FFramed = false;
    std::uint64_t FPaintCount = 0;
    std::uint64_t FTraceFrames = 0;
};
