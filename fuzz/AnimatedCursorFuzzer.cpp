// Animated cursor (.ani) files. Ours come from the resources, but the reader takes any bytes: what it
// accepts must be a usable animation (frames of sane size with the hot spot on the image, each shown
// for a while), and anything else gives no frames at all.

#include "FuzzSupport.h"

#include "core/AnimatedCursor.h"

#include <QByteArrayView>
#include <QImage>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const TAnimatedCursor cursor =
        ParseAnimatedCursor(QByteArrayView(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size)));
    XQZ_FUZZ_CHECK(cursor.Frames.size() <= 1024, "more steps than any cursor has");
    for (const TCursorFrame &frame : cursor.Frames) {
        const QImage &image = frame.Image;
        XQZ_FUZZ_CHECK(!image.isNull() && image.format() == QImage::Format_ARGB32, "a frame without its image");
        XQZ_FUZZ_CHECK(image.width() >= 1 && image.width() <= 256 && image.height() >= 1 && image.height() <= 256,
                       "a frame of impossible size");
        XQZ_FUZZ_CHECK(image.rect().contains(frame.HotSpot), "a hot spot off the image");
        XQZ_FUZZ_CHECK(frame.DurationMs > 0, "a step shown for no time");
    }
    return 0;
}
