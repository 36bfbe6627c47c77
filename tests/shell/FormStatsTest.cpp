// The statistics window over the device records' and the plugin manager's statistics, on the
// virtual clock: what each label shows, when it refreshes, and a stream that stops.
#include "shell/FormStats.h"
#include "device/Device.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <memory>
#include <utility>

namespace {

class FormStatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (TvDevice *record : {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev})
            record->Stats = TDeviceStats();
        Form = std::make_unique<TFormStats>(nullptr,
                                            [this] { return PluginStatsShown ? &PluginStats : nullptr; });
    }
    void TearDown() override
    {
        Form.reset();
        for (TvDevice *record : {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev})
            record->Stats = TDeviceStats();
    }

    // PerSecond messages a second at a steady pace for Ms milliseconds, measured as the device
    // link measures them.
    void Stream(TDeviceStats &Stats, int PerSecond, int Ms)
    {
        const int step = 1000 / PerSecond;
        for (int t = 0; t < Ms; t += step) {
            Clock.Advance(step);
            Stats.IncCounter();
            Stats.CalcRate();
        }
    }

    QString Rate(int Row) const { return Form->RateLabel(Row)->text(); }
    QString Count(int Row) const { return Form->CountLabel(Row)->text(); }

    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    TDeviceStats PluginStats;
    bool PluginStatsShown = true;
    std::unique_ptr<TFormStats> Form;
};

TEST_F(FormStatsTest, RowsShowEachSourcesRateAndTotalInTheirOrder)
{
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Statistics"));
    EXPECT_EQ(Form->size(), QSize(311, 150));
    const QStringList captions{QStringLiteral("Base Msg Rate"), QStringLiteral("Shifter Msg Rate"),
                               QStringLiteral("Pedal Msg Rate"), QStringLiteral("Handbrake Msg Rate"),
                               QStringLiteral("Plugin Exec Rate")};
    for (int row = 0; row < TFormStats::RowCount; ++row) {
        EXPECT_EQ(Form->RowCaption(row), captions[row]);
        EXPECT_EQ(Rate(row), QStringLiteral("0"));
        EXPECT_EQ(Count(row), QStringLiteral("0"));
    }

    WheelBaseDev.Stats.Reset();
    PedalDev.Stats.Reset();
    HandbrakeDev.Stats.Reset();
    PluginStats.Reset();
    ShifterDev.Stats.Reset();
    // Wheel base 1000/s, pedals 500/s, plugin 250/s, handbrake 200/s, side by side for 2.2 s; the
    // shifter sends 3 messages in its first 0.6 s and nothing after.
    for (int ms = 1; ms <= 2200; ++ms) {
        Clock.Advance(1);
        for (auto [stats, every] : {std::pair{&WheelBaseDev.Stats, 1}, std::pair{&PedalDev.Stats, 2},
                                    std::pair{&PluginStats, 4}, std::pair{&HandbrakeDev.Stats, 5}}) {
            if (ms % every == 0) {
                stats->IncCounter();
                stats->CalcRate();
            }
        }
        if (ms <= 600 && ms % 200 == 0)
            ShifterDev.Stats.IncCounter();
    }
    Form->show();
    Clock.Advance(TFormStats::StatIntervalMs);

    EXPECT_EQ(Rate(TFormStats::rowBase), QStringLiteral("1000"));
    EXPECT_EQ(Rate(TFormStats::rowPedal), QStringLiteral("500"));
    EXPECT_EQ(Rate(TFormStats::rowPlugin), QStringLiteral("250"));
    EXPECT_EQ(Rate(TFormStats::rowHandbrake), QStringLiteral("200"));
    EXPECT_EQ(Count(TFormStats::rowBase), QStringLiteral("2200"));
    EXPECT_EQ(Count(TFormStats::rowPedal), QStringLiteral("1100"));
    EXPECT_EQ(Count(TFormStats::rowPlugin), QStringLiteral("550"));
    EXPECT_EQ(Count(TFormStats::rowHandbrake), QStringLiteral("440"));
    // The shifter's one measured window was taken by the window's look: 3 messages in 2.35 s.
    EXPECT_EQ(Rate(TFormStats::rowShifter), QStringLiteral("1"));
    EXPECT_EQ(Count(TFormStats::rowShifter), QStringLiteral("3"));
}

TEST_F(FormStatsTest, ARateLabelKeepsItsTextUntilARateIsMeasuredWhileTheCountAlreadyCounts)
{
    PedalDev.Stats.Reset();
    Form->show();
    Stream(PedalDev.Stats, 500, 600);
    Clock.Advance(TFormStats::StatIntervalMs);
    EXPECT_EQ(Rate(TFormStats::rowPedal), QStringLiteral("0"));
    EXPECT_EQ(Count(TFormStats::rowPedal), QStringLiteral("300"));

    // A device never reset (its stopwatch never ran) has no rate, however long it counts.
    ShifterDev.Stats.IncCounter();
    Clock.Advance(5000);
    EXPECT_EQ(Rate(TFormStats::rowShifter), QStringLiteral("0"));
    EXPECT_EQ(Count(TFormStats::rowShifter), QStringLiteral("1"));

    // No plugin manager: its row stays as it was.
    PluginStatsShown = false;
    Clock.Advance(TFormStats::StatIntervalMs);
    EXPECT_EQ(Rate(TFormStats::rowPlugin), QStringLiteral("0"));
    EXPECT_EQ(Count(TFormStats::rowPlugin), QStringLiteral("0"));
}

TEST_F(FormStatsTest, RefreshesOnlyWhileShownAndAStoppedStreamFallsToZero)
{
    EXPECT_FALSE(Form->StatTimerEnabled());
    PedalDev.Stats.Reset();
    Stream(PedalDev.Stats, 500, 1000);
    Clock.Advance(100);
    EXPECT_EQ(Count(TFormStats::rowPedal), QStringLiteral("0")); // hidden: no refresh

    Form->show();
    EXPECT_TRUE(Form->StatTimerEnabled());
    Clock.Advance(TFormStats::StatIntervalMs);
    EXPECT_EQ(Rate(TFormStats::rowPedal), QStringLiteral("500"));
    EXPECT_EQ(Count(TFormStats::rowPedal), QStringLiteral("500"));

    // The pedals stop: within a second and a tick the window says so.
    Clock.Advance(1000 + TFormStats::StatIntervalMs);
    EXPECT_EQ(Rate(TFormStats::rowPedal), QStringLiteral("0"));
    EXPECT_EQ(Count(TFormStats::rowPedal), QStringLiteral("500"));

    Form->close();
    EXPECT_FALSE(Form->StatTimerEnabled());
    EXPECT_FALSE(Form->isVisible());
    Stream(PedalDev.Stats, 500, 2200);
    EXPECT_EQ(Count(TFormStats::rowPedal), QStringLiteral("500"));
    // Reopened: the current values at the next tick.
    Form->show();
    Clock.Advance(TFormStats::StatIntervalMs);
    EXPECT_EQ(Rate(TFormStats::rowPedal), QStringLiteral("500"));
    EXPECT_EQ(Count(TFormStats::rowPedal), QStringLiteral("1600"));
}

} // namespace
