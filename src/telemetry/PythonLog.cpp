/*
 * Turns the bridge's UTF-8 messages into log entries of the matching level, and shows each
 * distinct refusal text on the status line. Either function may be called from any thread: a mutex
 * guards the remembered texts, and the status line is only set on the GUI thread.
 */
#include "telemetry/PythonLog.h"

#include "core/AppHost.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QThread>

#include <mutex>

void PyBridgeLog(TPyLogLevel Level, std::string_view Text)
{
    const QString text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
    switch (Level) {
    case TPyLogLevel::Info:
        LogMessage(etInfo, text);
        break;
    case TPyLogLevel::Warning:
        LogMessage(etWarning, text);
        break;
    case TPyLogLevel::Error:
        LogMessage(etError, text);
        break;
    }
}

void PyBridgeRefusal(std::string_view Text)
{
    const QString text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
    static std::mutex lock;
    static QSet<QString> told;
    {
        const std::lock_guard guard(lock);
        // Only a repeat goes straight to the log as a warning. The set grows by one entry per
        // distinct text, and this function never empties it.
        if (told.contains(text)) {
            LogMessage(etWarning, text);
            return;
        }
        told.insert(text);
    }
    // The status line belongs to the GUI thread; a script's own thread hands it over.
    QCoreApplication *app = QCoreApplication::instance();
    // With no application object there is nothing to post to, so the status is set on the calling
    // thread.
    if (app == nullptr || QThread::currentThread() == app->thread())
        SetAppStatus(etWarning, text);
    else
        QMetaObject::invokeMethod(
            app, [text] { SetAppStatus(etWarning, text); }, Qt::QueuedConnection);
}
