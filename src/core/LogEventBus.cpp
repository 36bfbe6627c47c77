#include "core/LogEventBus.h"

#include <QCoreApplication>

TLogEventBus::TLogEventBus()
{
    qRegisterMetaType<ILogEventPtr>("ILogEventPtr");
    // The bus may first be used from a worker thread; it belongs with the application object so it
    // never outlives the thread that happened to create it.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

TLogEventBus &TLogEventBus::Global()
{
    // Never destroyed: other threads may still post while static objects go away at exit.
    static TLogEventBus *bus = new TLogEventBus();
    return *bus;
}

void TLogEventBus::Post(const ILogEventPtr &Event)
{
    if (Event)
        emit EventPosted(Event);
}

// The meta-object code is compiled here rather than in the library's shared moc unit, so that
// using the bus pulls in no other class's meta-object code.
#include "moc_LogEventBus.cpp"
