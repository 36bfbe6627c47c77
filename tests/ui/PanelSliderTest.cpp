// The sliding panel on a virtual clock: step sizes, the slide sequences, the automatic close and a
// panel rebuilt while the sliders are run one after another.
#include "ui/PanelSlider.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

struct StepCase
{
    float Pos;
    float Step;
    float Target;
    float ExpectedPos;
    bool ExpectedMoved;
};

TEST(StepTowardTest, RoundsTheStepHalvesToEvenAtLeastOnePixelAndStopsOnTarget)
{
    const StepCase cases[] = {
        {0, 2.5F, 100, 2, true},   // 2.5 rounds down to the even 2
        {0, 3.5F, 100, 4, true},   // 3.5 rounds up to the even 4
        {100, 20, 0, 80, true},    // downward
        {10, 0.2F, 0, 9, true},    // below one pixel still moves one
        {0, 1.5F, -10, -2, true},  // negative targets
        {49.2F, 3, 100, 52, true}, // the new position is rounded too
        {50, 4, 50, 50, false},    // on target: no move
        {50.5F, 4, 50, 50, false}, // within the tolerance: snapped onto the target
        {48.5F, 4, 50, 52, true},  // just outside the tolerance: a full step, past the target
    };
    for (const StepCase &c : cases) {
        float pos = c.Pos;
        const bool moved = StepToward(pos, 1.0F, c.Step, c.Target);
        EXPECT_EQ(moved, c.ExpectedMoved) << "pos " << c.Pos << " step " << c.Step;
        EXPECT_FLOAT_EQ(pos, c.ExpectedPos) << "pos " << c.Pos << " step " << c.Step;
    }
}

class PanelSliderTest : public ::testing::Test
{
protected:
    PanelSliderTest()
    {
        Window.resize(800, 400);
        Panel = new QWidget(&Window);
        Panel->setGeometry(100, 37, 50, 20);
        Slider.SetDirection(TSlideDirection::sdHorizontal);
        Slider.SetMinPos(0);
        Slider.SetMaxPos(100);
        Slider.SetPanel(Panel);
    }

    // Positions after each of the next Count timer periods.
    std::vector<int> Positions(int Count)
    {
        std::vector<int> positions;
        for (int i = 0; i < Count; ++i) {
            Host.Advance(TPanelSlider::TimerIntervalMs);
            positions.push_back(Panel->x());
        }
        return positions;
    }

    // Advances until the slider stops running (a minute at most).
    void RunToEnd(TPanelSlider &Which)
    {
        for (int tick = 0; tick < 300 && Which.Running(); ++tick)
            Host.Advance(TPanelSlider::TimerIntervalMs);
    }
    void RunToEnd() { RunToEnd(Slider); }

    VirtualClockHost Host;
    VirtualTimerSource Timers{Host};
    QWidget Window;
    QWidget *Panel = nullptr;
    TPanelSlider Slider;
};

TEST_F(PanelSliderTest, ShowsByAFifthOfTheRemainingDistancePerTickAndEndsExactlyOnMinPos)
{
    Slider.Run();
    EXPECT_TRUE(Slider.Running());
    // 100 / 5 = 20, 80 / 5 = 16, 64 / 5 = 12.8 -> 13, 10.2 -> 10, 8.2 -> 8, 6.6 -> 7, 5.2 -> 5, ...
    const std::vector<int> expected = {80, 64, 51, 41, 33, 26, 21, 17, 14, 11, 9, 7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_EQ(Positions(static_cast<int>(expected.size())), expected);
    EXPECT_TRUE(Slider.Running()) << "the slide ends at the tick that finds the control on target";
    EXPECT_FALSE(Slider.Showing());
    Host.Advance(TPanelSlider::TimerIntervalMs);
    EXPECT_FALSE(Slider.Running());
    EXPECT_TRUE(Slider.Showing());
    EXPECT_EQ(Panel->x(), 0);
    EXPECT_EQ(Panel->y(), 37) << "a horizontal slide keeps the top";
    EXPECT_FLOAT_EQ(Slider.AnimationFactor(), 5.0F);
}

TEST_F(PanelSliderTest, HidesByATwelfthOfTheRemainingDistancePerTick)
{
    Panel->move(0, 37);
    Slider.SetAnimationFactor(2.0F); // overwritten by the first step, as the side panel's value is
    Slider.Run();
    // 100 / 12 = 8.3 -> 8, 92 / 12 = 7.7 -> 8, 84 / 12 = 7, 77 / 12 = 6.4 -> 6, 71 / 12 = 5.9 -> 6
    EXPECT_EQ(Positions(6), (std::vector<int>{8, 16, 23, 29, 35, 40}));
    EXPECT_FLOAT_EQ(Slider.AnimationFactor(), 12.0F);
    RunToEnd();
    EXPECT_FALSE(Slider.Running());
    EXPECT_EQ(Panel->x(), 100);
}

TEST_F(PanelSliderTest, VerticalSlidesMoveTheTop)
{
    Slider.SetDirection(TSlideDirection::sdVertical);
    Panel->move(30, 100);
    Slider.Run();
    EXPECT_EQ(Positions(2), (std::vector<int>{30, 30})) << "the left stays";
    EXPECT_EQ(Panel->y(), 64);
    RunToEnd();
    EXPECT_EQ(Panel->pos(), QPoint(30, 0));
}

TEST_F(PanelSliderTest, RunOnlyStartsFromAnEndThatIsNotBeingSlidTo)
{
    // Between the two ends: nothing.
    Panel->move(50, 37);
    Slider.Run();
    EXPECT_FALSE(Slider.Running());
    Host.Advance(2000);
    EXPECT_EQ(Panel->x(), 50);

    // A control that has just reached MinPos while its slide toward MinPos still runs stays put:
    // Run neither starts the way back nor disturbs the slide, which then ends normally.
    Panel->move(100, 37);
    Slider.Run();
    Host.Advance(19 * TPanelSlider::TimerIntervalMs);
    ASSERT_EQ(Panel->x(), 0);
    ASSERT_TRUE(Slider.Running());
    Slider.Run();
    Host.Advance(TPanelSlider::TimerIntervalMs);
    EXPECT_FALSE(Slider.Running());
    EXPECT_EQ(Panel->x(), 0);
    EXPECT_TRUE(Slider.Showing());

    // A control that has just reached MaxPos while its slide toward MaxPos still runs: likewise.
    Slider.Run();
    for (int tick = 0; tick < 100 && Panel->x() != 100; ++tick)
        Host.Advance(TPanelSlider::TimerIntervalMs);
    ASSERT_TRUE(Slider.Running());
    Slider.Run();
    Host.Advance(TPanelSlider::TimerIntervalMs);
    EXPECT_FALSE(Slider.Running());
    Host.Advance(2000);
    EXPECT_EQ(Panel->x(), 100);
}

TEST_F(PanelSliderTest, AutoCloseHidesFifteenSecondsAfterTheControlCameToRest)
{
    for (const bool autoClose : {false, true}) {
        SCOPED_TRACE(autoClose ? "AutoClose on" : "AutoClose off");
        Panel->move(100, 37);
        TPanelSlider slider;
        slider.SetDirection(TSlideDirection::sdHorizontal);
        slider.SetMinPos(0);
        slider.SetMaxPos(100);
        slider.SetPanel(Panel);
        slider.SetAutoClose(autoClose);
        slider.Activate();
        slider.Run();
        RunToEnd(slider);
        ASSERT_EQ(Panel->x(), 0);
        const qint64 restedAt = Host.Now();

        Host.Advance(TPanelSlider::AutoCloseMs - 1);
        EXPECT_EQ(Panel->x(), 0) << "still shown just before 15 s";
        EXPECT_FALSE(slider.Running());
        // The close check runs every 200 ms and the hiding moves at the in-timer's first tick.
        Host.Advance(2 * TPanelSlider::TimerIntervalMs + 1);
        if (autoClose) {
            EXPECT_TRUE(slider.Running());
            EXPECT_GT(Panel->x(), 0) << "hiding started within one check after " << Host.Now() - restedAt;
            RunToEnd(slider);
            EXPECT_EQ(Panel->x(), 100);
            Host.Advance(60'000);
            EXPECT_EQ(Panel->x(), 100) << "hidden for good until the next Run";
        } else {
            Host.Advance(60'000);
            EXPECT_EQ(Panel->x(), 0) << "stays shown";
            EXPECT_FALSE(slider.Running());
        }
    }
}

TEST_F(PanelSliderTest, StopIsFinal)
{
    Slider.SetAutoClose(true);
    Slider.Activate();
    Slider.Run();
    Host.Advance(3 * TPanelSlider::TimerIntervalMs);
    const int stoppedAt = Panel->x();
    Slider.Stop();
    Host.Advance(60'000);
    EXPECT_EQ(Panel->x(), stoppedAt);

    Panel->move(100, 37);
    Slider.Run();
    Host.Advance(60'000);
    EXPECT_EQ(Panel->x(), 100) << "a stopped slider never moves again";
}

TEST_F(PanelSliderTest, APanelFreedDuringASlideEndsIt)
{
    Slider.Run();
    Host.Advance(2 * TPanelSlider::TimerIntervalMs);
    delete Panel;
    Panel = nullptr;
    Host.Advance(10 * TPanelSlider::TimerIntervalMs);
    EXPECT_FALSE(Slider.Running());
    EXPECT_EQ(Slider.Panel(), nullptr);
    Slider.Run(); // no panel: nothing to do
    EXPECT_FALSE(Slider.Running());
}

// The side panel: entries with their sliders, rebuilt from scratch by the owner.
class SidePanelTest : public ::testing::Test
{
protected:
    static constexpr int MaxPos = 702;
    static constexpr int MinPos = MaxPos - 200 - 25;

    void Rebuild(int Count)
    {
        for (const QPointer<TPanelSlider> &slider : Sliders)
            delete slider.data();
        for (const QPointer<QWidget> &entry : Entries)
            delete entry.data();
        Sliders.clear();
        Entries.clear();
        for (int i = 0; i < Count; ++i) {
            auto *entry = new QWidget(&Window);
            entry->setGeometry(MaxPos, 37 + 55 * i, 200, 55);
            auto *slider = new TPanelSlider;
            slider->SetDirection(TSlideDirection::sdHorizontal);
            slider->SetMaxPos(MaxPos);
            slider->SetMinPos(MinPos);
            slider->SetAnimationFactor(2.0F);
            slider->SetPanel(entry);
            slider->Activate();
            Entries.append(entry);
            Sliders.append(slider);
        }
    }

    ~SidePanelTest() override
    {
        for (const QPointer<TPanelSlider> &slider : Sliders)
            delete slider.data();
    }

    VirtualClockHost Host;
    VirtualTimerSource Timers{Host};
    QWidget Window;
    QList<QPointer<TPanelSlider>> Sliders;
    QList<QPointer<QWidget>> Entries;
};

TEST_F(SidePanelTest, SlidersRunOneAfterAnotherWithAWaitBetween)
{
    Rebuild(3);
    const qint64 start = Host.Now();
    EXPECT_TRUE(RunSlidersInTurn(Sliders, 500));
    EXPECT_EQ(Host.DelayCalls(), 2);
    EXPECT_EQ(Host.Now() - start, 1000);
    for (const QPointer<TPanelSlider> &slider : Sliders) {
        const TPanelSlider *s = slider.data();
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->Running());
    }
    // The first entry has been sliding for 1000 ms (five ticks) by the time the last one starts.
    EXPECT_LT(Entries[0]->x(), Entries[1]->x());
    EXPECT_LT(Entries[1]->x(), Entries[2]->x());
    EXPECT_EQ(Entries[2]->x(), MaxPos);
}

TEST_F(SidePanelTest, ARebuildDuringTheWaitStopsTheRunWithoutTouchingFreedSliders)
{
    Rebuild(3);
    // A device arrives while the first wait pumps messages: the panel is rebuilt, which frees every
    // slider in the list being run.
    Host.AddTimer(250, [this] { Rebuild(2); });
    EXPECT_FALSE(RunSlidersInTurn(Sliders, 500));
    EXPECT_EQ(Host.DelayCalls(), 1) << "no further wait after the sliders went";
    ASSERT_EQ(Sliders.size(), 2);
    for (int i = 0; i < Sliders.size(); ++i) {
        const TPanelSlider *s = Sliders[i].data();
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->Running()) << "new entry " << i << " was not run by the old loop";
        EXPECT_EQ(Entries[i]->x(), MaxPos);
    }
    Host.Advance(10'000); // nothing left behind ticks on freed objects
}

} // namespace
