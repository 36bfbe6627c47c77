#pragma once
// Start-up unpacking of the files that the program carries in its resources.
//
// Every target is written only when it is missing; a file (or folder) that is already there is
// never replaced, even when it is damaged or outdated.

#include <QString>

// Makes the resources compiled into the core library (help pages, theme cursors) visible. A static
// library's resources are not registered on their own; safe to call any number of times.
void InitCoreResources();

// When FileName does not exist: copies the resource ResName (a Qt resource path such as
// ":/help/intro.html") into it. The bytes go to a temporary file in the target folder that is then
// renamed to FileName, so a missing resource, a full disk or a crash never leaves an empty or
// partial target behind (which the next start would then take as present). True when the file was
// written; false when it existed, the resource is missing or the file could not be written.
bool ExtractResourceToFile(const QString &ResName, const QString &FileName);

// Copies the help pages into AppFolder() + "help/" (creating it), each page only when missing.
void ExtractHelpFile();

// The TLS libraries are the system's on Linux: nothing to unpack.
void ExtractSSLLibraries();

// The Python runtime is the system's on Linux: nothing to unpack.
void ExtractPythonRuntime();
