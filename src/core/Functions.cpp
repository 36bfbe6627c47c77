#include "core/Functions.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
__extension__ using TInt128 = __int128;
} // namespace

int MapRange(int Value, int InMin, int InMax, int OutMin, int OutMax)
{
    if (InMax == InMin)
        return OutMin;
    if (Value < InMin)
        return OutMin;
    if (Value > InMax)
        return OutMax;
    // Here InMin <= Value <= InMax, so the span is positive. The whole of
    // (Value - InMin) * (OutMax - OutMin) / span + OutMin is truncated toward zero, not the quotient
    // alone: (25, 0, 100, 180, -90) is trunc(180 - 67.5) = 112. As one fraction over span that is
    // (P + OutMin * span) / span, exact in 128-bit integers, where 32-bit arithmetic overflowed as
    // soon as the two spans multiplied past 2^31 (0..100000 onto 0..65535 already does).
    const TInt128 span = static_cast<TInt128>(InMax) - InMin;
    const TInt128 product = (static_cast<TInt128>(Value) - InMin) * (static_cast<TInt128>(OutMax) - OutMin);
    const TInt128 mapped = (product + static_cast<TInt128>(OutMin) * span) / span;
    // The result lies between OutMin and OutMax, so it fits.
    return static_cast<int>(mapped);
}

long double MapRangeFloat(long double Value, long double InMin, long double InMax, long double OutMin,
                          long double OutMax)
{
    if (InMax - InMin == 0.0L)
        return OutMin;
    if (!(Value >= InMin))
        return OutMin;
    if (Value > InMax)
        return OutMax;
    return std::trunc((Value - InMin) * (OutMax - OutMin) / (InMax - InMin) + OutMin);
}

int ClampInt(int Value, int Low, int High)
{
    // Two independent tests of Value (not of the result so far), so that Low > High gives Low for
    // every Value <= Low and High for the rest; std::clamp has no defined result there.
    int result = Value;
    if (Value >= High)
        result = High;
    if (Value <= Low)
        result = Low;
    return result;
}

QString IntToBin(std::uint32_t Value, int Digits)
{
    QString text(32, QLatin1Char('0'));
    for (int i = 31; i >= 0; --i) {
        if (Value & 1u)
            text[i] = QLatin1Char('1');
        Value >>= 1;
    }
    return text.left(std::max(Digits, 0));
}

bool ValueInArray(int Value, std::span<const int> Values)
{
    return std::find(Values.begin(), Values.end(), Value) != Values.end();
}

bool ValueInArray(int Value, std::initializer_list<int> Values)
{
    return ValueInArray(Value, std::span<const int>(Values.begin(), Values.size()));
}

namespace {

const QString WriteTempInfix = QStringLiteral(".xqz-");
constexpr int WriteTempRandomLength = 6;

bool IsLetterOrDigit(QChar C)
{
    return (C >= QLatin1Char('a') && C <= QLatin1Char('z')) ||
           (C >= QLatin1Char('A') && C <= QLatin1Char('Z')) ||
           (C >= QLatin1Char('0') && C <= QLatin1Char('9'));
}

bool EndsInRandomPart(const QString &Name, qsizetype Start)
{
    if (Name.size() - Start != WriteTempRandomLength)
        return false;
    for (qsizetype i = Start; i < Name.size(); ++i)
        if (!IsLetterOrDigit(Name[i]))
            return false;
    return true;
}

#ifdef Q_OS_UNIX
// The temporary file's name beside FileName, with a fresh random part.
QString NewWriteTempName(const QString &Folder, const QString &Name)
{
    static const char Chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString random;
    for (int i = 0; i < WriteTempRandomLength; ++i)
        random += QLatin1Char(Chars[QRandomGenerator::global()->bounded(static_cast<int>(sizeof Chars - 1))]);
    return Folder + QStringLiteral("/.") + Name + WriteTempInfix + random;
}
#endif

} // namespace

QString ErrnoText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

QString WriteTempTemplate(const QString &FileName)
{
    const QFileInfo info(FileName);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + WriteTempInfix +
           QString(WriteTempRandomLength, QLatin1Char('X'));
}

bool IsWriteTempName(const QString &Name, QString *FinalName)
{
    const qsizetype infix = Name.lastIndexOf(WriteTempInfix);
    // "." + at least one character of the file's name + the infix + the random part.
    if (!Name.startsWith(QLatin1Char('.')) || infix < 2 ||
        !EndsInRandomPart(Name, infix + WriteTempInfix.size()))
        return false;
    if (FinalName != nullptr)
        *FinalName = Name.mid(1, infix - 1);
    return true;
}

bool LockWriteTemp(int Fd)
{
#ifdef Q_OS_UNIX
    int result = 0;
    do
        result = ::flock(Fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0;
#else
    Q_UNUSED(Fd);
    return true;
#endif
}

int RemoveStaleWriteTemps(const QString &Folder, const QStringList &Names, bool EarlierVersions)
{
    int removed = 0;
#ifdef Q_OS_UNIX
    const QStringList entries = QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : entries) {
        QString finalName;
        bool ours = IsWriteTempName(name, &finalName) && (Names.isEmpty() || Names.contains(finalName));
        // Earlier versions wrote through a temporary file named after the file plus "." and six
        // random letters, which a file of the user's could be named as well: only where the
        // folder is ours alone and only beside the files written there.
        if (!ours && EarlierVersions) {
            for (const QString &written : Names)
                if (name.size() == written.size() + 1 + WriteTempRandomLength && name.startsWith(written) &&
                    name[written.size()] == QLatin1Char('.') && EndsInRandomPart(name, written.size() + 1))
                    ours = true;
        }
        if (!ours)
            continue;
        const QString path = Folder + QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info = {};
        // Ours to take only when it is a plain file of this user that no writer holds (a writer
        // locks its temporary file until it has renamed it) and that nothing changed for a while
        // (a writer that takes no lock, of an earlier version, finishes in milliseconds).
        const bool stale =
            ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            std::chrono::system_clock::now() - (std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) +
                                                std::chrono::nanoseconds(info.st_mtim.tv_nsec)) >=
                StaleWriteTempAge;
        struct stat named = {};
        // Still the same file under that name.
        if (stale && ::lstat(native.constData(), &named) == 0 && named.st_ino == info.st_ino &&
            named.st_dev == info.st_dev && ::unlink(native.constData()) == 0) {
            ++removed;
            LogMessage(etInfo, QStringLiteral("Removed %1, left by a write that was cut short").arg(path),
                       true);
        }
        ::close(fd);
    }
#else
    Q_UNUSED(Folder);
    Q_UNUSED(Names);
    Q_UNUSED(EarlierVersions);
#endif
    return removed;
}

bool SaveFileAtomically(const QString &FileName, const QByteArray &Bytes, QString *Error)
{
    const auto fail = [&FileName, Error](const QString &Reason) {
        LogMessage(etWarning, QStringLiteral("Cannot write %1: %2").arg(FileName, Reason));
        if (Error != nullptr)
            *Error = Reason;
        return false;
    };
#ifdef Q_OS_UNIX
    // A link is followed: the file it names is the one replaced, and the link stays.
    QFileInfo existing(FileName);
    for (int depth = 0; depth < 128 && existing.isSymLink(); ++depth)
        existing.setFile(existing.symLinkTarget());
    if (existing.isSymLink())
        return fail(ErrnoText(ELOOP));
    const QString target = existing.filePath();
    const QByteArray targetNative = QFile::encodeName(target);
    struct stat old = {};
    const bool exists = ::stat(targetNative.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return fail(ErrnoText(EISDIR));
    if (exists && ::access(targetNative.constData(), W_OK) != 0)
        return fail(ErrnoText(errno));
    // No direct-write fallback: when the temporary file cannot be made the old file stays as it is.
    // It is made private first and given the old file's rights before it takes its place.
    const QString folder = existing.absolutePath();
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = QFile::encodeName(NewWriteTempName(folder, existing.fileName()));
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(ErrnoText(errno));
    const auto abandon = [&](int Errno) {
        ::unlink(temp.constData());
        ::close(fd);
        return fail(ErrnoText(Errno));
    };
    // Held until the file has its name: the start's clean-up never takes a file being written.
    if (!LockWriteTemp(fd))
        return abandon(errno);
    if (exists)
        ::fchmod(fd, old.st_mode & 07777);
    for (qsizetype done = 0; done < Bytes.size();) {
        const ssize_t n =
            ::write(fd, Bytes.constData() + done, static_cast<std::size_t>(Bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(n < 0 ? errno : ENOSPC);
        done += n;
    }
    // The data must be on the disk before the rename makes it the file, or a power cut can leave an
    // empty file under the name.
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::rename(temp.constData(), targetNative.constData()) != 0)
        return abandon(errno);
    ::close(fd);
    // After the rename the new folder entry must reach the disk too, or a power cut can still bring
    // back the old file.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
#else
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(Bytes) != Bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
#endif
}

bool WriteTextFile(const QString &FileName, const QString &Text)
{
    return SaveFileAtomically(FileName, Text.toLocal8Bit());
}

bool DeleteFolder(const QString &Path)
{
    // An empty path would name the current folder; never take that as "delete everything here".
    if (Path.trimmed().isEmpty())
        return false;
    // Without a trailing separator, so that a link to a folder is seen as the link itself.
    const QString path = QDir::cleanPath(Path);
    const QFileInfo info(path);
    if (info.isSymLink())
        return QFile::remove(path);
    if (!info.isDir())
        return false;
    return QDir(path).removeRecursively();
}

void ForEachControl(QWidget *Form, const std::function<void(QWidget *)> &Proc)
{
    if (!Form || !Proc)
        return;
    // Snapshot first: the procedure typically deletes the children it is given.
    std::vector<QPointer<QWidget>> children;
    for (QObject *child : Form->children())
        if (child->isWidgetType())
            children.emplace_back(static_cast<QWidget *>(child));
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        QWidget *child = it->data();
        if (child && child->parentWidget() == Form)
            Proc(child);
    }
}

std::uint64_t GetTickCount64()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool InitGetTickCount64()
{
    TickCount64 = &GetTickCount64;
    return true;
}
