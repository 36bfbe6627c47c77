/*
 * Holds the per-theme data and palettes and applies a theme. ThemeInfo and ThemePalette return the
 * light variant only for ttLight and the dark one for every other value. ApplyTheme installs the
 * program style once, sets the palette and CursorIndex, records the global Theme, stores the
 * theme's ActiveValue and refreshes the cursor, and StoredTheme maps that stored value back to a
 * theme.
 */
#include "ui/Themes.h"

#include "core/BrixConfig.h"
#include "ui/BrixStyle.h"
#include "ui/ThemeCursor.h"

#include <QApplication>

namespace {
const QString ThemesSection = QStringLiteral("Themes");
const QString ActiveKey = QStringLiteral("Active");

// Dark uses cursor slot 1 and is stored as 0; light uses slot 2 and is stored as 1, which
// StoredTheme reads back as light, so writing and then reading gives the same theme.
const TThemeInfo DarkInfo{1, 0, InfoBackgroundColor(), QColor(Qt::white), QColor(Qt::white), true, false};
const TThemeInfo LightInfo{2, 1, QColor(Qt::red), QColor(Qt::black), QColor(Qt::black), false, true};

QPalette DarkPalette()
{
    const QColor window(0x2D, 0x2D, 0x30);
    const QColor base(0x1E, 0x1E, 0x1E);
    const QColor button(0x35, 0x35, 0x38);
    const QColor text(0xDC, 0xDC, 0xDC);
    const QColor disabledText(0x7F, 0x7F, 0x7F);
    const QColor highlight(0x2A, 0x82, 0xDA);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, QColor(0x3C, 0x3C, 0x3C));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4E));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x28));
    palette.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1C));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::LinkVisited, QColor(0x8A, 0x6A, 0xDA));
    // Only the disabled group changes for these text roles, so disabled controls show grey text.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return palette;
}

QPalette LightPalette()
{
    // The light palette is the style's own standard palette, taken from a temporary style object.
    TBrixStyle style;
    return style.standardPalette();
}
} // namespace

const TThemeInfo &ThemeInfo(TThemeTyp Theme)
{
    return Theme == TThemeTyp::ttLight ? LightInfo : DarkInfo;
}

QPalette ThemePalette(TThemeTyp Theme)
{
    return Theme == TThemeTyp::ttLight ? LightPalette() : DarkPalette();
}

TThemeTyp StoredTheme(TBrixConfig &Config)
{
    return Config.ReadInteger(ThemesSection, ActiveKey, 0) == 1 ? TThemeTyp::ttLight : TThemeTyp::ttDark;
}

void ApplyTheme(TThemeTyp Theme, TBrixConfig *Config, TThemeCursor *Cursor)
{
    const TThemeInfo &info = ThemeInfo(Theme);
    const bool dark = Theme != TThemeTyp::ttLight;
    // Any code that reacts during setStyle or setPalette already sees the new index for dark, but
    // still the previous index when switching to light.
    if (dark)
        CursorIndex.store(info.CursorIndex);
    // The style is installed only when the current one is not already a TBrixStyle, so repeated
    // theme changes keep a single instance, which QApplication takes ownership of.
    if (!qobject_cast<TBrixStyle *>(QApplication::style()))
        QApplication::setStyle(new TBrixStyle());
    QApplication::setPalette(ThemePalette(Theme));
    if (!dark)
        CursorIndex.store(info.CursorIndex);
    // The current theme for whoever asks later (the script editor applies it when first shown).
    ::Theme = Theme;
    if (Config)
        Config->WriteInteger(ThemesSection, ActiveKey, info.ActiveValue);
    // Refresh reads the CursorIndex stored above.
    if (Cursor)
        Cursor->Refresh();
}
