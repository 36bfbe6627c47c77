// The watchdog over scripts: its thread, and the two ways it interrupts the interpreter's main
// thread (see ScriptWatchdog.h).
#include "telemetry/ScriptWatchdog.h"

#include "telemetry/PyBridge.h"

#include <algorithm>
#include <atomic>
#include <csignal>

namespace pybridge {

namespace {

using TClock = std::chrono::steady_clock;

// A pending call of ours is queued (it queues itself again while the run stays overdue).
std::atomic<bool> gInterruptQueued{false};

std::string LimitText(int LimitMs)
{
    if (LimitMs % 1000 == 0)
        return std::to_string(LimitMs / 1000) + " s";
    return std::to_string(LimitMs) + " ms";
}

// Runs on the interpreter's main thread, from its evaluation loop, with the lock held.
int InterruptMainThread(void *)
{
    gInterruptQueued = false;
    std::string reason;
    if (!TScriptWatchdog::Instance().Overdue(&reason))
        return 0;
    SetError(Runtime().ScriptTimeout, reason);
    if (!gInterruptQueued.exchange(true) && PyApi().Py_AddPendingCall(&InterruptMainThread, nullptr) != 0)
        gInterruptQueued = false;
    return -1;
}

// A handler that CPython runs (Python's own, installed by the bridge) rather than the default
// action, which would end the program, or SIG_IGN, which would not interrupt anything.
bool SignalIsHandled(int Signal)
{
    struct sigaction current
    {
    };
    if (::sigaction(Signal, nullptr, &current) != 0)
        return false;
    if ((current.sa_flags & SA_SIGINFO) != 0)
        return current.sa_sigaction != nullptr;
    return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

} // namespace

TScriptWatchdog &TScriptWatchdog::Instance()
{
    static TScriptWatchdog *watchdog = new TScriptWatchdog;
    return *watchdog;
}

int TScriptWatchdog::WatchdogSignal()
{
    // Real-time signals are left alone by the C library, Qt and CPython.
    return SIGRTMIN + 5;
}

void TScriptWatchdog::InterpreterStarted()
{
    const std::lock_guard lock(FLock);
    FInterpreter = true;
    FMainThread = ::pthread_self();
    FFrames.clear();
    FOverdue = false;
}

void TScriptWatchdog::InterpreterEnded()
{
    const std::lock_guard lock(FLock);
    FInterpreter = false;
    FFrames.clear();
    FOverdue = false;
    // Its queue went with the interpreter.
    gInterruptQueued = false;
}

int TScriptWatchdog::Arm(int LimitMs)
{
    std::unique_lock lock(FLock);
    if (!FInterpreter || !::pthread_equal(::pthread_self(), FMainThread))
        return -1;
    const TClock::time_point now = TClock::now();
    TFrame frame{FNextToken++, std::max(0, LimitMs),
                 LimitMs > 0 ? now + std::chrono::milliseconds(LimitMs) : TClock::time_point::max()};
    FFrames.push_back(frame);
    StartThreadLocked();
    if (FStopping && !FOverdue)
        FireLocked(now);
    // The watchdog's thread sleeps until the time it last looked at: it needs waking only for an
    // earlier deadline (the tick arms a thousand times a second, each deadline later than the last).
    if (frame.Deadline < FSleepUntil || FOverdue)
        FWake.notify_all();
    return frame.Token;
}

void TScriptWatchdog::Disarm(int Token)
{
    if (Token < 0)
        return;
    const std::lock_guard lock(FLock);
    FFrames.erase(std::remove_if(FFrames.begin(), FFrames.end(),
                                 [Token](const TFrame &Frame) { return Frame.Token == Token; }),
                  FFrames.end());
    // Not woken: at the deadline it no longer has, the thread finds the run gone.
    RecomputeLocked();
}

bool TScriptWatchdog::Fired(int Token) const
{
    const std::lock_guard lock(FLock);
    for (const TFrame &frame : FFrames)
        if (frame.Token == Token)
            return frame.Fired;
    return false;
}

void TScriptWatchdog::StopAll()
{
    const std::lock_guard lock(FLock);
    FStopping = true;
    if (!FFrames.empty() && !FOverdue)
        FireLocked(TClock::now());
    FWake.notify_all();
}

bool TScriptWatchdog::Stopping() const
{
    const std::lock_guard lock(FLock);
    return FStopping;
}

bool TScriptWatchdog::Overdue(std::string *Reason) const
{
    const std::lock_guard lock(FLock);
    if (FOverdue && Reason != nullptr)
        *Reason = FReason;
    return FOverdue;
}

void TScriptWatchdog::StartThreadLocked()
{
    if (FThreadStarted)
        return;
    FThreadStarted = true;
    // Lives as long as the process, like this object; it holds no resource worth ending it for.
    std::thread([this] { Run(); }).detach();
}

bool TScriptWatchdog::DueLocked(TClock::time_point Now) const
{
    if (FFrames.empty() || FOverdue)
        return false;
    if (FStopping)
        return true;
    return std::any_of(FFrames.begin(), FFrames.end(),
                       [Now](const TFrame &Frame) { return Frame.Deadline <= Now; });
}

void TScriptWatchdog::FireLocked(TClock::time_point Now)
{
    // The run that ran out, and every run nested in it, is interrupted.
    std::size_t first = 0;
    if (!FStopping) {
        while (first < FFrames.size() && FFrames[first].Deadline > Now)
            ++first;
        if (first == FFrames.size())
            return;
    }
    for (std::size_t i = first; i < FFrames.size(); ++i)
        FFrames[i].Fired = true;
    FOverdue = true;
    FReason = FStopping
                  ? std::string("the program is ending")
                  : "the script ran longer than " + LimitText(FFrames[first].LimitMs) + " and was stopped";
    if (!gInterruptQueued.exchange(true) && PyApi().Py_AddPendingCall(&InterruptMainThread, nullptr) != 0)
        gInterruptQueued = false;
    KickLocked();
}

void TScriptWatchdog::RecomputeLocked()
{
    FOverdue = std::any_of(FFrames.begin(), FFrames.end(), [](const TFrame &Frame) { return Frame.Fired; });
}

void TScriptWatchdog::KickLocked()
{
    FLastKick = TClock::now();
    const int signal = WatchdogSignal();
    if (SignalIsHandled(signal))
        ::pthread_kill(FMainThread, signal);
}

void TScriptWatchdog::Run()
{
    std::unique_lock lock(FLock);
    for (;;) {
        if (FFrames.empty()) {
            FSleepUntil = TClock::time_point::max();
            FWake.wait(lock);
            continue;
        }
        const TClock::time_point now = TClock::now();
        if (DueLocked(now)) {
            FireLocked(now);
            continue;
        }
        if (FOverdue) {
            // A blocking call entered after the last signal is interrupted by the next one.
            const TClock::time_point next = FLastKick + std::chrono::milliseconds(ResendMs);
            if (now >= next) {
                KickLocked();
            } else {
                FSleepUntil = next;
                FWake.wait_until(lock, next);
            }
            continue;
        }
        TClock::time_point earliest = TClock::time_point::max();
        for (const TFrame &frame : FFrames)
            earliest = std::min(earliest, frame.Deadline);
        FSleepUntil = earliest;
        if (earliest == TClock::time_point::max())
            FWake.wait(lock);
        else
            FWake.wait_until(lock, earliest);
    }
}

} // namespace pybridge

// --- The program's view (PythonEngine.h) ------------------------------------------------------------

TPyTimeLimit::TPyTimeLimit(int LimitMs) : FToken(pybridge::TScriptWatchdog::Instance().Arm(LimitMs)) {}

TPyTimeLimit::~TPyTimeLimit()
{
    pybridge::TScriptWatchdog::Instance().Disarm(FToken);
}

bool TPyTimeLimit::Expired() const
{
    return pybridge::TScriptWatchdog::Instance().Fired(FToken);
}

void StopPythonScripts()
{
    pybridge::TScriptWatchdog::Instance().StopAll();
}

bool PythonScriptsStopping()
{
    return pybridge::TScriptWatchdog::Instance().Stopping();
}
