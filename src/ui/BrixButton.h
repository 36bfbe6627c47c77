#pragma once
// The program's speed button: a flat-bordered button that takes no focus and paints its caption
// itself, at an angle, placed for vertical text, and in a colour of its own. Base of the adapter
// page's pin buttons.

#include "core/Log.h" // TColor

#include <QToolButton>

class TBrixButton : public QToolButton
{
    Q_OBJECT

public:
    // Colours as the program stores them (0x00BBGGRR). System colours (0xFF0000nn, the index of a
    // system colour in the low byte) are taken from the palette.
    static constexpr TColor clNone = 0x1FFFFFFF;    // no colour of its own: follow the theme
    static constexpr TColor clDefault = 0x20000000; // likewise
    static constexpr TColor clHighlight = 0xFF00000D;

    explicit TBrixButton(QWidget *Parent = nullptr);

    // Angle of the caption's baseline in degrees, counter-clockwise. Above 360 counts as 0; a
    // negative angle turns the caption clockwise.
    int TextAngle() const { return FTextAngle; }
    void SetTextAngle(int Value);
    // clNone takes the theme's text colour, which then follows every theme change.
    TColor TextColor() const { return FTextColor; }
    void SetTextColor(TColor Value);
    // Places the caption for a turned, vertical text: its cell's corner lies one text height in from
    // the left edge, so that with an angle of 270 the text runs downward in a column at the left.
    bool VerticalCaption() const { return FVerticalCaption; }
    void SetVerticalCaption(bool Value);

    // A number for the owner's use (the pin number on the adapter page).
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

    // The colour the caption is drawn in at the moment.
    QColor CaptionColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    void DrawCaption(QPainter &Painter) const;

    int FTextAngle = 0;
    TColor FTextColor = clNone;
    bool FVerticalCaption = false;
    int FTag = 0;
};

// The colour of a stored colour value; system colours come from Palette. Invalid for clNone and
// clDefault.
QColor TColorToQColor(TColor Color, const QPalette &Palette);
