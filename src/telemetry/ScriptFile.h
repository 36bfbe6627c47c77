#pragma once
// Reading a plugin's script file (meta script ".xqp", main script ".xqe"): a file of any content
// that the user dropped into the plugins folder.

#include <QString>

#include <optional>

class TPythonEngine;

// Plugin scripts are small; a file past this size is no plugin and is not read into memory.
inline constexpr qint64 MaxScriptFileSize = 8 * 1024 * 1024;

// The text of a script file as Python reads a source file (TPythonEngine::DecodeSource: the
// encoding its byte-order mark or coding declaration names, UTF-8 without either), so that the
// program runs what the file says and what "python3 file" would run. Only a regular file is read,
// and opening it never waits (a FIFO put in its place). nullopt with Error when it cannot be
// opened or read, is too large, or holds bytes Python would not read as its source.
std::optional<QString> ReadScriptFile(const QString &FileName, TPythonEngine &Engine, QString &Error);
