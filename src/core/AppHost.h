#pragma once
// The host of the routines every subsystem calls on the main window: the status line, the
// message-pumping wait and the millisecond tick source.
//
// Lower layers call the free functions below; whoever owns the user interface installs itself as
// the host. Until then (and in programs or tests without a main window) a default host stands in:
// it keeps the last status text, logs it, and pumps the thread's event queue while it waits.

#include "core/Log.h"

#include <QString>
#include <QTime>

#include <mutex>

class IAppHost
{
public:
    virtual ~IAppHost() = default;
    // Writes the time-stamped message to the status line and logs it (posted to the log window).
    virtual void SetAppStatus(TEventType Level, const QString &Msg) = 0;
    // Returns after at least Ms milliseconds, processing events all the while (at least once).
    virtual void Delay(qint64 Ms) = 0;
    // A monotonic millisecond count: the program's tick source.
    virtual qint64 TickCount64() = 0;
};

// The status-line text of a message shown at the given time of day: "[hh:nn:ss] Msg".
QString StatusLineText(const QTime &At, const QString &Msg);

// The host used while nobody else is installed. Its tick count is the tick source chosen at start
// (core/Functions.h), or the monotonic clock before one is chosen.
class TDefaultAppHost : public IAppHost
{
public:
    void SetAppStatus(TEventType Level, const QString &Msg) override;
    void Delay(qint64 Ms) override;
    qint64 TickCount64() override;

    // The text the status line shows at the moment (empty until the first message).
    QString StatusText() const;

private:
    mutable std::mutex FLock;
    QString FStatusText;
};

// The host in charge. Never null.
IAppHost &AppHost();
// Installs a host; nullptr returns to the default host. The caller keeps ownership and must
// uninstall the host before it is destroyed.
void SetAppHost(IAppHost *Host);
// The built-in host (for reading its status text).
TDefaultAppHost &DefaultAppHost();

// Forwarders to the installed host. (The tick count is read as AppHost().TickCount64().)
void SetAppStatus(TEventType Level, const QString &Msg);
void Delay(qint64 Ms);
// True while this thread is inside the Delay forwarder above (whichever host runs the wait; waits
// go through the forwarder, not through AppHost().Delay). Code that runs during the wait must not
// free what the waiting caller may still hold: such objects live until the wait is over.
bool WaitingInDelay();
