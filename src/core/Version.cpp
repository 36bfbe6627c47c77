/*
 * Answers the program's version and build questions from build-time constants and from the
 * executable's file time, reads resident memory from /proc, and turns DOS-packed dates into text.
 * The memory reader uses only open, read, close and sysconf with a stack buffer, while the
 * remaining functions rely on Qt. GetExeBuildDateText formats whatever GetExeBuildDateTime finds
 * through GetFileTimeStamp.
 */
#include "core/Version.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

int GetMemoryUsageMB()
{
    // statm: "size resident shared ..." in pages. Plain system calls only: the crash handler uses
    // this as well.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[128];
    ssize_t got = -1;
    do {
        got = ::read(fd, buf, sizeof(buf) - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0)
        return 0;
    // read asks for at most 127 bytes, so the terminator always fits. Only the first two fields
    // are parsed, so a shortened line still works.
    buf[got] = '\0';

    // Skips the first field, the total size, and requires exactly one space before the resident
    // count. Any other layout returns 0.
    const char *p = buf;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (*p != ' ')
        return 0;
    ++p;
    unsigned long long pages = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        pages = pages * 10 + static_cast<unsigned>(*p - '0');
        digits = true;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!digits || pageSize <= 0)
        return 0;
    // Example: 5000 resident pages of 4096 bytes are 20,480,000 bytes, and shifting right by 20
    // divides by 1,048,576, giving 19 MB (truncated, not rounded).
    return static_cast<int>((pages * static_cast<unsigned long long>(pageSize)) >> 20);
}

QString GetOwnVersionValue(const QString &Key)
{
    if (Key == QLatin1String("FileVersion") || Key == QLatin1String("ProductVersion"))
        return QStringLiteral(XQZ_FILE_VERSION);
    return {};
}

QString ApplicationTitle()
{
    return QStringLiteral("XQZ Configuration");
}

QString GetOwnFileVersion()
{
    return GetOwnVersionValue(QStringLiteral("FileVersion"));
}

QString BuildId()
{
    return QStringLiteral(XQZ_BUILD_ID);
}

QDateTime GetFileTimeStamp(const QString &Path)
{
    const QFileInfo info(Path);
    if (Path.isEmpty() || !info.exists())
        return {};
    return info.lastModified();
}

QString FileDateToText(int FileDate)
{
    // High word: day 0-4, month 5-8, year since 1980 9-15. Low word: seconds/2 0-4, minute 5-10,
    // hour 11-15.
    const auto packed = static_cast<quint32>(FileDate);
    // Example: when bits 9-15 of the high word hold 44, the year is 1980 + 44 = 2024. A low-word
    // seconds field of 7 gives 14 seconds.
    const int year = 1980 + static_cast<int>(packed >> 25);
    const int month = static_cast<int>((packed >> 21) & 0x0F);
    const int day = static_cast<int>((packed >> 16) & 0x1F);
    const int hour = static_cast<int>((packed >> 11) & 0x1F);
    const int minute = static_cast<int>((packed >> 5) & 0x3F);
    const int second = static_cast<int>(packed & 0x1F) * 2;

    // Fields that fit their bit widths can still be no date, such as month 0 or 13, or second 60
    // from a field of 30. Those values fall back to the hexadecimal form.
    if (QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second))
        return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return QString::asprintf("$%.8x", packed);
}

QDateTime GetExeBuildDateTime()
{
    // The executable's own file time is its link time: that is the build date users see. (Passing
    // a date-time where a packed DOS date is expected gave nonsense dates.)
    QString exe;
    // applicationFilePath needs a QCoreApplication. Before one exists, or when it yields nothing,
    // the /proc/self/exe link names the running binary.
    if (QCoreApplication::instance())
        exe = QCoreApplication::applicationFilePath();
    if (exe.isEmpty())
        exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return GetFileTimeStamp(exe);
}

QString GetExeBuildDateText()
{
    const QDateTime built = GetExeBuildDateTime();
    if (!built.isValid())
        return {};
    return built.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}
