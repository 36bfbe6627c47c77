#pragma once
// General routines shared by every subsystem: range mapping and clamping, small text helpers, file
// and folder helpers, the walk over a window's controls and the 64-bit tick source.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <type_traits>

class QWidget;

// Maps Value from InMin..InMax onto OutMin..OutMax (OutMin may be larger than OutMax: the mapping
// then runs downward). Below InMin gives OutMin, above InMax gives OutMax, an empty input span
// gives OutMin. The mapped value is truncated toward zero. Exact for every int argument: the
// product of the two spans is formed in 128 bits, so wide spans cannot overflow.
int MapRange(int Value, int InMin, int InMax, int OutMin, int OutMax);

// The same on floats (64-bit mantissa): the mapped value is truncated toward zero to a whole
// number. A Value that does not compare (NaN) gives OutMin.
long double MapRangeFloat(long double Value, long double InMin, long double InMax, long double OutMin,
                          long double OutMax);

// Value held within Low..High. When Low > High (an empty list gives High = -1 for Low = 0) every
// Value <= Low yields Low and every other Value yields High.
int ClampInt(int Value, int Low, int High);

// The 32 binary digits of Value, most significant first, cut to the first Digits characters
// (Digits 16 gives bits 31..16).
QString IntToBin(std::uint32_t Value, int Digits);

// Decimal text followed by one blank, for label captions. Any integer width.
template <std::integral T>
requires(!std::same_as<T, bool>) QString IntToLabelText(T Value)
{
    if constexpr (std::is_signed_v<T>)
        return QString::number(static_cast<qint64>(Value)) + QLatin1Char(' ');
    else
        return QString::number(static_cast<quint64>(Value)) + QLatin1Char(' ');
}

// True when Value equals one of Values.
bool ValueInArray(int Value, std::span<const int> Values);
bool ValueInArray(int Value, std::initializer_list<int> Values);

// The system's text for the error number Error (an errno value).
QString ErrnoText(int Error);

// Creates or replaces FileName with Bytes. They go to a temporary file beside it, which is synced to
// the disk and then renamed over FileName (the folder entry is synced as well), so a crash, a power
// cut or a full disk leaves either the old file or the new one, never a cut-off one. A link is
// followed (the file it names is replaced); the file keeps its rights. False (and a warning in the
// log, and the system's reason in Error) when the file cannot be written; the old file is then left
// as it was.
bool SaveFileAtomically(const QString &FileName, const QByteArray &Bytes, QString *Error = nullptr);

// The temporary files of our writers (SaveFileAtomically, the unpacking of runtime files) lie
// beside the file they are written for, named "." + its name + ".xqz-" + six letters or digits,
// and are locked (flock) by their writer until they have taken the file's place. A kill or a power
// cut in between leaves one behind; the next start removes it (RemoveStaleWriteTemps).
//
// The name of such a temporary file for FileName with "XXXXXX" as its random part (a template
// for QTemporaryFile).
QString WriteTempTemplate(const QString &FileName);
// True when Name (a name without folder) is such a temporary file's; FinalName then gets the name of
// the file it was written for.
bool IsWriteTempName(const QString &Name, QString *FinalName = nullptr);
// Locks a temporary file while it is written (waits for a clean-up that is looking at it).
bool LockWriteTemp(int Fd);
// A temporary file that changed less than this long ago may still be written.
inline constexpr std::chrono::minutes StaleWriteTempAge{5};
// Removes from Folder (not its sub-folders) the temporary files that writers cut short left
// behind: those that no writer holds locked and that did not change for StaleWriteTempAge. Names,
// when given, are the only files whose temporary files are taken. EarlierVersions also takes the
// temporary files of earlier versions' writer beside Names (the name, ".", six random letters),
// which only a folder that is ours alone may hold. Returns how many were removed (each logged).
int RemoveStaleWriteTemps(const QString &Folder, const QStringList &Names = {}, bool EarlierVersions = false);

// Creates or replaces FileName with Text in the local 8-bit encoding (UTF-8 on Linux), without a
// byte-order mark, through SaveFileAtomically.
bool WriteTextFile(const QString &FileName, const QString &Text);

// Deletes the folder with everything in it, silently. A symbolic link is removed as a link; the
// folder it points to is left alone. False when nothing was given or something could not be removed.
bool DeleteFolder(const QString &Path);

// Qt 6 lays out widgets in device-independent pixels and scales them for the screen itself, so a
// "value x ppi / 96" step on top would scale twice. Geometry passes through unchanged.
constexpr int ScaleDPI(int Value)
{
    return Value;
}

// Calls Proc for each direct child widget of Form, from the last to the first. Proc may delete
// children (the visited one or others): a child that is gone by the time its turn comes is skipped.
void ForEachControl(QWidget *Form, const std::function<void(QWidget *)> &Proc);

// Milliseconds since an arbitrary fixed point, from the monotonic clock (never goes backwards).
std::uint64_t GetTickCount64();

// The tick source of the message-pumping wait: null until InitGetTickCount64 runs. Tests may point
// it at a virtual clock.
using TTickCountFunc = std::uint64_t (*)();
inline TTickCountFunc TickCount64 = nullptr;

// Chooses the 64-bit tick source. The monotonic clock is always there on Linux, so this stores
// GetTickCount64 in TickCount64 and returns true.
bool InitGetTickCount64();
