#pragma once
// The settings store: one ini file with sections and typed keys, flushed after every write and
// reloaded when the file changes on disk.
//
// GUI thread only: the reload timer is a timer of that thread, so a reload never runs in the middle
// of a read or a write.

#include "core/IniFile.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <optional>

class QTimer;

// Where the keys live. There is no registry on Linux: ptRegistry is accepted and the store keeps
// using the ini file.
enum TRzPathType : int
{
    ptIniFile = 0,
    ptRegistry = 1
};

// A per-user or shared folder that a relative Path is placed in.
enum TRzSpecialFolder : int
{
    sfNone = 0,
    sfUserAppDataRoaming = 1, // the user's configuration folder
    sfUserAppDataLocal = 2,   // the user's data folder
    sfUserDocuments = 3,      // the user's documents
    sfProgramData = 4,        // a folder shared by all users: none is writable here, so unused
};

class TBrixConfig : public QObject
{
    Q_OBJECT
public:
    // How often the file is checked for changes made outside the program.
    static constexpr int ReloadIntervalMs = 200;

    explicit TBrixConfig(QObject *owner = nullptr);
    ~TBrixConfig() override;

    // Reads give Default for a missing key and for a value that does not parse. Integers are
    // decimal or "0x" hexadecimal; a Boolean is true for any integer other than 0.
    bool ReadBool(const QString &Section, const QString &Key, bool Default);
    int ReadInteger(const QString &Section, const QString &Key, int Default);
    QString ReadString(const QString &Section, const QString &Key, const QString &Default);
    double ReadFloat(const QString &Section, const QString &Key, double Default);
    // Dates and times are kept as ISO 8601 text.
    QDate ReadDate(const QString &Section, const QString &Key, const QDate &Default);
    QTime ReadTime(const QString &Section, const QString &Key, const QTime &Default);
    QDateTime ReadDateTime(const QString &Section, const QString &Key, const QDateTime &Default);
    // Bytes are kept as two hexadecimal digits each. Returns the number of bytes read into Value
    // (0 and an empty Value for a missing key or a value that is not whole hexadecimal bytes).
    int ReadBinaryStream(const QString &Section, const QString &Key, QByteArray &Value);

    // Every write changes the file at once unless AutoUpdateIniFile is off. A section, key or
    // value that cannot be stored as one ini line (a line break, a key with "=", ...) is refused
    // and logged.
    void WriteBool(const QString &Section, const QString &Key, bool Value);
    void WriteInteger(const QString &Section, const QString &Key, int Value);
    void WriteString(const QString &Section, const QString &Key, const QString &Value);
    void WriteFloat(const QString &Section, const QString &Key, double Value);
    void WriteDate(const QString &Section, const QString &Key, const QDate &Value);
    void WriteTime(const QString &Section, const QString &Key, const QTime &Value);
    void WriteDateTime(const QString &Section, const QString &Key, const QDateTime &Value);
    void WriteBinaryStream(const QString &Section, const QString &Key, const QByteArray &Value);

    void EraseSection(const QString &Section);
    void DeleteKey(const QString &Section, const QString &Key);

    // Changes made between BeginUpdate and the matching EndUpdate (calls nest) reach the file in
    // one write at the end: a reader, a reload or a crash finds the file as it was before the
    // change or as it is after it, never half of it. TBrixConfigUpdate pairs the two calls.
    void BeginUpdate();
    void EndUpdate();
    bool SectionExists(const QString &Section);
    bool ValueExists(const QString &Section, const QString &Key);
    // The keys of a section, the names of all sections, a section's Key=Value lines.
    QStringList ReadSection(const QString &Section);
    QStringList ReadSections();
    QStringList ReadSectionValues(const QString &Section);
    // Replaces Section with Lines (Key=Value, as ReadSectionValues gives them) in one write. False
    // when the change did not reach the file (SaveProblem says why).
    bool WriteSectionValues(const QString &Section, const QStringList &Lines);

    // Writes the file now. False (and logged) when it could not be written; the old file is then
    // left as it was.
    bool UpdateIniFile();
    // Ends every change: writes the file when AutoUpdateIniFile is on and remembers its new state,
    // so that our own write is not taken for an outside edit.
    void FlushIfNeeded();
    // True when AutoReload is on, the store is not writing, and the file changed since it was last
    // seen (including appearing or disappearing).
    bool ReloadNeeded();
    // The timer's tick: Reload when ReloadNeeded.
    void ReloadIfNeeded();
    // Re-reads the file (an absent file reads as empty) and fires OnReload.
    void Reload();

    bool AutoUpdateIniFile() const { return FAutoUpdateIniFile; }
    void SetAutoUpdateIniFile(bool Value) { FAutoUpdateIniFile = Value; }
    bool AutoReload() const { return FAutoReload; }
    void SetAutoReload(bool Value) { FAutoReload = Value; }

    // Changing any of these reopens the storage before the next operation; setting the current
    // value changes nothing. After opening, Path holds the resolved file name.
    QString Path() const { return FPath; }
    void SetPath(const QString &Value);
    TRzPathType PathType() const { return FPathType; }
    void SetPathType(TRzPathType Value);
    TRzSpecialFolder SpecialFolder() const { return FSpecialFolder; }
    void SetSpecialFolder(TRzSpecialFolder Value);
    TRzIniFileEncoding FileEncoding() const { return FFileEncoding; }
    void SetFileEncoding(TRzIniFileEncoding Value);

    // The store is writing the file itself.
    bool IsUpdating() const { return FUpdateCount > 0; }
    // The file in use (opens the storage when it is not open yet).
    QString FullFileName();

    // Why changes do not reach the file, in plain words naming the file: it could not be read at
    // the last load (the store then leaves it alone for the session, "Settings will not be saved:
    // ..."), or the last write failed ("Settings could not be saved to ...: ..."). Empty while
    // changes are saved.
    QString SaveProblem() const { return FSaveProblem; }

signals:
    void OnReload(TBrixConfig *Sender);
    // SaveProblem became a reason it did not hold just before. A cause is told once however many
    // changes it stops; once the file was written or read again, it is told anew when it returns.
    void OnSaveProblem(TBrixConfig *Sender, const QString &Problem);

private:
    // What the store last saw of its file: a change in any of these is a change of the file.
    struct TFileAge
    {
        std::int64_t ModifiedNs = 0;
        // The inode's change time: also moves on chmod, so a file that becomes readable again
        // is looked at again.
        std::int64_t ChangedNs = 0;
        std::int64_t Size = 0;
        std::uint64_t Inode = 0;
        std::uint64_t Device = 0;
        bool operator==(const TFileAge &) const = default;
    };
    static std::optional<TFileAge> ReadFileAge(const QString &FileName);

    void CheckStorage();
    void OpenStorage();
    QString ResolvePath() const;
    void LoadIni();
    bool WriteFile();
    void Changed();
    void SetSaveProblem(const QString &Problem);

    QString FPath;
    TRzPathType FPathType = ptIniFile;
    TRzSpecialFolder FSpecialFolder = sfNone;
    TRzIniFileEncoding FFileEncoding = feDefault;
    bool FRefreshStorage = true;
    bool FAutoUpdateIniFile = true;
    TIniFile FIni;
    int FUpdateCount = 0;
    bool FAutoReload = false;
    // FFileAgeKnown is false until the file is first looked at, so the first check after opening
    // reloads once. Then FFileAge empty means "there was no file": a file that stays absent is
    // no change, one that appears or goes is one.
    bool FFileAgeKnown = false;
    std::optional<TFileAge> FFileAge;
    QString FFullFileName;
    QTimer *FTimer = nullptr;
    // The storage was opened at least once (FIni belongs to FFullFileName).
    bool FStorageOpen = false;
    // FIni holds changes that are not in the file yet (AutoUpdateIniFile off, or a failed write).
    bool FModified = false;
    // The last load found a file it could not read: writing would replace it with what little we
    // hold, so the file is left alone until it reads again.
    bool FLoadFailed = false;
    // Depth of BeginUpdate calls: changes wait for the outermost EndUpdate.
    int FBatchDepth = 0;
    QString FSaveProblem;
};

// BeginUpdate on construction, EndUpdate on destruction.
class TBrixConfigUpdate
{
public:
    explicit TBrixConfigUpdate(TBrixConfig &Config) : FConfig(Config) { FConfig.BeginUpdate(); }
    ~TBrixConfigUpdate() { FConfig.EndUpdate(); }
    TBrixConfigUpdate(const TBrixConfigUpdate &) = delete;
    TBrixConfigUpdate &operator=(const TBrixConfigUpdate &) = delete;

private:
    TBrixConfig &FConfig;
};

// The name of the program's settings file: the executable's file name with its extension changed
// to ".ini", so that a copy of the program under another name keeps settings of its own beside it.
QString SettingsFileName();

// The program's one store, created by the main window. Null before that (and in tests that make
// their own).
inline TBrixConfig *Config = nullptr;
