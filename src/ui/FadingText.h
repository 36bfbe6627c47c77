#pragma once
// A few centred lines of text, each in a font and a colour of its own, that fade in one after the
// other whenever they come on screen (the Base page's information text about the program).
//
// While the text is active, every showing starts the fade anew: each line goes from invisible to
// its full colour in FadeMs, the next one LineDelayMs after the one before. Then the text stands
// still and its timer stops, so a window that only shows it costs nothing. An inactive text shows
// every line at once. The fade runs on TimerSource() and counts its own ticks, so tests drive it
// on a virtual clock.

#include "ui/TimerSource.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class TFadingText : public QWidget
{
    Q_OBJECT
public:
    static constexpr int StepMs = 40;
    static constexpr int FadeMs = 800;
    static constexpr int LineDelayMs = 400;
    // Space between two lines, in pixels.
    static constexpr int LineGap = 4;

    struct TLine
    {
        QString Text;
        QFont Font;
        QColor Color;
    };

    explicit TFadingText(QWidget *Parent = nullptr);
    ~TFadingText() override;

    // The lines, top to bottom. Shown at once, or faded in from the start while active and on
    // screen.
    void SetLines(std::vector<TLine> Lines);
    int LineCount() const { return static_cast<int>(FLines.size()); }
    // The line at Index; an index out of range gives an empty line.
    TLine Line(int Index) const;
    // Another colour for one line (the theme's); an index out of range is ignored.
    void SetLineColor(int Index, const QColor &Color);

    // Active: the lines fade in at every showing. Switched off, they show at once.
    void SetActive(bool Value);
    bool Active() const { return FActive; }
    // How far a line is faded in: 0 (invisible) to 255 (its full colour); 0 out of range.
    int LineAlpha(int Index) const;
    // True while a fade runs (its timer ticks).
    bool Fading() const;
    // Where a line is drawn, in the widget's coordinates; empty out of range.
    QRect LineRect(int Index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    void Restart();
    void Stop();
    void Tick();
    int FadeLengthMs() const;

    std::vector<TLine> FLines;
    std::unique_ptr<ITimer> FTimer;
    bool FActive = false;
    // Time into the fade; at FadeLengthMs() and beyond every line is at its full colour.
    int FElapsedMs = 0;
};
