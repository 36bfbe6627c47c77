/*
 * A settings store over the in-memory ini FIni, bound to a file whose name is resolved lazily.
 * Property setters only set FRefreshStorage; the reads and writes call CheckStorage first, which
 * reopens the store and writes any pending changes to the old file before switching. Writes go
 * through WriteString and Changed to FlushIfNeeded, which saves when auto-update is on and records
 * the file's age; BeginUpdate/EndUpdate put that flush off to the outermost end. A timer polls
 * ReloadIfNeeded, which reloads when the file's age differs from the one recorded. After a failed
 * load WriteFile refuses to save, so the unreadable file is kept.
 */
#include "core/BrixConfig.h"

#include "core/Consts.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <limits>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
// Decimal, or hexadecimal after "0x", with an optional sign. Hexadecimal takes the whole 32 bits
// (0xFFFFFFFF is -1), as colours and masks are written that way. Anything else does not parse.
std::optional<int> ParseInteger(QStringView text)
{
    // Example: " -0x1 " is trimmed, its sign taken, "0x" dropped and magnitude 1 read; its two's
    // complement is 0xFFFFFFFF, so the result is -1.
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.sliced(1);
    }
    // The size test needs a digit after the prefix; "0x" alone is read as decimal and fails on the
    // x.
    const bool hex = text.size() > 2 && text[0] == QLatin1Char('0') &&
                     (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'));
    if (hex)
        text = text.sliced(2);
    if (text.isEmpty())
        return std::nullopt;
    // The limits keep the result in 32 bits: decimal -2147483648 (magnitude 0x80000000) is
    // allowed, 2147483648 is not.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t magnitude = 0;
    for (const QChar c : text) {
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (hex && c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            digit = c.unicode() - 'a' + 10;
        else if (hex && c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so magnitude is at most 0xFFFFFFFF before the next multiply
        // and the 64-bit value cannot wrap.
        if (magnitude > limit)
            return std::nullopt;
    }
    // Two's complement for the 32-bit patterns of hexadecimal; the decimal range is already held.
    const auto bits = static_cast<std::uint32_t>(negative ? (~magnitude + 1) : magnitude);
    return static_cast<int>(bits);
}

QString ChangeFileExt(const QString &fileName, const QString &ext)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the last slash starts an extension: "a.b/c" becomes "a.b/c.ini", "a/c.exe"
    // becomes "a/c.ini".
    if (dot > slash)
        return fileName.first(dot) + ext;
    return fileName + ext;
}

QString ExeFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Where a file named without a folder goes: the application folder once it is known, else the
// executable's folder.
QString ExeFolder()
{
    if (!AppFolder().isEmpty())
        return AppFolder();
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QString SpecialFolderPath(TRzSpecialFolder folder)
{
    switch (folder) {
    case sfUserAppDataRoaming:
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    case sfUserAppDataLocal:
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    case sfUserDocuments:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case sfProgramData:
    case sfNone:
        break;
    }
    // sfProgramData and sfNone give an empty base, which ResolvePath treats as no special folder.
    return {};
}

// An empty text counts as all hex digits.
bool IsHexDigits(QStringView text)
{
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    return true;
}

// Keeps the store marked as writing for the length of a flush, however it ends.
class TUpdateGuard
{
public:
    explicit TUpdateGuard(int &count) : FCount(count) { ++FCount; }
    ~TUpdateGuard() { --FCount; }
    TUpdateGuard(const TUpdateGuard &) = delete;
    TUpdateGuard &operator=(const TUpdateGuard &) = delete;

private:
    // A reference: the guard must not outlive the counter it adjusts.
    int &FCount;
};
} // namespace

TBrixConfig::TBrixConfig(QObject *owner) : QObject(owner)
{
    // The timer is a child of this object and polls for outside edits every ReloadIntervalMs
    // through this thread's event loop.
    FTimer = new QTimer(this);
    FTimer->setInterval(ReloadIntervalMs);
    connect(FTimer, &QTimer::timeout, this, &TBrixConfig::ReloadIfNeeded);
    FTimer->start();
}

TBrixConfig::~TBrixConfig()
{
    // With auto-update each change was saved when it was flushed; otherwise pending changes are
    // saved once here, and only if the storage was ever opened.
    if (!FAutoUpdateIniFile && FStorageOpen && FModified)
        WriteFile();
}

// --- storage ---------------------------------------------------------------------------------

std::optional<TBrixConfig::TFileAge> TBrixConfig::ReadFileAge(const QString &FileName)
{
    // A missing file gives nullopt, so a file appearing or vanishing compares as a change.
    if (FileName.isEmpty())
        return std::nullopt;
#ifdef Q_OS_UNIX
    // stat follows symbolic links: a linked settings file is watched at its target.
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        return std::nullopt;
    TFileAge age;
    // All the fields are compared together: inode and device show a file replaced by rename even
    // when its times and size match.
    age.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    age.ChangedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    age.Size = static_cast<std::int64_t>(st.st_size);
    age.Inode = static_cast<std::uint64_t>(st.st_ino);
    age.Device = static_cast<std::uint64_t>(st.st_dev);
    return age;
#else
    // Here the times have millisecond resolution and inode and device stay at their defaults.
    const QFileInfo info(FileName);
    if (!info.exists())
        return std::nullopt;
    TFileAge age;
    age.ModifiedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
    age.ChangedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1'000'000;
    age.Size = info.size();
    return age;
#endif
}

QString SettingsFileName()
{
    return ChangeFileExt(ExeFileName(), QStringLiteral(".ini"));
}

void TBrixConfig::CheckStorage()
{
    if (FRefreshStorage)
        OpenStorage();
}

QString TBrixConfig::ResolvePath() const
{
    // Example: FPath "Brix/app" under a special folder whose base is /home/u/.config gives
    // /home/u/.config/Brix/app.ini; a bare "app" with no special folder gives ExeFolder() +
    // "app.ini".
    QString path = FPath;
    if (FSpecialFolder != sfNone) {
        const QString base = SpecialFolderPath(FSpecialFolder);
        if (!base.isEmpty()) {
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            const QString folder =
                QDir::cleanPath(base + QLatin1Char('/') + path.first(slash + 1)) + QLatin1Char('/');
            // A folder that cannot be made is only logged; the path is still used.
            if (!QDir().mkpath(folder))
                LogMessage(etWarning, QStringLiteral("Cannot create settings folder %1").arg(folder));
            // A path ending in a slash has an empty name, so the executable's name is used.
            const QString name = path.sliced(slash + 1);
            path = folder + ChangeFileExt(name.isEmpty() ? ExeFileName() : name, QStringLiteral(".ini"));
        }
    }
    // A path that contains a slash and has no special folder is used as it stands, without adding
    // .ini.
    if (path.isEmpty())
        path = ExeFolder() + ChangeFileExt(ExeFileName(), QStringLiteral(".ini"));
    else if (!path.contains(QLatin1Char('/')))
        path = ExeFolder() + ChangeFileExt(path, QStringLiteral(".ini"));
    return path;
}

void TBrixConfig::OpenStorage()
{
    FRefreshStorage = false;
    // Changes held only in memory belong to the file that was open: keep them before switching.
    if (FStorageOpen && FModified)
        WriteFile();
    if (FPathType == ptRegistry)
        LogMessage(etWarning,
                   QStringLiteral("There is no registry on this system; settings stay in the ini file"));
    FFullFileName = ResolvePath();
    // FPath now holds the resolved name, so later SetPath calls compare against the file in use.
    FPath = FFullFileName;
    FStorageOpen = true;
    LoadIni();
}

void TBrixConfig::LoadIni()
{
    // Only a Failed result blocks saving; memory now matches the file, so nothing is pending.
    FLoadFailed = FIni.Load(FFullFileName, FFileEncoding) == TIniLoadResult::Failed;
    FModified = false;
    SetSaveProblem(FLoadFailed ? QStringLiteral("Settings will not be saved: ") + FIni.LoadError()
                               : QString());
}

bool TBrixConfig::WriteFile()
{
    // Refusing keeps an unreadable file from being replaced by what is in memory; on this and on a
    // failed save FModified stays set.
    if (FLoadFailed) {
        LogMessage(
            etWarning,
            QStringLiteral("Settings file %1 could not be read; it is not overwritten").arg(FFullFileName));
        return false;
    }
    QString error;
    if (!FIni.Save(FFullFileName, FFileEncoding, &error)) {
        SetSaveProblem(QStringLiteral("Settings could not be saved to %1: %2").arg(FFullFileName, error));
        return false;
    }
    FModified = false;
    SetSaveProblem(QString());
    return true;
}

void TBrixConfig::SetSaveProblem(const QString &Problem)
{
    // The signal fires only when the text changes to a non-empty one: three saves failing with the
    // same message emit once, and a success clears it silently.
    if (Problem == FSaveProblem)
        return;
    FSaveProblem = Problem;
    if (!Problem.isEmpty())
        emit OnSaveProblem(this, Problem);
}

QString TBrixConfig::FullFileName()
{
    CheckStorage();
    return FFullFileName;
}

bool TBrixConfig::UpdateIniFile()
{
    // Saves even when nothing is modified and auto-update is off.
    CheckStorage();
    return WriteFile();
}

void TBrixConfig::Changed()
{
    FModified = true;
    // Inside BeginUpdate/EndUpdate only the mark is kept; EndUpdate flushes once.
    if (FBatchDepth > 0)
        return;
    FlushIfNeeded();
}

void TBrixConfig::BeginUpdate()
{
    ++FBatchDepth;
}

void TBrixConfig::EndUpdate()
{
    // An unmatched call at depth 0 is ignored; from depth 2 the first call only steps to 1, and
    // the second flushes if anything changed.
    if (FBatchDepth <= 0 || --FBatchDepth > 0)
        return;
    if (FModified)
        FlushIfNeeded();
}

void TBrixConfig::FlushIfNeeded()
{
    CheckStorage();
    const TUpdateGuard updating(FUpdateCount);
    if (FAutoUpdateIniFile)
        WriteFile();
    // Remember the file as our write left it (or as it is, when nothing was written), so the next
    // check does not take our own write for an outside edit.
    FFileAge = ReadFileAge(FFullFileName);
    FFileAgeKnown = true;
}

bool TBrixConfig::ReloadNeeded()
{
    // In the middle of an update a reload would throw away the half that is only in memory.
    if (!FAutoReload || IsUpdating() || FBatchDepth > 0)
        return false;
    CheckStorage();
    // An age never recorded forces a reload on the first check; any difference from the recorded
    // age triggers one too.
    return !FFileAgeKnown || ReadFileAge(FFullFileName) != FFileAge;
}

void TBrixConfig::ReloadIfNeeded()
{
    if (ReloadNeeded())
        Reload();
}

void TBrixConfig::Reload()
{
    CheckStorage();
    // Taken before reading: a change made while we read shows up as a difference on the next check.
    const std::optional<TFileAge> age = ReadFileAge(FFullFileName);
    // OnReload is emitted even when the load failed; the save problem then tells why.
    LoadIni();
    FFileAge = age;
    FFileAgeKnown = true;
    emit OnReload(this);
}

// --- properties --------------------------------------------------------------------------------

void TBrixConfig::SetPath(const QString &Value)
{
    if (Value == FPath)
        return;
    FPath = Value;
    // Only flagged here: the next access reopens the store, saving pending changes to the old file
    // before reading the new one.
    FRefreshStorage = true;
}

void TBrixConfig::SetPathType(TRzPathType Value)
{
    if (Value == FPathType)
        return;
    FPathType = Value;
    FRefreshStorage = true;
}

void TBrixConfig::SetSpecialFolder(TRzSpecialFolder Value)
{
    if (Value == FSpecialFolder)
        return;
    FSpecialFolder = Value;
    FRefreshStorage = true;
}

void TBrixConfig::SetFileEncoding(TRzIniFileEncoding Value)
{
    if (Value == FFileEncoding)
        return;
    FFileEncoding = Value;
    // A new encoding takes effect by reading the file again through that same reopen.
    FRefreshStorage = true;
}

// --- reads ------------------------------------------------------------------------------------

QString TBrixConfig::ReadString(const QString &Section, const QString &Key, const QString &Default)
{
    CheckStorage();
    // The stored text comes back as it is, untrimmed, unlike the typed reads.
    return FIni.Value(Section, Key).value_or(Default);
}

int TBrixConfig::ReadInteger(const QString &Section, const QString &Key, int Default)
{
    CheckStorage();
    const std::optional<QString> text = FIni.Value(Section, Key);
    if (!text)
        return Default;
    // Text that does not parse gives Default, as a missing key does: "12abc" gives Default.
    return ParseInteger(*text).value_or(Default);
}

bool TBrixConfig::ReadBool(const QString &Section, const QString &Key, bool Default)
{
    // Any non-zero integer is true: "2" and "0x10" read as true, while "yes" gives Default.
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

double TBrixConfig::ReadFloat(const QString &Section, const QString &Key, double Default)
{
    CheckStorage();
    const std::optional<QString> text = FIni.Value(Section, Key);
    if (!text)
        return Default;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    return ok ? value : Default;
}

QDate TBrixConfig::ReadDate(const QString &Section, const QString &Key, const QDate &Default)
{
    CheckStorage();
    const std::optional<QString> text = FIni.Value(Section, Key);
    if (!text)
        return Default;
    // ISO formats, the ones the matching writers produce.
    const QDate value = QDate::fromString(text->trimmed(), Qt::ISODate);
    return value.isValid() ? value : Default;
}

QTime TBrixConfig::ReadTime(const QString &Section, const QString &Key, const QTime &Default)
{
    CheckStorage();
    const std::optional<QString> text = FIni.Value(Section, Key);
    if (!text)
        return Default;
    const QTime value = QTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    return value.isValid() ? value : Default;
}

QDateTime TBrixConfig::ReadDateTime(const QString &Section, const QString &Key, const QDateTime &Default)
{
    CheckStorage();
    const std::optional<QString> text = FIni.Value(Section, Key);
    if (!text)
        return Default;
    const QDateTime value = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    return value.isValid() ? value : Default;
}

int TBrixConfig::ReadBinaryStream(const QString &Section, const QString &Key, QByteArray &Value)
{
    CheckStorage();
    // Cleared first, so a missing or malformed value leaves Value empty and returns 0.
    Value.clear();
    const std::optional<QString> text = FIni.Value(Section, Key);
    // Example: "0AFF" gives two bytes and returns 2; "ABC" (odd length) or "0G" gives 0. An empty
    // value passes the checks and also returns 0.
    if (!text || text->size() % 2 != 0 || !IsHexDigits(*text))
        return 0;
    Value = QByteArray::fromHex(text->toLatin1());
    return static_cast<int>(Value.size());
}

// --- writes -----------------------------------------------------------------------------------

void TBrixConfig::WriteString(const QString &Section, const QString &Key, const QString &Value)
{
    CheckStorage();
    // A rejected value changes nothing: no mark and no flush.
    if (!FIni.SetValue(Section, Key, Value)) {
        // Written as it stands it would break the file's lines (or read back as another key).
        LogMessage(
            etWarning,
            QStringLiteral("Setting [%1] %2 not stored: the name or value does not fit on one ini line")
                .arg(Section, Key));
        return;
    }
    Changed();
}

void TBrixConfig::WriteInteger(const QString &Section, const QString &Key, int Value)
{
    WriteString(Section, Key, QString::number(Value));
}

void TBrixConfig::WriteBool(const QString &Section, const QString &Key, bool Value)
{
    WriteString(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TBrixConfig::WriteFloat(const QString &Section, const QString &Key, double Value)
{
    // Shortest text that reads back as the same double, with "." whatever the locale.
    WriteString(Section, Key, QString::number(Value, 'g', QLocale::FloatingPointShortest));
}

void TBrixConfig::WriteDate(const QString &Section, const QString &Key, const QDate &Value)
{
    WriteString(Section, Key, Value.toString(Qt::ISODate));
}

void TBrixConfig::WriteTime(const QString &Section, const QString &Key, const QTime &Value)
{
    WriteString(Section, Key, Value.toString(Qt::ISODateWithMs));
}

void TBrixConfig::WriteDateTime(const QString &Section, const QString &Key, const QDateTime &Value)
{
    WriteString(Section, Key, Value.toString(Qt::ISODateWithMs));
}

void TBrixConfig::WriteBinaryStream(const QString &Section, const QString &Key, const QByteArray &Value)
{
    // Two upper-case hex digits per byte, the form ReadBinaryStream accepts.
    WriteString(Section, Key, QString::fromLatin1(Value.toHex().toUpper()));
}

void TBrixConfig::EraseSection(const QString &Section)
{
    CheckStorage();
    FIni.EraseSection(Section);
    // Marks the store modified whether or not the section existed.
    Changed();
}

void TBrixConfig::DeleteKey(const QString &Section, const QString &Key)
{
    CheckStorage();
    FIni.DeleteKey(Section, Key);
    Changed();
}

bool TBrixConfig::SectionExists(const QString &Section)
{
    CheckStorage();
    return FIni.SectionExists(Section);
}

bool TBrixConfig::ValueExists(const QString &Section, const QString &Key)
{
    CheckStorage();
    return FIni.ValueExists(Section, Key);
}

QStringList TBrixConfig::ReadSection(const QString &Section)
{
    CheckStorage();
    return FIni.Keys(Section);
}

QStringList TBrixConfig::ReadSections()
{
    CheckStorage();
    return FIni.Sections();
}

QStringList TBrixConfig::ReadSectionValues(const QString &Section)
{
    CheckStorage();
    return FIni.SectionValues(Section);
}

bool TBrixConfig::WriteSectionValues(const QString &Section, const QStringList &Lines)
{
    {
        // One batch, so erasing and rewriting the section saves once; the inner scope ends the
        // update object before SaveProblem is read.
        const TBrixConfigUpdate update(*this);
        EraseSection(Section);
        for (const QString &line : Lines) {
            // Split at the first '=': "a=b=c" stores key "a" with value "b=c".
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            WriteString(Section, line.first(eq), line.sliced(eq + 1));
        }
    }
    // True when no save problem is recorded after the batch, which also covers an earlier failure
    // still standing.
    return SaveProblem().isEmpty();
}
