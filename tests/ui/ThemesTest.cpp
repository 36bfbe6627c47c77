// Applying the dark and light themes, and the theme surviving a restart through the settings.

#include "ui/Themes.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "ui/BrixStyle.h"
#include "ui/ThemeCursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

namespace {

// Two copies of one frame; the slots built from it differ only by HotX.
TAnimatedCursor OneFrame(int HotX)
{
    TCursorFrame frame;
    frame.Image = QImage(8, 8, QImage::Format_ARGB32);
    frame.Image.fill(Qt::white);
    frame.HotSpot = QPoint(HotX, 0);
    frame.DurationMs = 100;
    return TAnimatedCursor{{frame, frame}};
}

class ThemesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QTemporaryDir makes a fresh directory for each test, so settings.ini is absent at the
        // start.
        ASSERT_TRUE(FDir.isValid());
        CursorIndex.store(0);
        // Theme and CursorIndex are program-wide globals that ApplyTheme writes. Both are set to
        // the dark values before and after each test, so no test sees another's theme.
        Theme = TThemeTyp::ttDark;
    }
    void TearDown() override
    {
        // ApplyTheme can leave the cursor's override up; clearing the stack keeps it out of later
        // tests.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        CursorIndex.store(0);
        Theme = TThemeTyp::ttDark;
    }

    std::unique_ptr<TBrixConfig> OpenConfig()
    {
        // Each call makes a new store on the same file, so a later store reads what an earlier one
        // wrote; the restart test depends on this.
        auto config = std::make_unique<TBrixConfig>();
        config->SetPath(IniPath());
        return config;
    }
    QString IniPath() const { return FDir.filePath(QStringLiteral("settings.ini")); }

    QTemporaryDir FDir;
};

// Only a value that reads as the integer 1 means light. A missing key, 0, 2, -1 and text all fall
// back to dark, and "0x1" also reads as 1, so a hexadecimal prefix is accepted.
TEST_F(ThemesTest, StoredThemeIsLightOnlyForExactlyOne)
{
    const struct
    {
        const char *Stored; // nullptr: key missing
        TThemeTyp Expected;
    } cases[] = {
        {nullptr, TThemeTyp::ttDark}, {"0", TThemeTyp::ttDark},  {"1", TThemeTyp::ttLight},
        {"2", TThemeTyp::ttDark},     {"-1", TThemeTyp::ttDark}, {"light", TThemeTyp::ttDark},
        {"0x1", TThemeTyp::ttLight},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Stored ? c.Stored : "(missing)");
        auto config = OpenConfig();
        // All cases share one file, so the section is erased first to make the missing-key case
        // real.
        config->EraseSection(QStringLiteral("Themes"));
        if (c.Stored)
            config->WriteString(QStringLiteral("Themes"), QStringLiteral("Active"),
                                QString::fromLatin1(c.Stored));
        EXPECT_EQ(StoredTheme(*config), c.Expected);
    }
}

TEST_F(ThemesTest, ApplyingAThemeSetsLookCursorGlobalsAndSetting)
{
    TThemeCursor cursor;
    cursor.SetSlot(1, OneFrame(1));
    cursor.SetSlot(2, OneFrame(5));
    // The cursor is installed first, so its override exists for ApplyTheme to switch between the
    // two slots.
    cursor.Install();
    auto config = OpenConfig();

    const struct
    {
        TThemeTyp Theme;
        int CursorIndex;
        int Stored;
        QPoint HotSpot;
    } cases[] = {
        {TThemeTyp::ttLight, 2, 1, {5, 0}},
        {TThemeTyp::ttDark, 1, 0, {1, 0}},
        {TThemeTyp::ttLight, 2, 1, {5, 0}},
    };
    // The order Light, Dark, Light checks switching both ways, not only away from the default dark
    // state. Stored is the integer written under Themes/Active: 1 for light, 0 for dark.
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Theme));
        ApplyTheme(c.Theme, config.get(), &cursor);
        EXPECT_EQ(CursorIndex.load(), c.CursorIndex);
        EXPECT_EQ(Theme, c.Theme);
        // Every apply leaves a TBrixStyle as the application style.
        EXPECT_NE(qobject_cast<TBrixStyle *>(QApplication::style()), nullptr);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  ThemePalette(c.Theme).color(QPalette::Window));
        EXPECT_EQ(QApplication::palette().color(QPalette::Text), ThemePalette(c.Theme).color(QPalette::Text));
        EXPECT_EQ(config->ReadInteger(QStringLiteral("Themes"), QStringLiteral("Active"), -1), c.Stored);
        EXPECT_EQ(cursor.ShownSlot(), c.CursorIndex);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), c.HotSpot);
    }
}

TEST_F(ThemesTest, TheChosenThemeIsBackAfterARestart)
{
    {
        auto config = OpenConfig();
        // A null cursor is accepted: the theme is still applied and stored.
        ApplyTheme(TThemeTyp::ttDark, config.get(), nullptr);
        ApplyTheme(TThemeTyp::ttLight, config.get(), nullptr); // the user picks Light
    }
    // The file is read only after the first store has gone out of scope.
    QFile file(IniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Active=1"));

    // The next start: a new store reads the file, and the stored theme is applied.
    CursorIndex.store(0);
    Theme = TThemeTyp::ttDark;
    auto config = OpenConfig();
    const TThemeTyp stored = StoredTheme(*config);
    EXPECT_EQ(stored, TThemeTyp::ttLight);
    ApplyTheme(stored, config.get(), nullptr);
    EXPECT_EQ(CursorIndex.load(), 2);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              ThemePalette(TThemeTyp::ttLight).color(QPalette::Window));
}

TEST(ThemeInfo, TheTwoThemesDiffer)
{
    const TThemeInfo &dark = ThemeInfo(TThemeTyp::ttDark);
    const TThemeInfo &light = ThemeInfo(TThemeTyp::ttLight);
    // These indexes match the cursor slots: 1 for dark, 2 for light.
    EXPECT_EQ(dark.CursorIndex, 1);
    EXPECT_EQ(light.CursorIndex, 2);
    EXPECT_EQ(light.GridLineColor, QColor(Qt::red));
    EXPECT_EQ(dark.InfoTextColor, QColor(Qt::white));
    EXPECT_EQ(light.InfoTextColor, QColor(Qt::black));
    EXPECT_EQ(dark.ChartTextColor, QColor(Qt::white));
    EXPECT_EQ(light.ChartTextColor, QColor(Qt::black));
    EXPECT_TRUE(dark.DarkMenuChecked && !dark.LightMenuChecked);
    EXPECT_TRUE(light.LightMenuChecked && !light.DarkMenuChecked);

    // Text must be readable on its background in both palettes.
    for (const TThemeTyp theme : {TThemeTyp::ttDark, TThemeTyp::ttLight}) {
        const QPalette palette = ThemePalette(theme);
        // Qt lightness runs from 0 to 255, so a gap above 120 is about half that range between
        // background and text.
        const int contrast = std::abs(palette.color(QPalette::Window).lightness() -
                                      palette.color(QPalette::WindowText).lightness());
        EXPECT_GT(contrast, 120) << int(theme);
    }
    // The dark palette's window background is darker than the light palette's.
    EXPECT_LT(ThemePalette(TThemeTyp::ttDark).color(QPalette::Window).lightness(),
              ThemePalette(TThemeTyp::ttLight).color(QPalette::Window).lightness());
}

} // namespace
