// What the main window shows over its pages and writes about them: the value balloon of a slider
// dragged with the mouse, the group explanations, both on the screen in a normal and a maximised
// window, and the click log with the shown page. Time is virtual.
#include "MainFormTestKit.h"

#include "accessories/FrameShifter.h"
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
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

class MainFormBalloonsTest : public ::testing::Test, public MainFormTestKit
{
protected:
    TMainForm &Shown()
    {
        TMainForm &form = Create();
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        return form;
    }

    TBasePage &Base() { return *Form->WheelBase()->BasePage(); }
    QRect Screen() const { return Form->screen()->availableGeometry(); }

    // The states of the window a test looks at: as it opens, and maximised.
    struct TWindowState
    {
        const char *Name;
        std::function<void(QWidget &)> Apply;
    };
    static inline const TWindowState States[] = {
        {"normal", [](QWidget &) {}},
        {"maximised", [](QWidget &w) { w.showMaximized(); }},
    };
    void Apply(const TWindowState &State)
    {
        State.Apply(*Form);
        QApplication::processEvents();
    }

    static void SendMouse(QWidget *Widget, QEvent::Type Type, const QPoint &At, Qt::MouseButtons Buttons)
    {
        QMouseEvent event(Type, QPointF(At), QPointF(Widget->mapToGlobal(At)), Qt::LeftButton, Buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(Widget, &event);
    }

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
            QPoint at = slider->mapFromGlobal(TValueBalloons::ThumbOnScreen(slider).center());
            SendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
            ASSERT_TRUE(slider->isSliderDown()) << "the press caught the thumb";
            const int before = slider->value();
            for (int step = 0; step < 3; ++step) {
                at -= QPoint(25, 0);
                SendMouse(slider, QEvent::MouseMove, at, Qt::LeftButton);
                const TBrixCustomHintWindow *window = hint->Hint();
                ASSERT_NE(window, nullptr);
                const QString value = QString::number(slider->value());
                EXPECT_EQ(window->Title(), degrees ? value + QChar(0x00B0) : value);
                EXPECT_TRUE(Screen().contains(window->geometry()))
                    << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
            }
            SendMouse(slider, QEvent::MouseButtonRelease, at, Qt::NoButton);
            EXPECT_LT(slider->value(), before) << "the drag moved the slider";
            Clock.Advance(20);
            ASSERT_NE(hint->Hint(), nullptr);
            EXPECT_TRUE(hint->Hint()->isVisible()) << "shown after the hint's delay";
            Clock.Advance(5000);
        }
    }
}

TEST_F(MainFormBalloonsTest, TheFilterGroupsExplanationIsWholeAndOnTheScreen)
{
    TMainForm &form = Shown();
    TBrixGroupBox *filter = Base().FilterGroup();
    const int lines = int(TBasePage::FilterText.count(QLatin1Char('\n'))) + 1;
    for (const TWindowState &state : States) {
        SCOPED_TRACE(state.Name);
        Apply(state);
        QTest::mouseClick(filter, Qt::LeftButton, {}, filter->CaptionGlyphRect().center());
        const TBrixCustomHintWindow *window = form.BalloonHint()->Hint();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Title(), TBasePage::FilterText);
        EXPECT_TRUE(Screen().contains(window->geometry()))
            << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
        EXPECT_GE(window->height(), lines * QFontMetrics(window->font()).lineSpacing()) << "a line per line";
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
    const auto click = [&form](QWidget *Control) {
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                          Control->mapTo(&form, Control->rect().center()));
    };
    QCheckBox *reverse = Base().ReverseForceCheck();
    ASSERT_FALSE(reverse->isChecked());
    click(reverse);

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
    for (const char *line :
         {"[MainForm][chkReverseForce][Base] Clicked", "[MainForm][chkReverseForce][Base] Checked: True",
          "[FrameDebug][chkDebugToFile][Debug] Clicked", "[FrameShifter][chkTrails][Shifter] Clicked"})
        EXPECT_EQ(log.filter(QString::fromLatin1(line)).size(), 1) << line;
}

} // namespace
