#pragma once
// The program's start once it holds its single-instance place: the main window is made, shown and
// made the active window, and a later start of the program brings it forward. main() runs this and
// then the event loop; the tests start the window the same way.

#include "shell/MainForm.h"

#include <memory>

class QObject;
class QWidget;
class QString;
class TBrixConfig;
class TSingleInstance;

// Instance: the single-instance place the program holds; null: no later start reaches the window.
std::unique_ptr<TMainForm> StartMainWindow(TMainFormOptions Options, TSingleInstance *Instance);

// The application folder for the main window's creation: Folder when one is given, else the one
// chosen for the settings file of Settings (InitAppFolder). Then the start's housekeeping there:
// what the choice did to the settings (copied, or why not; changes that would not be saved) is
// told where the user looks by a notice object made a child of NoticesParent, and what writes cut
// short by a kill or a power cut left beside the settings file, the external updater and the
// plugins is removed (the profiles and presets clean their own folders).
void SettleAppFolder(const QString &Folder, TBrixConfig &Settings, QObject *NoticesParent);

// The runtime files the program unpacks beside itself when they are missing: the help pages, the
// TLS libraries and the Python runtime.
void ExtractRuntimeFiles();


// The start's first lines: the banner with the program's version, build and build date (posted to
// the log window), then the density of Window's screen on the status line.
void AnnounceStart(const QWidget &Window);
