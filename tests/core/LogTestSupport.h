#pragma once
// Helpers shared by the logging tests: a virtual clock for the loggers and a temporary
// application folder with both log files open.

#include "core/Consts.h"
#include "core/Log.h"
#include "core/LogFileProvider.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>

#include <sys/syscall.h>
#include <unistd.h>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

namespace logtest {

inline std::atomic<long long> VirtualMs{0};

// The time stamp of lines written at the fixture's start time.
inline const QString Stamp = QStringLiteral("2024-03-05 10:00:00.000 ");

inline TLogTime VirtualNow()
{
    return TLogTime(std::chrono::milliseconds(VirtualMs.load()));
}

// A local wall-clock time as the loggers' clock sees it.
inline TLogTime LocalTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms = 0)
{
    std::tm parts{};
    parts.tm_year = Year - 1900;
    parts.tm_mon = Month - 1;
    parts.tm_mday = Day;
    parts.tm_hour = Hour;
    parts.tm_min = Minute;
    parts.tm_sec = Second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(Ms);
}

inline void SetVirtualTime(TLogTime Time)
{
    VirtualMs.store(std::chrono::duration_cast<std::chrono::milliseconds>(Time.time_since_epoch()).count());
}

inline QStringList ReadLines(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Index of the first line in which Pattern matches (anywhere), -1 when none.
inline int IndexOfMatch(const QStringList &Lines, const QString &Pattern)
{
    const QRegularExpression re(Pattern);
    for (int i = 0; i < Lines.size(); ++i)
        if (re.match(Lines[i]).hasMatch())
            return i;
    return -1;
}

inline long long ThisThreadId()
{
    return static_cast<long long>(::syscall(SYS_gettid));
}

// The tail every file line carries for the calling thread of this process.
inline QString Ids(long long ThreadId = ThisThreadId())
{
    return QStringLiteral(" [ThreadId: %1] [PID: %2]").arg(ThreadId).arg(::getpid());
}

// A fresh application folder with both logs open on the virtual clock.
class TLogFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetAppFolder(FDir.path());
        SetVirtualTime(LocalTime(2024, 3, 5, 10, 0, 0));
        SetLogClock(&VirtualNow);
        ASSERT_TRUE(OpenLogFiles());
    }

    void TearDown() override
    {
        CloseLogFiles();
        SetLogClock(nullptr);
        Closing.store(false);
    }

    QString LogPath(const QString &Name) const { return FDir.path() + QStringLiteral("/logs/") + Name; }
    QStringList AppLines() const { return ReadLines(LogPath(QStringLiteral("application.log"))); }
    QStringList DebugLines() const { return ReadLines(LogPath(QStringLiteral("debug.log"))); }

    QTemporaryDir FDir;
};

} // namespace logtest
