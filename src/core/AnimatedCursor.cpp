#include "core/AnimatedCursor.h"

#include "core/Unpack.h"

#include <QFile>
#include <QPixmap>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// anih flags: the frames are .ico/.cur data (not raw bitmaps); a "seq " chunk orders the steps.
constexpr std::uint32_t AF_ICON = 1;
constexpr std::uint32_t AF_SEQUENCE = 2;

// Bounds far above any real cursor; they keep a lying header from asking for huge allocations.
constexpr std::uint32_t MaxFrames = 1024;
constexpr int MaxCursorSide = 256;
constexpr qsizetype MaxFileSize = 8 * 1024 * 1024;

constexpr qsizetype AnihSize = 36;
constexpr qsizetype IconDirSize = 6;
constexpr qsizetype IconEntrySize = 16;
constexpr qsizetype InfoHeaderSize = 40;

// Readers for little-endian fields; every caller has checked that the bytes are there.
std::uint16_t U16(QByteArrayView d, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(d.data()) + at;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(QByteArrayView d, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(d.data()) + at;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t I32(QByteArrayView d, qsizetype at)
{
    return static_cast<std::int32_t>(U32(d, at));
}

bool TagIs(QByteArrayView tag, const char (&name)[5])
{
    return tag == QByteArrayView(name, 4);
}

struct TChunk
{
    QByteArrayView Tag;
    QByteArrayView Data;
};

// Splits a RIFF chunk list. False when a chunk does not fit in what is left. Chunks of odd size are
// followed by a pad byte, which may be missing at the very end.
bool ReadChunks(QByteArrayView d, std::vector<TChunk> &chunks)
{
    qsizetype pos = 0;
    while (pos < d.size()) {
        if (d.size() - pos < 8)
            return false;
        const std::uint32_t size = U32(d, pos + 4);
        if (size > static_cast<std::uint64_t>(d.size() - pos - 8))
            return false;
        chunks.push_back({d.sliced(pos, 4), d.sliced(pos + 8, size)});
        pos += 8 + static_cast<qsizetype>(size);
        if ((size & 1u) && pos < d.size())
            ++pos;
    }
    return true;
}

// One .cur file (an "icon" chunk): its first image, decoded from a 32-bit BGRA DIB.
std::optional<TCursorFrame> DecodeCursor(QByteArrayView cur)
{
    if (cur.size() < IconDirSize + IconEntrySize)
        return std::nullopt;
    const std::uint16_t reserved = U16(cur, 0), type = U16(cur, 2), count = U16(cur, 4);
    if (reserved != 0 || type != 2 || count == 0)
        return std::nullopt; // 2 = cursor; an icon (1) has no hot spot
    const qsizetype directoryEnd = IconDirSize + IconEntrySize * count;
    if (directoryEnd > cur.size())
        return std::nullopt;

    const qsizetype entry = IconDirSize;
    const int hotX = U16(cur, entry + 4);
    const int hotY = U16(cur, entry + 6);
    const std::uint32_t bytes = U32(cur, entry + 8);
    const std::uint32_t offset = U32(cur, entry + 12);
    if (offset < directoryEnd || offset > cur.size() || bytes > cur.size() - offset)
        return std::nullopt;
    const QByteArrayView dib = cur.sliced(offset, bytes);

    if (dib.size() < InfoHeaderSize)
        return std::nullopt;
    const std::uint32_t headerSize = U32(dib, 0);
    const std::int32_t width = I32(dib, 4);
    const std::int32_t doubleHeight = I32(dib, 8); // image and AND mask stacked
    const std::uint16_t planes = U16(dib, 12);
    const std::uint16_t bitCount = U16(dib, 14);
    const std::uint32_t compression = U32(dib, 16);
    const std::uint32_t colorsUsed = U32(dib, 32);
    if (headerSize < InfoHeaderSize || headerSize > dib.size())
        return std::nullopt;
    if (planes != 1 || bitCount != 32 || compression != 0)
        return std::nullopt; // only uncompressed 32-bit images
    if (width < 1 || width > MaxCursorSide || doubleHeight < 2 || doubleHeight % 2 != 0 ||
        doubleHeight / 2 > MaxCursorSide)
        return std::nullopt;
    const int height = doubleHeight / 2;
    if (colorsUsed > 256)
        return std::nullopt;

    const qsizetype pixelStart = headerSize + qsizetype(colorsUsed) * 4;
    const qsizetype stride = qsizetype(width) * 4;
    const qsizetype maskStride = (qsizetype(width) + 31) / 32 * 4;
    const qsizetype maskStart = pixelStart + stride * height;
    if (maskStart + maskStride * height > dib.size())
        return std::nullopt;
    if (hotX >= width || hotY >= height)
        return std::nullopt;

    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return std::nullopt;
    // DIB rows run bottom-up; a 32-bit DIB pixel is B, G, R, A in memory, as is ARGB32 on a
    // little-endian machine, but go through qRgba so the byte order of the host does not matter.
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        const qsizetype row = pixelStart + stride * (height - 1 - y);
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto *p = reinterpret_cast<const unsigned char *>(dib.data()) + row + qsizetype(x) * 4;
            line[x] = qRgba(p[2], p[1], p[0], p[3]);
            anyAlpha = anyAlpha || p[3] != 0;
        }
    }
    if (!anyAlpha) {
        // An old-style image without alpha: the AND mask says which pixels are transparent.
        for (int y = 0; y < height; ++y) {
            const qsizetype row = maskStart + maskStride * (height - 1 - y);
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const auto bits = static_cast<unsigned char>(dib[row + x / 8]);
                const bool transparent = bits & (0x80 >> (x % 8));
                line[x] = transparent ? qRgba(0, 0, 0, 0) : (line[x] | 0xFF000000u);
            }
        }
    }
    TCursorFrame frame;
    frame.Image = image;
    frame.HotSpot = QPoint(hotX, hotY);
    return frame;
}

// Display rates are in 1/60 s ("jiffies"). A rate of 0 would spin the animation; show it for one.
int JiffiesToMs(std::uint32_t jiffies)
{
    const std::uint64_t ms = (std::uint64_t(std::max<std::uint32_t>(jiffies, 1)) * 1000 + 30) / 60;
    return static_cast<int>(std::min<std::uint64_t>(ms, std::numeric_limits<int>::max()));
}

} // namespace

QCursor TCursorFrame::Cursor() const
{
    return QCursor(QPixmap::fromImage(Image), HotSpot.x(), HotSpot.y());
}

TAnimatedCursor ParseAnimatedCursor(QByteArrayView Data)
{
    if (Data.size() < 12 || !TagIs(Data.first(4), "RIFF") || !TagIs(Data.sliced(8, 4), "ACON"))
        return {};
    const std::uint32_t riffSize = U32(Data, 4);
    if (riffSize < 4 || riffSize > static_cast<std::uint64_t>(Data.size() - 8))
        return {};

    std::vector<TChunk> chunks;
    if (!ReadChunks(Data.sliced(12, riffSize - 4), chunks))
        return {};

    std::optional<QByteArrayView> anih, rate, seq;
    std::optional<std::vector<TChunk>> icons;
    for (const TChunk &chunk : chunks) {
        if (TagIs(chunk.Tag, "anih")) {
            if (anih)
                return {};
            anih = chunk.Data;
        } else if (TagIs(chunk.Tag, "rate")) {
            if (rate)
                return {};
            rate = chunk.Data;
        } else if (TagIs(chunk.Tag, "seq ")) {
            if (seq)
                return {};
            seq = chunk.Data;
        } else if (TagIs(chunk.Tag, "LIST") && chunk.Data.size() >= 4 && TagIs(chunk.Data.first(4), "fram")) {
            if (icons)
                return {};
            std::vector<TChunk> list;
            if (!ReadChunks(chunk.Data.sliced(4), list))
                return {};
            icons.emplace();
            for (const TChunk &entry : list)
                if (TagIs(entry.Tag, "icon"))
                    icons->push_back(entry);
        }
        // Anything else (the INFO list with name and artist) is of no use here.
    }
    if (!anih || !icons || anih->size() < AnihSize)
        return {};

    const std::uint32_t headerSize = U32(*anih, 0);
    const std::uint32_t frameCount = U32(*anih, 4);
    const std::uint32_t stepCount = U32(*anih, 8);
    const std::uint32_t displayRate = U32(*anih, 28);
    const std::uint32_t flags = U32(*anih, 32);
    if (headerSize != AnihSize || !(flags & AF_ICON))
        return {};
    if (frameCount < 1 || frameCount > MaxFrames || stepCount < 1 || stepCount > MaxFrames)
        return {};
    if (icons->size() != frameCount)
        return {};

    const bool sequenced = flags & AF_SEQUENCE;
    if (sequenced) {
        if (!seq || seq->size() < qsizetype(stepCount) * 4)
            return {};
    } else if (stepCount != frameCount) {
        return {}; // without a sequence step i shows frame i
    }
    if (rate && rate->size() < qsizetype(stepCount) * 4)
        return {};

    std::vector<TCursorFrame> frames;
    frames.reserve(frameCount);
    for (const TChunk &icon : *icons) {
        std::optional<TCursorFrame> frame = DecodeCursor(icon.Data);
        if (!frame)
            return {};
        frames.push_back(std::move(*frame));
    }

    TAnimatedCursor cursor;
    cursor.Frames.reserve(stepCount);
    for (std::uint32_t step = 0; step < stepCount; ++step) {
        const std::uint32_t index = sequenced ? U32(*seq, qsizetype(step) * 4) : step;
        if (index >= frameCount)
            return {};
        TCursorFrame shown = frames[index];
        shown.DurationMs = JiffiesToMs(rate ? U32(*rate, qsizetype(step) * 4) : displayRate);
        cursor.Frames.push_back(std::move(shown));
    }
    return cursor;
}

TAnimatedCursor LoadAnimatedCursor(const QString &ResName)
{
    InitCoreResources();
    QFile file(QStringLiteral(":/cursors/") + ResName + QStringLiteral(".ani"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return {};
    const QByteArray bytes = file.readAll();
    return ParseAnimatedCursor(bytes);
}
