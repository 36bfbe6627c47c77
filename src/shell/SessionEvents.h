#pragma once
// The end of the session: SIGTERM and SIGHUP (sent to the programs of a session that ends) reach
// the GUI thread through a pipe written by the signal handler; the session manager's request to
// save work arrives as the query.

#include <QObject>

class QSocketNotifier;

class TSessionEvents : public QObject
{
    Q_OBJECT
public:
    explicit TSessionEvents(QObject *Parent = nullptr);
    // Puts the previous signal handlers back.
    ~TSessionEvents() override;

    // Catches SIGTERM and SIGHUP from now on, and listens to the session manager's save request.
    // Only one object may watch at a time; false when that or the pipe fails.
    bool Start();

signals:
    // The session manager asks whether the session may end.
    void QueryEndSession();
    // The session ends now (the signal's number).
    void EndSession(int Signal);

private:
    void ReadSignals();

    QSocketNotifier *FNotifier = nullptr;
    bool FStarted = false;
};
