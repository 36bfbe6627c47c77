#include "core/IniFile.h"

#include "core/Functions.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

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

// Sections with few keys are searched line by line; longer ones get an index.
constexpr std::size_t LinesBeforeIndex = 16;

// The file's encoding from its byte-order mark, else from Encoding, and the mark's length.
QStringConverter::Encoding EncodingOf(const QByteArray &Bytes, TRzIniFileEncoding Encoding, qsizetype &Skip)
{
    Skip = 0;
    if (Bytes.startsWith("\xEF\xBB\xBF")) {
        Skip = 3;
        return QStringConverter::Utf8;
    }
    if (Bytes.startsWith("\xFF\xFE")) {
        Skip = 2;
        return QStringConverter::Utf16LE;
    }
    if (Bytes.startsWith("\xFE\xFF")) {
        Skip = 2;
        return QStringConverter::Utf16BE;
    }
    return Encoding == feUnicode ? QStringConverter::Utf16LE : QStringConverter::Utf8;
}

// Where the line that starts at From ends (the index of its "\n", or Bytes.size()), for the unit
// size and byte order of Encoding. In UTF-16 only a whole code unit at an even distance from the
// text's start is a line end.
qsizetype LineEnd(const QByteArray &Bytes, qsizetype From, qsizetype TextStart,
                  QStringConverter::Encoding Encoding)
{
    const qsizetype size = Bytes.size();
    if (Encoding == QStringConverter::Utf8) {
        const qsizetype at = Bytes.indexOf('\n', From);
        return at < 0 ? size : at;
    }
    const char *data = Bytes.constData();
    const bool little = Encoding == QStringConverter::Utf16LE;
    qsizetype at = From + ((From - TextStart) & 1);
    for (; at + 1 < size; at += 2) {
        const char low = little ? data[at] : data[at + 1];
        const char high = little ? data[at + 1] : data[at];
        if (low == '\n' && high == 0)
            return at;
    }
    return size;
}

QString TextFromSystem(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

} // namespace

std::size_t TIniFile::HashName(const QString &Folded)
{
    return qHash(Folded, QHashSeed::globalSeed());
}

QString TIniFile::FoldName(const QString &Name)
{
    const auto needsFolding = [](QChar c) {
        return c.unicode() >= 0x80 || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    if (std::none_of(Name.begin(), Name.end(), needsFolding))
        return Name;
    QString folded;
    folded.reserve(Name.size());
    const qsizetype size = Name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = Name[i];
        if (c.isHighSurrogate() && i + 1 < size && Name[i + 1].isLowSurrogate()) {
            const char32_t folding = QChar::toCaseFolded(QChar::surrogateToUcs4(c, Name[i + 1]));
            folded += QStringView(QChar::fromUcs4(folding));
            ++i;
        } else {
            // A lone surrogate stays as it is: it is a name of its own, not the replacement character.
            folded += QChar(QChar::toCaseFolded(c.unicode()));
        }
    }
    return folded;
}

TIniLoadResult TIniFile::Load(const QString &FileName, TRzIniFileEncoding Encoding)
{
    Clear();
    FLoadError.clear();
    const auto failed = [&](const QString &Reason, const QString &Logged) {
        FLoadError = Reason;
        LogMessage(etWarning, Logged);
        return TIniLoadResult::Failed;
    };
    QByteArray bytes;
#ifdef Q_OS_UNIX
    // Without blocking: a FIFO (or a device) named like the file would otherwise keep the open, or
    // the reads, waiting for a writer that never comes. Only a regular file is read.
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // Gone, or never there (a link to nothing counts as nothing).
        if (error == ENOENT || error == ENOTDIR)
            return TIniLoadResult::Absent;
        const QString reason = TextFromSystem(error);
        return failed(QStringLiteral("%1 cannot be read: %2").arg(FileName, reason),
                      QStringLiteral("Cannot read settings file %1: %2").arg(FileName, reason));
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        if (folder)
            return failed(QStringLiteral("%1 is a folder").arg(FileName),
                          QStringLiteral("Settings file %1 is a folder").arg(FileName));
        return failed(QStringLiteral("%1 is not a regular file").arg(FileName),
                      QStringLiteral("Settings file %1 is not a regular file").arg(FileName));
    }
    // Read up to one byte past the limit: a file over the limit is seen, even one that grew while
    // it was read, and a settings file of a few kilobytes costs a few kilobytes rather than a
    // buffer of the whole limit on every reload.
    constexpr qint64 Piece = 64 * 1024;
    int readError = 0;
    while (bytes.size() <= MaxFileSize) {
        const qsizetype want = std::min<qint64>(Piece, MaxFileSize + 1 - bytes.size());
        const qsizetype old = bytes.size();
        bytes.resize(old + want);
        const ssize_t got = ::read(fd, bytes.data() + old, static_cast<std::size_t>(want));
        if (got < 0 && errno == EINTR) {
            bytes.resize(old);
            continue;
        }
        if (got <= 0) {
            readError = got < 0 ? errno : 0;
            bytes.resize(old);
            break;
        }
        bytes.resize(old + got);
    }
    ::close(fd);
    if (bytes.size() > MaxFileSize)
        return failed(QStringLiteral("%1 is larger than %2 bytes").arg(FileName).arg(MaxFileSize),
                      QStringLiteral("Settings file %1 is larger than %2 bytes; not read")
                          .arg(FileName)
                          .arg(MaxFileSize));
    if (readError != 0) {
        const QString reason = TextFromSystem(readError);
        return failed(QStringLiteral("%1 cannot be read: %2").arg(FileName, reason),
                      QStringLiteral("Cannot read settings file %1: %2").arg(FileName, reason));
    }
#else
    const QFileInfo info(FileName);
    if (!info.exists())
        return TIniLoadResult::Absent;
    if (info.isDir())
        return failed(QStringLiteral("%1 is a folder").arg(FileName),
                      QStringLiteral("Settings file %1 is a folder").arg(FileName));
    if (!info.isFile())
        return failed(QStringLiteral("%1 is not a regular file").arg(FileName),
                      QStringLiteral("Settings file %1 is not a regular file").arg(FileName));
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return TIniLoadResult::Absent;
        return failed(QStringLiteral("%1 cannot be read: %2").arg(FileName, file.errorString()),
                      QStringLiteral("Cannot read settings file %1: %2").arg(FileName, file.errorString()));
    }
    bytes = file.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize)
        return failed(QStringLiteral("%1 is larger than %2 bytes").arg(FileName).arg(MaxFileSize),
                      QStringLiteral("Settings file %1 is larger than %2 bytes; not read")
                          .arg(FileName)
                          .arg(MaxFileSize));
    if (file.error() != QFileDevice::NoError)
        return failed(QStringLiteral("%1 cannot be read: %2").arg(FileName, file.errorString()),
                      QStringLiteral("Cannot read settings file %1: %2").arg(FileName, file.errorString()));
#endif
    SetBytes(bytes, Encoding);
    return TIniLoadResult::Loaded;
}

bool TIniFile::Save(const QString &FileName, TRzIniFileEncoding Encoding, QString *Error) const
{
    const QByteArray bytes = Bytes(Encoding);
    // A file we would not read back is not written: the old one stays.
    if (bytes.size() > MaxFileSize) {
        const QString reason = QStringLiteral("it would be larger than %1 bytes").arg(MaxFileSize);
        LogMessage(etWarning, QStringLiteral("Cannot write %1: %2").arg(FileName, reason));
        if (Error != nullptr)
            *Error = reason;
        return false;
    }
    return SaveFileAtomically(FileName, bytes, Error);
}

QString TIniFile::Decode(const QByteArray &Bytes, TRzIniFileEncoding Encoding)
{
    qsizetype skip = 0;
    const QStringConverter::Encoding encoding = EncodingOf(Bytes, Encoding, skip);
    QStringDecoder decoder(encoding);
    return decoder.decode(QByteArrayView(Bytes).sliced(skip));
}

void TIniFile::SetText(const QString &Text)
{
    Clear();
    TParse state;
    // Splitting at "\n" and trimming also takes the "\r" of Windows line ends away.
    for (const QStringView line : QStringView(Text).split(QLatin1Char('\n')))
        ParseLine(state, line, TSource{});
}

void TIniFile::SetBytes(const QByteArray &Bytes, TRzIniFileEncoding Encoding)
{
    Clear();
    qsizetype start = 0;
    FSourceEncoding = EncodingOf(Bytes, Encoding, start);
    FSource = Bytes;
    // Each line on its own: no state crosses a line end, so a line's text depends on its bytes
    // alone and the same bytes written back read as the same line.
    QStringDecoder decoder(FSourceEncoding, QStringConverter::Flag::Stateless);
    const qsizetype textStart = start;
    const qsizetype size = FSource.size();
    // One buffer for every line's text: a byte gives at most one UTF-16 unit.
    QString buffer(size - start + 1, Qt::Uninitialized);
    TParse state;
    while (start <= size) {
        const qsizetype end = LineEnd(FSource, start, textStart, FSourceEncoding);
        const QChar *text = buffer.constData();
        const QChar *textEnd =
            decoder.appendToBuffer(buffer.data(), QByteArrayView(FSource).sliced(start, end - start));
        ParseLine(state, QStringView(text, textEnd - text), TSource{start, end - start});
        if (end >= size)
            break;
        start = end + (FSourceEncoding == QStringConverter::Utf8 ? 1 : 2);
    }
}

void TIniFile::ParseLine(TParse &State, QStringView RawLine, TSource Source)
{
    const QStringView line = TrimLine(RawLine);
    if (line.isEmpty())
        return;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
        const QString name = line.sliced(1, line.size() - 2).toString();
        const QString folded = FoldName(name);
        // A section that appears twice is one section: its later lines join the first.
        const std::size_t hash = HashName(folded);
        State.Current = FindSection(folded, hash);
        if (State.Current < 0)
            State.Current = AddSection(name, folded, hash, Source);
        return;
    }
    if (State.Current < 0) {
        FPreamble.push_back(TLine{line.toString(), {}, {}, Source, true});
        return;
    }
    TSection &section = FSections[static_cast<std::size_t>(State.Current)];
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (line.startsWith(QLatin1Char(';')) || eq <= 0) {
        section.Lines.push_back(TLine{line.toString(), {}, {}, Source, true});
        return;
    }
    const QString key = line.first(eq).trimmed().toString();
    QString folded = FoldName(key);
    if (section.Indexed && !section.KeyIndex.contains(folded))
        section.KeyIndex.insert(folded, static_cast<qsizetype>(section.Lines.size()));
    section.Lines.push_back(
        TLine{key, line.sliced(eq + 1).trimmed().toString(), std::move(folded), Source, false});
}

QString TIniFile::Text() const
{
    QString text;
    for (const TLine &line : FPreamble)
        text += line.Key + QLatin1Char('\n');
    if (!FPreamble.empty())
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

QByteArray TIniFile::Bytes(TRzIniFileEncoding Encoding) const
{
    const QStringConverter::Encoding encoding =
        Encoding == feUnicode ? QStringConverter::Utf16LE : QStringConverter::Utf8;
    const bool ownBytes = encoding == FSourceEncoding;
    // Stateless: half a surrogate pair at the end of one line does not wait for the next.
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    const QByteArray lineEnd = encoder.encode(QStringLiteral("\n"));
    QByteArray bytes;
    bytes.reserve(FSource.size() + 256);
    if (Encoding == feUTF8)
        bytes += "\xEF\xBB\xBF";
    else if (Encoding == feUnicode)
        bytes += "\xFF\xFE";
    // A UTF-16 line cut off in the middle of a character (the file's last line, an odd byte count)
    // would shift every later line end off its place: such a line is written as its text.
    const qsizetype unit = encoding == QStringConverter::Utf8 ? 1 : 2;
    const auto write = [&](TSource source, const QString &text) {
        QByteArrayView own;
        if (ownBytes && source.At >= 0 && source.Size % unit == 0)
            own = QByteArrayView(FSource).sliced(source.At, source.Size);
        // At the very start of a file without a mark, bytes that read as a UTF-16 mark would make
        // the whole file UTF-16: such a first line is written as its text.
        if (bytes.isEmpty() && (own.startsWith("\xFF\xFE") || own.startsWith("\xFE\xFF")))
            own = {};
        if (!own.isNull())
            bytes += own;
        else
            bytes += encoder.encode(text);
        bytes += lineEnd;
    };
    for (const TLine &line : FPreamble)
        write(line.Source, line.Key);
    if (!FPreamble.empty())
        bytes += lineEnd;
    for (const TSection &section : FSections) {
        write(section.Source, QLatin1Char('[') + section.Name + QLatin1Char(']'));
        for (const TLine &line : section.Lines)
            write(line.Source, line.Raw ? line.Key : line.Key + QLatin1Char('=') + line.Value);
        bytes += lineEnd;
    }
    return bytes;
}

void TIniFile::Clear()
{
    FPreamble.clear();
    FSections.clear();
    FSlots.clear();
    FSource.clear();
    FSourceEncoding = QStringConverter::Utf8;
}

qsizetype TIniFile::FindSection(const QString &Folded) const
{
    return FindSection(Folded, HashName(Folded));
}

qsizetype TIniFile::FindSection(const QString &Folded, std::size_t Hash) const
{
    if (FSlots.empty())
        return -1;
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = Hash & mask;; i = (i + 1) & mask) {
        const TSlot &slot = FSlots[i];
        if (slot.Index < 0)
            return -1;
        if (slot.Hash == Hash && FSections[static_cast<std::size_t>(slot.Index)].Folded == Folded)
            return slot.Index;
    }
}

void TIniFile::IndexSection(std::size_t Hash, qsizetype Index)
{
    if ((FSections.size() + 1) * 2 > FSlots.size()) {
        std::vector<TSlot> old;
        old.swap(FSlots);
        FSlots.resize(std::max<std::size_t>(16, old.size() * 2));
        for (const TSlot &slot : old)
            if (slot.Index >= 0)
                IndexSection(slot.Hash, slot.Index);
    }
    const std::size_t mask = FSlots.size() - 1;
    std::size_t i = Hash & mask;
    while (FSlots[i].Index >= 0)
        i = (i + 1) & mask;
    FSlots[i] = TSlot{Hash, Index};
}

qsizetype TIniFile::AddSection(const QString &Name, const QString &Folded, std::size_t Hash, TSource Source)
{
    const auto index = static_cast<qsizetype>(FSections.size());
    IndexSection(Hash, index);
    FSections.push_back(TSection{Name, Folded, Source, {}, {}, false});
    return index;
}

void TIniFile::RebuildSectionIndex()
{
    std::vector<TSection> sections;
    sections.swap(FSections);
    FSlots.clear();
    for (TSection &section : sections) {
        IndexSection(HashName(section.Folded), static_cast<qsizetype>(FSections.size()));
        FSections.push_back(std::move(section));
    }
}

const TIniFile::TLine *TIniFile::FindLine(const TSection &Section, const QString &FoldedKey) const
{
    if (Section.Lines.size() <= LinesBeforeIndex) {
        for (const TLine &line : Section.Lines)
            if (!line.Raw && line.Folded == FoldedKey)
                return &line;
        return nullptr;
    }
    if (!Section.Indexed) {
        // The first line of a key is the one that counts.
        for (std::size_t i = 0; i < Section.Lines.size(); ++i)
            if (!Section.Lines[i].Raw && !Section.KeyIndex.contains(Section.Lines[i].Folded))
                Section.KeyIndex.insert(Section.Lines[i].Folded, static_cast<qsizetype>(i));
        Section.Indexed = true;
    }
    const qsizetype at = Section.KeyIndex.value(FoldedKey, -1);
    return at < 0 ? nullptr : &Section.Lines[static_cast<std::size_t>(at)];
}

TIniFile::TLine *TIniFile::FindLine(TSection &Section, const QString &FoldedKey)
{
    return const_cast<TLine *>(std::as_const(*this).FindLine(std::as_const(Section), FoldedKey));
}

std::optional<QString> TIniFile::Value(const QString &Section, const QString &Key) const
{
    const qsizetype section = FindSection(FoldName(Section));
    if (section < 0)
        return std::nullopt;
    const TLine *line = FindLine(FSections[static_cast<std::size_t>(section)], FoldName(Key));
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
    const QString foldedSection = FoldName(Section);
    qsizetype index = FindSection(foldedSection);
    if (index < 0)
        index = AddSection(Section, foldedSection, HashName(foldedSection), TSource{});
    TSection &section = FSections[static_cast<std::size_t>(index)];
    QString folded = FoldName(Key);
    if (TLine *line = FindLine(section, folded)) {
        line->Value = Value;
        // The line is the program's own now: written as its text.
        line->Source = TSource{};
        return true;
    }
    if (section.Indexed)
        section.KeyIndex.insert(folded, static_cast<qsizetype>(section.Lines.size()));
    section.Lines.push_back(TLine{Key, Value, std::move(folded), TSource{}, false});
    return true;
}

bool TIniFile::EraseSection(const QString &Section)
{
    const qsizetype index = FindSection(FoldName(Section));
    if (index < 0)
        return false;
    FSections.erase(FSections.begin() + index);
    RebuildSectionIndex();
    return true;
}

bool TIniFile::DeleteKey(const QString &Section, const QString &Key)
{
    const qsizetype index = FindSection(FoldName(Section));
    if (index < 0)
        return false;
    TSection &section = FSections[static_cast<std::size_t>(index)];
    const QString folded = FoldName(Key);
    // Every copy goes: a duplicate left behind would make the key come back on the next read.
    const auto removed =
        std::erase_if(section.Lines, [&](const TLine &line) { return !line.Raw && line.Folded == folded; });
    if (removed > 0) {
        section.KeyIndex.clear();
        section.Indexed = false;
    }
    return removed > 0;
}

bool TIniFile::SectionExists(const QString &Section) const
{
    return FindSection(FoldName(Section)) >= 0;
}

bool TIniFile::ValueExists(const QString &Section, const QString &Key) const
{
    return Value(Section, Key).has_value();
}

QStringList TIniFile::Keys(const QString &Section) const
{
    QStringList keys;
    const qsizetype index = FindSection(FoldName(Section));
    if (index >= 0)
        for (const TLine &line : FSections[static_cast<std::size_t>(index)].Lines)
            if (!line.Raw)
                keys.append(line.Key);
    return keys;
}

QStringList TIniFile::Sections() const
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(FSections.size()));
    for (const TSection &section : FSections)
        names.append(section.Name);
    return names;
}

QStringList TIniFile::SectionValues(const QString &Section) const
{
    QStringList values;
    const qsizetype index = FindSection(FoldName(Section));
    if (index >= 0)
        for (const TLine &line : FSections[static_cast<std::size_t>(index)].Lines)
            if (!line.Raw)
                values.append(line.Key + QLatin1Char('=') + line.Value);
    return values;
}
