#pragma once
// An ini file held in memory: sections of Key=Value lines, found regardless of letter case, kept
// in the case and order in which they first appeared. The settings store loads it, changes it and
// writes it back whole.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Text encoding of an ini file. feDefault reads by byte-order mark, else UTF-8 (the system code
// page here), and writes UTF-8 without a mark; feUTF8 writes UTF-8 with a mark; feUnicode reads
// UTF-16LE when there is no mark and writes UTF-16LE with a mark.
enum TRzIniFileEncoding : int
{
    feDefault = 0,
    feUTF8 = 1,
    feUnicode = 2
};

enum class TIniLoadResult
{
    Loaded, // the file was read
    Absent, // there is no such file: the contents are empty
    Failed, // the file is there but could not be read (or is far too big to be ours): contents empty
};

class TIniFile
{
public:
    // A settings file is a few kilobytes; anything past this is not ours and is not read.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    // Replaces the contents with the file's. The file's byte-order mark wins over Encoding.
    TIniLoadResult Load(const QString &FileName, TRzIniFileEncoding Encoding);
    // Writes the whole contents to a temporary file beside FileName, syncs it and renames it over
    // FileName, so a crash leaves either the old file or the new one. False (and logged) on failure.
    bool Save(const QString &FileName, TRzIniFileEncoding Encoding) const;

    // Replaces the contents with the parsed text.
    void SetText(const QString &Text);
    // The contents as file text, with "\n" line ends.
    QString Text() const;

    static QString Decode(const QByteArray &Bytes, TRzIniFileEncoding Encoding);
    static QByteArray Encode(const QString &Text, TRzIniFileEncoding Encoding);

    void Clear();

    std::optional<QString> Value(const QString &Section, const QString &Key) const;
    // False (nothing changed) when the names or the value cannot be written as one ini line that
    // reads back the same: a line break anywhere, an empty key, "=" in the key, and so on.
    bool SetValue(const QString &Section, const QString &Key, const QString &Value);
    // Whether anything was removed.
    bool EraseSection(const QString &Section);
    bool DeleteKey(const QString &Section, const QString &Key);

    bool SectionExists(const QString &Section) const;
    bool ValueExists(const QString &Section, const QString &Key) const;
    QStringList Keys(const QString &Section) const;
    QStringList Sections() const;
    QStringList SectionValues(const QString &Section) const;

    static bool IsValidSection(const QString &Section);
    static bool IsValidKey(const QString &Key);
    static bool IsValidValue(const QString &Value);

private:
    // A line of a section: a key with its value, or a line we do not understand (a comment, a
    // line without "="), which is written back as it was and is invisible to reads.
    struct TLine
    {
        QString Key;
        QString Value;
        bool Raw = false;
    };
    struct TSection
    {
        QString Name;
        std::vector<TLine> Lines;
    };

    TSection *FindSection(const QString &Section);
    const TSection *FindSection(const QString &Section) const;
    static const TLine *FindLine(const TSection &Section, const QString &Key);

    // Lines before the first section (comments, usually), kept for the rewrite.
    QStringList FPreamble;
    std::vector<TSection> FSections;
};
