#pragma once
// The program's event bus for log lines. The front logging routine posts every line that is meant
// for the system log window here; subscribers connect to EventPosted. Posting happens on any thread,
// so a subscriber that lives on the GUI thread connects with Qt::QueuedConnection.

#include "core/LogEvent.h"

#include <QObject>

class TLogEventBus final : public QObject
{
    Q_OBJECT
public:
    static TLogEventBus &Global();

    // Hands the event to every subscriber.
    void Post(const ILogEventPtr &Event);

signals:
    void EventPosted(ILogEventPtr Event);

private:
    TLogEventBus();
};
