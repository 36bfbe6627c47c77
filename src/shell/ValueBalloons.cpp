/*
 * Turns slider and range-selector changes into balloon hints placed over the moved thumb.
 * AttachTrackBars wires each QSlider and TRangeSlider under a root widget to TrackBarChange or
 * RangeSelectorChange. These build the text, drop a repeat of the last shown values, find the
 * thumb on the screen and pass both to Show. Show picks that screen's work area and calls the
 * ShowBalloon callback that ShowIn installs, so nothing appears until ShowBalloon is set. The
 * steering slider also feeds SetSteeringAngle, even when it is hidden or its value repeats.
 */
#include "shell/ValueBalloons.h"

#include "accessories/RangeSlider.h"
#include "ui/BrixCustomHint.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

TValueBalloons::TValueBalloons(QObject *parent) : QObject(parent) {}

void TValueBalloons::ShowIn(TBrixCustomHint *Hint)
{
    // The lambda keeps a QPointer, so once the hint object is destroyed data() yields null and the
    // balloon is skipped instead of reaching a destroyed object.
    ShowBalloon = [hint = QPointer<TBrixCustomHint>(Hint)](const QString &Title, int HideAfterMs,
                                                           const QPoint &At) {
        TBrixCustomHint *shown = hint.data();
        if (shown == nullptr)
            return;
        // Title and hide delay are set before ShowHint so the hint that appears uses them.
        shown->SetTitle(Title);
        shown->SetHideAfter(HideAfterMs);
        shown->ShowHint(At);
    };
}

void TValueBalloons::AttachTrackBars(QWidget *Root)
{
    if (!Root)
        return;
    // Once per control, however often the main window attaches.
    for (QSlider *slider : Root->findChildren<QSlider *>()) {
        // Passing nullptr as the slot removes every connection from this signal to this object,
        // the earlier lambdas included, so a second attach replaces the handler instead of adding
        // one.
        disconnect(slider, &QSlider::valueChanged, this, nullptr);
        connect(slider, &QSlider::valueChanged, this, [this, slider] { TrackBarChange(slider); });
    }
    for (TRangeSlider *selector : Root->findChildren<TRangeSlider *>()) {
        disconnect(selector, &TRangeSlider::ValuesChanged, this, nullptr);
        connect(selector, &TRangeSlider::ValuesChanged, this, [this, selector] { RangeSelectorChange(selector); });
    }
}

QString TValueBalloons::TrackBarText(int Position, int Tag)
{
    QString text = QString::number(Position);
    // Only the steering tag gets the degree sign: position 900 with tag 1080 gives "900°", any
    // other tag gives "900".
    if (Tag == SteeringSliderTag)
        text += QChar(0x00B0);
    return text;
}

QString TValueBalloons::RangeSelectorText(int First, int Second)
{
    // Integer division truncating toward zero, on 64 bits so that no position can overflow.
    const qint64 low = qint64(First) * 65535 / 100;
    // Example: First 10 and Second 90 give 655350 / 100 = 6553 and 5898150 / 100 = 58981, so the
    // text reads "Force Range: 6553-58981".
    const qint64 high = qint64(Second) * 65535 / 100;
    return QStringLiteral("Force Range: ") + QString::number(low) + QLatin1Char('-') + QString::number(high);
}

QPoint TValueBalloons::BalloonPoint(const QRect &ThumbOnScreen, const QRect &WorkArea)
{
    // Example: a thumb at (300, 700) gives (300, 680); with a work area of top 0 and height 1040
    // the midpoint is 520, 680 lies below it, and y goes back to 700. An empty work area has top 0
    // and height 0, so any point below y 0 counts as lower half.
    QPoint at(ThumbOnScreen.left(), ThumbOnScreen.top() - Lift);
    if (at.y() > WorkArea.top() + WorkArea.height() / 2)
        at.ry() += Lift;
    return at;
}

QRect TValueBalloons::ThumbOnScreen(const QSlider *Slider)
{
    // What QSlider gives its style; its own initStyleOption is not public.
    QStyleOptionSlider option;
    option.initFrom(Slider);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = Slider->orientation();
    option.maximum = Slider->maximum();
    option.minimum = Slider->minimum();
    option.tickPosition = Slider->tickPosition();
    option.tickInterval = Slider->tickInterval();
    option.upsideDown = (Slider->orientation() == Qt::Horizontal)
                            ? (Slider->invertedAppearance() != (option.direction == Qt::RightToLeft))
                            : !Slider->invertedAppearance();
    option.direction = Qt::LeftToRight;
    option.sliderPosition = Slider->sliderPosition();
    option.sliderValue = Slider->value();
    option.singleStep = Slider->singleStep();
    option.pageStep = Slider->pageStep();
    if (Slider->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    const QRect handle =
        Slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, Slider);
    // subControlRect gives the handle in the slider's own coordinates; only the top-left corner is
    // mapped to the screen and the size is kept.
    return QRect(Slider->mapToGlobal(handle.topLeft()), handle.size());
}

void TValueBalloons::TrackBarChange(QSlider *Slider)
{
    if (!Slider)
        return;
    const int position = Slider->value();
    // A slider without a "Tag" property reads as 0 and is treated as an ordinary slider.
    const int tag = Slider->property("Tag").toInt();
    // The angle edit is updated before the visibility and repeat checks, so it follows every
    // change of the steering slider.
    if (tag == SteeringSliderTag && SetSteeringAngle)
        SetSteeringAngle(position);
    const QString text = TrackBarText(position, tag);
    if (!Slider->isVisible())
        return;
    // One value shared by every slider: the same number twice in a row shows no new balloon.
    if (position == FLastTrackBarPos)
        return;
    // The remembered value changes only when a balloon is about to be shown. Example: slider A
    // moves to 50 and shows a balloon; slider B then moving to 50 shows none. Since it starts at
    // 0, a first move to 0 shows none either.
    FLastTrackBarPos = position;
    Show(text, ThumbOnScreen(Slider));
}

void TValueBalloons::RangeSelectorChange(const TRangeSlider *Selector)
{
    if (!Selector || !Selector->isVisible())
        return;
    // The lower thumb's rectangle comes in the selector's coordinates and is mapped to the screen
    // the same way as a slider's handle.
    const QRect thumb = Selector->ThumbRect(TRangeSlider::TThumb::Lower);
    RangeSelectorChange(Selector->Lower(), Selector->Upper(),
                        QRect(Selector->mapToGlobal(thumb.topLeft()), thumb.size()));
}

void TValueBalloons::RangeSelectorChange(int First, int Second, const QRect &FirstThumbOnScreen)
{
    const QString text = RangeSelectorText(First, Second);
    // Both values must match to suppress the balloon; starting at {0, 0}, a first range of 0-0
    // shows nothing.
    if (First == FLastRange[0] && Second == FLastRange[1])
        return;
    FLastRange[0] = First;
    FLastRange[1] = Second;
    Show(text, FirstThumbOnScreen);
}

void TValueBalloons::Show(const QString &Text, const QRect &ThumbOnScreen)
{
    if (!ShowBalloon)
        return;
    // The thumb's top-left corner picks the screen; the primary screen is the fallback, and with
    // no screen at all an empty work area is passed.
    QScreen *screen = QGuiApplication::screenAt(ThumbOnScreen.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect workArea = screen ? screen->availableGeometry() : QRect();
    ShowBalloon(Text, HideAfterMs, BalloonPoint(ThumbOnScreen, workArea));
}
