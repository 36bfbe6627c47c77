// The settings file as the store meets it: any bytes on disk, read in each encoding the store can
// be set to, then every typed read of the keys the file holds (and of keys it does not hold).
// The store rewrites the file whole after any change, so what it loaded must also survive its own
// write: reloading the rewritten file gives the same sections, keys and values. And the lines it
// did not change are its to keep, not to mend: after a write of one key of its own, every other
// line of an 8-bit or UTF-8 file is in the new file byte for byte (but for a line that starts
// with the bytes of a UTF-16 mark, which could open the file).

#include "FuzzSupport.h"

#include "core/BrixConfig.h"
#include "core/IniFile.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Typed reads are cheap, but a file of a thousand one-letter sections would make the cross
// reads below quadratic: a few of each are plenty to reach every parser.
constexpr qsizetype MaxSections = 16;
constexpr qsizetype MaxKeys = 16;
constexpr qsizetype MaxCrossKeys = 4;

struct TFixture
{
    // tmpfs when there is one: the store syncs every write, which costs nothing there.
    std::unique_ptr<QTemporaryDir> Folder;
    QString FileName;
    std::unique_ptr<TBrixConfig> Store;
};

TFixture &Fixture()
{
    static TFixture fixture = [] {
        EnsureCoreApplication();
        TFixture f;
        const QString shm = QStringLiteral("/dev/shm");
        f.Folder = std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                                   QStringLiteral("/xqz-fuzz-ini-XXXXXX"));
        if (!f.Folder->isValid()) {
            std::fprintf(stderr, "cannot create a temporary folder\n");
            std::abort();
        }
        f.FileName = f.Folder->filePath(QStringLiteral("settings.ini"));
        f.Store = std::make_unique<TBrixConfig>();
        f.Store->SetPath(f.FileName);
        return f;
    }();
    return fixture;
}

void WriteInput(const QString &FileName, const std::uint8_t *Data, std::size_t Size)
{
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(Data), static_cast<qint64>(Size)) !=
            static_cast<qint64>(Size)) {
        std::fprintf(stderr, "cannot write the input file\n");
        std::abort();
    }
}

void ReadEveryType(TBrixConfig &Store, const QString &Section, const QString &Key)
{
    (void)Store.ReadBool(Section, Key, true);
    (void)Store.ReadInteger(Section, Key, -1);
    (void)Store.ReadFloat(Section, Key, 0.5);
    (void)Store.ReadDate(Section, Key, QDate(2000, 1, 1));
    (void)Store.ReadTime(Section, Key, QTime(12, 0));
    (void)Store.ReadDateTime(Section, Key, QDateTime());
    QByteArray bytes;
    const int count = Store.ReadBinaryStream(Section, Key, bytes);
    XQZ_FUZZ_CHECK(count == bytes.size(), "ReadBinaryStream counts other bytes than it gives");
    const QString fallback = QStringLiteral("\x01-absent");
    const QString text = Store.ReadString(Section, Key, fallback);
    if (!Store.ValueExists(Section, Key))
        XQZ_FUZZ_CHECK(text == fallback, "ReadString found a key that ValueExists does not");
}

// Everything a reader can see of the file: the sections in order, each with its Key=Value lines.
QStringList Snapshot(TBrixConfig &Store)
{
    QStringList all;
    for (const QString &section : Store.ReadSections()) {
        all.append(QLatin1Char('[') + section + QLatin1Char(']'));
        all.append(Store.ReadSectionValues(section));
    }
    return all;
}

// A line as the reader sees it: blanks and byte-order marks around it do not count.
QStringView TrimmedLine(QStringView Line)
{
    Line = Line.trimmed();
    while (Line.startsWith(QChar(0xFEFF)))
        Line = Line.sliced(1).trimmed();
    return Line;
}

// After a write of one key of its own, every line of the file that is neither blank nor a section
// header (a header seen twice is written once) is in the new file as it was.
void CheckLinesKept(TFixture &F, const QByteArray &Input)
{
    const QByteArray section = QByteArrayLiteral("FuzzCheck\x01");
    if (Input.startsWith("\xFF\xFE") || Input.startsWith("\xFE\xFF") || Input.contains(section))
        return;
    TBrixConfig &store = *F.Store;
    store.SetFileEncoding(feDefault);
    WriteInput(F.FileName, reinterpret_cast<const std::uint8_t *>(Input.constData()),
               static_cast<std::size_t>(Input.size()));
    store.Reload();
    store.WriteString(QString::fromLatin1(section), QStringLiteral("K"), QStringLiteral("1"));
    QFile file(F.FileName);
    XQZ_FUZZ_CHECK(file.open(QIODevice::ReadOnly), "the rewritten file cannot be read");
    const QList<QByteArray> written = file.readAll().split('\n');
    const QSet<QByteArray> kept(written.begin(), written.end());
    const QByteArray body = Input.startsWith("\xEF\xBB\xBF") ? Input.sliced(3) : Input;
    for (const QByteArray &line : body.split('\n')) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(line);
        const QStringView trimmed = TrimmedLine(text);
        if (trimmed.isEmpty() || (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))))
            continue;
        // Bytes that would read as a UTF-16 mark, were the line to open the file, are written as
        // the line's text.
        if (line.startsWith("\xFF\xFE") || line.startsWith("\xFE\xFF"))
            continue;
        XQZ_FUZZ_CHECK(kept.contains(line), "a line the store did not change is not in its file as it was");
    }
}

void CheckEncoding(TFixture &F, TRzIniFileEncoding Encoding, const std::uint8_t *Data, std::size_t Size)
{
    TBrixConfig &store = *F.Store;
    WriteInput(F.FileName, Data, Size);
    store.SetFileEncoding(Encoding);
    store.Reload();

    const QStringList sections = store.ReadSections();
    for (qsizetype s = 0; s < std::min(sections.size(), MaxSections); ++s) {
        const QString &section = sections[s];
        XQZ_FUZZ_CHECK(store.SectionExists(section), "a listed section does not exist");
        const QStringList keys = store.ReadSection(section);
        XQZ_FUZZ_CHECK(keys.size() == store.ReadSectionValues(section).size(),
                       "a section lists other keys than values");
        for (qsizetype k = 0; k < std::min(keys.size(), MaxKeys); ++k) {
            XQZ_FUZZ_CHECK(store.ValueExists(section, keys[k]), "a listed key does not exist");
            ReadEveryType(store, section, keys[k]);
        }
        // The same names looked up where they may not be: in the other sections, and as sections.
        for (qsizetype k = 0; k < std::min(keys.size(), MaxCrossKeys); ++k) {
            for (qsizetype o = 0; o < std::min(sections.size(), MaxCrossKeys); ++o)
                ReadEveryType(store, sections[o], keys[k]);
            ReadEveryType(store, keys[k], section);
        }
    }
    ReadEveryType(store, QString(), QString());

    // The rewrite keeps what was read, as long as the text is text: a lone UTF-16 surrogate has no
    // UTF-8 form, and undecodable bytes have already become U+FFFD on the way in.
    // With the file's own encoding kept, even text that is no text comes back: the lines keep
    // their bytes.
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    bool sameEncoding = true;
    if (input.startsWith("\xFF\xFE"))
        sameEncoding = Encoding == feUnicode;
    else if (input.startsWith("\xFE\xFF"))
        sameEncoding = false;
    else if (input.startsWith("\xEF\xBB\xBF"))
        sameEncoding = Encoding != feUnicode;
    const QString text = TIniFile::Decode(input, Encoding);
    if (!sameEncoding && !QStringView(text).isValidUtf16())
        return;
    const QStringList before = Snapshot(store);
    XQZ_FUZZ_CHECK(store.UpdateIniFile(), "the store could not write its file");
    store.Reload();
    XQZ_FUZZ_CHECK(Snapshot(store) == before, "the rewritten file reads back differently");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TFixture &fixture = Fixture();
    // feUTF8 reads exactly as feDefault does; it differs only in how it writes.
    for (const TRzIniFileEncoding encoding : {feDefault, feUTF8, feUnicode})
        CheckEncoding(fixture, encoding, Data, Size);
    CheckLinesKept(fixture, QByteArray(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size)));
    return 0;
}
