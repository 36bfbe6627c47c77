// Balloon hints on a virtual clock: placement, size, painting, the fade timing and the hand-over
// from one hint to the next.
#include "ui/BrixBalloonHint.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"
#include "ui/BrixCustomHintWindow.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

namespace {

// What a test reads of a hint window that may be gone already.
struct TWindowState
{
    bool Exists = false;
    bool Visible = false;
    int Alpha = -1;
    QString Title;
    QSize Size;
};

TWindowState StateOf(const TBrixCustomHintWindow *Window)
{
    if (Window == nullptr)
        return {};
    return {true, Window->isVisible(), Window->Alpha(), Window->Title(), Window->size()};
}

int ScreenHeight()
{
    return QGuiApplication::primaryScreen()->geometry().height();
}

class BalloonHintTest : public ::testing::Test
{
protected:
    BalloonHintTest()
    {
        Hint.SetDelay(20);
        Hint.SetTitle(QStringLiteral("900\u00B0"));
    }

    // Opacity of the latest hint window, -1 once it is gone.
    int Alpha() const { return StateOf(Hint.Hint()).Alpha; }
    bool Visible() const { return StateOf(Hint.Hint()).Visible; }
    // Moves the clock to Start + Ms.
    void At(qint64 Ms) { Host.Advance(Start + Ms - Host.Now()); }

    VirtualClockHost Host;
    VirtualTimerSource Timers{Host};
    TBrixBalloonHint Hint;
    const qint64 Start = Host.Now();
};

TEST_F(BalloonHintTest, PopsBelowItsPointInTheUpperHalfAndAboveItInTheLowerHalf)
{
    const int half = ScreenHeight() / 2;
    struct Case
    {
        const char *Name;
        QRect Rect;
        TBalloonHintStyle Style;
        bool Above;
    };
    const Case cases[] = {
        {"upper half", QRect(200, 100, 0, 0), TBalloonHintStyle::bhsBalloon, false},
        {"exactly half way", QRect(200, half, 0, 0), TBalloonHintStyle::bhsBalloon, false},
        {"one below half way", QRect(200, half + 1, 0, 0), TBalloonHintStyle::bhsBalloon, true},
        {"lower half", QRect(200, half + 50, 0, 0), TBalloonHintStyle::bhsBalloon, true},
        {"standard style", QRect(200, 100, 0, 0), TBalloonHintStyle::bhsStandard, false},
        // A rectangle: below its bottom edge, or above its top edge.
        {"rectangle, upper half", QRect(100, 40, 80, 20), TBalloonHintStyle::bhsBalloon, false},
        {"rectangle, lower half", QRect(100, half, 80, 20), TBalloonHintStyle::bhsBalloon, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Hint.SetStyle(c.Style);
        Hint.ShowHint(c.Rect);
        const TBrixCustomHintWindow *window = Hint.Hint();
        ASSERT_NE(window, nullptr);
        const int w = window->width();
        const int h = window->height();
        ASSERT_GT(w, 0);
        const int shift = c.Style == TBalloonHintStyle::bhsBalloon ? 10 : 0;
        EXPECT_EQ(window->x(), c.Rect.x() + c.Rect.width() / 2 - w / 2 + shift);
        EXPECT_EQ(window->y(), c.Above ? c.Rect.y() - h : c.Rect.y() + c.Rect.height());
        EXPECT_EQ(window->PopAbove(), c.Above);
    }
}

TEST_F(BalloonHintTest, ShowHintForAControlPointsAtItsBottomCentreOnTheScreen)
{
    QWidget form;
    form.move(300, 120);
    auto *control = new QWidget(&form);
    control->setGeometry(17, 33, 80, 20);
    Hint.SetStyle(TBalloonHintStyle::bhsStandard);
    Hint.ShowHint(control);
    const TBrixCustomHintWindow *window = Hint.Hint();
    ASSERT_NE(window, nullptr);
    const QPoint point = control->mapToGlobal(QPoint(0, 0)) + QPoint(40, 20);
    EXPECT_EQ(window->pos(), QPoint(point.x() - window->width() / 2, point.y()));

    Hint.ShowHint(static_cast<QWidget *>(nullptr));
    EXPECT_EQ(Hint.Hint(), window) << "a null control makes no hint";
}

TEST_F(BalloonHintTest, IsSizedToTheBoldTitleAndTheDescription)
{
    QFont bold = QToolTip::font();
    bold.setBold(true);
    const auto lineSize = [](const QFont &Font, const QString &Text) {
        return QFontMetrics(Font).size(Qt::TextSingleLine, Text);
    };
    const QFont plain = QToolTip::font();
    const QString title = QStringLiteral("Force Range: 6553-58981");
    const QString shortDescription = QStringLiteral("ok");
    const QString longDescription = QStringLiteral("Explains the whole group of settings at length");

    Hint.SetTitle(title);
    Hint.ShowHint(QPoint(100, 100));
    const QSize boldTitle = lineSize(bold, title);
    ASSERT_GT(boldTitle.width(), lineSize(plain, title).width()) << "measured bold";
    EXPECT_EQ(StateOf(Hint.Hint()).Size, boldTitle + QSize(8, 4));

    // A description narrower than the title adds its height only.
    Hint.SetDescription(shortDescription);
    Hint.ShowHint(QPoint(100, 100));
    EXPECT_EQ(StateOf(Hint.Hint()).Size,
              QSize(boldTitle.width() + 8,
                    boldTitle.height() + 4 + lineSize(plain, shortDescription).height() + 4));

    Hint.SetTitle(QString());
    Hint.SetDescription(longDescription);
    Hint.ShowHint(QPoint(100, 100));
    EXPECT_EQ(StateOf(Hint.Hint()).Size, lineSize(plain, longDescription) + QSize(8, 4));
    EXPECT_FALSE(QToolTip::font().bold()) << "the hint font is left as it was";
}

TEST_F(BalloonHintTest, PaintsAFramedLightFieldWithTheTitleCentred)
{
    Hint.SetTitle(QStringLiteral("Force Range: 6553-58981"));
    Hint.ShowHint(QPoint(100, 100));
    TBrixCustomHintWindow *window = Hint.Hint();
    ASSERT_NE(window, nullptr);
    const QImage shot = window->grab().toImage();
    const int w = shot.width();
    const int h = shot.height();
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                                QPoint(w / 2, 0), QPoint(0, h / 2)})
        EXPECT_EQ(shot.pixelColor(corner), QColor(Qt::black)) << corner.x() << "," << corner.y();
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(255, 255, 240));

    QRect ink;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            if (shot.pixelColor(x, y).lightness() < 160)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    // Drawn on one line in the plain font in a window sized for the bold one: the margins left and
    // right are about equal, and so are those above and below.
    EXPECT_LE(std::abs(ink.left() - (w - 1 - ink.right())), 3);
    EXPECT_LE(std::abs(ink.top() - (h - 1 - ink.bottom())), 4);
}

// Rows of the picture that hold dark text pixels, merged into bands: one band per text line.
int InkBands(const QImage &Shot)
{
    int bands = 0;
    bool inBand = false;
    for (int y = 1; y < Shot.height() - 1; ++y) {
        bool ink = false;
        for (int x = 1; x < Shot.width() - 1 && !ink; ++x)
            ink = Shot.pixelColor(x, y).lightness() < 160;
        if (ink && !inBand)
            ++bands;
        inBand = ink;
    }
    return bands;
}

TEST_F(BalloonHintTest, ALongExplanationStaysWholeOnTheScreenLineByLine)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // An explanation with Windows line ends, as the group boxes give them.
    const QString explanation = QStringLiteral(
        "Parameters of the filter:\r\n\u00BB Fc = Cutoff frequency, scaled to half the sampling "
        "rate\r\n \u25A0 0 or Max = Pass through\r\n\u00BB Q  = Normalized quality factor");
    // One line far wider than any screen, without a break of its own.
    const QString run = QStringLiteral("word ").repeated(400).trimmed();
    QFont bold = QToolTip::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    struct Case
    {
        const char *Name;
        QString Title;
        QPoint At;
        int Lines; // at least
    };
    const Case cases[] = {
        {"explanation at the left edge", explanation, QPoint(available.left() + 5, available.top() + 40), 4},
        {"explanation near the bottom right", explanation,
         QPoint(available.right() - 5, available.bottom() - 5), 4},
        {"endless line", run, QPoint(available.center().x(), available.top() + 10), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Hint.SetTitle(c.Title);
        Hint.ShowHint(c.At);
        TBrixCustomHintWindow *window = Hint.Hint();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(available.contains(window->geometry())) << "the whole hint is on the screen";
        EXPECT_GE(window->height(), c.Lines * metrics.lineSpacing()) << "one line per line of text";
        EXPECT_LE(window->width(), available.width());
        EXPECT_GE(InkBands(window->grab().toImage()), c.Lines) << "every line is drawn";
    }

    // The explanation's lines are as wide as its widest line (bold), not as its whole text.
    Hint.SetTitle(explanation);
    Hint.ShowHint(QPoint(200, 40));
    const int widest = metrics.horizontalAdvance(
        QStringLiteral("\u00BB Fc = Cutoff frequency, scaled to half the sampling rate"));
    EXPECT_GE(Hint.Hint()->width(), widest + 8);
    EXPECT_LT(Hint.Hint()->width(), widest + 40);
}

TEST_F(BalloonHintTest, FadesInHoldsForHideAfterAndFadesOut)
{
    Hint.SetHideAfter(2000);
    Hint.ShowHint(QPoint(100, 100));
    const QPointer<TBrixCustomHintWindow> window = Hint.Hint();
    ASSERT_FALSE(window.isNull());

    At(19);
    EXPECT_FALSE(Visible()) << "waits Delay first";
    EXPECT_EQ(Alpha(), 0);
    At(20);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(Alpha(), 4); // 1 x 255 / 60
    At(30);
    EXPECT_EQ(Alpha(), 8);
    At(40);
    EXPECT_EQ(Alpha(), 12);
    At(50);
    EXPECT_EQ(Alpha(), 17);
    At(609);
    EXPECT_LT(Alpha(), 255);
    At(610);
    EXPECT_EQ(Alpha(), 255) << "sixty 10 ms steps";

    // The hold starts 10 ms later and is checked every 60 ms: the 34th check (2040 ms) is the first
    // past 2000.
    At(620 + 2039);
    EXPECT_EQ(Alpha(), 255);
    EXPECT_TRUE(Hint.ShowingHint());
    At(620 + 2040);
    EXPECT_FALSE(Hint.ShowingHint());
    EXPECT_EQ(Alpha(), 255);
    At(620 + 2050);
    EXPECT_EQ(Alpha(), 250); // 59 x 255 / 60
    At(620 + 2040 + 590);
    EXPECT_EQ(Alpha(), 4);
    At(620 + 2040 + 600);
    EXPECT_EQ(Alpha(), 0);
    EXPECT_FALSE(window.isNull());
    At(620 + 2040 + 610);
    EXPECT_TRUE(window.isNull()) << "freed after the fade-out";
    EXPECT_EQ(Hint.Hint(), nullptr);
}

TEST_F(BalloonHintTest, WithoutHideAfterItStaysUntilHideHint)
{
    Hint.ShowHint(QPoint(100, 100));
    At(60'000);
    EXPECT_EQ(Alpha(), 255);
    EXPECT_TRUE(Hint.ShowingHint());

    Hint.HideHint();
    EXPECT_FALSE(Hint.ShowingHint());
    // The fade-out begins at the next hold check, at most 60 ms on, and takes 610 ms.
    At(60'000 + 70);
    EXPECT_LT(Alpha(), 255);
    EXPECT_GT(Alpha(), 200);
    At(60'000 + 60 + 610);
    EXPECT_EQ(Hint.Hint(), nullptr);
}

TEST_F(BalloonHintTest, ANewHintReplacesTheOneOnScreenAtOnceAtFullOpacity)
{
    struct Case
    {
        const char *Phase;
        qint64 SecondAt;
    };
    // 20 ms delay + 600 ms fade-in; the hold checks every 60 ms; HideAfter 1000 ends the hold at 1700.
    for (const Case c : {Case{"fading in", 120}, Case{"holding", 900}, Case{"fading out", 1900}}) {
        SCOPED_TRACE(c.Phase);
        TBrixBalloonHint hint;
        hint.SetDelay(20);
        hint.SetHideAfter(1000);
        hint.SetTitle(QStringLiteral("first"));
        const qint64 start = Host.Now();
        hint.ShowHint(QPoint(100, 100));
        const QPointer<TBrixCustomHintWindow> first = hint.Hint();
        Host.Advance(c.SecondAt);
        ASSERT_TRUE(StateOf(first).Visible);

        hint.SetTitle(QStringLiteral("second"));
        hint.ShowHint(QPoint(100, 100));
        const QPointer<TBrixCustomHintWindow> second = hint.Hint();
        Host.Advance(60);
        EXPECT_TRUE(first.isNull()) << "the first window is gone";
        const TWindowState state = StateOf(second);
        EXPECT_TRUE(state.Visible);
        EXPECT_EQ(state.Alpha, 255) << "no fade-in";
        EXPECT_EQ(state.Title, QStringLiteral("second"));
        EXPECT_TRUE(hint.ShowingHint());

        // Its hold time starts anew (HideAfter from its own display): still fully shown 1000 ms
        // after it came, later than the first one's hold would have lasted.
        Host.Advance(start + c.SecondAt + 1000 - Host.Now());
        EXPECT_EQ(StateOf(second).Alpha, 255);
    }
}

TEST_F(BalloonHintTest, AHintQueuedAsTheLastOneFinishesIsShown)
{
    Hint.SetHideAfter(100);
    Hint.ShowHint(QPoint(100, 100));
    const QPointer<TBrixCustomHintWindow> first = Hint.Hint();
    // A new hint arrives at the very moment the first one's window goes.
    QObject::connect(first.data(), &QObject::destroyed, &Hint, [this] {
        Hint.SetHideAfter(-1);
        Hint.SetTitle(QStringLiteral("next"));
        Hint.ShowHint(QPoint(100, 100));
    });
    Host.Advance(5000);
    ASSERT_TRUE(first.isNull());
    const TWindowState next = StateOf(Hint.Hint());
    ASSERT_TRUE(next.Exists) << "the new hint was not lost";
    EXPECT_EQ(next.Title, QStringLiteral("next"));
    EXPECT_TRUE(next.Visible);
    EXPECT_EQ(next.Alpha, 255);
}

TEST_F(BalloonHintTest, HideHintDuringTheDelayShowsNothingAndLaterHintsStillWork)
{
    Hint.ShowHint(QPoint(100, 100));
    const QPointer<TBrixCustomHintWindow> first = Hint.Hint();
    Hint.HideHint();
    At(20);
    EXPECT_TRUE(first.isNull()) << "freed without being shown";

    Hint.ShowHint(QPoint(100, 100));
    At(20 + 20 + 600);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(Alpha(), 255);
}

TEST_F(BalloonHintTest, DestroyingTheComponentFreesItsWindows)
{
    QPointer<TBrixCustomHintWindow> shown;
    QPointer<TBrixCustomHintWindow> queued;
    {
        TBrixBalloonHint hint;
        hint.SetDelay(20);
        hint.ShowHint(QPoint(10, 10));
        shown = hint.Hint();
        Host.Advance(100);
        hint.ShowHint(QPoint(10, 10));
        queued = hint.Hint();
    }
    EXPECT_TRUE(shown.isNull());
    EXPECT_TRUE(queued.isNull());
    Host.Advance(5000); // no timer of the component is left behind
}

} // namespace
