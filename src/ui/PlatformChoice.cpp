#include "ui/PlatformChoice.h"

#include <QtGlobal>

#include <cstring>

TPlatformEnv CurrentPlatformEnv()
{
    return {qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"), qgetenv("QT_QPA_PLATFORM")};
}

namespace {
// Qt takes "-platform name" and "--platform name"; a trailing "-platform" without its name
// changes nothing there, so it is no choice here either.
bool PlatformArgument(int argc, const char *const *argv)
{
    if (!argv)
        return false;
    for (int i = 1; i + 1 < argc; ++i) {
        const char *arg = argv[i];
        if (!arg || !argv[i + 1])
            continue;
        if (std::strcmp(arg, "-platform") == 0 || std::strcmp(arg, "--platform") == 0)
            return true;
    }
    return false;
}
} // namespace

bool PreferX11(const TPlatformEnv &Env, int argc, const char *const *argv)
{
    if (Env.WaylandDisplay.isEmpty() || Env.Display.isEmpty())
        return false;
    if (!Env.QpaPlatform.isEmpty())
        return false;
    return !PlatformArgument(argc, argv);
}

bool ChoosePlatform(int argc, const char *const *argv)
{
    if (!PreferX11(CurrentPlatformEnv(), argc, argv))
        return false;
    return qputenv("QT_QPA_PLATFORM", X11PlatformChoice);
}
