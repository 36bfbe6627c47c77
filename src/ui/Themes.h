#pragma once
// The program's two looks, dark and light: a palette on our Fusion-based style, the theme cursor,
// and the few colours of the main window's own pictures that change with the theme.

#include "core/Consts.h"

#include <QColor>
#include <QPalette>

class TBrixConfig;
class TThemeCursor;

// What differs between the two themes beside the palette.
struct TThemeInfo
{
    int CursorIndex;       // slot of the theme cursor
    int ActiveValue;       // stored as Themes/Active
    QColor GridLineColor;  // grid line X1 of the shifter page (the other four stay InfoBackgroundColor)
    QColor InfoTextColor;  // first and third font of the Base page's information text
    QColor ChartTextColor; // axis labels and cross-hair value of the response-curve charts
    bool DarkMenuChecked;  // the Themes, Dark menu item
    bool LightMenuChecked; // the Themes, Light menu item
};

const TThemeInfo &ThemeInfo(TThemeTyp Theme);

// The system's information background, a pale yellow: the dark theme's colour of grid line X1 and
// the colour of the shifter page's other grid lines in both themes.
inline QColor InfoBackgroundColor()
{
    return QColor(0xFF, 0xFF, 0xE1);
}

// The palette of a theme.
QPalette ThemePalette(TThemeTyp Theme);

// The stored theme: light when Themes/Active reads exactly 1, dark for anything else.
TThemeTyp StoredTheme(TBrixConfig &Config);

// Applies a theme to the whole application: the program's style (installed on first use), the
// theme's palette, CursorIndex (set before the look for dark, after it for light) and the shown
// theme cursor, the global Theme, and Themes/Active in Config. Config and Cursor may be null. The
// main window's own pictures (wheel, charts, grid, information text) follow ThemeInfo.
void ApplyTheme(TThemeTyp Theme, TBrixConfig *Config, TThemeCursor *Cursor);
