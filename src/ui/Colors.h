#pragma once
// TColor (0x00BBGGRR, the form the settings, the log and the devices keep colours in) to and from
// QColor.

#include "core/Log.h"

#include <QColor>

// An opaque QColor. The top byte (the flag of a system colour) is not a colour component and is
// ignored.
inline QColor QColorFromTColor(TColor Color)
{
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

// An opaque 0x00BBGGRR; the alpha of Color is dropped.
inline TColor TColorFromQColor(const QColor &Color)
{
    const QColor rgb = Color.toRgb();
    return TColor(rgb.red()) | (TColor(rgb.green()) << 8) | (TColor(rgb.blue()) << 16);
}

// The contrast ratio of two colours as the accessibility guidelines define it: 1 (the same
// lightness) to 21 (black on white).
double ContrastRatio(const QColor &A, const QColor &B);

// Color as it reads on Background: unchanged when their contrast is at least MinContrast, else
// blended towards black (on a light background) or white (on a dark one) in steps of a tenth until
// it is. Silver or yellow text on a white box comes out darker, red a darker red; text that reads
// well already keeps its colour.
QColor ReadableOn(const QColor &Color, const QColor &Background, double MinContrast = 4.5);
