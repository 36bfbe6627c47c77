#pragma once
// The exception logger: every C++ exception is written to the application log at the moment it is
// raised, before any handler runs and whether or not one catches it; a fatal signal (a crash) is
// written the same way just before the process dies.

#include <QStringList>

#include <typeinfo>

class TFileLogger;

// Raises that are expected in normal use get a shorter entry.
struct TExceptionLogFilter
{
    QStringList QuietClasses;    // class names (as logged) that get no class line
    QStringList QuietMessages;   // exact messages that get no class line
    QStringList QuietProcedures; // a raise inside one of these procedures gets no location line
};
void SetExceptionLogFilter(const TExceptionLogFilter &Filter);

// Starts logging raised exceptions and installs the fatal-signal handler. Exception lines go to
// Target, the application log when it is null; crash lines always go straight into the
// application log file (or to stderr when it is not open).
void RegisterExceptionNotifier(TFileLogger *Target = nullptr);
// Stops both and puts back the signal handlers that were there before.
void UnregisterExceptionNotifier();
bool ExceptionNotifierRegistered();

// The notifier, called on the raising thread for an object of type Type raised from RaiseAddr (the
// return address into the raising code): "Current Memory Usage: n MB", "Exception <class>:
// <message>" for std::exception objects, the location line and the frame dump.
void LogExceptionNotify(void *ExceptObj, const std::type_info *Type, const void *RaiseAddr);
