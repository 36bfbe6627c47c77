#include "core/Functions.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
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

bool SaveFileAtomically(const QString &FileName, const QByteArray &Bytes, QString *Error)
{
    const auto fail = [&FileName, Error](const QString &Reason) {
        LogMessage(etWarning, QStringLiteral("Cannot write %1: %2").arg(FileName, Reason));
        if (Error != nullptr)
            *Error = Reason;
        return false;
    };
    // No direct-write fallback: when the temporary file cannot be made the old file stays as it is.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(Bytes) != Bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
#ifdef Q_OS_UNIX
    // The data must be on the disk before the rename makes it the file, or a power cut can leave an
    // empty file under the name.
    if (::fsync(file.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return fail(reason);
    }
#endif
    if (!file.commit())
        return fail(file.errorString());
#ifdef Q_OS_UNIX
    // After the rename the new folder entry must reach the disk too, or a power cut can still bring
    // back the old file.
    const QByteArray folder = QFile::encodeName(QFileInfo(FileName).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
    return true;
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
