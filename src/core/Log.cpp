#include "core/Log.h"

#include "core/BrixFileLoggerProvider.h"
#include "core/Consts.h"
#include "core/LogEventBus.h"
#include "core/LogFileProvider.h"

#include <QDir>

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {
thread_local bool tlLoggerThread = false;
thread_local int tlLogCallDepth = 0;

class TQueuedFileLogger;

// Lines given before the log files are first opened: the settings store and the start-up reads
// warn long before the main window opens the logs. They wait here and are written, with the
// time they were given, once the files open.
struct TEarlyLine
{
    TQueuedFileLogger *Logger;
    spdlog::level::level_enum Level;
    TLogTime Time;
    QByteArray Text;
};

struct TEarlyLines
{
    std::mutex Lock;
    std::vector<TEarlyLine> Lines;
    std::size_t Dropped = 0;
    // From the start of the process until the first OpenLogFiles.
    std::atomic<bool> Holding{true};
};

TEarlyLines &EarlyLines()
{
    // Never destroyed, like the loggers.
    static TEarlyLines *lines = new TEarlyLines();
    return *lines;
}

void HoldEarlyLine(TQueuedFileLogger *Logger, spdlog::level::level_enum Level, const QString &Text)
{
    TEarlyLines &early = EarlyLines();
    const std::lock_guard lock(early.Lock);
    if (!early.Holding.load())
        return;
    if (early.Lines.size() >= EarlyLogLineLimit) {
        ++early.Dropped;
        return;
    }
    early.Lines.push_back(TEarlyLine{Logger, Level, LogClockNow(), Text.toUtf8()});
}

// A logger whose lines go through the shared queue thread to its file provider.
class TQueuedFileLogger final : public TFileLogger
{
public:
    TQueuedFileLogger(const char *Name, std::shared_ptr<TLogFileProvider> Provider,
                      const std::shared_ptr<spdlog::details::thread_pool> &Pool)
        : FProvider(std::move(Provider)), FLogger(std::make_shared<spdlog::async_logger>(
                                              Name, FProvider, Pool, spdlog::async_overflow_policy::block))
    {
        FLogger->set_level(spdlog::level::trace);
    }

    void Info(const QString &Text) override { Write(spdlog::level::info, Text); }
    void Warn(const QString &Text) override { Write(spdlog::level::warn, Text); }
    void Error(const QString &Text) override { Write(spdlog::level::err, Text); }
    void Debug(const QString &Text) override { Write(spdlog::level::debug, Text); }
    void Except(const QString &Text) override { Write(spdlog::level::critical, Text); }

    TLogFileProvider &Provider() const { return *FProvider; }

    // Writes a line as if it had been given at Time.
    void WriteAt(spdlog::level::level_enum Level, TLogTime Time, const QByteArray &Utf8) noexcept
    {
        if (!FProvider->Enabled())
            return;
        ++tlLogCallDepth;
        try {
            FLogger->log(Time, spdlog::source_loc{}, Level,
                         spdlog::string_view_t(Utf8.constData(), static_cast<std::size_t>(Utf8.size())));
        } catch (...) {
        }
        --tlLogCallDepth;
    }

    void Flush()
    {
        const std::uint64_t before = FProvider->FlushCount();
        try {
            FLogger->flush();
        } catch (...) {
            return;
        }
        // Bounded only so that a dead queue thread cannot hang the caller for ever.
        FProvider->WaitFlushCountAbove(before, std::chrono::seconds(30));
    }

private:
    void Write(spdlog::level::level_enum Level, const QString &Text) noexcept
    {
        if (!FProvider->Enabled()) {
            if (EarlyLines().Holding.load()) {
                try {
                    HoldEarlyLine(this, Level, Text);
                } catch (...) {
                }
            }
            return;
        }
        ++tlLogCallDepth;
        try {
            const QByteArray utf8 = Text.toUtf8();
            FLogger->log(LogClockNow(), spdlog::source_loc{}, Level,
                         spdlog::string_view_t(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        } catch (...) {
            // Logging never raises to its caller.
        }
        --tlLogCallDepth;
    }

    std::shared_ptr<TLogFileProvider> FProvider;
    std::shared_ptr<spdlog::async_logger> FLogger;
};

struct TLogging
{
    // One queue thread serves both loggers.
    std::shared_ptr<spdlog::details::thread_pool> Pool =
        std::make_shared<spdlog::details::thread_pool>(8192, 1, [] { tlLoggerThread = true; });
    std::shared_ptr<TLogFileProvider> AppProvider = std::make_shared<TLogFileProvider>();
    std::shared_ptr<TBrixFileLoggerProvider> DebugProvider = std::make_shared<TBrixFileLoggerProvider>();
    TQueuedFileLogger App{"application", AppProvider, Pool};
    TQueuedFileLogger Debug{"debug", DebugProvider, Pool};
    std::mutex FlushLock;
};

TLogging &Logging()
{
    // Never destroyed: any thread may log until the process ends, after static objects are gone.
    static TLogging *logging = new TLogging();
    return *logging;
}
} // namespace

TFileLogger &AppLogger()
{
    return Logging().App;
}

TFileLogger &DebugLogger()
{
    return Logging().Debug;
}

TLogFileProvider &GlobalLogProvider()
{
    return *Logging().AppProvider;
}

TBrixFileLoggerProvider &DebugLogProvider()
{
    return *Logging().DebugProvider;
}

bool InsideLogger()
{
    return tlLoggerThread || tlLogCallDepth > 0;
}

void LogToFile(TEventType Level, const QString &Text)
{
    try {
        switch (Level) {
        case etInfo:
            AppLogger().Info(QStringLiteral("[main]") + Text);
            break;
        case etWarning:
            AppLogger().Warn(QStringLiteral("[main]") + Text);
            break;
        case etError:
            AppLogger().Error(QStringLiteral("[main]") + Text);
            break;
        case etDebug:
            AppLogger().Debug(QStringLiteral("[main]") + Text);
            break;
        case etCustom1:
            AppLogger().Info(QStringLiteral("[plugin]") + Text);
            break;
        default:
            break; // other levels reach no file
        }
    } catch (...) {
    }
}

void LogEventMessage(TEventType Level, const QString &Text, TColor Color, bool Continuous, bool Post)
{
    if (Closing.load())
        return;
    if (Post) {
        try {
            auto event = std::make_shared<TLogEvent>();
            event->SetText(Text + QStringLiteral("\r\n"));
            event->SetColor(Color);
            event->SetContinuous(Continuous);
            TLogEventBus::Global().Post(event);
        } catch (...) {
            // A failing subscriber must not keep the line from the file.
        }
    }
    LogToFile(Level, Text);
}

void LogMessage(TEventType Level, const QString &Text, bool Post)
{
    LogEventMessage(Level, Text, clSilver, false, Post);
}

namespace {
// The lines held since the start, into the files that are open now (a file that did not open
// drops its share). Holding ends here either way.
void WriteEarlyLines()
{
    TEarlyLines &early = EarlyLines();
    std::vector<TEarlyLine> lines;
    std::size_t dropped = 0;
    {
        const std::lock_guard lock(early.Lock);
        if (!early.Holding.exchange(false))
            return;
        lines.swap(early.Lines);
        dropped = std::exchange(early.Dropped, 0);
    }
    for (const TEarlyLine &line : lines)
        line.Logger->WriteAt(line.Level, line.Time, line.Text);
    if (dropped > 0)
        Logging().App.Warn(
            QStringLiteral("[main]%1 more lines given before the log opened were not kept").arg(dropped));
}
} // namespace

void HoldEarlyLogLines()
{
    TEarlyLines &early = EarlyLines();
    const std::lock_guard lock(early.Lock);
    early.Lines.clear();
    early.Dropped = 0;
    early.Holding.store(true);
}

void DropEarlyLogLines()
{
    TEarlyLines &early = EarlyLines();
    const std::lock_guard lock(early.Lock);
    early.Lines.clear();
    early.Dropped = 0;
    early.Holding.store(false);
}

bool OpenLogFiles()
{
    if (AppFolder().isEmpty() || !QDir().mkpath(AppFolder() + QStringLiteral("logs"))) {
        WriteEarlyLines();
        return false;
    }
    TLogging &logging = Logging();
    const bool app = SetupLogFileProvider(*logging.AppProvider, QStringLiteral("logs/application.log"));
    const bool debug = SetupLogFileProvider(*logging.DebugProvider, QStringLiteral("logs/debug.log"));
    WriteEarlyLines();
    return app && debug;
}

void SetLogFilesEnabled(bool Enabled)
{
    TLogging &logging = Logging();
    logging.AppProvider->SetEnabled(Enabled);
    logging.DebugProvider->SetEnabled(Enabled);
}

void FlushLogs()
{
    if (tlLoggerThread)
        return; // the queue thread would wait for itself
    TLogging &logging = Logging();
    // One flusher at a time: each flush then answers exactly its own caller.
    std::lock_guard<std::mutex> lock(logging.FlushLock);
    logging.App.Flush();
    logging.Debug.Flush();
}

void CloseLogFiles()
{
    FlushLogs();
    SetLogFilesEnabled(false);
    FlushLogs(); // a line that slipped in between the two
    TLogging &logging = Logging();
    logging.AppProvider->Close();
    logging.DebugProvider->Close();
}
