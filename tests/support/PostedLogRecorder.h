#pragma once
// Records the lines posted to the system log window while it lives (the log event bus, connected
// directly, so lines posted on the test's thread are seen at once).

#include "core/LogEvent.h"
#include "core/LogEventBus.h"

#include <QMetaObject>
#include <QString>

#include <vector>

class PostedLogRecorder
{
public:
    struct TLine
    {
        QString Text; // without the line end
        TColor Color;
        bool Continuous;
    };

    PostedLogRecorder()
    {
        FConnection = QObject::connect(
            &TLogEventBus::Global(), &TLogEventBus::EventPosted, &TLogEventBus::Global(),
            [this](const ILogEventPtr &Event) {
                QString text = Event->GetText();
                if (text.endsWith(QStringLiteral("\r\n")))
                    text.chop(2);
                Lines.push_back({text, Event->GetColor(), Event->GetContinuous()});
            },
            Qt::DirectConnection);
    }
    ~PostedLogRecorder() { QObject::disconnect(FConnection); }
    PostedLogRecorder(const PostedLogRecorder &) = delete;
    PostedLogRecorder &operator=(const PostedLogRecorder &) = delete;

    std::vector<TLine> Lines;

private:
    QMetaObject::Connection FConnection;
};
