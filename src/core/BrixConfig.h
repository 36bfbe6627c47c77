#pragma once
// The settings store: one ini file with sections and typed keys, flushed after every write and
// reloaded when the file changes on disk.

#include <QObject>
#include <QString>
#include <QStringList>

class TBrixConfig : public QObject
{
    Q_OBJECT
public:
    explicit TBrixConfig(QObject *owner = nullptr);
    ~TBrixConfig() override;

    bool ReadBool(const QString &Section, const QString &Key, bool Default);
    int ReadInteger(const QString &Section, const QString &Key, int Default);
    QString ReadString(const QString &Section, const QString &Key, const QString &Default);
    double ReadFloat(const QString &Section, const QString &Key, double Default);

    void WriteBool(const QString &Section, const QString &Key, bool Value);
    void WriteInteger(const QString &Section, const QString &Key, int Value);
    void WriteString(const QString &Section, const QString &Key, const QString &Value);
    void WriteFloat(const QString &Section, const QString &Key, double Value);

    void EraseSection(const QString &Section);
    void DeleteKey(const QString &Section, const QString &Key);
    bool SectionExists(const QString &Section);
    bool ValueExists(const QString &Section, const QString &Key);
    QStringList ReadSection(const QString &Section);
    QStringList ReadSections();
    QStringList ReadSectionValues(const QString &Section);

    // (the rest of the store's interface: Path, AutoReload, AutoUpdateIniFile, FullFileName,
    //  UpdateIniFile, ReloadNeeded, ReloadIfNeeded, Reload, the OnReload signal, ...)

signals:
    void OnReload(TBrixConfig *Sender);
};

// The program's one store, created by the main window. Null before that (and in tests that make
// their own).
inline TBrixConfig *Config = nullptr;
