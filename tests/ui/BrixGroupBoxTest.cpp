// The side panel's group box: hidden captions above tag 1000 and the raised body.
#include "ui/BrixGroupBox.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

#include <functional>
#include <memory>

namespace {

class BrixGroupBoxTest : public ::testing::Test
{
protected:
    // A template, so a TBrixGroupBox and a plain QGroupBox are rendered with the same style and
    // the same 200x55 size.
    template <class TBox> QImage Shot(TBox &Box)
    {
        Box.setStyle(Fusion.get());
        Box.resize(200, 55);
        return Box.grab().toImage();
    }

    // The first row, from the top, with a pixel that differs from the box's background.
    static int FirstInkRow(const QImage &Image, const QColor &Background)
    {
        // Rows are scanned from the top; -1 means the whole image is background.
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x)
                if (Image.pixelColor(x, y) != Background)
                    return y;
        return -1;
    }

    // The body's top edge: the first row drawn across most of the width (a caption never is).
    static int FrameTopRow(const QImage &Image, const QColor &Background)
    {
        for (int y = 0; y < Image.height(); ++y) {
            int ink = 0;
            for (int x = 0; x < Image.width(); ++x)
                ink += Image.pixelColor(x, y) != Background ? 1 : 0;
            // More than half the width: a caption's ink never covers that much, so the first such
            // row is the frame's top edge.
            if (ink > Image.width() / 2)
                return y;
        }
        return -1;
    }

    std::unique_ptr<QStyle> Fusion{QStyleFactory::create(QStringLiteral("Fusion"))};
};

TEST_F(BrixGroupBoxTest, TagsAbove1000DropTheCaptionTextAtTheFirstPaintButKeepItsStrip)
{
    const auto boxShot = [this](TBrixGroupBox &Box) {
        // Filling the background makes every unpainted pixel exactly the palette's Window colour
        // that the row scans compare against.
        Box.setAutoFillBackground(true);
        return Shot(Box);
    };
    TBrixGroupBox captioned(QStringLiteral("Dev-1"));
    const QImage reference = boxShot(captioned);
    const QColor background = captioned.palette().color(QPalette::Window);
    const int bodyTop = FrameTopRow(reference, background);
    // More than 8 rows above the body leaves room for a caption strip that can be told apart from
    // the frame.
    ASSERT_GT(bodyTop, 8) << "the body starts below the caption strip";
    ASSERT_NE(FirstInkRow(reference, background), bodyTop) << "the caption's ink lies above the body";

    struct Case
    {
        int Tag;
        bool Kept;
    };
    // Tags on both sides of 1000: up to 1000 the caption is kept, from 1001 on it is dropped.
    for (const Case c :
         {Case{0, true}, Case{999, true}, Case{1000, true}, Case{1001, false}, Case{1005, false}}) {
        SCOPED_TRACE(c.Tag);
        TBrixGroupBox box(QStringLiteral("Dev-1"));
        box.SetTag(c.Tag);
        // Setting the tag alone does not clear the title; only the first paint does.
        EXPECT_EQ(box.title(), QStringLiteral("Dev-1")) << "unchanged until painted";
        const QImage shot = boxShot(box);
        EXPECT_EQ(box.title(), c.Kept ? QStringLiteral("Dev-1") : QString());
        if (c.Kept) {
            // A kept caption paints pixel for pixel as the untagged reference.
            EXPECT_EQ(shot, reference);
        } else {
            // A dropped caption leaves no ink above the body, yet the body still starts on the
            // same row, so the strip's height is kept.
            EXPECT_EQ(FirstInkRow(shot, background), bodyTop) << "nothing drawn in the strip";
            // Only the rows from the body's top down, 55 - bodyTop of them, are compared; the
            // strip above differs by the missing caption.
            EXPECT_EQ(shot.copy(0, bodyTop, 200, 55 - bodyTop), reference.copy(0, bodyTop, 200, 55 - bodyTop))
                << "the body where it would be under a caption";
        }
    }
}

TEST_F(BrixGroupBoxTest, OffsetZeroPaintsExactlyAsAPlainGroupBox)
{
    // Both with and without a title, since an empty title changes where a plain group box puts its
    // body.
    for (const QString &title : {QStringLiteral("Devices"), QString()}) {
        TBrixGroupBox box(title);
        box.SetTag(1000);
        QGroupBox plain(title);
        EXPECT_EQ(Shot(box), Shot(plain)) << title.toStdString();
    }
}

TEST_F(BrixGroupBoxTest, TheCaptionOffsetRaisesTheBody)
{
    // Tag 1002 drops the caption, so the offset must raise the body with and without a caption
    // shown.
    for (const int tag : {1000, 1002}) {
        SCOPED_TRACE(tag);
        TBrixGroupBox box(QStringLiteral("Dev-2"));
        box.SetTag(tag);
        box.setAutoFillBackground(true);
        const QColor background = box.palette().color(QPalette::Window);
        const int bodyTop = FrameTopRow(Shot(box), background);
        // Over 10 rows of room, so raising by 10 still leaves the body inside the image.
        ASSERT_GT(bodyTop, 10);
        box.SetCaptionOffset(10);
        // Raised by exactly the offset: a body on row 14 moves to row 4.
        EXPECT_EQ(FrameTopRow(Shot(box), background), bodyTop - 10);
    }
}

TEST_F(BrixGroupBoxTest, ARaisedBodyDoesNotRunThroughTheCaption)
{
    TBrixGroupBox box(QStringLiteral("Devices"));
    box.setAutoFillBackground(true);
    const QColor background = box.palette().color(QPalette::Window);
    const QImage normal = Shot(box);
    const int bodyTop = FrameTopRow(normal, background);
    QRect caption;
    // The bounding box of everything drawn above the body in the unraised box, which is where the
    // caption is.
    for (int y = 0; y < bodyTop; ++y)
        for (int x = 0; x < normal.width(); ++x)
            if (normal.pixelColor(x, y) != background)
                caption |= QRect(x, y, 1, 1);
    ASSERT_FALSE(caption.isEmpty());

    box.SetCaptionOffset(10);
    const QImage raised = Shot(box);
    EXPECT_NE(raised, normal) << "the body did move";
    // The body may move up into the strip but must leave every caption pixel as it was.
    EXPECT_EQ(raised.copy(caption), normal.copy(caption)) << "the caption is untouched";
}

} // namespace

// The box is drawn once and copied from then on: whatever it is drawn from must draw it again.
TEST_F(BrixGroupBoxTest, AChangeAfterTheFirstPaintShowsAsOnAFreshBox)
{
    // Each case is a change that must cause a fresh drawing, and its name is shown on failure.
    struct Case
    {
        const char *Name;
        std::function<void(TBrixGroupBox &)> Change;
    };
    // Every state the cached drawing depends on: text, offset, colours, enabled state, check box
    // and glyph.
    const Case cases[] = {
        {"title", [](TBrixGroupBox &Box) { Box.setTitle(QStringLiteral("Wheel")); }},
        {"caption offset", [](TBrixGroupBox &Box) { Box.SetCaptionOffset(6); }},
        {"palette",
         [](TBrixGroupBox &Box) {
             QPalette palette = Box.palette();
             palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x28));
             palette.setColor(QPalette::WindowText, Qt::yellow);
             Box.setPalette(palette);
         }},
        {"disabled", [](TBrixGroupBox &Box) { Box.setEnabled(false); }},
        {"checkable", [](TBrixGroupBox &Box) { Box.setCheckable(true); }},
        {"glyph",
         [](TBrixGroupBox &Box) {
             QPixmap glyph(TBrixGroupBox::GlyphSize, TBrixGroupBox::GlyphSize);
             glyph.fill(Qt::red);
             Box.SetCaptionGlyph(glyph);
         }},
    };
    for (const Case &c : cases) {
        TBrixGroupBox box(QStringLiteral("Devices"));
        // Painting first makes the box draw and keep its image before the change.
        const QImage before = Shot(box);
        c.Change(box);
        TBrixGroupBox fresh(QStringLiteral("Devices"));
        // The fresh box gets the same change before any paint, so it shows what the changed box
        // should look like.
        c.Change(fresh);
        const QImage after = Shot(box);
        // A change that looked the same would make the comparison with the fresh box prove
        // nothing.
        EXPECT_NE(after, before) << c.Name;
        EXPECT_EQ(after, Shot(fresh)) << c.Name;
    }
    // A new size as well.
    TBrixGroupBox box(QStringLiteral("Devices"));
    // Drawn once at 200x55; Shot() would resize it back, so the new size is grabbed directly.
    Shot(box);
    box.setStyle(Fusion.get());
    box.resize(260, 80);
    TBrixGroupBox fresh(QStringLiteral("Devices"));
    fresh.setStyle(Fusion.get());
    fresh.resize(260, 80);
    EXPECT_EQ(box.grab().toImage(), fresh.grab().toImage());
}
