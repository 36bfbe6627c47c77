// What the main window shows over its pages and writes about them: the value balloon of a slider
// dragged with the mouse, the group explanations, both on the screen in a normal and a maximised
// window, and the click log with the shown page. Time is virtual.
#include "MainFormTestKit.h"

#include "accessories/FrameShifter.h"
#include "accessories/PedalModule.h"
#include "accessories/PedalPage.h"
#include "accessories/RangeSlider.h"
#include "accessories/ShifterOptions.h"
#include "core/Log.h"
#include "shell/ValueBalloons.h"
#include "ui/BrixBalloonHint.h"
#include "ui/BrixCustomHintWindow.h"
#include "ui/BrixGroupBox.h"
#include "wheelbase/BasePage.h"
#include "wheelbase/FrameDebug.h"
#include "wheelbase/WheelBaseModule.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// Each test opens a fresh main window through Shown(); Base, Screen and Apply read the kit's Form,
// so they need Shown to have run first.
class MainFormBalloonsTest : public ::testing::Test, public MainFormTestKit
{
protected:
    // The wait for exposure makes geometry and mapToGlobal real before any mouse event is sent. A
    // failed wait is recorded, but the form is still returned.
    TMainForm &Shown()
    {
        TMainForm &form = Create();
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        return form;
    }

    // This dereferences the wheel base module and its page without any check.
    TBasePage &Base() { return *Form->WheelBase()->BasePage(); }
    // Available geometry leaves out the areas the desktop reserves, so a balloon that fits here is
    // fully usable on the screen.
    QRect Screen() const { return Form->screen()->availableGeometry(); }

    // The states of the window a test looks at: as it opens, and maximised.
    struct TWindowState
    {
        // Used only as the SCOPED_TRACE label.
        const char *Name;
        // Changes the window in place; the form has already been shown.
        std::function<void(QWidget &)> Apply;
    };
    // The normal state must come first, because nothing here restores a maximised window.
    static inline const TWindowState States[] = {
        {"normal", [](QWidget &) {}},
        {"maximised", [](QWidget &w) { w.showMaximized(); }},
    };
    // Processing events lets the maximise resize and lay out the pages before a test measures
    // anything.
    void Apply(const TWindowState &State)
    {
        State.Apply(*Form);
        QApplication::processEvents();
    }

    // The global position is derived from the local one. The button is always left; Buttons is the
    // held state, LeftButton for a press or move and NoButton for a release. sendEvent delivers
    // the event synchronously to the widget itself, bypassing the window system.
    static void SendMouse(QWidget *Widget, QEvent::Type Type, const QPoint &At, Qt::MouseButtons Buttons)
    {
        QMouseEvent event(Type, QPointF(At), QPointF(Widget->mapToGlobal(At)), Qt::LeftButton, Buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(Widget, &event);
    }

    // The flush puts buffered lines on disk first. A missing file gives an empty list, so later
    // filters count zero and the test fails instead of crashing.
    QStringList AppLog()
    {
        FlushLogs();
        QFile file(Dir.path() + QStringLiteral("/logs/application.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(MainFormBalloonsTest, DraggingASliderShowsItsValueOnTheScreenAlsoMaximised)
{
    TMainForm &form = Shown();
    TBrixBalloonHint *hint = form.BalloonHint();
    ASSERT_NE(hint, nullptr);
    for (const TWindowState &state : States) {
        Apply(state);
        // The steering slider at the left (in degrees) and the rightmost slider of the page.
        for (const TWbSlider which : {TWbSlider::MaxAngle, TWbSlider::UserSpringGain}) {
            QSlider *slider = Base().Slider(which);
            SCOPED_TRACE(std::string(state.Name) + " " + slider->objectName().toStdString());
            const bool degrees = which == TWbSlider::MaxAngle;
            // The press lands on the thumb's centre, mapped back from screen to slider
            // coordinates, so it grabs the thumb instead of paging the slider.
            QPoint at = slider->mapFromGlobal(TValueBalloons::ThumbOnScreen(slider).center());
            SendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
            ASSERT_TRUE(slider->isSliderDown()) << "the press caught the thumb";
            const int before = slider->value();
            for (int step = 0; step < 3; ++step) {
                // Each step moves 25 px left, 75 px over three steps, which must lower the value
                // checked after the release.
                at -= QPoint(25, 0);
                SendMouse(slider, QEvent::MouseMove, at, Qt::LeftButton);
                const TBrixCustomHintWindow *window = hint->Hint();
                ASSERT_NE(window, nullptr);
                const QString value = QString::number(slider->value());
                // Only the steering slider's title carries the degree sign; the spring gain shows
                // the bare number.
                EXPECT_EQ(window->Title(), degrees ? value + QChar(0x00B0) : value);
                EXPECT_TRUE(Screen().contains(window->geometry()))
                    << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
            }
            SendMouse(slider, QEvent::MouseButtonRelease, at, Qt::NoButton);
            EXPECT_LT(slider->value(), before) << "the drag moved the slider";
            // After the release, 20 ms of virtual time covers the hint's delay, so the balloon
            // must now be visible.
            Clock.Advance(20);
            ASSERT_NE(hint->Hint(), nullptr);
            EXPECT_TRUE(hint->Hint()->isVisible()) << "shown after the hint's delay";
            // Going well past the 2000 ms hide time seen below lets each slider's drag start
            // without the previous balloon.
            Clock.Advance(5000);
        }
    }
}

// A position that code sets on the shown page (the -/+ buttons beside the steering slider, a
// device's reply, a profile) shows its balloon as a drag does; a slider of a page not shown
// shows none.
TEST_F(MainFormBalloonsTest, PositionsSetByCodeOnTheShownPageShowTheirBalloon)
{
    TMainForm &form = Shown();
    TBrixBalloonHint *hint = form.BalloonHint();
    QSlider *steering = Base().Slider(TWbSlider::MaxAngle);
    const int before = steering->value();
    // The balloon's title is read right after the click, with no virtual time passing; only its
    // visibility waits for the delay.
    Base().DecWheelButton()->click();
    ASSERT_NE(steering->value(), before);
    ASSERT_NE(hint->Hint(), nullptr);
    EXPECT_EQ(hint->Hint()->Title(), QString::number(steering->value()) + QChar(0x00B0));
    EXPECT_EQ(hint->HideAfter(), 2000);

    // As the wheel base's reply sets it.
    QSlider *spring = Base().Slider(TWbSlider::UserSpringGain);
    // Toggling between 37 and 38 always changes the value, whatever it was. QSlider emits nothing
    // for a setValue that leaves the value unchanged.
    spring->setValue(spring->value() == 37 ? 38 : 37);
    ASSERT_NE(hint->Hint(), nullptr);
    EXPECT_EQ(hint->Hint()->Title(), QString::number(spring->value()));
    Clock.Advance(20);
    EXPECT_TRUE(hint->Hint()->isVisible());

    // The Pedal page is not shown: its brake limit moves without a balloon.
    auto *pedals = dynamic_cast<TPedalModule *>(form.Accessory(typPedal));
    ASSERT_NE(pedals, nullptr);
    QSlider *limit = pedals->PedalPage()->findChild<QSlider *>(QStringLiteral("RYLimit"));
    ASSERT_NE(limit, nullptr);
    // The same toggle trick for the hidden Pedal page's slider.
    limit->setValue(limit->value() == 61 ? 62 : 61);
    // The title is still the spring's value: the hidden page's slider did not take over the
    // balloon.
    EXPECT_EQ(hint->Hint()->Title(), QString::number(spring->value()));
    Clock.Advance(5000);
}

// The Pedal page's four dead-zone selectors show the force range in the main window's balloon,
// over the first thumb, while the user drags one and when code sets them.
TEST_F(MainFormBalloonsTest, DeadZoneSelectorsShowTheForceRange)
{
    TMainForm &form = Shown();
    // The Pedal page must be shown and laid out, or the selectors are not visible and their thumbs
    // have no real position.
    form.ShowPage(pgPedal);
    QApplication::processEvents();
    TBrixBalloonHint *hint = form.BalloonHint();
    auto *pedals = dynamic_cast<TPedalModule *>(form.Accessory(typPedal));
    ASSERT_NE(pedals, nullptr);
    for (const char *name : {"RXDz", "RYDz", "RZDz", "ZDz"}) {
        SCOPED_TRACE(name);
        auto *selector = pedals->PedalPage()->findChild<TRangeSlider *>(QString::fromLatin1(name));
        ASSERT_NE(selector, nullptr);
        ASSERT_TRUE(selector->isVisible());
        // The lower thumb is pressed and dragged 15 px right per step.
        QPoint at = selector->ThumbRect(TRangeSlider::TThumb::Lower).center();
        SendMouse(selector, QEvent::MouseButtonPress, at, Qt::LeftButton);
        for (int step = 0; step < 3; ++step) {
            at += QPoint(15, 0);
            SendMouse(selector, QEvent::MouseMove, at, Qt::LeftButton);
            ASSERT_NE(hint->Hint(), nullptr);
            // The selector's percentages are scaled to 0..65535 with integer division. For
            // example, 10 gives 655350/100 = 6553 and 90 gives 5898150/100 = 58981, the numbers
            // checked after SetValues.
            EXPECT_EQ(hint->Hint()->Title(),
                      QStringLiteral("Force Range: %1-%2")
                          .arg(selector->Lower() * 65535 / 100)
                          .arg(selector->Upper() * 65535 / 100));
            EXPECT_TRUE(Screen().contains(hint->Hint()->geometry()));
        }
        SendMouse(selector, QEvent::MouseButtonRelease, at, Qt::NoButton);
        EXPECT_GT(selector->Lower(), 0) << "the drag moved the thumb";
        // The drag's balloon hides after 2000 ms, like a plain slider's.
        EXPECT_EQ(hint->HideAfter(), 2000);

        // As the pedals' reply sets it.
        selector->SetValues(10, 90);
        EXPECT_EQ(hint->Hint()->Title(), QStringLiteral("Force Range: 6553-58981"));
        // This puts the selector back to its full range before the balloon is left to hide.
        selector->SetValues(0, 100);
        Clock.Advance(5000);
    }
}

// The shifter's LED option is explained in the main window's one balloon: the explanation and a
// slider's value replace each other in it.
TEST_F(MainFormBalloonsTest, TheShiftersLedOptionIsExplainedInTheMainWindowsBalloon)
{
    TMainForm &form = Shown();
    form.ShowPage(pgShifter);
    QApplication::processEvents();
    // The shifter frame is found by type, since no accessor is used for it.
    TFrameShifter *shifter = form.findChild<TFrameShifter *>();
    ASSERT_NE(shifter, nullptr);
    auto *image = shifter->findChild<QWidget *>(QStringLiteral("EsImage1"));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->isVisible());
    TBrixBalloonHint *hint = form.BalloonHint();
    QTest::mouseClick(image, Qt::LeftButton);
    ASSERT_NE(hint->Hint(), nullptr);
    EXPECT_TRUE(hint->Hint()->Title().startsWith(
        QStringLiteral("Static LED will use FadeColor. Enabled LED Effects: ")))
        << hint->Hint()->Title().toStdString();
    // The explanation stays up for 3500 ms, longer than a slider value's 2000 ms, after the main
    // window's 20 ms delay.
    EXPECT_EQ(hint->HideAfter(), 3500);
    EXPECT_EQ(hint->Delay(), 20u);
    Clock.Advance(20);
    EXPECT_TRUE(hint->Hint()->isVisible()) << "shown after the main window's 20 ms";

    QSlider *brightness = shifter->Options()->LEDBrightness();
    // Toggling between 200 and 201 guarantees a change, so the brightness value replaces the
    // explanation in the same balloon.
    brightness->setValue(brightness->value() == 200 ? 201 : 200);
    EXPECT_EQ(hint->Hint()->Title(), QString::number(brightness->value()));
    // A single balloon object exists in the whole form, so the explanation and the value share it.
    EXPECT_EQ(form.findChildren<TBrixBalloonHint *>().size(), 1);
    Clock.Advance(10000);
}

TEST_F(MainFormBalloonsTest, TheFilterGroupsExplanationIsWholeAndOnTheScreen)
{
    TMainForm &form = Shown();
    TBrixGroupBox *filter = Base().FilterGroup();
    // Lines are counted by '\n' plus one, while the width check splits on "\r\n"; the text is
    // expected to use CRLF breaks.
    const int lines = int(TBasePage::FilterText.count(QLatin1Char('\n'))) + 1;
    for (const TWindowState &state : States) {
        SCOPED_TRACE(state.Name);
        Apply(state);
        // The click goes to the caption's glyph centre, which is what opens the group's
        // explanation.
        QTest::mouseClick(filter, Qt::LeftButton, {}, filter->CaptionGlyphRect().center());
        const TBrixCustomHintWindow *window = form.BalloonHint()->Hint();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Title(), TBasePage::FilterText);
        EXPECT_TRUE(Screen().contains(window->geometry()))
            << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
        // The height must hold at least one font line spacing per text line, so no line is cut
        // off.
        EXPECT_GE(window->height(), lines * QFontMetrics(window->font()).lineSpacing()) << "a line per line";
        // The width limit comes from a bold copy of the window's font, with 20 px of slack.
        QFont bold = window->font();
        bold.setBold(true);
        int widest = 0;
        for (const QString &line : TBasePage::FilterText.split(QStringLiteral("\r\n")))
            widest = std::max(widest, QFontMetrics(bold).horizontalAdvance(line));
        EXPECT_LE(window->width(), widest + 20) << "as wide as its widest line, not as its whole text";
        Clock.Advance(10000);
    }
}

TEST_F(MainFormBalloonsTest, ClicksAreLoggedWithTheirOwnerAndTheShownPage)
{
    TMainForm &form = Shown();
    // Clicking through the window handle at the control's centre, mapped to form coordinates, lets
    // the click travel like a real one to whatever widget is there.
    const auto click = [&form](QWidget *Control) {
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                          Control->mapTo(&form, Control->rect().center()));
    };
    QCheckBox *reverse = Base().ReverseForceCheck();
    // The box starts unchecked, so the click checks it and also logs "Checked: True".
    ASSERT_FALSE(reverse->isChecked());
    click(reverse);

    // The Debug menu entry must be ticked before the Debug page can be shown.
    form.Menu()->Action(TMenuEntry::Debug)->setChecked(true);
    form.ShowPage(pgDebug);
    QApplication::processEvents();
    click(form.WheelBase()->FrameDebug()->DebugToFileCheck());

    form.ShowPage(pgShifter);
    QApplication::processEvents();
    TFrameShifter *shifter = form.findChild<TFrameShifter *>();
    ASSERT_NE(shifter, nullptr);
    click(shifter->TrailsCheck());

    const QStringList log = AppLog();
    // Each expected line appears exactly once, naming the owner frame, the control and the page
    // shown at the click.
    for (const char *line :
         {"[MainForm][chkReverseForce][Base] Clicked", "[MainForm][chkReverseForce][Base] Checked: True",
          "[FrameDebug][chkDebugToFile][Debug] Clicked", "[FrameShifter][chkTrails][Shifter] Clicked"})
        EXPECT_EQ(log.filter(QString::fromLatin1(line)).size(), 1) << line;
}

} // namespace
