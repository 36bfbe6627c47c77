// The two themes on the main window as the program starts it: the theme cursor over every kind of
// window the program shows, and every row of the theme table on the widget it names.
#include "MainFormTestKit.h"

#include "accessories/CurveChart.h"
#include "accessories/FrameShifter.h"
#include "accessories/HandbrakeModule.h"
#include "accessories/HandbrakePage.h"
#include "accessories/PedalModule.h"
#include "accessories/PedalPage.h"
#include "accessories/ShifterModule.h"
#include "core/AnimatedCursor.h"
#include "shell/LogWindow.h"
#include "shell/ProgramStart.h"
#include "telemetry/FormPlugins.h"
#include "ui/FadingText.h"
#include "ui/ThemeCursor.h"
#include "ui/Themes.h"
#include "update/UpdateModule.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/FormSettings.h"
#include "wheelbase/WheelPicture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>

namespace {

// The frame of Cursor that the application shows now, or -1 when it shows none of them (or no
// cursor of its own at all: the window system's).
int ShownFrame(const TAnimatedCursor &Cursor)
{
    const QCursor *shown = QGuiApplication::overrideCursor();
    if (shown == nullptr || shown->shape() != Qt::BitmapCursor)
        return -1;
    const QImage image = shown->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (std::size_t i = 0; i < Cursor.Frames.size(); ++i) {
        const TCursorFrame &frame = Cursor.Frames[i];
        if (frame.HotSpot == shown->hotSpot() &&
            frame.Image.convertToFormat(QImage::Format_ARGB32_Premultiplied) == image)
            return static_cast<int>(i);
    }
    return -1;
}

// Pixels of exactly Color inside Area of a widget's rendering.
int PixelsOf(QWidget *Widget, const QRect &Area, const QColor &Color)
{
    const QImage image = Widget->grab().toImage();
    int count = 0;
    const QRect inside = Area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += QColor(image.pixel(x, y)) == Color ? 1 : 0;
    return count;
}

class ThemeLookTest : public ::testing::Test, public MainFormTestKit
{
protected:
    void SetUp() override
    {
        CursorIndex.store(0);
        Theme = TThemeTyp::ttDark;
        Dark = LoadAnimatedCursor(QStringLiteral("HELLYEAH"));
        Light = LoadAnimatedCursor(QStringLiteral("METAL"));
        ASSERT_GT(Dark.Frames.size(), 0u);
        ASSERT_GT(Light.Frames.size(), 0u);
    }
    void TearDown() override
    {
        Started.reset();
        PluginStoreURL.clear();
        CursorIndex.store(0);
        Theme = TThemeTyp::ttDark;
    }

    // The main window started as main() starts it.
    TMainForm &Start()
    {
        Started = StartMainWindow(Options(), nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Started.get()));
        return *Started;
    }

    // Widget is on screen in a window of the program, where the application's cursor shows, and
    // that cursor is a frame of Expected.
    void ExpectThemeCursorOver(QWidget *Widget, const TAnimatedCursor &Expected, const char *What)
    {
        SCOPED_TRACE(What);
        ASSERT_NE(Widget, nullptr);
        EXPECT_TRUE(Widget->isVisible());
        QWindow *window = Widget->window()->windowHandle();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(QGuiApplication::topLevelWindows().contains(window));
        EXPECT_TRUE(window->isVisible());
        EXPECT_GE(ShownFrame(Expected), 0);
    }

    TAnimatedCursor Dark;
    TAnimatedCursor Light;
    std::unique_ptr<TMainForm> Started;
};

TEST_F(ThemeLookTest, TheProgramsStartPutsTheThemeCursorOnEveryWindowAndItFollowsTheTheme)
{
    // A store address, so that the plugin store and its list's header can be shown.
    ASSERT_TRUE(WriteSettings("[Plugins]\nStore=http://127.0.0.1:9/store/\n"));
    TMainForm &form = Start();
    ASSERT_NE(form.ThemeCursor(), nullptr);
    EXPECT_TRUE(form.ThemeCursor()->Installed());

    for (const TThemeTyp theme : {TThemeTyp::ttDark, TThemeTyp::ttLight, TThemeTyp::ttDark}) {
        const bool dark = theme == TThemeTyp::ttDark;
        SCOPED_TRACE(dark ? "dark" : "light");
        const TAnimatedCursor &expected = dark ? Dark : Light;
        // The theme as the user picks it (the first round: the stored one, applied at start).
        form.Action(dark ? QStringLiteral("mnuThemeDark") : QStringLiteral("mnuThemeLight"))->trigger();
        EXPECT_EQ(form.ThemeCursor()->ShownSlot(), dark ? 1 : 2);

        // The main window and each of its pages.
        ExpectThemeCursorOver(&form, expected, "main window");
        for (int i = 0; i < form.PageControl()->count(); ++i) {
            form.PageControl()->setCurrentIndex(i);
            if (form.PageControl()->isTabVisible(i))
                ExpectThemeCursorOver(form.PageControl()->widget(i), expected, "page");
        }
        form.ShowPage(pgBase);

        // The menu and one of its submenus, as pop-ups of their own.
        QMenu *menu = form.Menu()->Menu();
        menu->popup(form.mapToGlobal(QPoint(10, 30)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        ExpectThemeCursorOver(menu, expected, "menu");
        QMenu *themes = nullptr;
        for (QObject *owner : form.Action(QStringLiteral("mnuThemeDark"))->associatedObjects())
            if (auto *listing = qobject_cast<QMenu *>(owner))
                themes = listing;
        ASSERT_NE(themes, nullptr);
        themes->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(themes));
        ExpectThemeCursorOver(themes, expected, "submenu");
        themes->close();
        menu->close();

        // A combo box's drop-down list.
        QComboBox *profiles = form.WheelBase()->BasePage()->Profiles();
        profiles->showPopup();
        QWidget *dropDown = profiles->view()->window();
        ASSERT_NE(dropDown, &form);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dropDown));
        ExpectThemeCursorOver(profiles->view(), expected, "combo drop-down");
        profiles->hidePopup();

        // The list header of the plugin store.
        form.Action(QStringLiteral("mnuPluginStore"))->trigger();
        TFormPlugins *store = form.Updates()->PluginStore();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(store));
        ExpectThemeCursorOver(store->PluginList->horizontalHeader(), expected, "list header");
        store->close();

        // A modal dialog: the Preferences, shown as the program shows them.
        bool checked = false;
        QTimer::singleShot(0, &form, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (dialog == form.WheelBase()->FormSettings()) {
                ExpectThemeCursorOver(dialog, expected, "dialog");
                checked = true;
            }
            if (dialog != nullptr)
                dialog->close();
        });
        form.Action(QStringLiteral("PreferencesAction"))->trigger();
        EXPECT_TRUE(checked);
    }
}

TEST_F(ThemeLookTest, EveryRowOfTheThemeTableTakesEffectOnItsWidget)
{
    TMainForm &form = Start();
    TBasePage *base = form.WheelBase()->BasePage();
    auto *shifterModule = dynamic_cast<TShifterModule *>(form.Accessory(typShifter));
    auto *pedalModule = dynamic_cast<TPedalModule *>(form.Accessory(typPedal));
    auto *handbrakeModule = dynamic_cast<THandbrakeModule *>(form.Accessory(typHandbrake));
    ASSERT_TRUE(shifterModule != nullptr && pedalModule != nullptr && handbrakeModule != nullptr);
    TFrameShifter *shifter = shifterModule->Frame();
    TCurveChart *pedalChart = pedalModule->PedalPage()->Chart();
    TCurveChart *handbrakeChart = handbrakeModule->HandbrakePage()->Chart();
    // A line of the log window in silver, the colour of most lines.
    ASSERT_NE(FormLog.data(), nullptr);
    LogMessage(etInfo, QStringLiteral("IIIIIIII"), true);
    while (FormLog->QueuedCount() > 0)
        FormLog->LogAppenderTimer();

    for (const TThemeTyp theme : {TThemeTyp::ttLight, TThemeTyp::ttDark, TThemeTyp::ttLight}) {
        const bool dark = theme == TThemeTyp::ttDark;
        SCOPED_TRACE(dark ? "dark" : "light");
        const TThemeInfo &info = ThemeInfo(theme);
        form.Action(dark ? QStringLiteral("mnuThemeDark") : QStringLiteral("mnuThemeLight"))->trigger();
        // The palette reaches the widgets through posted events.
        QApplication::processEvents();

        // Cursor index and the cursor shown.
        EXPECT_EQ(CursorIndex.load(), dark ? 1 : 2);
        EXPECT_GE(ShownFrame(dark ? Dark : Light), 0);
        // The look (our skin: the theme's palette on the program's style).
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  ThemePalette(theme).color(QPalette::Window));
        EXPECT_EQ(form.palette().color(QPalette::WindowText),
                  ThemePalette(theme).color(QPalette::WindowText));
        // Themes/Active as stored for the next start.
        EXPECT_EQ(Config->ReadInteger(QStringLiteral("Themes"), QStringLiteral("Active"), -1), dark ? 0 : 1);
        {
            TBrixConfig reread;
            reread.SetPath(Config->Path());
            EXPECT_EQ(StoredTheme(reread), theme);
        }

        // The wheel picture from the theme's source: its rim at the left, level with the centre.
        form.ShowPage(pgBase);
        TWheelPicture *wheel = base->WheelPicture();
        EXPECT_EQ(wheel->DarkTheme(), dark);
        const QPoint rim(wheel->width() / 2 - 88, wheel->height() / 2);
        const QImage source = TWheelPicture::DrawWheel(dark);
        EXPECT_EQ(QColor(wheel->grab().toImage().pixel(rim)), QColor(source.pixel(12, 100)));

        // The first and third lines of the information text, once faded in.
        TFadingText *text = base->InfoText();
        Clock.Advance(TFadingText::FadeMs + 2 * TFadingText::LineDelayMs);
        EXPECT_EQ(text->Line(0).Color, info.InfoTextColor);
        EXPECT_EQ(text->Line(2).Color, info.InfoTextColor);
        EXPECT_EQ(text->Line(1).Color, InformationMakerColor);
        for (const int line : {0, 2}) {
            EXPECT_GT(PixelsOf(text, text->LineRect(line), info.InfoTextColor), 0) << line;
            EXPECT_EQ(PixelsOf(text, text->LineRect(line),
                               ThemeInfo(dark ? TThemeTyp::ttLight : TThemeTyp::ttDark).InfoTextColor),
                      0)
                << line;
        }

        // Grid line X1 of the shifter page; the other four keep the information background.
        form.ShowPage(pgShifter);
        for (int line = TFrameShifter::lnX1; line < TFrameShifter::LineCount; ++line) {
            const auto which = static_cast<TFrameShifter::TLine>(line);
            QWidget *gridLine = shifter->Line(which);
            const QColor expected = which == TFrameShifter::lnX1 ? info.GridLineColor : InfoBackgroundColor();
            EXPECT_EQ(shifter->LineColor(which), expected) << gridLine->objectName().toStdString();
            const QImage drawn = gridLine->grab().toImage();
            EXPECT_EQ(QColor(drawn.pixel(1, 1)), expected) << gridLine->objectName().toStdString();
        }

        // The chart texts of both response-curve charts: the axis labels under the pane.
        for (const auto &[page, chart] :
             {std::pair{pgPedal, pedalChart}, std::pair{pgHandbrake, handbrakeChart}}) {
            form.ShowPage(page);
            EXPECT_EQ(chart->TextColor(), info.ChartTextColor);
            const QRect labels(0, qRound(chart->SeriesRect().bottom()) + 2, chart->width(),
                               chart->height() - qRound(chart->SeriesRect().bottom()) - 2);
            EXPECT_GT(PixelsOf(chart, labels, info.ChartTextColor), 0) << int(page);
        }

        // The menu's check marks.
        EXPECT_EQ(form.Action(QStringLiteral("mnuThemeDark"))->isChecked(), info.DarkMenuChecked);
        EXPECT_EQ(form.Action(QStringLiteral("mnuThemeLight"))->isChecked(), info.LightMenuChecked);

        // The log window is not in the table: black with silver lines in both themes.
        EXPECT_EQ(FormLog->Syslog()->palette().color(QPalette::Base), QColor(Qt::black));
        QTextCharFormat shown;
        for (QTextBlock block = FormLog->Syslog()->document()->begin(); block.isValid(); block = block.next())
            if (block.text().endsWith(QStringLiteral("IIIIIIII")))
                shown = block.begin().fragment().charFormat();
        ASSERT_TRUE(shown.foreground().style() != Qt::NoBrush);
        EXPECT_EQ(shown.foreground().color(), QColor(0xC0, 0xC0, 0xC0));
        EXPECT_EQ(QColor(FormLog->Syslog()->viewport()->grab().toImage().pixel(2, 2)), QColor(Qt::black))
            << "the box as it is drawn";
    }
}

} // namespace
