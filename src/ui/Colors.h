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

