#pragma once
// The program's own version, build identifier and build date, and a few process facts that the
// logs show.

#include <QDateTime>
#include <QString>

// Resident memory of the process in whole megabytes, 0 when it cannot be read. Uses only system
// calls, so the fatal-signal handler may call it.
int GetMemoryUsageMB();

// A value of the program's version information ("FileVersion", "ProductVersion"); empty for a key
// it does not hold.
QString GetOwnVersionValue(const QString &Key);
// The program's title, "XQZ Configuration": the name its own dialogs and notes call it by. It is
// not the application's display name, which the platform would append to every window's caption.
QString ApplicationTitle();
// The program's file version, e.g. "3.2.0.3".
QString GetOwnFileVersion();
// Seven hexadecimal digits naming the commit the program was built from ("0000000" outside git).
QString BuildId();

// Last-write date and time of a file; an invalid date-time when the file is not found.
QDateTime GetFileTimeStamp(const QString &Path);
// A packed DOS date and time as "yyyy/mm/dd hh:nn:ss"; "$" and eight hexadecimal digits when the
// value is no valid date.
QString FileDateToText(int FileDate);

// When the running executable was built (its file time), and that time as "yyyy/mm/dd hh:nn:ss"
// for the start-up banner and the about box.
QDateTime GetExeBuildDateTime();
QString GetExeBuildDateText();
