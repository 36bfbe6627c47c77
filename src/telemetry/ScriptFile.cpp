#include "telemetry/ScriptFile.h"

#include "telemetry/PythonEngine.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrnoText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

} // namespace

std::optional<QString> ReadScriptFile(const QString &FileName, TPythonEngine &Engine, QString &Error)
{
    const QByteArray path = QFile::encodeName(FileName);
    // Non-blocking: a FIFO in the file's place would hold the open (and the GUI thread) for ever.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        Error = QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, ErrnoText(errno));
        return std::nullopt;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Error = QStringLiteral("Cannot open file \"%1\". It is not a regular file").arg(FileName);
        ::close(fd);
        return std::nullopt;
    }
    if (info.st_size > MaxScriptFileSize) {
        Error = QStringLiteral("The file \"%1\" is too large for a script (%2 bytes)")
                    .arg(FileName)
                    .arg(static_cast<qint64>(info.st_size));
        ::close(fd);
        return std::nullopt;
    }
    // Up to one byte past the cap: a file that grew since fstat is caught too.
    std::string bytes(static_cast<std::size_t>(MaxScriptFileSize) + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            Error = QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, ErrnoText(errno));
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    ::close(fd);
    if (done > static_cast<std::size_t>(MaxScriptFileSize)) {
        Error = QStringLiteral("The file \"%1\" is too large for a script (more than %2 bytes)")
                    .arg(FileName)
                    .arg(MaxScriptFileSize);
        return std::nullopt;
    }
    bytes.resize(done);
    std::string decodeError;
    const std::optional<std::string> text = Engine.DecodeSource(bytes, &decodeError);
    if (!text) {
        Error = QStringLiteral("Cannot read file \"%1\" as Python source. %2")
                    .arg(FileName, QString::fromStdString(decodeError));
        return std::nullopt;
    }
    // Not QString::fromUtf8, which drops a leading U+FEFF: the text may start with one (a file that
    // begins with two byte-order marks), and Python refuses it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return QString(decoder(QByteArrayView(text->data(), static_cast<qsizetype>(text->size()))));
}
