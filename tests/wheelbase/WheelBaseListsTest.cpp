/*
 * Checks the free functions that turn a list position into the value a wheel-base record holds and
 * back, the texts each list shows and the positions chosen as defaults. The first test runs a
 * table of rows through one loop, with out-of-range positions and values missing from a list
 * included. The second compares whole item lists and reads each default position through its
 * mapping function.
 */
#include "wheelbase/WheelBaseLists.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// One row of the mapping table: the function's name for the failure message, the function as an
// int-to-int callable, its argument and the result it must give.
struct TMapCase
{
    const char *Map;
    std::function<int(int)> Apply;
    int Argument;
    int Expected;
};

TEST(WheelBaseLists, MapsBetweenListPositionsAndRecordValues)
{
    // The position-to-value functions are wrapped so that all rows share one callable type;
    // int{...} allows no narrowing conversion, so these lambdas compile only while each return
    // type fits into int without loss.
    const auto pwmMode = [](int i) { return int{IndexToPWMMode(i)}; };
    const auto pwmFreq = [](int i) { return int{IndexToPWMFrequency(i)}; };
    const auto ffbFreq = [](int i) { return int{IndexToFFBFrequency(i)}; };
    const auto period = [](int i) { return int{IndexToPWMPeriod(i)}; };
    const auto controller = [](int i) { return int{IndexToController(i)}; };
    // The rows pin down the fallbacks: a position outside a list gives 0 for the PWM mode, the
    // period and the controller, 16800 for the PWM frequency and 2500 for the FFB frequency, while
    // a value not in a list gives -1, except in PWMFrequencyToIndex, where 1234 gives 0.
    // Controllers are numbered from 1, so position 4 gives 5 and 5 gives back 4.
    const std::vector<TMapCase> cases = {
        {"IndexToPWMMode", pwmMode, 0, 0},
        {"IndexToPWMMode", pwmMode, 1, 1},
        {"IndexToPWMMode", pwmMode, 3, 3},
        {"IndexToPWMMode", pwmMode, 4, 0},
        {"IndexToPWMMode", pwmMode, -1, 0},
        {"IndexToPWMFrequency", pwmFreq, 0, 16800},
        {"IndexToPWMFrequency", pwmFreq, 1, 8400},
        {"IndexToPWMFrequency", pwmFreq, 4, 3360},
        {"IndexToPWMFrequency", pwmFreq, 5, 2800},
        {"IndexToPWMFrequency", pwmFreq, 6, 16800},
        {"IndexToPWMFrequency", pwmFreq, -1, 16800},
        {"PWMFrequencyToIndex", PWMFrequencyToIndex, 16800, 0},
        {"PWMFrequencyToIndex", PWMFrequencyToIndex, 8400, 1},
        {"PWMFrequencyToIndex", PWMFrequencyToIndex, 5600, 2},
        {"PWMFrequencyToIndex", PWMFrequencyToIndex, 4200, 3},
        {"PWMFrequencyToIndex", PWMFrequencyToIndex, 3360, 4},
        {"PWMFrequencyToIndex", PWMFrequencyToIndex, 2800, 5},
        {"PWMFrequencyToIndex", PWMFrequencyToIndex, 1234, 0},
        {"IndexToFFBFrequency", ffbFreq, 0, 1000},
        {"IndexToFFBFrequency", ffbFreq, 3, 2500},
        {"IndexToFFBFrequency", ffbFreq, 6, 4000},
        {"IndexToFFBFrequency", ffbFreq, 7, 2500},
        {"IndexToFFBFrequency", ffbFreq, -1, 2500},
        {"FFBFrequencyToIndex", FFBFrequencyToIndex, 1000, 0},
        {"FFBFrequencyToIndex", FFBFrequencyToIndex, 1500, 1},
        {"FFBFrequencyToIndex", FFBFrequencyToIndex, 3500, 5},
        {"FFBFrequencyToIndex", FFBFrequencyToIndex, 4000, 6},
        {"FFBFrequencyToIndex", FFBFrequencyToIndex, 2600, -1},
        {"IndexToPWMPeriod", period, 0, 9999},
        {"IndexToPWMPeriod", period, 5, 999},
        {"IndexToPWMPeriod", period, 6, 624},
        {"IndexToPWMPeriod", period, 10, 199},
        {"IndexToPWMPeriod", period, 11, 0},
        {"IndexToPWMPeriod", period, -1, 0},
        {"PWMPeriodToIndex", PWMPeriodToIndex, 9999, 0},
        {"PWMPeriodToIndex", PWMPeriodToIndex, 1249, 4},
        {"PWMPeriodToIndex", PWMPeriodToIndex, 199, 10},
        {"PWMPeriodToIndex", PWMPeriodToIndex, 0, -1},
        {"IndexToController", controller, 0, 1},
        {"IndexToController", controller, 4, 5},
        {"IndexToController", controller, -1, 0},
        {"ControllerToIndex", ControllerToIndex, 5, 4},
        {"ControllerToIndex", ControllerToIndex, 1, 0},
        {"ControllerToIndex", ControllerToIndex, 0, -1},
        {"ControllerToIndex", ControllerToIndex, 6, -1},
    };
    // EXPECT keeps the loop going, so every wrong row is reported, named for example as
    // IndexToPWMMode(4).
    for (const TMapCase &c : cases)
        EXPECT_EQ(c.Apply(c.Argument), c.Expected) << c.Map << "(" << c.Argument << ")";
}

TEST(WheelBaseLists, ItemTextsAndDefaultPositions)
{
    // Whole lists are compared, so order counts: item 4 of the PWM frequencies reads "3.36 kHz"
    // where IndexToPWMFrequency(4) gives 3360.
    EXPECT_EQ(PWMModeItems(), QStringList({"None", "Signal +/-", "Signal & Dir", "Signal 0..50..100"}));
    EXPECT_EQ(PWMFrequencyItems(),
              QStringList({"16.8 kHz", "8.4 kHz", "5.6 kHz", "4.2 kHz", "3.36 kHz", "2.8 kHz"}));
    EXPECT_EQ(FFBFrequencyItems(),
              QStringList({"1 kHz", "1.5 kHz", "2 kHz", "2.5 kHz", "3 kHz", "3.5 kHz", "4 kHz"}));
    EXPECT_EQ(PWMPeriodItems(), QStringList({"9999", "4999", "2499", "1999", "1249", "999", "624", "499",
                                             "399", "249", "199"}));
    EXPECT_EQ(MotorControllerItems(), QStringList({"PWM", "Internal DAC", "External DAC", "CAN", "CANopen"}));
    EXPECT_EQ(PIDModeItems(), QStringList({"Automatic", "Manual"}));
    EXPECT_EQ(CtlDirectionItems(), QStringList({"Direct", "Reverse"}));

    // The default positions are the lists' default values.
    EXPECT_EQ(IndexToFFBFrequency(DefaultFFBFrequencyIndex), 2500);
    EXPECT_EQ(IndexToPWMFrequency(DefaultPWMFrequencyIndex), 16800);
    EXPECT_EQ(IndexToPWMPeriod(DefaultPWMPeriodIndex), 9999);
    EXPECT_EQ(IndexToController(DefaultMotorControllerIndex), 1);
    // The direction default is checked by the text at its position rather than through a mapping
    // function.
    EXPECT_EQ(CtlDirectionItems().at(DefaultCtlDirectionIndex), "Reverse");
}

} // namespace
