#pragma once
// The end of the session: SIGTERM and SIGHUP (sent to the programs of a session that ends) reach
// the GUI thread as EndSession; the session manager's request to save work arrives as the query.
//
// The signal handler only writes the signal's number into a pipe. A thread of its own reads it, so
// that the end of the session does not depend on the GUI thread being free: it hands the signal to
// the GUI thread, and when the GUI thread has not taken it within StuckMs (a plugin's script that
// holds it, say) it runs OnGuiStuck, which may free the GUI thread without needing it. When the
// process has not ended GraceMs after the signal (counted until this object is destroyed, which
// the orderly end of the program does), the thread writes what the log holds and ends the process
// with 128 + the signal's number.

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TSessionEvents : public QObject
{
    Q_OBJECT
public:
    static constexpr int StuckMs = 300;
    static constexpr int DefaultGraceMs = 2000;

    explicit TSessionEvents(QObject *Parent = nullptr);
    // Puts the previous signal handlers back and ends the watching thread.
    ~TSessionEvents() override;

    // Runs on the watching thread when the GUI thread has not taken a signal within StuckMs. Must
    // not need the GUI thread. Set before Start.
    std::function<void()> OnGuiStuck;

    // Catches SIGTERM and SIGHUP from now on, and listens to the session manager's save request.
    // Only one object may watch at a time; false when that or the pipe fails.
    bool Start(int GraceMs = DefaultGraceMs);

signals:
    // The session manager asks whether the session may end.
    void QueryEndSession();
    // The session ends now (the signal's number).
    void EndSession(int Signal);

private:
    void Watch();

    bool FStarted = false;
    int FGraceMs = DefaultGraceMs;
    std::thread FWatcher;
    // The GUI thread took the first signal.
    std::atomic<bool> FTaken{false};
};
