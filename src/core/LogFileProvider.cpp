/*
 * Writes each line that spdlog's base sink hands over to one file through a raw descriptor, in the
 * layout FormatLine builds. Open gathers the header facts on the caller's thread, then takes the
 * sink's mutex_, stores them with the path and calls OpenLocked, which continues an existing file
 * or rotates it first and writes the header. base_sink runs sink_it_ and flush_ under that same
 * mutex. sink_it_ opens lazily, rotates before a line that would cross the day or size limit, and
 * keeps FSize and FBodySize in step. The descriptor sits in an atomic, and each swap stores the
 * new one before the old one closes.
 */
#include "core/LogFileProvider.h"

#include "core/Consts.h"
#include "core/Version.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Null makes LogClockNow fall back to the system clock; atomic so it can be swapped while logging
// threads read it.
std::atomic<TLogClock> gClock{nullptr};

std::tm LocalTime(TLogTime Time)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(Time);
    std::tm parts{};
    // localtime_r fills the caller's struct instead of a shared static one, so threads stamping
    // lines do not clash; on failure parts stays zeroed.
    localtime_r(&t, &parts);
    return parts;
}

int LocalDay(TLogTime Time)
{
    const std::tm parts = LocalTime(Time);
    // The packed yyyymmdd form makes a later day always a larger integer, which is all
    // NeedsRotationLocked compares.
    return (parts.tm_year + 1900) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
}

TLogTime FromTimestamp(const struct statx_timestamp &Stamp)
{
    // Seconds and nanoseconds are added first, then cut down to system_clock's resolution.
    return TLogTime(std::chrono::duration_cast<TLogTime::duration>(std::chrono::seconds(Stamp.tv_sec) +
                                                                   std::chrono::nanoseconds(Stamp.tv_nsec)));
}

bool DebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel's TracerPid is nonzero while some process traces this one; the +10 skips the key,
    // and atoi skips the tab before the number.
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0;
    return false;
}

std::string ToLocal8(const QString &Text)
{
    // The path is converted to the local 8-bit file name encoding, because the POSIX calls below
    // take bytes.
    return QFile::encodeName(Text).toStdString();
}
} // namespace

void SetLogClock(TLogClock Clock)
{
    gClock.store(Clock);
}

TLogTime LogClockNow()
{
    // Loaded once, so the null check and the call see the same value even if SetLogClock runs
    // meanwhile.
    const TLogClock clock = gClock.load();
    return clock ? clock() : std::chrono::system_clock::now();
}

TLogFileProvider::TLogFileProvider() : FPid(static_cast<int>(::getpid())) {}

TLogFileProvider::~TLogFileProvider()
{
    const int fd = FFd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

bool TLogFileProvider::Open(const QString &Path)
{
    // The header's facts come from Qt and are gathered here, on the caller's thread; the queue
    // thread only formats them.
    THeaderInfo info;
    // Empty when no application name is set; without an application object the path stays empty
    // too, and both then come from /proc/self/exe.
    info.AppName = QCoreApplication::applicationName().toStdString();
    if (QCoreApplication::instance())
        info.AppPath = QCoreApplication::applicationDirPath().toStdString();
    if (info.AppName.empty() || info.AppPath.empty()) {
        const QFileInfo exe(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
        if (info.AppName.empty())
            info.AppName = exe.fileName().toStdString();
        if (info.AppPath.empty())
            info.AppPath = exe.absolutePath().toStdString();
    }
    info.AppVersion = GetOwnFileVersion().toStdString();
    info.CpuCores = QThread::idealThreadCount();
    info.OsVersion =
        QStringLiteral("%1 (%2 %3)")
            .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion())
            .toStdString();
    info.Host = QSysInfo::machineHostName().toStdString();

    // mutex_ belongs to base_sink and is held while sink_it_ runs, so no line is written while the
    // file and settings change.
    std::lock_guard<std::mutex> lock(mutex_);
    // The old file is closed before OpenLocked runs, so the header of this opening goes only into
    // the new descriptor.
    const int old = FFd.exchange(-1);
    if (old >= 0)
        ::close(old);
    FHeader = std::move(info);
    FPath = ToLocal8(Path);
    return OpenLocked(LogClockNow());
}

void TLogFileProvider::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With FPath empty, sink_it_'s call to OpenLocked returns false, so lines are dropped until
    // the next Open.
    const int fd = FFd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    FPath.clear();
}

void TLogFileProvider::SetDailyRotate(bool On)
{
    std::lock_guard<std::mutex> lock(mutex_);
    FDailyRotate = On;
}

void TLogFileProvider::SetMaxFileSize(std::int64_t Bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative limit becomes 0, which NeedsRotationLocked reads as no size limit.
    FMaxFileSize = Bytes < 0 ? 0 : Bytes;
}

void TLogFileProvider::SetMaxRotateFiles(int Count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With 0 copies, RotateLocked deletes the file instead of renaming it.
    FMaxRotateFiles = Count < 0 ? 0 : Count;
}

std::uint64_t TLogFileProvider::FlushCount() const
{
    std::lock_guard<std::mutex> lock(FFlushLock);
    return FFlushCount;
}

bool TLogFileProvider::WaitFlushCountAbove(std::uint64_t Count, std::chrono::milliseconds Timeout) const
{
    std::unique_lock<std::mutex> lock(FFlushLock);
    // The predicate guards against spurious wakeups; false when the timeout passes with the count
    // still at or below Count.
    return FFlushed.wait_for(lock, Timeout, [&] { return FFlushCount > Count; });
}

std::string_view TLogFileProvider::LevelName(spdlog::level::level_enum Level)
{
    switch (Level) {
    case spdlog::level::info:
        return "INFO";
    case spdlog::level::warn:
        return "WARN";
    case spdlog::level::err:
        return "ERROR";
    case spdlog::level::debug:
        return "DEBUG";
    case spdlog::level::critical:
        // critical is written as EXCEPT; off and any other value fall to INFO.
        return "EXCEPT";
    case spdlog::level::trace:
        return "TRACE";
    default:
        return "INFO";
    }
}

std::string TLogFileProvider::FormatLine(TLogTime Time, std::string_view Level, std::string_view Text,
                                         std::size_t ThreadId, int Pid)
{
    const std::tm parts = LocalTime(Time);
    // For a time before the epoch the remainder is negative, for example -250, and the +1000 below
    // turns it into 750.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Time.time_since_epoch()).count() % 1000;
    fmt::memory_buffer out;
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} [{}] ",
                   parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                   parts.tm_sec, ms < 0 ? ms + 1000 : ms, Level);
    // The text is appended as raw bytes, not used as a format string, so braces in it are kept
    // literally.
    out.append(Text.data(), Text.data() + Text.size());
    fmt::format_to(std::back_inserter(out), " [ThreadId: {}] [PID: {}]\n", ThreadId, Pid);
    return fmt::to_string(out);
}

std::vector<std::string> TLogFileProvider::HeaderLines(TLogTime Now) const
{
    const std::string frame(HeaderWidth, '-');
    const std::tm started = LocalTime(Now);
    std::vector<std::string> lines;
    lines.push_back(frame);
    lines.push_back(fmt::format("Application : {} {}", FHeader.AppName, FHeader.AppVersion));
    lines.push_back(fmt::format("PID         : {}", FPid));
    lines.push_back(fmt::format("Path        : {}", FHeader.AppPath));
    lines.push_back(fmt::format("CPU cores   : {}", FHeader.CpuCores));
    lines.push_back(fmt::format("OS version  : {}", FHeader.OsVersion));
    lines.push_back(fmt::format("Host        : {}", FHeader.Host));
    lines.push_back(fmt::format("Started     : {:04}-{:02}-{:02} {:02}:{:02}:{:02}", started.tm_year + 1900,
                                started.tm_mon + 1, started.tm_mday, started.tm_hour, started.tm_min,
                                started.tm_sec));
    // The debugger check is made each time a header is written, so a rotated file reports the
    // state at its own start.
    if (DebuggerAttached())
        lines.emplace_back("Debug mode  : On");
    lines.push_back(frame);
    return lines;
}

void TLogFileProvider::WriteHeader(TLogTime Now)
{
    for (const std::string &line : HeaderLines(Now))
        WriteBare(line);
}

void TLogFileProvider::WriteBare(std::string_view Line)
{
    std::string text(Line);
    text += '\n';
    WriteRaw(text.data(), text.size());
}

void TLogFileProvider::WriteRaw(const char *Data, std::size_t Size)
{
    // Loaded once, so a rotation that swaps FFd cannot split one line across two files.
    const int fd = FFd.load();
    if (fd < 0)
        return;
    // write may take only part of the data; the loop continues from where it stopped and retries
    // on EINTR. FSize grows only by bytes actually written.
    while (Size > 0) {
        const ssize_t done = ::write(fd, Data, Size);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return; // disk full or gone: the line is lost, the program goes on
        }
        Data += done;
        Size -= static_cast<std::size_t>(done);
        FSize += done;
    }
}

std::string TLogFileProvider::RotatedName(int Index) const
{
    // "logs/application.log" -> "logs/application.3.log"
    const std::size_t slash = FPath.rfind('/');
    const std::size_t dot = FPath.rfind('.');
    // A dot that is missing or lies in a folder name puts the index at the end: "my.logs/app"
    // becomes "my.logs/app.3".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return FPath + '.' + std::to_string(Index);
    return FPath.substr(0, dot) + '.' + std::to_string(Index) + FPath.substr(dot);
}

bool TLogFileProvider::NeedsRotationLocked(std::size_t Incoming, TLogTime Now) const
{
    // FCreatedDay 0 means the day is unknown, so no daily rotation. Size example: limit 100, FSize
    // 90, a 20-byte line gives 110 > 100 and the file rotates, as long as some body was written.
    if (FDailyRotate && FCreatedDay != 0 && FCreatedDay < LocalDay(Now))
        return true;
    // A file holding nothing but its header is never rotated for size, or one long line would
    // rotate forever.
    return FMaxFileSize > 0 && FBodySize > 0 && FSize + static_cast<std::int64_t>(Incoming) > FMaxFileSize;
}

bool TLogFileProvider::OpenLocked(TLogTime Now)
{
    // Before Open or after Close there is no path and nothing is opened.
    if (FPath.empty())
        return false;

    // An existing file is continued unless it was created on an earlier day or is full. Its
    // creation time is the birth time where the file system keeps one, else its last write.
    struct statx info
    {
    };
    // Only a nonempty regular file counts as existing; an empty one is simply opened and gets
    // today as its creation day.
    if (::statx(AT_FDCWD, FPath.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_SIZE, &info) == 0 &&
        S_ISREG(info.stx_mode) && info.stx_size > 0) {
        FSize = static_cast<std::int64_t>(info.stx_size);
        // The whole existing content counts as body, so an inherited full file can still be
        // rotated for size.
        FBodySize = FSize;
        FCreatedDay =
            LocalDay(FromTimestamp((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime));
        // Incoming 0 rotates an existing file only when it is already past its day, or strictly
        // over the limit.
        if (NeedsRotationLocked(0, Now)) {
            RotateLocked(Now);
            // A rotation that opened its new file has already written the header; when it bailed
            // or its open failed, the path is opened below and appended to.
            if (FFd.load() >= 0)
                return true;
        }
    }

    // O_APPEND makes each write land at the current end of the file.
    const int fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // If fstat fails, the size is taken as 0.
    FSize = ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    FBodySize = FSize;
    if (FSize == 0)
        FCreatedDay = LocalDay(Now);
    // Stored before WriteHeader, because WriteRaw writes only to the descriptor in FFd.
    FFd.store(fd);
    // The header grows FSize but not FBodySize, which was set before it, so a file holding only
    // its header is not rotated for size.
    WriteHeader(Now);
    return true;
}

void TLogFileProvider::RotateLocked(TLogTime Now)
{
    if (FMaxRotateFiles > 0) {
        ::unlink(RotatedName(FMaxRotateFiles).c_str());
        // With 10 copies: .10 is deleted, .9 becomes .10 and so on down to .1 becoming .2, then
        // the live file becomes .1. Renames of copies that do not exist fail and are passed over.
        for (int i = FMaxRotateFiles - 1; i >= 1; --i)
            ::rename(RotatedName(i).c_str(), RotatedName(i + 1).c_str());
        // ENOENT means there is no live file to move, so a fresh one is still created.
        if (::rename(FPath.c_str(), RotatedName(1).c_str()) != 0 && errno != ENOENT)
            return; // cannot move it aside: keep appending rather than lose lines
    } else if (::unlink(FPath.c_str()) != 0 && errno != ENOENT) {
        return;
    }

    // The fatal-signal handler may be reading FFd: swap in the new file before the old one closes.
    const int fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    // When the open failed, -1 is stored; later lines find no file and sink_it_ tries OpenLocked
    // again.
    const int old = FFd.exchange(fd);
    if (old >= 0)
        ::close(old);
    // The counters start over even when the open failed.
    FSize = 0;
    FBodySize = 0;
    FCreatedDay = LocalDay(Now);
    if (fd >= 0)
        WriteHeader(Now);
}

void TLogFileProvider::sink_it_(const spdlog::details::log_msg &Msg)
{
    // Reopens lazily, for example after a rotation whose open failed.
    if (FFd.load() < 0 && !OpenLocked(Msg.time))
        return;
    const std::string line =
        FormatLine(Msg.time, LevelName(Msg.level), std::string_view(Msg.payload.data(), Msg.payload.size()),
                   Msg.thread_id, FPid);
    // The check counts the whole formatted line with its line feed; rotating first makes the line
    // open the new file.
    if (NeedsRotationLocked(line.size(), Msg.time))
        RotateLocked(Msg.time);
    const std::int64_t before = FSize;
    WriteRaw(line.data(), line.size());
    // Only the line's own bytes are added to FBodySize; a header written by the rotation went into
    // FSize alone.
    FBodySize += FSize - before;
}

void TLogFileProvider::flush_()
{
    // Lines are written unbuffered; a flush only tells FlushLogs that the queue got this far.
    {
        std::lock_guard<std::mutex> lock(FFlushLock);
        // Counted under FFlushLock and notified after the lock is released, for threads waiting in
        // WaitFlushCountAbove.
        ++FFlushCount;
    }
    FFlushed.notify_all();
}

bool SetupLogFileProvider(TLogFileProvider &Provider, const QString &FileName)
{
    if (AppFolder().isEmpty())
        return false;
    Provider.SetDailyRotate(true);
    Provider.SetMaxFileSize(TLogFileProvider::DefaultMaxFileSize);
    Provider.SetMaxRotateFiles(TLogFileProvider::DefaultMaxRotateFiles);
    const bool opened = Provider.Open(AppFolder() + FileName);
    // The provider is enabled even when the open failed, so loggers keep passing lines and
    // sink_it_ keeps trying to open the file.
    Provider.SetEnabled(true);
    return opened;
}
