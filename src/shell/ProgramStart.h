#pragma once
// The program's start once it holds its single-instance place: the main window is made, shown and
// made the active window, and a later start of the program brings it forward. main() runs this and
// then the event loop; the tests start the window the same way.

#include "shell/MainForm.h"

#include <memory>

class TSingleInstance;

// Instance: the single-instance place the program holds; null: no later start reaches the window.
std::unique_ptr<TMainForm> StartMainWindow(TMainFormOptions Options, TSingleInstance *Instance);
