/*
 * Draws the response curve and the live trace over a cached grid pixmap, and turns mouse presses
 * and moves into point edits. Curve changes go through RepaintNow, which waits for EndUpdate while
 * an update block is open. Trace values go through TraceChanged, which paints at most once per
 * frame interval and otherwise arms the frame timer for the rest of that interval. ValueToPixel,
 * PixelToValue and HitTest all work inside SeriesRect, so painting, dragging and the cross-hair
 * agree on where a point lies. The pixmap is dropped on resize, palette, font or style change.
 */
#include "accessories/CurveChart.h"

#include "core/AppHost.h"
#include "ui/Themes.h"
#include "ui/TimerSource.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// The left and bottom margins hold the percent labels drawn by DrawBackground.
constexpr int MarginLeft = 44;
constexpr int MarginRight = 12;
constexpr int MarginTop = 10;
constexpr int MarginBottom = 24;
// The picked point is drawn 2 px larger, so the paint clip reaches MarkerRadius + 2 beyond the
// series area.
constexpr double MarkerRadius = 3.5;

QColor TraceColor(const QPalette &Palette)
{
    // Set apart from the curve in both themes: a warm colour beside the theme's highlight.
    return Palette.color(QPalette::Window).lightness() < 128 ? QColor(255, 170, 60) : QColor(214, 110, 0);
}

QString Percent(double Value, double Full)
{
    // One decimal: Percent(32767.5, 65535) gives "50.0%".
    return QString::number(Value / Full * 100.0, 'f', 1) + QLatin1Char('%');
}

} // namespace

TCurveChart::TCurveChart(QWidget *Parent) : QWidget(Parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    FFrameTimer = TimerSource().CreateTimer();
    // Frames that TraceChanged postpones arrive here through FrameDue.
    FFrameTimer->SetOnTimer([this] { FrameDue(); });
    FTextColor = ThemeInfo(Theme).ChartTextColor;
}

TCurveChart::~TCurveChart() = default;

void TCurveChart::SetTextColor(const QColor &Color)
{
    FTextColor = Color;
    InvalidateBackground();
}

void TCurveChart::SetCurve(std::vector<double> Values)
{
    // A shorter curve is kept as it is; only the surplus beyond 21 points is dropped.
    if (Values.size() > PointCount)
        Values.resize(PointCount);
    FCurve = std::move(Values);
    RepaintNow();
}

bool TCurveChart::SetPointValue(int Index, double Value)
{
    // The curve may have been replaced or cleared since the point was picked (a reply, a preset):
    // an index it no longer has is not written.
    if (Index < 0 || static_cast<std::size_t>(Index) >= FCurve.size())
        return false;
    // Written as a negated test so that NaN also becomes MaxValue; 70000 gives 65535 and -5 gives
    // 0.
    if (!(Value <= MaxValue))
        Value = MaxValue;
    if (Value < MinValue)
        Value = MinValue;
    FCurve[static_cast<std::size_t>(Index)] = Value;
    RepaintNow();
    return true;
}

void TCurveChart::AddTraceValue(double Value)
{
    if (FTrace.size() < PointCount) {
        FTrace.push_back(Value);
    } else {
        // A full trace shifts left by one: [v0..v20] becomes [v1..v20, Value].
        std::move(FTrace.begin() + 1, FTrace.end(), FTrace.begin());
        FTrace.back() = Value;
    }
    TraceChanged();
}

void TCurveChart::ClearTrace()
{
    FTrace.clear();
    RepaintNow();
}

void TCurveChart::BeginUpdate()
{
    ++FUpdating;
}

void TCurveChart::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the counter cannot go negative.
    if (FUpdating == 0)
        return;
    // Only the outermost EndUpdate repaints, and only if something changed inside the block.
    if (--FUpdating == 0 && FChangedWhileUpdating) {
        FChangedWhileUpdating = false;
        update();
    }
}

void TCurveChart::RepaintNow()
{
    if (FUpdating > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    update();
}

int TCurveChart::FrameIntervalMs() const
{
    if (FFrameMs > 0)
        return FFrameMs;
    const QScreen *shown = screen();
    const double rate = shown != nullptr ? shown->refreshRate() : 0.0;
    // The negated test also sends NaN, 0 and a missing screen to DefaultFrameMs.
    if (!(rate >= 1.0))
        return DefaultFrameMs;
    // Rounded up so that frames are never closer than one refresh: 60 Hz gives ceil(16.67) = 17
    // ms, 144 Hz gives 7 ms.
    return std::max(1, static_cast<int>(std::ceil(1000.0 / rate)));
}

void TCurveChart::SetFrameIntervalMs(int Ms)
{
    // Zero or a negative value turns the override off, so the screen's rate is used again.
    FFrameMs = std::max(Ms, 0);
}

void TCurveChart::TraceChanged()
{
    if (FUpdating > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    // A frame is already on its way: it will show this value too.
    if (FFrameTimer->Enabled())
        return;
    const qint64 now = AppHost().TickCount64();
    const qint64 interval = FrameIntervalMs();
    const qint64 elapsed = now - FLastFrame;
    // Paint at once on the first frame, after a full interval, or if the tick count went
    // backwards.
    if (!FFramed || elapsed >= interval || elapsed < 0) {
        FFramed = true;
        FLastFrame = now;
        ++FTraceFrames;
        update();
        return;
    }
    // Otherwise the frame waits out the rest of the interval: with 17 ms and 5 ms elapsed, the
    // timer fires in 12 ms.
    FFrameTimer->SetInterval(static_cast<int>(interval - elapsed));
    FFrameTimer->SetEnabled(true);
}

void TCurveChart::FrameDue()
{
    // Each armed frame runs once; the next trace value arms the timer again if it is needed.
    FFrameTimer->SetEnabled(false);
    FFramed = true;
    FLastFrame = AppHost().TickCount64();
    ++FTraceFrames;
    // Inside an update block, this frame is also held back until EndUpdate.
    RepaintNow();
}

QRectF TCurveChart::SeriesRect() const
{
    return QRectF(rect()).adjusted(MarginLeft, MarginTop, -MarginRight, -MarginBottom);
}

QPointF TCurveChart::ValueToPixel(double X, double Y) const
{
    const QRectF area = SeriesRect();
    // X runs over 0..20 across the width and Y rises from the bottom: with a width of 364, point
    // 10 lies 182 px right of the left edge.
    return {area.left() + X * area.width() / (PointCount - 1),
            area.bottom() - (Y - MinValue) / (MaxValue - MinValue) * area.height()};
}

double TCurveChart::PixelToValue(double Y) const
{
    const QRectF area = SeriesRect();
    // A collapsed area would divide by zero, so it gives MinValue.
    if (area.height() <= 0)
        return MinValue;
    return (area.bottom() - Y) / area.height() * (MaxValue - MinValue) + MinValue;
}

int TCurveChart::HitTest(const QPointF &At) const
{
    for (std::size_t i = 0; i < FCurve.size(); ++i) {
        const QPointF point = ValueToPixel(static_cast<double>(i), FCurve[i]);
        const double dx = point.x() - At.x();
        const double dy = point.y() - At.y();
        // Squared distances avoid a square root: an offset of 3 and 4 px gives 25, which still
        // hits.
        if (dx * dx + dy * dy <= HitRadius * HitRadius)
            return static_cast<int>(i);
    }
    return -1;
}

void TCurveChart::ChartMouseDown(const QPointF &At)
{
    FDragIdx = HitTest(At);
    // A press that misses every point leaves FDragIdx at -1 and starts no drag.
    FDragging = FDragIdx >= 0;
    if (FDragging)
        RepaintNow();
}

void TCurveChart::ChartMouseMove(const QPointF &At)
{
    // The hover position is kept even while dragging, so the cross-hair returns there after
    // release.
    FHover = At;
    if (!FDragging || FDragIdx < 0) {
        update();
        return;
    }
    // The raw value is clamped by SetPointValue, and the signal carries the stored, clamped value.
    // Nothing is emitted if the curve lost the point during the drag.
    if (SetPointValue(FDragIdx, PixelToValue(At.y())))
        emit CurveEdited(FDragIdx, FCurve[static_cast<std::size_t>(FDragIdx)]);
}

void TCurveChart::ChartMouseUp()
{
    FDragging = false;
    update();
}

void TCurveChart::mousePressEvent(QMouseEvent *Event)
{
    ChartMouseDown(Event->position());
    Event->accept();
}

void TCurveChart::mouseMoveEvent(QMouseEvent *Event)
{
    ChartMouseMove(Event->position());
    Event->accept();
}

void TCurveChart::mouseReleaseEvent(QMouseEvent *Event)
{
    ChartMouseUp();
    Event->accept();
}

void TCurveChart::leaveEvent(QEvent *Event)
{
    // Without a hover position and with no drag, paint draws no cross-hair.
    FHover.reset();
    update();
    QWidget::leaveEvent(Event);
}

void TCurveChart::resizeEvent(QResizeEvent *Event)
{
    // The cached background depends on the size, and on the palette, font and style in
    // changeEvent.
    InvalidateBackground();
    QWidget::resizeEvent(Event);
}

void TCurveChart::changeEvent(QEvent *Event)
{
    if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::FontChange ||
        Event->type() == QEvent::StyleChange)
        InvalidateBackground();
    QWidget::changeEvent(Event);
}

void TCurveChart::InvalidateBackground()
{
    FBackground = QPixmap();
    update();
}

std::vector<QPointF> TCurveChart::Pixels(const std::vector<double> &Values) const
{
    std::vector<QPointF> points;
    points.reserve(Values.size());
    for (std::size_t i = 0; i < Values.size(); ++i)
        points.push_back(ValueToPixel(static_cast<double>(i), Values[i]));
    return points;
}

void TCurveChart::DrawBackground()
{
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels, so the grid and text stay sharp on high-DPI screens.
    FBackground = QPixmap(size() * ratio);
    FBackground.setDevicePixelRatio(ratio);
    const QPalette &colors = palette();
    QPainter painter(&FBackground);
    painter.fillRect(rect(), colors.color(QPalette::Window));
    const QRectF area = SeriesRect();
    painter.fillRect(area, colors.color(QPalette::Base));

    QColor grid = colors.color(QPalette::Text);
    grid.setAlpha(40);
    painter.setPen(QPen(grid, 1));
    // One vertical line for each of the 21 points, and below it 11 horizontal lines at 10% steps
    // of the value range.
    for (int i = 0; i < PointCount; ++i) {
        const double x = ValueToPixel(i, 0).x();
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    for (int step = 0; step <= 10; ++step) {
        const double y = ValueToPixel(0, MaxValue * step / 10).y();
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }

    // Travel across, output up, both in percent.
    painter.setPen(FTextColor);
    const QFontMetrics metrics(font());
    // Five labels, 0% to 100%: each value label is right-aligned in the left margin, and each
    // travel label sits under points 0, 5, 10, 15 and 20.
    for (int step = 0; step <= 4; ++step) {
        const QString text = QString::number(step * 25) + QLatin1Char('%');
        const double y = ValueToPixel(0, MaxValue * step / 4).y();
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, MarginLeft - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
        // Centred under their grid line; the last one ends at the pane's edge so that it is not cut.
        const double x = ValueToPixel((PointCount - 1) * step / 4.0, 0).x();
        const double textWidth = metrics.horizontalAdvance(text) + 2;
        // The min() moves the 100% label left, so it ends 1 px before the widget's right edge.
        const double left = std::min(x - textWidth / 2, static_cast<double>(width()) - textWidth - 1);
        painter.drawText(QRectF(left, area.bottom() + 4, textWidth, metrics.height()), Qt::AlignCenter, text);
    }
    painter.setPen(QPen(colors.color(QPalette::Mid), 1));
    painter.drawRect(area);
}

void TCurveChart::paintEvent(QPaintEvent *)
{
    ++FPaintCount;
    // The size test also catches a change of device pixel ratio, because the pixmap is sized in
    // device pixels.
    if (FBackground.isNull() || FBackground.size() != size() * devicePixelRatioF())
        DrawBackground();
    QPainter painter(this);
    painter.drawPixmap(0, 0, FBackground);
    const QRectF area = SeriesRect();
    // The clip is widened by the picked marker's radius, so markers at the edges are not cut.
    painter.setClipRect(
        area.adjusted(-MarkerRadius - 2, -MarkerRadius - 2, MarkerRadius + 2, MarkerRadius + 2));
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();

    // The trace is drawn before the curve so that the curve stays on top; a single trace value
    // cannot make a polyline and is drawn as a dot.
    if (FTrace.size() >= 2) {
        const std::vector<QPointF> trace = Pixels(FTrace);
        painter.setPen(QPen(TraceColor(colors), 2));
        painter.drawPolyline(trace.data(), static_cast<int>(trace.size()));
    } else if (FTrace.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(TraceColor(colors));
        painter.drawEllipse(Pixels(FTrace).front(), 2.5, 2.5);
    }

    const QColor curveColor = colors.color(QPalette::Highlight);
    const std::vector<QPointF> curve = Pixels(FCurve);
    if (curve.size() >= 2) {
        painter.setPen(QPen(curveColor, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(curve.data(), static_cast<int>(curve.size()));
    }
    painter.setPen(QPen(curveColor.darker(130), 1));
    painter.setBrush(colors.color(QPalette::Base));
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const bool picked = FDragging && static_cast<int>(i) == FDragIdx;
        if (picked)
            painter.setBrush(curveColor);
        // The picked point is filled with the curve colour and drawn larger; the brush is reset
        // after it for the next marker.
        painter.drawEllipse(curve[i], picked ? MarkerRadius + 2 : MarkerRadius,
                            picked ? MarkerRadius + 2 : MarkerRadius);
        if (picked)
            painter.setBrush(colors.color(QPalette::Base));
    }

    // Cross-hair with the point and the value under the mouse (the dragged point while dragging).
    painter.setClipping(false);
    std::optional<QPointF> at = FHover;
    QString label;
    if (FDragging && FDragIdx >= 0 && static_cast<std::size_t>(FDragIdx) < FCurve.size()) {
        const double value = FCurve[static_cast<std::size_t>(FDragIdx)];
        at = ValueToPixel(FDragIdx, value);
        // The raw value is cut to an integer after the percent: 32767.5 shows as "50.0% (32767)".
        label = QStringLiteral("Point %1: %2 (%3)")
                    .arg(FDragIdx)
                    .arg(Percent(value, MaxValue))
                    .arg(static_cast<std::uint32_t>(value));
    } else if (at && area.contains(*at)) {
        // Travel is in point units: the horizontal middle of the area gives 10, which Percent
        // shows as "50.0%".
        const double travel = (at->x() - area.left()) / area.width() * (PointCount - 1);
        const double value = std::clamp(PixelToValue(at->y()), MinValue, MaxValue);
        label = QStringLiteral("Travel %1, output %2")
                    .arg(Percent(travel, PointCount - 1))
                    .arg(Percent(value, MaxValue));
    } else {
        // A mouse outside the series area shows no cross-hair.
        at.reset();
    }
    if (at) {
        QColor hair = colors.color(QPalette::Text);
        hair.setAlpha(110);
        // Antialiasing is off so that the 1 px dashed lines stay crisp.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(hair, 1, Qt::DashLine));
        painter.drawLine(QPointF(area.left(), at->y()), QPointF(area.right(), at->y()));
        painter.drawLine(QPointF(at->x(), area.top()), QPointF(at->x(), area.bottom()));
        const QFontMetrics metrics(font());
        QRectF box(0, 0, metrics.horizontalAdvance(label) + 10, metrics.height() + 4);
        // Beside the cross-hair, kept inside the pane.
        box.moveTopLeft(*at + QPointF(8, -box.height() - 6));
        if (box.right() > area.right())
            box.moveRight(at->x() - 8);
        if (box.top() < area.top())
            box.moveTop(at->y() + 6);
        painter.setPen(QPen(colors.color(QPalette::Mid), 1));
        painter.setBrush(colors.color(QPalette::ToolTipBase));
        painter.drawRect(box);
        painter.setPen(FTextColor);
        painter.drawText(box, Qt::AlignCenter, label);
    }
}
