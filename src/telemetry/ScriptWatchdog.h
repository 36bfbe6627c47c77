#pragma once
// The watchdog over the Python code that the interpreter's main thread (the GUI thread) runs. A
// run is armed with its time limit (TPyTimeLimit, PythonEngine.h); when the limit runs out, or the
// program is ending (StopPythonScripts), a thread of the watchdog interrupts it with ScriptTimeout,
// a BaseException that "except Exception" does not catch.
//
// How a run is interrupted, from the watchdog's thread, without the interpreter lock:
// - a pending call (Py_AddPendingCall) raises ScriptTimeout at the next check of the evaluation
//   loop (backward jumps, calls) and queues itself again, so the exception comes back at every
//   check for as long as the run is overdue: a script that catches it and loops on is interrupted
//   again in its handler, and at the latest at the back edge of its outermost loop;
// - a signal (WatchdogSignal) sent to the running thread interrupts a blocking system call
//   (time.sleep, socket reads, waits on locks, select): CPython then runs the Python-level handler
//   the bridge installed for that signal, which raises ScriptTimeout, and the call ends. The signal
//   is sent again every ResendMs while the run stays overdue, for blocking calls entered later.
// A computation inside one C call that neither checks for signals nor releases the interpreter
// (a huge integer power, for instance) cannot be interrupted before it returns.
//
// Bridge only: the owner of the interpreter tells the watchdog when the interpreter starts and
// ends; in between, runs arm and disarm it. Nothing is sent to the interpreter while no run is
// armed, so ending the interpreter after the last run has disarmed is safe.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

namespace pybridge {

class TScriptWatchdog
{
public:
    static constexpr int ResendMs = 100;

    // The one watchdog of the process (created on first use, never destroyed: its thread may
    // outlive every other object).
    static TScriptWatchdog &Instance();

    // The signal that interrupts blocking calls.
    static int WatchdogSignal();

    // The interpreter started on the calling thread, or ended.
    void InterpreterStarted();
    void InterpreterEnded();

    // Arms a run on the calling thread: the limit (0: none) counts from now. Only runs of the
    // interpreter's main thread are watched; an Arm on another thread returns -1 and Disarm(-1)
    // does nothing. Runs nest: the earliest deadline of the armed runs counts.
    int Arm(int LimitMs);
    void Disarm(int Token);
    // The run of Token ran past a deadline (its own or an enclosing one's) while it was armed.
    bool Fired(int Token) const;

    // The program is ending: the run armed now, and every run armed later, is interrupted at once.
    // Safe from any thread.
    void StopAll();
    bool Stopping() const;

    // Whether the interpreter's main thread should be interrupted now, and why (for the text of
    // ScriptTimeout). Safe from any thread; read by the pending call and the signal handler.
    bool Overdue(std::string *Reason = nullptr) const;

private:
    TScriptWatchdog() = default;

    struct TFrame
    {
        int Token;
        int LimitMs;
        std::chrono::steady_clock::time_point Deadline;
        bool Fired = false;
    };

    void Run();
    void StartThreadLocked();
    // Under FLock.
    bool DueLocked(std::chrono::steady_clock::time_point Now) const;
    void FireLocked(std::chrono::steady_clock::time_point Now);
    void RecomputeLocked();
    // Sends what interrupts the main thread (pending call, signal).
    void KickLocked();

    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FThreadStarted = false;
    bool FInterpreter = false;
    pthread_t FMainThread{};
    unsigned long FMainIdent = 0;
    std::vector<TFrame> FFrames;
    int FNextToken = 1;
    bool FOverdue = false;
    std::string FReason;
    bool FStopping = false;
    std::chrono::steady_clock::time_point FLastKick{};
    // When the thread next looks by itself (max: only when woken).
    std::chrono::steady_clock::time_point FSleepUntil = std::chrono::steady_clock::time_point::max();
};

} // namespace pybridge
