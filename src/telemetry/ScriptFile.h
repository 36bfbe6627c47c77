#pragma once
// Reading script files: a plugin's meta script (".xqp") and main script (".xqe"), and what the
// script editor opens: files of any content that the user dropped into the plugins folder or
// picked in a dialog.

#include <QString>

#include <optional>
#include <string>

class TPythonEngine;

// Plugin scripts are small; a file past this size is no plugin and is not read into memory.
inline constexpr qint64 MaxScriptFileSize = 8 * 1024 * 1024;

// What reading a file with ReadRegularFile came to.
struct TRegularFileRead
{
    enum TFailure
    {
        None,
        CannotOpen, // Errno says why
        NotRegular, // a FIFO, a device, a folder, a socket
        TooLarge,   // Size is what it has; -1 when it grew past the cap while it was read
        CannotRead  // Errno says why
    };
    TFailure Failure = None;
    int Errno = 0;
    qint64 Size = 0;
    std::string Bytes;
};

// The bytes of FileName when it is a regular file of at most MaxBytes. Opening never waits (a
// FIFO put in the file's place would hold the caller for ever) and nothing past MaxBytes + 1 is
// read, so a device such as /dev/zero or a file that grows while read costs no more than the cap.
TRegularFileRead ReadRegularFile(const QString &FileName, qint64 MaxBytes);

// The text of a script file as Python reads a source file (TPythonEngine::DecodeSource: the
// encoding its byte-order mark or coding declaration names, UTF-8 without either), so that the
// program runs what the file says and what "python3 file" would run. Only a regular file is read,
// and opening it never waits (a FIFO put in its place). nullopt with Error when it cannot be
// opened or read, is too large, or holds bytes Python would not read as its source.
std::optional<QString> ReadScriptFile(const QString &FileName, TPythonEngine &Engine, QString &Error);
