// When the program asks Qt for X11 instead of Wayland.

#include "ui/PlatformChoice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The table covers every input that can keep X11 from being chosen: either display missing, any
// value already in the platform variable, or a -platform or --platform argument followed by a
// name. A bare trailing -platform and look-alikes such as -platformpluginpath or a plain
// "platform" do not count.
TEST(PlatformChoice, X11OnlyWhenBothDisplaysAreThereAndNothingWasChosen)
{
    const struct
    {
        const char *Name;
        TPlatformEnv Env;
        // The program name is left out here; the loop below puts one in front so that PreferX11
        // sees an ordinary argc/argv pair.
        std::vector<const char *> Args; // after the program name
        bool Expected;
    } cases[] = {
        {"both displays", {"wayland-0", ":0", ""}, {}, true},
        {"X only", {"", ":0", ""}, {}, false},
        {"Wayland only", {"wayland-0", "", ""}, {}, false},
        {"neither", {"", "", ""}, {}, false},
        {"platform in the environment", {"wayland-0", ":0", "wayland"}, {}, false},
        {"xcb in the environment", {"wayland-0", ":0", "xcb"}, {}, false},
        {"-platform argument", {"wayland-0", ":0", ""}, {"-platform", "wayland"}, false},
        {"--platform argument", {"wayland-0", ":0", ""}, {"--style", "x", "--platform", "offscreen"}, false},
        {"-platform without its name", {"wayland-0", ":0", ""}, {"-platform"}, true},
        {"other arguments", {"wayland-0", ":0", ""}, {"-platformpluginpath", "/x", "platform"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<const char *> argv{"xqz-config"};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        // argv.size() counts the program name, so the "-platform without its name" case passes
        // argc 2 with the flag as the last element.
        EXPECT_EQ(PreferX11(c.Env, int(argv.size()), argv.data()), c.Expected);
    }
    // An argc of 0 with a null argv is accepted and judged on the environment alone.
    EXPECT_TRUE(PreferX11({"wayland-0", ":0", ""}, 0, nullptr));
}

// Puts the environment back as the test found it.
class EnvGuard
{
public:
    // Presence is recorded apart from the value, because qgetenv reads an unset variable and an
    // empty one the same way.
    explicit EnvGuard(const char *Name)
        : FName(Name), FHad(qEnvironmentVariableIsSet(Name)), FValue(qgetenv(Name))
    {
    }
    ~EnvGuard()
    {
        // Restores the exact earlier state: the old value if the variable existed, otherwise no
        // variable at all.
        if (FHad)
            qputenv(FName, FValue);
        else
            qunsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals used here
    // do.
    const char *FName;
    bool FHad;
    QByteArray FValue;
};

TEST(PlatformChoice, ChoosingSetsTheQtPlatformVariable)
{
    // The guards are built before any change and destroyed at scope exit, so all three variables
    // return to their outside values even when an assertion ends the test early.
    EnvGuard wayland("WAYLAND_DISPLAY"), display("DISPLAY"), qpa("QT_QPA_PLATFORM");
    const char *argv[] = {"xqz-config"};

    qputenv("WAYLAND_DISPLAY", "wayland-0");
    qputenv("DISPLAY", ":1");
    qunsetenv("QT_QPA_PLATFORM");
    // With both displays present and QT_QPA_PLATFORM unset, ChoosePlatform returns true and writes
    // a list naming xcb first, followed by wayland.
    EXPECT_TRUE(ChoosePlatform(1, argv));
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb;wayland"));

    // The variable now names a platform: a second call leaves it.
    qputenv("QT_QPA_PLATFORM", "wayland");
    // A variable that already names a platform is left alone, and false reports that nothing was
    // written.
    EXPECT_FALSE(ChoosePlatform(1, argv));
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("wayland"));

    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("WAYLAND_DISPLAY");
    // With no Wayland display there is nothing to choose, and the variable stays unset instead of
    // receiving any value.
    EXPECT_FALSE(ChoosePlatform(1, argv));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
}

} // namespace
