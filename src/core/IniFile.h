#pragma once
// An ini file held in memory: sections of Key=Value lines, found regardless of letter case, kept
// in the case and order in which they first appeared. The settings store loads it, changes it and
// writes it back whole.
//
// Every line read from a file remembers its bytes: written back in the same encoding, a line the
// program did not change comes out exactly as it went in (bytes that are no text in the file's
// encoding, blanks, a Windows line end), so a file edited by hand or by another program loses
// nothing it does not know to the next write. Lines the program writes are its own text.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringConverter>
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

    // Replaces the contents with the file's. The file's byte-order mark wins over Encoding. Only a
    // regular file is read, and the open never waits (a FIFO named like the file has no writer).
    TIniLoadResult Load(const QString &FileName, TRzIniFileEncoding Encoding);
    // Why the last Load failed, in plain words with the file's name ("... is a folder"); empty
    // when it did not.
    const QString &LoadError() const { return FLoadError; }
    // Writes the whole contents to a temporary file beside FileName, syncs it and renames it over
    // FileName, so a crash leaves either the old file or the new one. False (logged, and the
    // system's reason in Error) on failure.
    bool Save(const QString &FileName, TRzIniFileEncoding Encoding, QString *Error = nullptr) const;

    // Replaces the contents with the parsed text (lines made this way have no bytes of their own).
    void SetText(const QString &Text);
    // Replaces the contents with the parsed bytes of a file, decoded as Decode does.
    void SetBytes(const QByteArray &Bytes, TRzIniFileEncoding Encoding);
    // The contents as the reader understood them, with "\n" line ends.
    QString Text() const;
    // The contents as a file in Encoding, with "\n" line ends and a blank line after each section.
    // Lines read from bytes in the encoding Encoding writes are their bytes as they were.
    QByteArray Bytes(TRzIniFileEncoding Encoding) const;

    static QString Decode(const QByteArray &Bytes, TRzIniFileEncoding Encoding);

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

    // Names as they are compared: folded character by character, so "Name", "NAME" and "name" are
    // one name, and so are "Ärger" and "ärger".
    static QString FoldName(const QString &Name);

private:
    // Where a line's bytes lie in FSource; At < 0 for a line that has none (made or changed here).
    struct TSource
    {
        qsizetype At = -1;
        qsizetype Size = 0;
    };
    // A line of a section: a key with its value, or a line we do not understand (a comment, a
    // line without "="), which is written back as it was and is invisible to reads.
    struct TLine
    {
        QString Key; // a key line's key as written; another line's text, trimmed
        QString Value;
        QString Folded; // key lines: FoldName(Key)
        TSource Source;
        bool Raw = false;
    };
    struct TSection
    {
        QString Name;
        QString Folded; // FoldName(Name)
        TSource Source; // of the header line
        std::vector<TLine> Lines;
        // Folded key -> its first line, built on the first lookup in a long section and kept up
        // to date from then on; dropped when lines are removed.
        mutable QHash<QString, qsizetype> KeyIndex;
        mutable bool Indexed = false;
    };

    // The parser's state while lines come in.
    struct TParse
    {
        qsizetype Current = -1; // index of the section that takes key lines, -1 before the first
    };
    void ParseLine(TParse &State, QStringView RawLine, TSource Source);

    qsizetype FindSection(const QString &Folded) const;
    qsizetype FindSection(const QString &Folded, std::size_t Hash) const;
    qsizetype AddSection(const QString &Name, const QString &Folded, std::size_t Hash, TSource Source);
    void IndexSection(std::size_t Hash, qsizetype Index);
    const TLine *FindLine(const TSection &Section, const QString &FoldedKey) const;
    TLine *FindLine(TSection &Section, const QString &FoldedKey);
    void RebuildSectionIndex();

    // Lines before the first section (comments, usually), kept for the rewrite.
    std::vector<TLine> FPreamble;
    std::vector<TSection> FSections;
    // The section index: open addressing over the folded names' hashes (Qt's seeded string hash,
    // so that no file can be made of names that all land together), each slot keeping its hash so
    // that growing the table hashes no name again. At most half full.
    struct TSlot
    {
        std::size_t Hash = 0;
        qsizetype Index = -1; // into FSections; -1 for a free slot
    };
    static std::size_t HashName(const QString &Folded);
    std::vector<TSlot> FSlots;
    // The bytes the lines were read from, and their encoding.
    QByteArray FSource;
    QStringConverter::Encoding FSourceEncoding = QStringConverter::Utf8;
    QString FLoadError;
};
