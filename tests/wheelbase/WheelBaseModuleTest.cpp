// The wheel base's module: the profile group's enable rule of the UI-state timer.
#include "wheelbase/WheelBaseModule.h"

#include <gtest/gtest.h>

#include <vector>

// The wheel base has no say: without one, Load and Save say that nothing could be sent (and Save
// still writes a user profile's files).
TEST(WheelBaseModule, ProfileButtonsFollowTheSelectionAndTheSaveDelay)
{
    struct Case
    {
        const char *Name;
        int ProfileIndex;
        bool SaveDelayElapsed;
        TProfileButtons Expected; // rename, load, save, delete
    };
    const std::vector<Case> cases{
        {"no selection", -1, true, {false, false, false, false}},
        {"first device profile", 0, true, {true, true, true, false}},
        {"second device profile", 1, true, {true, true, true, false}},
        {"last device profile", 3, true, {true, true, true, false}},
        {"first user profile", 4, true, {true, true, true, true}},
        {"save delay running", 0, false, {true, true, false, false}},
        {"user profile during the save delay", 5, false, {true, true, false, true}},
        {"no selection during the save delay", -1, false, {false, false, false, false}},
    };
    for (const Case &c : cases) {
        const TProfileButtons buttons = ProfileButtonStates(c.ProfileIndex, c.SaveDelayElapsed);
        EXPECT_EQ(buttons.Rename, c.Expected.Rename) << c.Name;
        EXPECT_EQ(buttons.Load, c.Expected.Load) << c.Name;
        EXPECT_EQ(buttons.Save, c.Expected.Save) << c.Name;
        EXPECT_EQ(buttons.Delete, c.Expected.Delete) << c.Name;
    }
}
