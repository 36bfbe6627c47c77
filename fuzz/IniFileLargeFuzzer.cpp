// The settings reader on files as large as it accepts, and just past that. The input is a tile:
// its first byte picks the file's size (16 KiB up to the store's limit, or one byte over it) and
// whether it is read as UTF-16, the rest is repeated until the file has that size, each "@" in a
// copy replaced by the copy's number, so that the copies make sections and keys of their own
// ("[s@]\nk@=v\n" gives a file of many sections, "k@=v\n" one section of many keys).
//
// A reader that is slower than linear in the number of sections or keys runs into the fuzzer's
// time limit at these sizes. Beyond that: every section listed exists and finds each of its keys,
// a file over the limit is not read and not written over, and the store's rewrite reads back the
// same (or, when it would pass the limit, is not written).

#include "FuzzSupport.h"

#include "core/BrixConfig.h"
#include "core/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct TFixture
{
    std::unique_ptr<QTemporaryDir> Folder;
    QString FileName;
};

TFixture &Fixture()
{
    static TFixture fixture = [] {
        EnsureCoreApplication();
        TFixture f;
        const QString shm = QStringLiteral("/dev/shm");
        f.Folder = std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                                   QStringLiteral("/xqz-fuzz-ini-large-XXXXXX"));
        if (!f.Folder->isValid()) {
            std::fprintf(stderr, "cannot create a temporary folder\n");
            std::abort();
        }
        f.FileName = f.Folder->filePath(QStringLiteral("settings.ini"));
        return f;
    }();
    return fixture;
}

QByteArray Expand(const QByteArray &Tile, qint64 Size)
{
    QByteArray bytes;
    bytes.reserve(Size);
    const QByteArray tile = Tile.isEmpty() ? QByteArrayLiteral("[s@]\nk@=v\n") : Tile;
    for (qint64 copy = 0; bytes.size() < Size; ++copy) {
        QByteArray piece = tile;
        piece.replace('@', QByteArray::number(copy));
        bytes += piece;
    }
    bytes.truncate(Size);
    return bytes;
}

QStringList Snapshot(TBrixConfig &Store)
{
    QStringList all;
    for (const QString &section : Store.ReadSections()) {
        all.append(QLatin1Char('[') + section + QLatin1Char(']'));
        all.append(Store.ReadSectionValues(section));
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size == 0)
        return 0;
    TFixture &fixture = Fixture();
    constexpr std::array<qint64, 6> sizes = {
        16 * 1024, 64 * 1024, 256 * 1024, 1024 * 1024, TIniFile::MaxFileSize, TIniFile::MaxFileSize + 1};
    const qint64 size = sizes[Data[0] % sizes.size()];
    const TRzIniFileEncoding encoding = (Data[0] & 0x80) != 0 ? feUnicode : feDefault;
    const QByteArray bytes =
        Expand(QByteArray(reinterpret_cast<const char *>(Data + 1), static_cast<qsizetype>(Size - 1)), size);
    {
        QFile file(fixture.FileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write the input file\n");
            std::abort();
        }
    }

    TBrixConfig store;
    store.SetAutoReload(false);
    store.SetFileEncoding(encoding);
    store.SetPath(fixture.FileName);
    const QStringList sections = store.ReadSections();
    if (size > TIniFile::MaxFileSize) {
        XQZ_FUZZ_CHECK(sections.isEmpty(), "a file over the limit was read");
        XQZ_FUZZ_CHECK(!store.SaveProblem().isEmpty(), "a file over the limit is not told");
        XQZ_FUZZ_CHECK(!store.UpdateIniFile(), "a file over the limit was written over");
        return 0;
    }
    for (const QString &section : sections) {
        XQZ_FUZZ_CHECK(store.SectionExists(section), "a listed section does not exist");
        for (const QString &key : store.ReadSection(section))
            XQZ_FUZZ_CHECK(store.ValueExists(section, key), "a listed key does not exist");
    }
    // A file read in another encoding than the store writes comes back only when it is text.
    const bool sameEncoding = bytes.startsWith("\xFF\xFE")       ? encoding == feUnicode
                              : bytes.startsWith("\xFE\xFF")     ? false
                              : bytes.startsWith("\xEF\xBB\xBF") ? encoding != feUnicode
                                                                 : true;
    if (!sameEncoding && !QStringView(TIniFile::Decode(bytes, encoding)).isValidUtf16())
        return 0;
    const QStringList before = Snapshot(store);
    // The rewrite puts a blank line after each section: near the limit it may grow past it. Such a
    // file is not written (it would not read back); the old one stays and the user is told.
    if (!store.UpdateIniFile()) {
        XQZ_FUZZ_CHECK(store.SaveProblem().endsWith(QStringLiteral("it would be larger than 4194304 bytes")),
                       "the store could not write its file");
        return 0;
    }
    store.Reload();
    XQZ_FUZZ_CHECK(Snapshot(store) == before, "the rewritten file reads back differently");
    return 0;
}
