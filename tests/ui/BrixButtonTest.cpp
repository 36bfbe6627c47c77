// Where and in which colour the speed button draws its caption, seen in the rendered pixels.
#include "ui/BrixButton.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace {

// A TColor keeps red in its lowest byte, so 0x000000FF is pure red; the pixel scans look for it as
// Qt::red.
constexpr TColor Red = 0x000000FF; // 0x00BBGGRR

// Bounding box of the pixels close to Colour (the caption's ink; antialiased edges fall outside).
QRect InkBounds(const QImage &Image, const QColor &Colour)
{
    // Starts as a null rectangle and grows by uniting a 1x1 rectangle per matching pixel; with no
    // match it comes back null, which isEmpty() reports as empty.
    QRect bounds;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const QColor c = Image.pixelColor(x, y);
            // A pixel counts only when every channel is within 69 of the target: against red (255,
            // 0, 0) a pixel (200, 40, 30) counts, while a half-blended (128, 128, 128) edge does
            // not.
            if (std::abs(c.red() - Colour.red()) < 70 && std::abs(c.green() - Colour.green()) < 70 &&
                std::abs(c.blue() - Colour.blue()) < 70)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// Every test renders with Fusion and a 9 point font, so the pixel positions the tests expect do
// not move with the platform style or its default font.
class BrixButtonTest : public ::testing::Test
{
protected:
    BrixButtonTest()
    {
        // Fusion is declared before Button, so the button is destroyed first and never outlives
        // the style it paints with.
        Button.setStyle(Fusion.get());
        QFont font = Button.font();
        font.setPointSize(9);
        Button.setFont(font);
        Button.setText(QStringLiteral("PB12"));
    }

    // grab() renders the widget at its current size without showing it, so each test sets the size
    // first.
    QImage Shot() { return Button.grab().toImage(); }

    std::unique_ptr<QStyle> Fusion{QStyleFactory::create(QStringLiteral("Fusion"))};
    TBrixButton Button;
};

TEST_F(BrixButtonTest, AHorizontalCaptionStartsFivePixelsInAndThreeDown)
{
    // A wide, low button keeps the caption on one line, so its ink must be wider than tall.
    Button.resize(90, 20);
    Button.SetTextColor(Red);
    const QRect ink = InkBounds(Shot(), Qt::red);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.width(), ink.height());
    EXPECT_GE(ink.left(), 5);
    EXPECT_LE(ink.left(), 7) << "a glyph's side bearing at most";
    EXPECT_GE(ink.top(), 3);
    // The ink must end within one font height of row 3, so the caption takes a single text line
    // starting there.
    EXPECT_LT(ink.bottom(), 3 + QFontMetrics(Button.font()).height());
}

TEST_F(BrixButtonTest, AVerticalCaptionAt270RunsDownAColumnAtTheLeftEdge)
{
    // A tall, narrow button: turned to 270 the caption should run down the left column instead of
    // across.
    Button.resize(20, 90);
    Button.SetVerticalCaption(true);
    Button.SetTextAngle(270);
    Button.SetTextColor(Red);
    const QRect ink = InkBounds(Shot(), Qt::red);
    ASSERT_FALSE(ink.isEmpty());
    const int textHeight = QFontMetrics(Button.font()).height();
    EXPECT_GT(ink.height(), 2 * ink.width()) << "taller than wide";
    EXPECT_GE(ink.left(), 0);
    EXPECT_LE(ink.right(), textHeight) << "within one text height of the left edge";
    // Five to seven rows down: the horizontal caption's five-pixel start, now measured along the
    // column, plus at most a side bearing.
    EXPECT_GE(ink.top(), 5);
    EXPECT_LE(ink.top(), 7) << "starts 5 pixels below the top";
}

TEST_F(BrixButtonTest, AnglesAboveAFullTurnDrawUnturnedAndNegativeAnglesTurnClockwise)
{
    Button.resize(60, 60);
    Button.SetTextColor(Red);
    // Each call changes the angle on the same button and returns a fresh rendering, so the images
    // can be compared with each other.
    const auto shotAt = [this](int Angle) {
        Button.SetTextAngle(Angle);
        return Shot();
    };
    const QImage upright = shotAt(0);
    const QImage down = shotAt(270);
    // Without a visible difference between 0 and 270, every equality below would hold trivially.
    ASSERT_NE(upright, down);
    EXPECT_EQ(shotAt(360), upright) << "a full turn";
    EXPECT_EQ(shotAt(361), upright) << "above 360 counts as 0";
    EXPECT_EQ(shotAt(1000), upright);
    EXPECT_EQ(shotAt(-90), down) << "-90 turns clockwise, as 270 does";
    // Turned a quarter counter-clockwise about (5, 3) the caption runs upward, out of the button:
    // only the start of its first letter is left, above and right of that corner.
    const QRect up = InkBounds(shotAt(90), Qt::red);
    // Some ink must be left, or the bounds below would test a null rectangle.
    ASSERT_FALSE(up.isEmpty());
    // At or above row 3 and at or right of column 5: the text turned upward from the corner (5,
    // 3).
    EXPECT_LE(up.bottom(), 3);
    EXPECT_GE(up.left(), 5);
}

TEST_F(BrixButtonTest, TheCaptionColourFollowsTheThemeUnlessTheButtonHasOneOfItsOwn)
{
    Button.resize(90, 20);
    const auto withPalette = [this](const QColor &Text, const QColor &Highlight) {
        // Only ButtonText and Highlight are changed; the rest of the palette stays the button's
        // own.
        QPalette palette = Button.palette();
        palette.setColor(QPalette::ButtonText, Text);
        palette.setColor(QPalette::Highlight, Highlight);
        Button.setPalette(palette);
    };
    struct Case
    {
        TColor Colour;
        QColor ThemeText;
        QColor Expected;
    };
    // The default colours (clNone, clDefault) take the theme's ButtonText; an explicit TColor
    // ignores it; clHighlight takes the palette's Highlight, which is always magenta here so it
    // differs from every ThemeText.
    const Case cases[] = {
        {TBrixButton::clNone, Qt::green, Qt::green},
        {TBrixButton::clNone, Qt::blue, Qt::blue}, // a theme change is followed
        {TBrixButton::clDefault, Qt::green, Qt::green},
        {Red, Qt::green, Qt::red}, // its own colour stays whatever the theme
        {Red, Qt::blue, Qt::red},
        {0x00FF0000, Qt::green, Qt::blue},                  // 0x00BBGGRR: blue
        {TBrixButton::clHighlight, Qt::green, Qt::magenta}, // a system colour from the palette
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.Colour << " over " << c.ThemeText.name().toStdString());
        // The palette is set afresh for each case, so a theme change between two cases is what the
        // second clNone case tests.
        withPalette(c.ThemeText, Qt::magenta);
        Button.SetTextColor(c.Colour);
        EXPECT_EQ(Button.CaptionColor(), c.Expected);
        // The colour must also reach the pixels, not just the value CaptionColor() returns.
        EXPECT_FALSE(InkBounds(Shot(), c.Expected).isEmpty());
    }
}

TEST_F(BrixButtonTest, AnEmptyCaptionDrawsNoText)
{
    Button.resize(90, 20);
    Button.SetTextColor(Red);
    Button.setText(QString());
    // With the text cleared after the colour was set, no red pixel may appear at all.
    EXPECT_TRUE(InkBounds(Shot(), Qt::red).isEmpty());
}

} // namespace
