// The UI-state rules of the curve presets: the built-in shapes cannot be renamed or deleted, and
// the pedals' preset list waits for an axis.
#include "accessories/PresetRules.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PresetRules, EditingNeedsAUserPresetAndThePedalListAnAxis)
{
    struct Case
    {
        int Handbrake, Axis, Pedal;
        bool HandbrakeEdit, PedalCombo, PedalEdit;
    };
    const std::vector<Case> cases{
        {-1, 0, -1, false, false, false},
        {5, 1, 5, false, true, false},
        {6, 0, 6, true, false, true},
        {7, 4, 9, true, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PresetEditEnabled(c.Handbrake), c.HandbrakeEdit) << c.Handbrake;
        EXPECT_EQ(PedalPresetListEnabled(c.Axis), c.PedalCombo) << c.Axis;
        EXPECT_EQ(PresetEditEnabled(c.Pedal), c.PedalEdit) << c.Pedal;
    }
}
