#pragma once
// Animated cursors in the RIFF "ACON" (.ani) format, read by our own small parser.
//
// Qt has no animated cursors: the theme cursor code steps through the frames itself with the
// per-step durations read here.

#include <QByteArrayView>
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QString>

#include <vector>

// One step of the animation: the image shown, its hot spot and how long it stays.
struct TCursorFrame
{
    QImage Image; // ARGB32, straight alpha
    QPoint HotSpot;
    int DurationMs = 0;

    // Needs a GUI application (QCursor holds a pixmap).
    QCursor Cursor() const;
};

// The steps of an animated cursor in display order. A frame used by several steps (the "seq "
// chunk) appears once per step, sharing its image.
struct TAnimatedCursor
{
    std::vector<TCursorFrame> Frames;

    bool IsEmpty() const { return Frames.empty(); }
};

// Reads an .ani file. Any malformed, truncated or unsupported input gives an empty result; the
// reader never looks past the end of Data. Frames must be cursor (.cur) images of 32-bit BGRA with
// their AND mask, the form our own cursors are drawn in.
TAnimatedCursor ParseAnimatedCursor(QByteArrayView Data);

// Loads the animated cursor resource ResName ("HELLYEAH", "METAL"). Empty when the resource is
// missing or cannot be read; the caller reports.
TAnimatedCursor LoadAnimatedCursor(const QString &ResName);
