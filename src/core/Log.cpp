#include "core/Log.h"

#include "core/BrixFileLoggerProvider.h"
#include "core/Consts.h"
#include "core/LogEventBus.h"
#include "core/LogFileProvider.h"

#include <QDir>

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>

#include <memory>
#include <mutex>

namespace {
thread_local bool tlLoggerThread = false;
thread_local int tlLogCallDepth = 0;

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
        if (!FProvider->Enabled())
            return;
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

bool OpenLogFiles()
{
    if (AppFolder().isEmpty() || !QDir().mkpath(AppFolder() + QStringLiteral("logs")))
        return false;
    TLogging &logging = Logging();
    const bool app = SetupLogFileProvider(*logging.AppProvider, QStringLiteral("logs/application.log"));
    const bool debug = SetupLogFileProvider(*logging.DebugProvider, QStringLiteral("logs/debug.log"));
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
