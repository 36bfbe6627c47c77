#include "core/IniFile.h"

#include "core/Functions.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace {
bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// U+FEFF, the byte-order mark. Inside the text (a second mark after the file's own, files pasted
// together) it is invisible, so at the start of a line it counts as blank like the spaces around
// it. Kept there, a line the reader took for a comment would turn into a section header once the
// file is written back without a mark and the mark is read as one.
constexpr char16_t ByteOrderMark = 0xFEFF;

QStringView TrimLine(QStringView line)
{
    line = line.trimmed();
    while (line.startsWith(QChar(ByteOrderMark)))
        line = line.sliced(1).trimmed();
    return line;
}
} // namespace

TIniLoadResult TIniFile::Load(const QString &FileName, TRzIniFileEncoding Encoding)
{
    Clear();
    const QFileInfo info(FileName);
    if (!info.exists())
        return TIniLoadResult::Absent;
    if (info.isDir()) {
        LogMessage(etWarning, QStringLiteral("Settings file %1 is a folder").arg(FileName));
        return TIniLoadResult::Failed;
    }
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // It may have gone between the check and the open.
        if (!file.exists())
            return TIniLoadResult::Absent;
        LogMessage(etWarning,
                   QStringLiteral("Cannot read settings file %1: %2").arg(FileName, file.errorString()));
        return TIniLoadResult::Failed;
    }
    // Read in pieces up to one byte past the limit: a file over the limit is seen, even one that
    // grew while it was read, and a settings file of a few kilobytes costs a few kilobytes rather
    // than a buffer of the whole limit on every reload.
    constexpr qint64 Piece = 16 * 1024;
    QByteArray bytes;
    while (bytes.size() <= MaxFileSize) {
        const QByteArray piece = file.read(std::min<qint64>(Piece, MaxFileSize + 1 - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (bytes.size() > MaxFileSize) {
        LogMessage(etWarning, QStringLiteral("Settings file %1 is larger than %2 bytes; not read")
                                  .arg(FileName)
                                  .arg(MaxFileSize));
        return TIniLoadResult::Failed;
    }
    if (file.error() != QFileDevice::NoError) {
        LogMessage(etWarning,
                   QStringLiteral("Cannot read settings file %1: %2").arg(FileName, file.errorString()));
        return TIniLoadResult::Failed;
    }
    SetText(Decode(bytes, Encoding));
    return TIniLoadResult::Loaded;
}

bool TIniFile::Save(const QString &FileName, TRzIniFileEncoding Encoding) const
{
    return SaveFileAtomically(FileName, Encode(Text(), Encoding));
}

QString TIniFile::Decode(const QByteArray &Bytes, TRzIniFileEncoding Encoding)
{
    QStringConverter::Encoding encoding =
        Encoding == feUnicode ? QStringConverter::Utf16LE : QStringConverter::Utf8;
    qsizetype skip = 0;
    if (Bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringConverter::Utf8;
        skip = 3;
    } else if (Bytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (Bytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    }
    QStringDecoder decoder(encoding);
    return decoder.decode(QByteArrayView(Bytes).sliced(skip));
}

QByteArray TIniFile::Encode(const QString &Text, TRzIniFileEncoding Encoding)
{
    switch (Encoding) {
    case feUnicode: {
        QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        return encoder.encode(Text);
    }
    case feUTF8: {
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::WriteBom);
        return encoder.encode(Text);
    }
    case feDefault:
        break;
    }
    return Text.toUtf8();
}

void TIniFile::SetText(const QString &Text)
{
    Clear();
    TSection *current = nullptr;
    // Splitting at "\n" and trimming also takes the "\r" of Windows line ends away.
    const auto lines = QStringView(Text).split(QLatin1Char('\n'));
    for (const QStringView rawLine : lines) {
        const QStringView line = TrimLine(rawLine);
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.sliced(1, line.size() - 2).toString();
            // A section that appears twice is one section: its later lines join the first.
            current = FindSection(name);
            if (current == nullptr) {
                FSections.push_back(TSection{name, {}});
                current = &FSections.back();
            }
            continue;
        }
        if (current == nullptr) {
            FPreamble.append(line.toString());
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char(';')) || eq <= 0) {
            current->Lines.push_back(TLine{line.toString(), {}, true});
            continue;
        }
        current->Lines.push_back(
            TLine{line.first(eq).trimmed().toString(), line.sliced(eq + 1).trimmed().toString(), false});
    }
}

QString TIniFile::Text() const
{
    QString text;
    for (const QString &line : FPreamble)
        text += line + QLatin1Char('\n');
    if (!FPreamble.isEmpty())
        text += QLatin1Char('\n');
    for (const TSection &section : FSections) {
        text += QLatin1Char('[') + section.Name + QLatin1String("]\n");
        for (const TLine &line : section.Lines) {
            if (line.Raw)
                text += line.Key + QLatin1Char('\n');
            else
                text += line.Key + QLatin1Char('=') + line.Value + QLatin1Char('\n');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

void TIniFile::Clear()
{
    FPreamble.clear();
    FSections.clear();
}

TIniFile::TSection *TIniFile::FindSection(const QString &Section)
{
    for (TSection &section : FSections)
        if (SameName(section.Name, Section))
            return &section;
    return nullptr;
}

const TIniFile::TSection *TIniFile::FindSection(const QString &Section) const
{
    for (const TSection &section : FSections)
        if (SameName(section.Name, Section))
            return &section;
    return nullptr;
}

const TIniFile::TLine *TIniFile::FindLine(const TSection &Section, const QString &Key)
{
    for (const TLine &line : Section.Lines)
        if (!line.Raw && SameName(line.Key, Key))
            return &line;
    return nullptr;
}

std::optional<QString> TIniFile::Value(const QString &Section, const QString &Key) const
{
    const TSection *section = FindSection(Section);
    if (section == nullptr)
        return std::nullopt;
    const TLine *line = FindLine(*section, Key);
    if (line == nullptr)
        return std::nullopt;
    return line->Value;
}

bool TIniFile::IsValidSection(const QString &Section)
{
    return !Section.isEmpty() && !HasLineBreak(Section);
}

bool TIniFile::IsValidKey(const QString &Key)
{
    // The key must read back as the same key: the reader trims it, splits at the first "=",
    // and takes lines starting with ";" for comments and "[...]" for section headers.
    return !Key.isEmpty() && !HasLineBreak(Key) && !Key.contains(QLatin1Char('=')) && Key.trimmed() == Key &&
           !Key.startsWith(QChar(ByteOrderMark)) && !Key.startsWith(QLatin1Char(';')) &&
           !Key.startsWith(QLatin1Char('['));
}

bool TIniFile::IsValidValue(const QString &Value)
{
    return !HasLineBreak(Value);
}

bool TIniFile::SetValue(const QString &Section, const QString &Key, const QString &Value)
{
    if (!IsValidSection(Section) || !IsValidKey(Key) || !IsValidValue(Value))
        return false;
    TSection *section = FindSection(Section);
    if (section == nullptr) {
        FSections.push_back(TSection{Section, {}});
        section = &FSections.back();
    }
    for (TLine &line : section->Lines)
        if (!line.Raw && SameName(line.Key, Key)) {
            line.Value = Value;
            return true;
        }
    section->Lines.push_back(TLine{Key, Value, false});
    return true;
}

bool TIniFile::EraseSection(const QString &Section)
{
    return std::erase_if(FSections,
                         [&](const TSection &section) { return SameName(section.Name, Section); }) > 0;
}

bool TIniFile::DeleteKey(const QString &Section, const QString &Key)
{
    TSection *section = FindSection(Section);
    if (section == nullptr)
        return false;
    // Every copy goes: a duplicate left behind would make the key come back on the next read.
    return std::erase_if(section->Lines,
                         [&](const TLine &line) { return !line.Raw && SameName(line.Key, Key); }) > 0;
}

bool TIniFile::SectionExists(const QString &Section) const
{
    return FindSection(Section) != nullptr;
}

bool TIniFile::ValueExists(const QString &Section, const QString &Key) const
{
    return Value(Section, Key).has_value();
}

QStringList TIniFile::Keys(const QString &Section) const
{
    QStringList keys;
    if (const TSection *section = FindSection(Section))
        for (const TLine &line : section->Lines)
            if (!line.Raw)
                keys.append(line.Key);
    return keys;
}

QStringList TIniFile::Sections() const
{
    QStringList names;
    for (const TSection &section : FSections)
        names.append(section.Name);
    return names;
}

QStringList TIniFile::SectionValues(const QString &Section) const
{
    QStringList values;
    if (const TSection *section = FindSection(Section))
        for (const TLine &line : section->Lines)
            if (!line.Raw)
                values.append(line.Key + QLatin1Char('=') + line.Value);
    return values;
}
