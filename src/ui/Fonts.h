#pragma once
// The face the program's own forms (boxes, toasts) are drawn in.

#include <QFont>
#include <QString>

// Tahoma at a size in pixels; where Tahoma is not installed the font matcher picks a similar face.
inline QFont TahomaFont(int PixelSize)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(PixelSize);
    return font;
}
