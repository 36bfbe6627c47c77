#pragma once
// Which windowing platform the program asks Qt for.
//
// The log window sits glued beside the main window, and toasts and balloon hints are placed at
// screen positions: Wayland lets no client place its windows. Where an X server is there as well
// (XWayland), the program therefore runs on X11 unless the user chose a platform.

#include <QByteArray>

// What the decision looks at. Empty means unset, as for Qt.
struct TPlatformEnv
{
    QByteArray WaylandDisplay; // WAYLAND_DISPLAY
    QByteArray Display;        // DISPLAY
    QByteArray QpaPlatform;    // QT_QPA_PLATFORM
};

// What QT_QPA_PLATFORM is set to: X11 first, and Wayland should the X server not answer, so that
// the program still starts (without placing its windows) instead of ending.
inline constexpr char X11PlatformChoice[] = "xcb;wayland";

// The environment of this process.
TPlatformEnv CurrentPlatformEnv();

// True when both a Wayland and an X display are there and the user chose no platform: neither
// QT_QPA_PLATFORM nor a "-platform"/"--platform" argument with its value (as Qt reads them).
bool PreferX11(const TPlatformEnv &Env, int argc, const char *const *argv);

// Called by main() before the application object exists: sets QT_QPA_PLATFORM to
// X11PlatformChoice when PreferX11 says so. True when it did.
bool ChoosePlatform(int argc, const char *const *argv);
