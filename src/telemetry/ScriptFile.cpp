/*
 * Reads script files from disk without letting a special or oversized file stall the caller, then
 * turns their bytes into text the way Python reads a source file. ReadRegularFile opens without
 * waiting, uses fstat to refuse anything but a regular file and anything over the cap, and reads
 * at most one byte past the cap. ReadScriptFile turns each failure into a message naming the file,
 * passes the bytes to the engine's decoder and converts its result to a QString.
 */
#include "telemetry/ScriptFile.h"

#include "core/Functions.h"
#include "telemetry/PythonEngine.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TRegularFileRead ReadRegularFile(const QString &FileName, qint64 MaxBytes)
{
    TRegularFileRead result;
    const QByteArray path = QFile::encodeName(FileName);
    // Non-blocking: a FIFO in the file's place would hold the open (and the GUI thread) for ever.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.Failure = TRegularFileRead::CannotOpen;
        result.Errno = errno;
        return result;
    }
    struct stat info
    {
    };
    // fstat on the open descriptor checks the very file that was opened, so a FIFO or device
    // swapped in after the dialog is still refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.Failure = TRegularFileRead::NotRegular;
        ::close(fd);
        return result;
    }
    // A file already over the cap is refused before any read, with its size: a 9 MiB file against
    // an 8 MiB cap gives Size 9437184.
    if (info.st_size > MaxBytes) {
        result.Failure = TRegularFileRead::TooLarge;
        result.Size = static_cast<qint64>(info.st_size);
        ::close(fd);
        return result;
    }
    // Up to one byte past the cap: a file that grew since fstat is caught too. The buffer starts at
    // the size fstat gave and grows only for such a file.
    const auto limit = static_cast<std::size_t>(MaxBytes) + 1;
    std::string &bytes = result.Bytes;
    // A file whose size has not changed fills all but the spare byte, and the next read returns 0:
    // a 100-byte file gets a 101-byte buffer, one read of 100, then one of 0.
    bytes.resize(std::min(limit, static_cast<std::size_t>(info.st_size) + 1));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() >= limit)
                break;
            // A file that reports size 0 but has content starts at one byte and doubles (2, 4,
            // 8...) but never past limit.
            bytes.resize(std::min(limit, bytes.size() * 2));
        }
        const ssize_t count = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            result.Failure = TRegularFileRead::CannotRead;
            result.Errno = errno;
            bytes.clear();
            ::close(fd);
            return result;
        }
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    ::close(fd);
    // done reaches MaxBytes + 1 only when the file grew after fstat, so its real size is unknown
    // and Size is -1.
    if (done > static_cast<std::size_t>(MaxBytes)) {
        result.Failure = TRegularFileRead::TooLarge;
        result.Size = -1;
        bytes.clear();
        return result;
    }
    bytes.resize(done);
    result.Size = static_cast<qint64>(done);
    return result;
}

std::optional<QString> ReadScriptFile(const QString &FileName, TPythonEngine &Engine, QString &Error)
{
    TRegularFileRead read = ReadRegularFile(FileName, MaxScriptFileSize);
    switch (read.Failure) {
    case TRegularFileRead::None:
        break;
    case TRegularFileRead::CannotOpen:
        Error = QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, ErrnoText(read.Errno));
        return std::nullopt;
    case TRegularFileRead::NotRegular:
        Error = QStringLiteral("Cannot open file \"%1\". It is not a regular file").arg(FileName);
        return std::nullopt;
    case TRegularFileRead::TooLarge:
        Error = read.Size >= 0
                    ? QStringLiteral("The file \"%1\" is too large for a script (%2 bytes)")
                          .arg(FileName)
                          .arg(read.Size)
                    : QStringLiteral("The file \"%1\" is too large for a script (more than %2 bytes)")
                          .arg(FileName)
                          .arg(MaxScriptFileSize);
        return std::nullopt;
    case TRegularFileRead::CannotRead:
        Error = QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, ErrnoText(read.Errno));
        return std::nullopt;
    }
    std::string decodeError;
    // The engine picks the encoding and may reject the bytes; decodeError then holds its reason.
    const std::optional<std::string> text = Engine.DecodeSource(read.Bytes, &decodeError);
    if (!text) {
        Error = QStringLiteral("Cannot read file \"%1\" as Python source. %2")
                    .arg(FileName, QString::fromStdString(decodeError));
        return std::nullopt;
    }
    // Not QString::fromUtf8, which drops a leading U+FEFF: the text may start with one (a file that
    // begins with two byte-order marks), and Python refuses it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // The decoder is UTF-8, so DecodeSource's result is taken to be UTF-8.
    return QString(decoder(QByteArrayView(text->data(), static_cast<qsizetype>(text->size()))));
}
