// Toast windows and their stack, on a virtual clock: the animator steps only when the test moves
// time on.
#include "support/QtPrinters.h"
#include "ui/BrixNotificationWindow.h"
#include "ui/NotificationStack.h"
#include "ui/NotificationWindow.h"
#include "ui/WindowAnimator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

TEST(Easing, CurvesOfTheAnimations)
{
    struct TCase
    {
        TEasing Easing;
        double P;
        double Expected;
    };
    const TCase cases[] = {
        {TEasing::BackOut, 0.0, 0.0},
        {TEasing::BackOut, 1.0, 1.0},
        // 1 - f(0.42) with f(x) = x^2 (2.70158 x - 1.70158): the overshoot of about 10 %.
        {TEasing::BackOut, 0.58, 1.100004},
        {TEasing::BackOut, 0.25, 0.8174097}, // 1 - 0.5625 * (2.70158 * 0.75 - 1.70158)
        {TEasing::Sine, 0.0, 0.0},
        {TEasing::Sine, 0.5, 0.707107},
        {TEasing::Sine, 1.0, 1.0},
        {TEasing::CubicOut, 0.5, 0.875},
        {TEasing::CubicOut, 0.2, 0.488},
        {TEasing::CubicOut, 1.0, 1.0},
        // Progress is held within 0..1.
        {TEasing::CubicOut, 1.5, 1.0},
        {TEasing::Sine, -0.5, 0.0},
    };
    // The cases check the curves at known points: CubicOut is 1 - (1 - p)^3, so 0.5 gives 0.875
    // and 0.2 gives 0.488, and Sine at 0.5 gives 0.707107, the sine of a quarter turn.
    for (const TCase &c : cases)
        EXPECT_NEAR(Ease(c.Easing, c.P), c.Expected, 1e-6) << "p = " << c.P;
}

// Without a test clock the animator steps itself from the event loop until its work is done.
TEST(WindowAnimator, StepsByItselfOnTheRealClock)
{
    TWindowAnimator animator;
    QWidget w;
    w.move(0, 0);
    bool slid = false, delayed = false, cancelled = false;
    // A zero-length slide and zero delays still finish only when the event loop runs, so the
    // waiting below is needed.
    animator.Slide(&w, QPoint(40, 30), 0, TEasing::CubicOut, [&slid] { slid = true; });
    animator.Delay(&w, 0, [&delayed] { delayed = true; });
    animator.Delay(
        &w, 0, [&cancelled] { cancelled = true; }, 7);
    // The delay registered with id 7 is removed before it can run, so its callback must never
    // fire.
    animator.CancelDelay(&w, 7);
    // qWaitFor spins the real event loop for up to 10 s until both callbacks have run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slid && delayed; }, 10000));
    EXPECT_EQ(w.pos(), QPoint(40, 30));
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(animator.IsAnimating(&w));
}

class Toasts : public ::testing::Test
{
protected:
    // The cursor is kept off the toasts, since a toast under the mouse may keep itself open.
    void SetUp() override
    {
        // Well away from where the toasts appear.
        QCursor::setPos(10, 10);
        const QScreen *screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        const QRect area = screen->availableGeometry();
        // x + width is one past the work area's right edge, so Right minus a toast's outer width
        // is the x of a toast flush with that edge; Bottom works the same way for y.
        Right = area.x() + area.width();
        Bottom = area.y() + area.height();
        // The full screen's bottom, below any task bar, is where a new toast starts before sliding
        // in.
        ScreenBottom = screen->geometry().y() + screen->geometry().height();
    }

    void TearDown() override
    {
        // The stack goes first so that it frees its windows; the deferred deletes that leaves are
        // then delivered.
        Stack.reset();
        Released();
    }

    // Moves the clock on in steps of StepMs, stepping the animator after each.
    void Advance(qint64 Ms, qint64 StepMs = 10)
    {
        // Advance(25) moves the clock 10, 10 and 5 ms with a Step after each, so the animator only
        // sees the times at those steps.
        while (Ms > 0) {
            const qint64 d = std::min(Ms, StepMs);
            Now += d;
            Ms -= d;
            Animator.Step();
        }
    }
    // A target at or before Now moves nothing, as the loop in Advance does not run for zero or
    // less.
    void AdvanceTo(qint64 At, qint64 StepMs = 10) { Advance(At - Now, StepMs); }

    // What the device registry's Notify does.
    TBrixNotificationWindow *Notify(const QString &Text, int Timeout, bool Update = false)
    {
        auto *w = new TBrixNotificationWindow(&Animator);
        w->SetUpdate(Update);
        w->SetMessage(Text);
        w->SetCloseTimeout(Timeout);
        Stack->Add(w);
        return w;
    }

    // Windows whose release is pending are freed.
    static void Released() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static int OuterHeight(const QWidget *w) { return w->frameGeometry().height(); }
    static int OuterWidth(const QWidget *w) { return w->frameGeometry().width(); }

    qint64 Now = 0;
    // ManualTicks keeps the animator from stepping itself; it reads its time from Now and moves
    // only when Advance calls Step.
    TWindowAnimator Animator{[this] { return Now; }, /*ManualTicks*/ true};
    // Held by pointer so tests can destroy the stack before the fixture ends.
    std::unique_ptr<TNotificationStack> Stack = std::make_unique<TNotificationStack>();
    int Right = 0;
    int Bottom = 0;
    int ScreenBottom = 0;
};

TEST_F(Toasts, NewestSitsLowestAndTheOthersMoveUp)
{
    const auto first = Notify(QStringLiteral("Wheelbase connected"), 0);
    AdvanceTo(100);
    const auto second = Notify(QStringLiteral("Pedal connected"), 0);
    AdvanceTo(200);
    const auto third = Notify(QStringLiteral("Shifter connected"), 0);
    ASSERT_EQ(Stack->List(), (QList<TNotificationWindow *>{first, second, third}));

    // The newest starts just below the screen, invisible.
    const int h = OuterHeight(third);
    const int x = Right - OuterWidth(third);
    EXPECT_EQ(third->pos(), QPoint(x, ScreenBottom));
    EXPECT_EQ(third->windowOpacity(), 0.0);
    EXPECT_TRUE(third->isVisible());

    // It overshoots its place on the way in (back-out curve) and has settled after 1500 ms.
    int highest = third->y();
    // The lowest y reached while sliding in is recorded, since the back-out curve passes above the
    // final place before settling.
    while (Now < 200 + 1500) {
        Advance(10);
        highest = std::min(highest, third->y());
    }
    // The overshoot must be more than a twentieth of the toast's height above its settled place.
    EXPECT_LT(highest, Bottom - h - h / 20);
    EXPECT_EQ(third->pos(), QPoint(x, Bottom - h));
    EXPECT_FALSE(Animator.IsAnimating(third, TWindowAnimator::akSlide));
    // The older toasts were re-stacked at 200 ms and slide for 3000 ms, so they are still moving
    // after the newest has settled.
    EXPECT_TRUE(Animator.IsAnimating(first, TWindowAnimator::akSlide));
    EXPECT_TRUE(Animator.IsAnimating(second, TWindowAnimator::akSlide));

    // Faded in along its 1800 ms.
    AdvanceTo(200 + 1800);
    EXPECT_EQ(third->windowOpacity(), 1.0);

    // The older ones take 3000 ms from the last re-stacking.
    AdvanceTo(200 + 2990);
    EXPECT_TRUE(Animator.IsAnimating(first, TWindowAnimator::akSlide));
    // 200 + 3000 is the end of the re-stacking slide that began when the third toast was added.
    AdvanceTo(200 + 3000);
    EXPECT_EQ(second->pos(), QPoint(x, Bottom - 2 * h));
    EXPECT_EQ(first->pos(), QPoint(x, Bottom - 3 * h));
    EXPECT_FALSE(Animator.IsAnimating(first));
    EXPECT_EQ(first->windowOpacity(), 1.0);
}

// Where toasts go: at the work area's right edge, the newest directly above its bottom and each
// older one directly above the next newer one, whatever their widths; the oldest stay at the top of
// a work area too small for them all.
TEST(ToastPlaces, AtTheRightEdgeStackedUpFromTheBottom)
{
    const QSize toast(198, 44);
    const QSize framed(214, 83); // the toast's outer frame with its title bar and border
    const QSize wide(260, 44);
    const struct
    {
        const char *Name;
        QRect Area;
        std::vector<QSize> Sizes; // newest first
        std::vector<QPoint> Expected;
    } cases[] = {
        {"three toasts", {0, 0, 1366, 768}, {toast, toast, toast}, {{1168, 724}, {1168, 680}, {1168, 636}}},
        {"framed toasts above a task bar", {0, 0, 1600, 960}, {framed, framed}, {{1386, 877}, {1386, 794}}},
        {"a wide one among them", {0, 0, 1366, 768}, {toast, wide, toast}, {{1168, 724}, {1106, 680}, {1168, 636}}},
        {"a work area that does not start at the origin", {1920, 30, 1280, 994}, {toast, toast},
         {{3002, 980}, {3002, 936}}},
        {"more than the work area holds", {0, 0, 600, 200}, {toast, toast, toast, toast, toast},
         {{402, 156}, {402, 112}, {402, 68}, {402, 24}, {402, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The positions come from the sizes alone: in the first case 1366 - 198 = 1168 and 768 -
        // 44 = 724, then 724 - 44 = 680; the wide toast gets 1366 - 260 = 1106; the offset area
        // gives 1920 + 1280 - 198 = 3002 and 30 + 994 - 44 = 980; in the overfull area the fifth
        // toast would reach -20 and is held at 0.
        EXPECT_EQ(TNotificationStack::Places(c.Area, c.Sizes), c.Expected);
    }
}

// The window manager frames a toast a moment after it is shown, and a toast may grow for its text:
// the stack places the toasts again by their new outer sizes, so that none hangs below the work
// area or covers another.
TEST_F(Toasts, AToastWhoseOuterSizeChangesIsPlacedAgain)
{
    const auto first = Notify(QStringLiteral("Wheelbase connected"), 0);
    const auto second = Notify(QStringLiteral("Pedal connected"), 0);
    AdvanceTo(3500);
    const int h = OuterHeight(first);
    ASSERT_EQ(second->y(), Bottom - h);

    // As a title bar and a border add to it.
    second->resize(second->width() + 2, second->height() + 25);
    EXPECT_TRUE(Animator.IsAnimating(second, TWindowAnimator::akSlide));
    AdvanceTo(3500 + 3000);
    EXPECT_EQ(second->pos(), QPoint(Right - OuterWidth(second), Bottom - OuterHeight(second)));
    // The first toast stands on top of the second's new outer height.
    EXPECT_EQ(first->pos(), QPoint(Right - OuterWidth(first), Bottom - OuterHeight(second) - h));
    EXPECT_FALSE(Animator.IsAnimating(first));
}

TEST_F(Toasts, ClosingTheMiddleOneLetsTheTopOneMoveDown)
{
    const auto top = Notify(QStringLiteral("Wheelbase connected"), 0);
    const auto middle = Notify(QStringLiteral("Pedal connected"), 0);
    const auto bottom = Notify(QStringLiteral("Shifter connected"), 0);
    AdvanceTo(3500);
    const int h = OuterHeight(middle);
    const int x = Right - OuterWidth(middle);
    ASSERT_EQ(middle->pos(), QPoint(x, Bottom - 2 * h));

    const QPointer<QWidget> middleAlive(middle);
    // Close takes the toast out of the stack's list at once; its window goes on showing while it
    // slides out.
    middle->Close();
    EXPECT_TRUE(middle->Closed());
    EXPECT_EQ(Stack->List(), (QList<TNotificationWindow *>{top, bottom}));

    // Slides right while it fades within 300 ms, then it is released.
    AdvanceTo(3500 + 300);
    ASSERT_FALSE(middleAlive.isNull());
    EXPECT_GT(middle->x(), x);
    EXPECT_EQ(middle->y(), Bottom - 2 * h);
    EXPECT_EQ(middle->windowOpacity(), 0.0);
    // By 300 ms the slide-out has ended and only a deferred delete remains, which this delivers.
    Released();
    EXPECT_TRUE(middleAlive.isNull());

    AdvanceTo(3500 + 3000);
    EXPECT_EQ(top->pos(), QPoint(x, Bottom - 2 * h));
    EXPECT_EQ(bottom->pos(), QPoint(x, Bottom - h));
}

TEST_F(Toasts, ProgramToastClosesOnTimeEvenUnderTheMouse)
{
    const auto toast = Notify(QStringLiteral("Wheelbase connected"), 5000);
    const QPointer<QWidget> alive(toast);
    AdvanceTo(2000);
    // The mouse rests on the toast from 2000 ms; a toast built through Notify still closes at its
    // 5000 ms timeout.
    QCursor::setPos(toast->frameGeometry().center());

    AdvanceTo(4990);
    EXPECT_TRUE(Stack->List().contains(toast));
    AdvanceTo(5000);
    EXPECT_FALSE(Stack->List().contains(toast));
    EXPECT_TRUE(toast->Closed());

    // 300 ms after the close the slide-out is over and the window can be released.
    AdvanceTo(5300);
    Released();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(Toasts, PlainToastWaitsUntilTheMouseHasLeft)
{
    auto *w = new TNotificationWindow(&Animator);
    const QPointer<TNotificationWindow> toast(w);
    w->SetCloseTimeout(5000);
    Stack->Add(w);
    AdvanceTo(2000);
    QCursor::setPos(w->frameGeometry().center());

    AdvanceTo(6000);
    EXPECT_TRUE(Stack->List().contains(w)) << "closed while the mouse rests on it";

    // Looked at every 100 ms: the next look after the mouse left re-arms the full timeout.
    AdvanceTo(6050);
    QCursor::setPos(10, 10);
    AdvanceTo(6100 + 5000 - 10);
    EXPECT_TRUE(Stack->List().contains(w));
    AdvanceTo(6100 + 5000);
    EXPECT_FALSE(Stack->List().contains(w));
    AdvanceTo(6100 + 5000 + 300);
    Released();
    EXPECT_TRUE(toast.isNull());
}

TEST_F(Toasts, ANewTimeoutReplacesThePendingClose)
{
    const auto toast = Notify(QStringLiteral("Handbrake connected"), 5000);
    AdvanceTo(1000);
    // The new timeout counts from this call at 1000 ms, so the close comes at 9000 ms and not at
    // 5000.
    toast->SetCloseTimeout(8000);
    AdvanceTo(8990);
    EXPECT_TRUE(Stack->List().contains(toast));
    AdvanceTo(9000);
    EXPECT_FALSE(Stack->List().contains(toast));
}

TEST_F(Toasts, TimeoutZeroKeepsTheToastUntilClosedByHand)
{
    const auto toast = Notify(QStringLiteral("Adapter connected"), 0);
    // Ten minutes in 1000 ms steps, without any close; no delay under id 0 is pending for the
    // toast.
    Advance(10 * 60 * 1000, 1000);
    EXPECT_TRUE(Stack->List().contains(toast));
    EXPECT_FALSE(Animator.HasDelay(toast, 0));
}

TEST_F(Toasts, EscapeAndTheCloseCommandRunTheSlidingClose)
{
    const std::function<void(QWidget *)> ways[] = {
        [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); },
        [](QWidget *w) { w->close(); },
    };
    for (const auto &closeIt : ways) {
        const auto toast = Notify(QStringLiteral("Pedal disconnected."), 0);
        const QPointer<QWidget> alive(toast);
        AdvanceTo(Now + 2000);
        const QPoint before = toast->pos();
        closeIt(toast);
        EXPECT_FALSE(Stack->List().contains(toast));
        EXPECT_TRUE(toast->Closed());
        // Escape and close() must both start the animated close rather than hide the window.
        EXPECT_TRUE(toast->isVisible()) << "must slide out, not vanish";
        Advance(150);
        ASSERT_FALSE(alive.isNull());
        EXPECT_GT(toast->x(), before.x());
        EXPECT_LT(toast->windowOpacity(), 1.0);
        // The two halves make up the 300 ms slide-out, after which the window can be released.
        Advance(150);
        Released();
        EXPECT_TRUE(alive.isNull());
    }
}

TEST_F(Toasts, ProgramToastShowsItsMessageCentred)
{
    const auto toast = Notify(QStringLiteral("Wheelbase connected"), 0);
    EXPECT_EQ(toast->windowTitle(), QStringLiteral("XQZ Notification"));
    EXPECT_EQ(toast->size(), QSize(198, 44));
    EXPECT_TRUE(toast->MainLabel->isVisible());
    EXPECT_FALSE(toast->UpdateLabel->isVisible());
    EXPECT_EQ(toast->MainLabel->text(), QStringLiteral("Wheelbase connected"));
    // Centred: the space left beside the label is split equally, rounding down.
    EXPECT_EQ(toast->MainLabel->x(), (toast->width() - toast->MainLabel->width()) / 2);
    EXPECT_GE(toast->MainLabel->width(),
              toast->MainLabel->fontMetrics().horizontalAdvance(toast->MainLabel->text()));

    // A device's own name is shown as it is, never read as markup.
    const auto odd = Notify(QStringLiteral("<b>Pedal</b> disconnected."), 0);
    // Plain text keeps a name with angle brackets from being taken as markup.
    EXPECT_EQ(odd->MainLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(odd->MainLabel->text(), QStringLiteral("<b>Pedal</b> disconnected."));
}

TEST_F(Toasts, ToastsWithTheirTitleBarStayInsideTheWorkAreaWithTheirTextWhole)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QString longName = QStringLiteral("XQZ Simulated Load Cell Pedals Pro Edition disconnected.");
    const QString endless = QStringLiteral("Pedal ").repeated(200) + QStringLiteral("disconnected.");
    struct TCase
    {
        const char *Name;
        QString Message;
        bool Update;
        bool Whole; // shown as it is, or shortened with the whole text as the tool tip
    };
    const TCase cases[] = {
        {"short", QStringLiteral("Wheelbase connected"), false, true},
        {"long device name", longName, false, true},
        {"long update notice", QStringLiteral("Version 2.0.0.0 is available: click here to update"), true,
         true},
        {"longer than the screen", endless, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TBrixNotificationWindow *toast = Notify(c.Message, 0, c.Update);
        // 3000 ms lets the toast settle in its place before its frame and label are checked.
        AdvanceTo(Now + 3000);
        // A title bar with the caption, no border icons, a sizeable border.
        EXPECT_EQ(toast->windowType(), Qt::Tool);
        EXPECT_FALSE(toast->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowTitleHint));
        EXPECT_TRUE(toast->windowFlags().testFlag(Qt::CustomizeWindowHint)) << "only the hints given";
        for (const Qt::WindowType icon : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                          Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
            EXPECT_FALSE(toast->windowFlags().testFlag(icon)) << icon;
        EXPECT_EQ(toast->windowTitle(), QStringLiteral("XQZ Notification"));
        EXPECT_NE(toast->minimumSize(), toast->maximumSize()) << "the border sizes the toast";
        EXPECT_TRUE(area.contains(toast->frameGeometry()));
        EXPECT_GE(toast->width(), TBrixNotificationWindow::MinWidth);

        QLabel *label = c.Update ? toast->UpdateLabel : toast->MainLabel;
        EXPECT_GE(label->x(), 0);
        EXPECT_LE(label->x() + label->width(), toast->width()) << "cut on the right";
        // The margins either side of the label may differ by one pixel when the leftover width is
        // odd.
        EXPECT_LE(std::abs(label->x() - (toast->width() - label->x() - label->width())), 1) << "centred";
        EXPECT_GE(label->height(), label->sizeHint().height());
        const QString shown =
            c.Update ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
        // The update label holds markup, so its plain text is what is measured against the width.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(shown));
        if (c.Whole) {
            EXPECT_EQ(shown, c.Message);
            EXPECT_TRUE(toast->toolTip().isEmpty());
        } else {
            // Text too long for any toast ends in the ellipsis character U+2026, and the whole
            // text goes to the tool tip.
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_EQ(toast->toolTip(), c.Message);
        }
        toast->Close();
        // Closing the toast and waiting 2000 ms keeps it from taking part in the placing of the
        // next case.
        AdvanceTo(Now + 2000);
    }
}

TEST_F(Toasts, MoreToastsThanTheWorkAreaHoldsStayOnIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // More toasts than fit in the work area at 44 px each: its height divided by 44, plus three.
    const int count = area.height() / 44 + 3;
    for (int i = 0; i < count; ++i)
        Notify(QStringLiteral("Pedal %1 connected").arg(i), 0);
    AdvanceTo(Now + 4000);
    ASSERT_EQ(Stack->List().size(), count);
    for (const TNotificationWindow *toast : Stack->List())
        EXPECT_TRUE(area.contains(toast->frameGeometry())) << toast->y();
    // The newest still sits lowest.
    EXPECT_EQ(Stack->List().last()->frameGeometry().bottom(), area.bottom());
}

TEST_F(Toasts, UpdateNoticeShowsOnlyABlinkingLinkAndAClickStartsTheCheck)
{
    int checks = 0;
    // The handler is static and captures a local, so it is cleared again at the end of the test.
    TBrixNotificationWindow::SetUpdateCheckHandler([&checks] { ++checks; });
    const auto toast = Notify(QStringLiteral("Update available"), 20000, true);
    EXPECT_FALSE(toast->MainLabel->isVisible());
    ASSERT_TRUE(toast->UpdateLabel->isVisible());
    EXPECT_EQ(QTextDocumentFragment::fromHtml(toast->UpdateLabel->text()).toPlainText(),
              QStringLiteral("Update available"));
    EXPECT_EQ(toast->UpdateLabel->x(), (toast->width() - toast->UpdateLabel->width()) / 2);

    // The link blinks: it shows in the link colour, then goes, then comes back, on the toast's
    // own timer, and is clickable throughout.
    const QColor link = toast->palette().color(QPalette::Link);
    const auto linkShown = [&] {
        const QImage image = toast->UpdateLabel->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == link)
                    return true;
        return false;
    };
    EXPECT_TRUE(linkShown());
    // The blink runs on the toast's own timer and not on the virtual clock, so the real event loop
    // is spun for up to 3 s each way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !linkShown(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor(linkShown, 3000));

    QTest::mouseClick(toast->UpdateLabel, Qt::LeftButton, {}, toast->UpdateLabel->rect().center());
    EXPECT_EQ(checks, 1);
    TBrixNotificationWindow::SetUpdateCheckHandler({});
}

TEST_F(Toasts, StackFreesItsWindowsAndForgetsDeletedOnes)
{
    const auto a = Notify(QStringLiteral("A"), 0);
    const auto b = Notify(QStringLiteral("B"), 0);
    const auto c = Notify(QStringLiteral("C"), 0);
    const QPointer<QWidget> aAlive(a), cAlive(c);
    // Adding a toast that is already listed leaves the list unchanged.
    Stack->Add(c); // listed once only
    EXPECT_EQ(Stack->List().size(), 3);

    // A deleted toast drops out of the stack's list without a close.
    delete b;
    EXPECT_EQ(Stack->List(), (QList<TNotificationWindow *>{a, c}));
    Stack->UpdatePositions();
    AdvanceTo(3000);
    EXPECT_EQ(a->y(), Bottom - OuterHeight(c) - OuterHeight(a));

    c->Close(); // still fading when the stack goes
    Advance(100);
    // Destroying the stack frees its toasts, including one still fading out after Close.
    Stack.reset();
    EXPECT_TRUE(aAlive.isNull());
    EXPECT_TRUE(cAlive.isNull());
}

TEST_F(Toasts, AToastWhoseAnimatorIsGoneClosesAtOnceAndMayOutliveItsStack)
{
    auto animator = std::make_unique<TWindowAnimator>([this] { return Now; }, /*ManualTicks*/ true);
    auto *toast = new TBrixNotificationWindow(animator.get());
    toast->SetMessage(QStringLiteral("Pedal connected"));
    Stack->Add(toast);
    const QPointer<QWidget> alive(toast);
    // With its animator gone, the toast can no longer slide, so Close hides it at once.
    animator.reset();

    toast->Close();
    EXPECT_FALSE(Stack->List().contains(toast));
    EXPECT_FALSE(toast->isVisible());
    // The stack goes before the toast's release comes round.
    Stack.reset();
    Released();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(Toasts, AToastOutsideAnyStackClosesQuietly)
{
    TBrixNotificationWindow w(&Animator);
    w.SetCloseTimeout(1000);
    w.show();
    // The close timeout works without a stack: at 1000 ms the toast is closed and hidden.
    AdvanceTo(1000);
    EXPECT_TRUE(w.Closed());
    EXPECT_FALSE(w.isVisible());
}

} // namespace
