// The fading information text on the virtual clock: the lines fade in one after the other at every
// showing, the timer stops once they stand, and what is painted follows the fade and the colours.

#include "ui/FadingText.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <vector>

namespace {

class FadingTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFont big;
        big.setPixelSize(24);
        big.setBold(true);
        QFont small;
        small.setPixelSize(12);
        Text.resize(300, 120);
        Text.SetLines({{QStringLiteral("IIIIIIII"), big, QColor(Qt::white)},
                       {QStringLiteral("IIII"), small, QColor(0x2A, 0x82, 0xDA)},
                       {QStringLiteral("IIIIII"), small, QColor(Qt::white)}});
        Text.setAutoFillBackground(true);
        QPalette palette = Text.palette();
        palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        Text.setPalette(palette);
    }

    std::vector<int> Alphas() const
    {
        std::vector<int> alphas;
        for (int i = 0; i < Text.LineCount(); ++i)
            alphas.push_back(Text.LineAlpha(i));
        return alphas;
    }

    // How many pixels of a line's strip show exactly Color.
    int PixelsOf(int Line, const QColor &Color)
    {
        const QImage image = Text.grab().toImage();
        const QRect strip = Text.LineRect(Line);
        int count = 0;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                count += QColor(image.pixel(x, y)) == Color ? 1 : 0;
        return count;
    }

    VirtualClockHost Host;
    VirtualTimerSource Timers{Host};
    TFadingText Text;
};

TEST_F(FadingTextTest, LinesFadeInOneAfterTheOtherAtEveryShowingThenStandStill)
{
    // Inactive: every line at once, no timer.
    Text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Text));
    EXPECT_EQ(Alphas(), (std::vector<int>{255, 255, 255}));
    EXPECT_FALSE(Text.Fading());

    Text.SetActive(true);
    EXPECT_TRUE(Text.Fading());
    const int step = TFadingText::StepMs;
    // Times into the fade, in whole steps, and how far each line is then: a line takes FadeMs
    // (800) and the next one starts LineDelayMs (400) after the one before.
    const struct
    {
        int Ms;
        std::vector<int> Alpha;
    } steps[] = {
        {0, {0, 0, 0}},       {200, {63, 0, 0}},      {400, {127, 0, 0}},      {600, {191, 63, 0}},
        {800, {255, 127, 0}}, {1000, {255, 191, 63}}, {1200, {255, 255, 127}}, {1600, {255, 255, 255}},
    };
    int now = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.Ms);
        Host.Advance(s.Ms - now);
        now = s.Ms;
        EXPECT_EQ(Alphas(), s.Alpha);
    }
    // Done: the timer stops, and nothing changes any more.
    EXPECT_FALSE(Text.Fading());
    Host.Advance(10 * step);
    EXPECT_EQ(Alphas(), (std::vector<int>{255, 255, 255}));

    // Hidden and shown again (the page comes back): the fade starts over.
    Text.hide();
    EXPECT_FALSE(Text.Fading());
    Text.show();
    EXPECT_TRUE(Text.Fading());
    EXPECT_EQ(Alphas(), (std::vector<int>{0, 0, 0}));
    Host.Advance(400);
    EXPECT_EQ(Alphas(), (std::vector<int>{127, 0, 0}));

    // Switched off in the middle: every line at once.
    Text.SetActive(false);
    EXPECT_FALSE(Text.Fading());
    EXPECT_EQ(Alphas(), (std::vector<int>{255, 255, 255}));
}

TEST_F(FadingTextTest, WhatIsPaintedFollowsTheFadeAndTheLineColours)
{
    Text.SetActive(true);
    Text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Text));
    // At the start nothing of the text is painted.
    for (int line = 0; line < 3; ++line)
        EXPECT_EQ(PixelsOf(line, QColor(Qt::white)) + PixelsOf(line, QColor(0x2A, 0x82, 0xDA)), 0) << line;
    // Half way through the first line: only that one shows, and not yet in its full colour.
    Host.Advance(400);
    EXPECT_EQ(PixelsOf(0, QColor(Qt::white)), 0);
    EXPECT_EQ(PixelsOf(1, QColor(0x2A, 0x82, 0xDA)), 0);
    const QImage half = Text.grab().toImage();
    bool painted = false;
    for (int y = Text.LineRect(0).top(); y <= Text.LineRect(0).bottom() && !painted; ++y)
        for (int x = 0; x < half.width() && !painted; ++x)
            painted = QColor(half.pixel(x, y)) != QColor(0x20, 0x20, 0x20);
    EXPECT_TRUE(painted);
    // Done: every line in its own colour (the stems of "I" are whole pixels of it).
    Host.Advance(2000);
    EXPECT_GT(PixelsOf(0, QColor(Qt::white)), 0);
    EXPECT_GT(PixelsOf(1, QColor(0x2A, 0x82, 0xDA)), 0);
    EXPECT_GT(PixelsOf(2, QColor(Qt::white)), 0);

    // Another colour for the first and third lines (a change of theme) shows at once.
    Text.SetLineColor(0, QColor(Qt::black));
    Text.SetLineColor(2, QColor(Qt::black));
    Text.SetLineColor(7, QColor(Qt::red)); // no such line: nothing happens
    EXPECT_EQ(Text.Line(0).Color, QColor(Qt::black));
    EXPECT_EQ(PixelsOf(0, QColor(Qt::white)), 0);
    EXPECT_GT(PixelsOf(0, QColor(Qt::black)), 0);
    EXPECT_GT(PixelsOf(2, QColor(Qt::black)), 0);
    EXPECT_GT(PixelsOf(1, QColor(0x2A, 0x82, 0xDA)), 0);
}

} // namespace
