#pragma once
// The program's logging front routines and its two file loggers.

#include <QString>

#include <cstddef>
#include <cstdint>

// Levels of a log line (the values are stored and compared as numbers).
enum TEventType : int
{
    etHeader = 0,
    etInfo = 1,
    etSuccess = 2,
    etWarning = 3,
    etError = 4,
    etCritical = 5,
    etException = 6,
    etDebug = 7,
    etTrace = 8,
    etDone = 9,
    etCustom1 = 10, // plugin lines
    etCustom2 = 11,
};

// A colour as the program stores it: 0x00BBGGRR.
using TColor = std::uint32_t;
inline constexpr TColor clSilver = 0x00C0C0C0;

// The front routine: posts the line to the system log window when Post is set, then writes it to
// the application log at Level. Does nothing while the program closes. Safe from any thread.
void LogEventMessage(TEventType Level, const QString &Text, TColor Color, bool Continuous, bool Post);
// LogEventMessage in silver, not continued.
void LogMessage(TEventType Level, const QString &Text, bool Post = false);
// The file half of the front routine: "[main]" or "[plugin]" + Text to the application log. Levels
// without a line of their own (the exception level among them) write nothing: what is caught as an
// exception goes to the application logger's exception level directly.
void LogToFile(TEventType Level, const QString &Text);

// A logger behind one file ("logs/application.log" or "logs/debug.log"). Lines written through it
// directly carry no prefix and reach no window.
class TFileLogger
{
public:
    virtual ~TFileLogger() = default;
    virtual void Info(const QString &Text) = 0;
    virtual void Warn(const QString &Text) = 0;
    virtual void Error(const QString &Text) = 0;
    virtual void Debug(const QString &Text) = 0;
    virtual void Except(const QString &Text) = 0;
};

// The application log and the debug log. Always valid: before the files are opened (and after
// they are disabled) their lines go nowhere.
TFileLogger &AppLogger();
TFileLogger &DebugLogger();

// Creates the "logs" folder in the application folder and opens "logs/application.log" and
// "logs/debug.log", each starting with its header. False when the folder or a file cannot be
// opened (lines then go nowhere).
//
// Lines given before the first call (up to EarlyLogLineLimit of them; the rest are counted) are
// held, and written into the files by that call with the time they were given: the warnings of
// the settings read at start reach the log although the log opens after them.
bool OpenLogFiles();
inline constexpr std::size_t EarlyLogLineLimit = 1000;
// Holds lines again as at the start of the process, until the next OpenLogFiles (for programs and
// tests that open the logs more than once and want the lines before an opening).
void HoldEarlyLogLines();
// Stops holding and drops what is held: lines before the next opening go nowhere.
void DropEarlyLogLines();
// The enable switch of both file providers (the program turns it off when it closes). Lines given
// while it is off are dropped; lines already queued are still written.
void SetLogFilesEnabled(bool Enabled);
// Returns once every line queued so far has been written to its file.
void FlushLogs();
// Flushes, switches off and closes both log files.
void CloseLogFiles();
// True on the logging queue's own thread and while this thread is inside a logger call: the
// exception logger stays silent there instead of feeding the logger from within itself.
bool InsideLogger();
