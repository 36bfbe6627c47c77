#pragma once
// A log file behind one logger: the logger's queue thread hands it each line, and it writes the
// line with its time stamp, level and thread/process identifiers. It rotates the file when the
// file was created on an earlier day or would grow past its size limit, keeps a number of rotated
// copies beside it (name.1.log is the newest) and starts every opening of the file with a header.

#include <QString>

#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using TLogTime = std::chrono::system_clock::time_point;

// The clock that stamps log lines and decides daily rotation. Tests install a virtual one;
// nullptr restores the system clock.
using TLogClock = TLogTime (*)();
void SetLogClock(TLogClock Clock);
TLogTime LogClockNow();

class TLogFileProvider : public spdlog::sinks::base_sink<std::mutex>
{
public:
    static constexpr std::int64_t DefaultMaxFileSize = 50LL * 1024 * 1024;
    static constexpr int DefaultMaxRotateFiles = 10;
    static constexpr int HeaderWidth = 70;

    TLogFileProvider();
    ~TLogFileProvider() override;
    TLogFileProvider(const TLogFileProvider &) = delete;
    TLogFileProvider &operator=(const TLogFileProvider &) = delete;

    // Opens (or reopens) the file at Path, rotating it first when the rules say so, and writes the
    // header. False when the file cannot be opened.
    bool Open(const QString &Path);
    // Closes the file; lines that still arrive go nowhere until the next Open.
    void Close();

    void SetDailyRotate(bool On);
    void SetMaxFileSize(std::int64_t Bytes); // 0: no size limit
    void SetMaxRotateFiles(int Count);

    // The enable switch: the loggers drop lines while it is off. Read from every logging thread.
    void SetEnabled(bool On) { FEnabled.store(On); }
    bool Enabled() const { return FEnabled.load(); }

    // Descriptor of the open file, -1 when none. The fatal-signal handler writes straight into it.
    int FileHandle() const { return FFd.load(); }

    // Flush bookkeeping: every flush that reaches the queue thread counts one up.
    std::uint64_t FlushCount() const;
    bool WaitFlushCountAbove(std::uint64_t Count, std::chrono::milliseconds Timeout) const;

    // "yyyy-mm-dd hh:nn:ss.zzz [LEVEL] text [ThreadId: n] [PID: n]" and a line feed.
    static std::string FormatLine(TLogTime Time, std::string_view Level, std::string_view Text,
                                  std::size_t ThreadId, int Pid);
    // The level names of the file lines: INFO, WARN, ERROR, DEBUG, EXCEPT.
    static std::string_view LevelName(spdlog::level::level_enum Level);

protected:
    // Writes the header at the start of each opening; called with the file open.
    virtual void WriteHeader(TLogTime Now);
    // The header lines of the application log, framing lines included.
    std::vector<std::string> HeaderLines(TLogTime Now) const;
    // Writes one line as it is (no time stamp or level).
    void WriteBare(std::string_view Line);

    void sink_it_(const spdlog::details::log_msg &Msg) override;
    void flush_() override;

private:
    struct THeaderInfo
    {
        std::string AppName, AppVersion, AppPath, OsVersion, Host;
        int CpuCores = 0;
    };

    bool OpenLocked(TLogTime Now);
    void RotateLocked(TLogTime Now);
    bool NeedsRotationLocked(std::size_t Incoming, TLogTime Now) const;
    std::string RotatedName(int Index) const;
    void WriteRaw(const char *Data, std::size_t Size);

    std::string FPath;
    THeaderInfo FHeader;
    bool FDailyRotate = true;
    std::int64_t FMaxFileSize = DefaultMaxFileSize;
    int FMaxRotateFiles = DefaultMaxRotateFiles;
    std::int64_t FSize = 0;     // bytes in the open file
    std::int64_t FBodySize = 0; // bytes beyond this opening's header
    int FCreatedDay = 0;        // yyyymmdd (local) of the open file's creation
    int FPid = 0;

    std::atomic<int> FFd{-1};
    std::atomic<bool> FEnabled{false};

    mutable std::mutex FFlushLock;
    mutable std::condition_variable FFlushed;
    std::uint64_t FFlushCount = 0;
};

// Gives a provider the program's settings: the file FileName in the application folder (for
// example "logs/application.log"), daily rotation, 50 MB limit, 10 rotated copies, enabled; then
// opens the file. False when it cannot be opened.
bool SetupLogFileProvider(TLogFileProvider &Provider, const QString &FileName);

// The provider of the application log.
TLogFileProvider &GlobalLogProvider();
