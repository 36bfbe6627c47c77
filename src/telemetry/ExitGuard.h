#pragma once
// What keeps scripts from ending the program: the interpreter is the program's own process, so
// os._exit(), os.abort(), a signal sent to the program itself
// (os.kill, os.killpg, signal.pthread_kill, signal.raise_signal, and signal.alarm or
// signal.setitimer while their signal would end the program), replacing the program with os.exec*
// and calling the C library's exit functions through ctypes are refused: the call raises
// PermissionError in the script and the attempt is logged and shown on the status line. sys.exit(),
// exit() and quit() raise SystemExit as always, which ends only the script here (it never ends
// the program); they are reported the same way. A child process that a script forked is not the
// program and may end as it likes.
//
// Two layers: an audit hook of the runtime (it cannot be removed from Python) sees the signals
// sent, the exec calls and the ctypes look-ups; the functions that raise no audit event are
// replaced in their modules by the bridge's Python half, which calls RefuseExit.
//
// Bridge only (includes the Python headers through PyBridge.h).

#include "telemetry/PyBridge.h"

#include <string>

namespace pybridge {

// Adds the audit hook of the running interpreter (the runtime drops its hooks when it ends). Under
// the interpreter lock; false with the error set.
bool InstallExitGuard();
// Logs that a script tried What ("os._exit()") and sets PermissionError; returns nullptr for the
// caller to return.
PyObject *RefuseExit(const std::string &What);
// Logs that a script called What ("sys.exit()"), which ends the script and not the program.
void ReportScriptExit(const std::string &What);

} // namespace pybridge
