// The about box and the wheel-animation test window: the sweep's sequence, the range read from the
// slider at every step, Play at the opening and at a sweep's end, and a window closed in the middle
// of its sweep.
// The sweep runs on the virtual clock.
#include "core/Functions.h"
#include "core/Version.h"
#include "device/Device.h"
#include "device/HidDevice.h"
#include "shell/FormAbout.h"
#include "shell/FormWheelAnimTest.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

TEST(FormAbout, ShowsTheProgramsVersionBuildAndDateAndOkCloses)
{
    TFormAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about.ProductName()->text(), QStringLiteral("XQZ Configuration"));
    EXPECT_TRUE(about.Version()->text().isEmpty());
    QTimer::singleShot(0, &about, [&] {
        EXPECT_EQ(about.Version()->text(), GetOwnFileVersion() + QLatin1Char('@') + BuildId());
        EXPECT_FALSE(GetOwnFileVersion().isEmpty());
        EXPECT_EQ(about.BuildDate()->text(), GetExeBuildDateText());
        EXPECT_EQ(about.Notice()->text(), TFormAbout::NoticeLine);
        EXPECT_TRUE(about.OkButton()->isDefault());
        QTest::keyClick(&about, Qt::Key_Return);
    });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

TEST(WheelAnimation, SweepRunsDownUpAndBackThroughTheWholeRange)
{
    struct Case
    {
        int Step;
        int Position;
    };
    for (const Case c : {Case{0, 0}, Case{1, -1}, Case{99999, -99999}, Case{100000, -100000},
                         Case{100001, -99999}, Case{199999, -1}, Case{200000, 0}, Case{200001, 1},
                         Case{299999, 99999}, Case{300000, 100000}, Case{300001, 99999}, Case{399999, 1}})
        EXPECT_EQ(TFormWheelAnimTest::SweepPosition(c.Step), c.Position) << c.Step;
}

class WheelAnimationTest : public ::testing::Test
{
protected:
    void SetUp() override { WheelBaseDev.HidDev = nullptr; }
    void TearDown() override { WheelBaseDev.HidDev = nullptr; }

    TWheelAnimHooks Hooks()
    {
        TWheelAnimHooks hooks;
        hooks.DoWheelRotation = [this](int Position, int MaxAngle) {
            Positions.push_back(Position);
            // The dispatcher's mapping onto the picture's degrees.
            Angles.push_back(MapRange(Position, -100000, 100000, -(MaxAngle / 2), MaxAngle / 2));
        };
        hooks.SteeringRange = [this] { return std::pair{SteeringMin, SteeringMax}; };
        return hooks;
    }

    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    std::vector<int> Positions;
    std::vector<int> Angles;
    int SteeringMin = 180;
    int SteeringMax = 1080;
};

TEST_F(WheelAnimationTest, PlayTurnsThePictureToMinusHalfBackToPlusHalfAndHomeInFourSeconds)
{
    TFormWheelAnimTest test(nullptr, Hooks());
    test.show();
    EXPECT_EQ(test.windowTitle(), QStringLiteral("Wheel Animation"));
    EXPECT_EQ(test.testMaxAngle()->value(), 900);
    ASSERT_TRUE(test.btnPlayTest()->isEnabled());

    QTest::mouseClick(test.btnPlayTest(), Qt::LeftButton);
    EXPECT_FALSE(test.btnPlayTest()->isEnabled());
    Clock.Advance(TFormWheelAnimTest::SweepIntervalMs * 399);
    EXPECT_EQ(Positions.size(), 399000u);
    EXPECT_FALSE(test.btnPlayTest()->isEnabled());
    Clock.Advance(TFormWheelAnimTest::SweepIntervalMs);
    ASSERT_EQ(Positions.size(), 400000u);
    EXPECT_TRUE(test.btnPlayTest()->isEnabled());
    EXPECT_FALSE(test.Sweeping());

    // 0 to -450 degrees, back through 0 to +450, and home.
    const auto lowest = std::min_element(Angles.begin(), Angles.end());
    const auto highest = std::max_element(Angles.begin(), Angles.end());
    EXPECT_EQ(*lowest, -450);
    EXPECT_EQ(*highest, 450);
    EXPECT_EQ(lowest - Angles.begin(), 100000);
    EXPECT_EQ(highest - Angles.begin(), 300000);
    EXPECT_EQ(Angles[200000], 0);
    EXPECT_EQ(Angles.back(), 0);
    // Every step moves by one position: no jumps that would skip an angle.
    for (std::size_t i = 1; i < Positions.size(); ++i)
        ASSERT_EQ(std::abs(Positions[i] - Positions[i - 1]), 1) << i;
}

TEST_F(WheelAnimationTest, MovingTheSliderChangesTheRangeAtOnceAndTheRangeFollowsTheBasePage)
{
    SteeringMin = 360;
    SteeringMax = 720;
    TFormWheelAnimTest test(nullptr, Hooks());
    test.show();
    EXPECT_EQ(test.testMaxAngle()->minimum(), 360);
    EXPECT_EQ(test.testMaxAngle()->maximum(), 720);
    EXPECT_EQ(test.testMaxAngle()->value(), 720);

    test.btnPlayTestClick();
    Clock.Advance(TFormWheelAnimTest::SweepIntervalMs * 50); // position -49999 of 720 degrees
    EXPECT_EQ(Positions.back(), -49999);
    EXPECT_EQ(Angles.back(), -179);
    test.testMaxAngle()->setValue(360);
    Clock.Advance(TFormWheelAnimTest::SweepIntervalMs);
    EXPECT_EQ(Positions.back(), -50999);
    EXPECT_EQ(Angles.back(), -91);
}

// Play opens disabled while a wheel base is connected, with no tooltip; the end of a sweep enables it
// again whatever is connected then.
TEST_F(WheelAnimationTest, PlayOpensDisabledWithAWheelBaseAndEverySweepsEndEnablesItAgain)
{
    THidDeviceInfo info;
    info.VendorID = 0x6699;
    info.ProductID = 0xA3D5;
    THidDevice wheel(info);
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected);
        WheelBaseDev.HidDev = connected ? &wheel : nullptr;
        TFormWheelAnimTest test(nullptr, Hooks());
        test.show();
        EXPECT_EQ(test.btnPlayTest()->isEnabled(), !connected);
        EXPECT_TRUE(test.btnPlayTest()->toolTip().isEmpty()) << test.btnPlayTest()->toolTip().toStdString();
    }

    // A wheel base that comes while the sweep runs.
    WheelBaseDev.HidDev = nullptr;
    TFormWheelAnimTest test(nullptr, Hooks());
    test.show();
    QTest::mouseClick(test.btnPlayTest(), Qt::LeftButton);
    ASSERT_TRUE(test.Sweeping());
    WheelBaseDev.HidDev = &wheel;
    Clock.Advance(TFormWheelAnimTest::SweepIntervalMs * 400);
    ASSERT_FALSE(test.Sweeping());
    EXPECT_TRUE(test.btnPlayTest()->isEnabled());
    EXPECT_TRUE(test.btnPlayTest()->toolTip().isEmpty());
    WheelBaseDev.HidDev = nullptr;
}

TEST_F(WheelAnimationTest, ClosingDuringTheSweepStopsItWhicheverWayTheWindowIsClosed)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        Positions.clear();
        auto test = std::make_unique<TFormWheelAnimTest>(nullptr, Hooks());
        test->show();
        test->btnPlayTestClick();
        Clock.Advance(TFormWheelAnimTest::SweepIntervalMs * 10);
        ASSERT_EQ(Positions.size(), 10000u);
        if (escape)
            QTest::keyClick(test.get(), Qt::Key_Escape);
        else
            test->close();
        EXPECT_FALSE(test->isVisible());
        EXPECT_FALSE(test->Sweeping());
        // Play is not enabled again: the sweep did not run to its end.
        EXPECT_FALSE(test->btnPlayTest()->isEnabled());
        // The picture stays where the sweep left it, and nothing turns it after.
        ASSERT_EQ(Positions.size(), 10000u);
        EXPECT_EQ(Positions.back(), -9999);
        Clock.Advance(TFormWheelAnimTest::SweepIntervalMs * 100);
        EXPECT_EQ(Positions.size(), 10000u);
        // Freed as the double click's window is: nothing is left to tick.
        test.reset();
        Clock.Advance(TFormWheelAnimTest::SweepIntervalMs * 100);
        EXPECT_EQ(Positions.size(), 10000u);
    }
}

TEST_F(WheelAnimationTest, EachOpeningIsANewModalWindowFreedWhenItCloses)
{
    QWidget main;
    main.setGeometry(100, 100, 1080, 630);
    main.show();

    int opened = 0;
    for (int round = 0; round < 2; ++round) {
        QTimer::singleShot(0, &main, [&] {
            auto *test = qobject_cast<TFormWheelAnimTest *>(QApplication::activeModalWidget());
            ASSERT_NE(test, nullptr);
            ++opened;
            EXPECT_TRUE(test->isModal());
            // A new window: idle, not the one stopped in the round before.
            EXPECT_TRUE(test->btnPlayTest()->isEnabled());
            EXPECT_EQ(test->NextStep(), TFormWheelAnimTest::StepCount);
            // Placed below the middle of the main window's top.
            EXPECT_EQ(test->frameGeometry().top(), main.frameGeometry().top() + 260);
            test->btnPlayTestClick();
            Clock.Advance(TFormWheelAnimTest::SweepIntervalMs * 3);
            test->close();
        });
        TFormWheelAnimTest::Open(&main, Hooks());
    }
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(Positions.size(), 6000u); // three ticks, twice; no return to the centre
    EXPECT_TRUE(main.findChildren<TFormWheelAnimTest *>().isEmpty());
    Clock.Advance(1000);
    EXPECT_EQ(Positions.size(), 6000u);
}

} // namespace
