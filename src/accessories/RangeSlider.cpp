/*
 * Implements the two-thumb range slider: values are held in FMinimum..FMaximum with FLower never
 * above FUpper, and pixels map linearly onto a groove inset by half a thumb at each side. All
 * changes pass through SetValues, which clamps and emits ValuesChanged. Mouse and key handlers go
 * through MoveThumb, which also emits UserChanged, so listeners can tell user edits from
 * programmatic ones. Painting draws the groove, the highlighted span between the thumbs, both
 * thumbs and, for the active thumb while dragged or focused, its value.
 */
#include "accessories/RangeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Thumb size in pixels; Groove and the hit tests depend on these.
constexpr int ThumbWidth = 10;
constexpr int ThumbHeight = 18;
constexpr int GrooveHeight = 6;

} // namespace

TRangeSlider::TRangeSlider(QWidget *Parent) : QWidget(Parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Grows sideways only; the height stays that of sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TRangeSlider::SetRange(int Minimum, int Maximum)
{
    // A Maximum below Minimum collapses the range to the single value Minimum.
    FMinimum = Minimum;
    FMaximum = std::max(Minimum, Maximum);
    // Re-clamps the current values to the new range, which may emit ValuesChanged. Example: values
    // 10..80, then SetRange(0, 50), gives 10..50.
    SetValues(FLower, FUpper);
    update();
}

void TRangeSlider::SetValues(int Lower, int Upper)
{
    // Upper is clamped first so Lower can be clamped against it. Example: SetValues(70, 30) in
    // 0..100 gives 30..30.
    const int upper = std::clamp(Upper, FMinimum, FMaximum);
    const int lower = std::clamp(Lower, FMinimum, upper);
    if (lower == FLower && upper == FUpper)
        return;
    FLower = lower;
    FUpper = upper;
    update();
    emit ValuesChanged(FLower, FUpper);
}

QRect TRangeSlider::Groove() const
{
    // Room for half a thumb at each end, so that both ends of the range can be reached.
    const int top = height() - ThumbHeight / 2 - GrooveHeight / 2 - 2;
    // Width is kept at least 1 so that PositionOf and ValueAt never divide by a negative width.
    return {ThumbWidth / 2 + 1, top, std::max(1, width() - ThumbWidth - 2), GrooveHeight};
}

// Linear map across the groove's width minus one pixel. Example: a widget 113 px wide has a groove
// starting at 6 that is 101 px wide, so value 50 of 0..100 lands at 56.
int TRangeSlider::PositionOf(int Value) const
{
    const QRect groove = Groove();
    // An empty range puts both thumbs at the groove's left end instead of dividing by zero.
    if (FMaximum == FMinimum)
        return groove.left();
    return groove.left() + static_cast<int>(std::lround(static_cast<double>(Value - FMinimum) *
                                                        (groove.width() - 1) / (FMaximum - FMinimum)));
}

// Inverse of PositionOf. Presses beyond the groove's ends clamp to the range limits; for example x
// = 56 in the groove above gives 50.
int TRangeSlider::ValueAt(int X) const
{
    const QRect groove = Groove();
    if (groove.width() <= 1)
        return FMinimum;
    const double fraction = static_cast<double>(X - groove.left()) / (groove.width() - 1);
    return std::clamp(FMinimum + static_cast<int>(std::lround(fraction * (FMaximum - FMinimum))), FMinimum,
                      FMaximum);
}

QPoint TRangeSlider::ThumbCenter(TThumb Thumb) const
{
    return {PositionOf(Thumb == TThumb::Lower ? FLower : FUpper), Groove().center().y()};
}

QRect TRangeSlider::ThumbRect(TThumb Thumb) const
{
    const QPoint centre = ThumbCenter(Thumb);
    return {centre.x() - ThumbWidth / 2, centre.y() - ThumbHeight / 2, ThumbWidth, ThumbHeight};
}

void TRangeSlider::MoveThumb(TThumb Thumb, int Value)
{
    // The old values are kept so that UserChanged fires only when something moved; it comes after
    // the ValuesChanged that SetValues emits.
    const int lower = FLower;
    const int upper = FUpper;
    // Each thumb is held against the other, so a lower thumb pushed past the upper one stops at
    // it.
    if (Thumb == TThumb::Lower)
        SetValues(std::min(Value, FUpper), FUpper);
    else
        SetValues(FLower, std::max(Value, FLower));
    if (lower != FLower || upper != FUpper)
        emit UserChanged(FLower, FUpper);
}

void TRangeSlider::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(Event);
        return;
    }
    const int x = static_cast<int>(Event->position().x());
    const int toLower = std::abs(x - PositionOf(FLower));
    const int toUpper = std::abs(x - PositionOf(FUpper));
    if (toLower != toUpper)
        FActive = toLower < toUpper ? TThumb::Lower : TThumb::Upper;
    else
        // Thumbs on one spot: a press to the right means the upper one, else the lower one.
        FActive = x > PositionOf(FUpper) ? TThumb::Upper : TThumb::Lower;
    // Set even when the press lands on a thumb, so that later moves drag it.
    FDragging = true;
    // A press beside the thumb moves it there at once.
    if (std::min(toLower, toUpper) > ThumbWidth / 2)
        MoveThumb(FActive, ValueAt(x));
    // Repaints because dragging shows the value label over the active thumb.
    update();
    Event->accept();
}

void TRangeSlider::mouseMoveEvent(QMouseEvent *Event)
{
    if (!FDragging) {
        QWidget::mouseMoveEvent(Event);
        return;
    }
    // Moves only the thumb chosen at the press, even if the pointer passes the other one.
    MoveThumb(FActive, ValueAt(static_cast<int>(Event->position().x())));
    Event->accept();
}

void TRangeSlider::mouseReleaseEvent(QMouseEvent *Event)
{
    if (FDragging) {
        FDragging = false;
        update();
    }
    Event->accept();
}

void TRangeSlider::keyPressEvent(QKeyEvent *Event)
{
    // Steps go through MoveThumb's clamping. Example: lower at 40, upper at 45, Page Up gives 45
    // rather than 50.
    const int value = FActive == TThumb::Lower ? FLower : FUpper;
    switch (Event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        MoveThumb(FActive, value - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        MoveThumb(FActive, value + 1);
        break;
    case Qt::Key_PageDown:
        MoveThumb(FActive, value - 10);
        break;
    case Qt::Key_PageUp:
        MoveThumb(FActive, value + 10);
        break;
    case Qt::Key_Home:
        MoveThumb(FActive, FMinimum);
        break;
    case Qt::Key_End:
        MoveThumb(FActive, FMaximum);
        break;
    default:
        QWidget::keyPressEvent(Event);
        return;
    }
    Event->accept();
}

bool TRangeSlider::focusNextPrevChild(bool Next)
{
    // Tab goes from the lower thumb to the upper one (and Shift+Tab back) before leaving.
    if (Next && FActive == TThumb::Lower) {
        FActive = TThumb::Upper;
        update();
        return true;
    }
    if (!Next && FActive == TThumb::Upper) {
        FActive = TThumb::Lower;
        update();
        return true;
    }
    return QWidget::focusNextPrevChild(Next);
}

void TRangeSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    const QRect groove = Groove();
    const bool enabled = isEnabled();

    painter.setPen(QPen(colors.color(QPalette::Mid), 1));
    painter.setBrush(colors.color(QPalette::Base));
    painter.drawRoundedRect(QRectF(groove).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    const int left = PositionOf(FLower);
    const int right = PositionOf(FUpper);
    // The span and the thumbs take the Disabled palette group while the widget is disabled.
    QColor range = colors.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Highlight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(range);
    painter.drawRect(QRect(QPoint(left, groove.top() + 1), QPoint(right, groove.bottom() - 1)));

    const QFontMetrics metrics(font());
    for (const TThumb thumb : {TThumb::Lower, TThumb::Upper}) {
        const QPoint centre = ThumbCenter(thumb);
        const QRectF box(centre.x() - ThumbWidth / 2.0, centre.y() - ThumbHeight / 2.0, ThumbWidth,
                         ThumbHeight);
        const bool active = thumb == FActive;
        // Only the active thumb of a focused slider gets the 2 px highlight outline, showing which
        // one the keys move.
        painter.setPen(
            QPen(active && hasFocus() ? colors.color(QPalette::Highlight) : colors.color(QPalette::Dark),
                 active && hasFocus() ? 2 : 1));
        painter.setBrush(colors.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Button));
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        // The value rides above a thumb while it moves (mouse or keys), so the user sees what will
        // be saved.
        if (active && (FDragging || hasFocus())) {
            // A percent sign is appended whatever the range is.
            const QString text = QString::number(thumb == TThumb::Lower ? FLower : FUpper) + QLatin1Char('%');
            const int textWidth = metrics.horizontalAdvance(text) + 4;
            QRect label(centre.x() - textWidth / 2, 0, textWidth, metrics.height());
            // Kept inside the widget so a thumb near an end does not clip its label. Example:
            // centre 6 with a label 30 wide gives left -9, moved to 0.
            label.moveLeft(std::clamp(label.left(), 0, std::max(0, width() - textWidth)));
            painter.setPen(colors.color(QPalette::WindowText));
            painter.drawText(label, Qt::AlignCenter, text);
        }
    }
}
