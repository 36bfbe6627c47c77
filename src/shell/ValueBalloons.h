#pragma once
// The balloon that shows a slider's value over its thumb at every change of its position, the
// user's drag as much as a device's reply, a profile or a button that steps it, and the same for
// the pedal dead-zone range selectors ("Force Range: 6553-58981"). Only a control that is not on
// the screen (its page not shown) shows none: there is no thumb to point at.
//
// The steering-angle slider of the Base page (the one whose "Tag" property is 1080) also hands its
// position to the page's angle edit, and its balloon reads in degrees ("900°").

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class QSlider;
class QWidget;
class TBrixCustomHint;
class TRangeSlider;

class TValueBalloons final : public QObject
{
    Q_OBJECT
public:
    static constexpr int HideAfterMs = 2000;
    // How far above the thumb the balloon points.
    static constexpr int Lift = 20;
    static constexpr int SteeringSliderTag = 1080;

    explicit TValueBalloons(QObject *parent = nullptr);

    // Shows the main window's balloon hint: title, hide after, point on the screen.
    std::function<void(const QString &Title, int HideAfterMs, const QPoint &At)> ShowBalloon;
    // The Base page's angle edit takes the steering slider's position.
    std::function<void(int Position)> SetSteeringAngle;

    // Shows the balloons in Hint (the main window's BalloonHint): title, hide time, point. Hint is
    // not owned; a balloon asked for after it has gone is not shown.
    void ShowIn(TBrixCustomHint *Hint);
    // Gives every slider inside Root TrackBarChange as its change handler, and every range
    // selector RangeSelectorChange.
    void AttachTrackBars(QWidget *Root);

    // A slider's change handler. A slider that is not on the screen shows no balloon.
    void TrackBarChange(QSlider *Slider);
    // A range selector's change handler; one that is not on the screen shows no balloon.
    void RangeSelectorChange(const TRangeSlider *Selector);
    // The same with the positions of its two thumbs and the first thumb's rectangle on the screen.
    void RangeSelectorChange(int First, int Second, const QRect &FirstThumbOnScreen);

    // "900" (with "°" for the steering slider's tag).
    static QString TrackBarText(int Position, int Tag);
    // "Force Range: " + First × 65535 div 100 + "-" + Second × 65535 div 100.
    static QString RangeSelectorText(int First, int Second);
    // The thumb's left edge, Lift pixels above its top; at its top when that point lies in the
    // lower half of the work area.
    static QPoint BalloonPoint(const QRect &ThumbOnScreen, const QRect &WorkArea);
    // The slider's thumb on the screen.
    static QRect ThumbOnScreen(const QSlider *Slider);

private:
    void Show(const QString &Text, const QRect &ThumbOnScreen);

    int FLastTrackBarPos = 0;
    int FLastRange[2] = {0, 0};
};
