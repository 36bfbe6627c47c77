// The wheel picture's rotation and the image control that shows it.
#include "ui/WheelRotation.h"
#include "ui/Image32.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QWidget>

#include <limits>

namespace {

// Every pixel gets a different mix of colour and alpha, so a pixel that a rotation moves, drops or
// blends changes the comparison. The alpha is 255 - ((x + y) * 13) % 200, which stays between 56
// and 255. For example, (0, 0) is fully opaque and (3, 4) has alpha 255 - 91 = 164.
QImage Picture(int W, int H)
{
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixelColor(
                x, y, QColor((x * 37) % 256, (y * 53) % 256, (x * y * 11) % 256, 255 - ((x + y) * 13) % 200));
    return image;
}

// Opaque white with a red right column.
QImage RedRightColumn(int Size)
{
    QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (int y = 0; y < Size; ++y)
        image.setPixelColor(Size - 1, y, Qt::red);
    return image;
}

// Checks against thresholds instead of one exact colour, so a pixel still counts as red if the
// rotation shifts its channels a little.
bool IsRed(const QColor &C)
{
    return C.alpha() > 200 && C.red() > 200 && C.green() < 60 && C.blue() < 60;
}

bool IsWhite(const QColor &C)
{
    return C.alpha() > 200 && C.red() > 200 && C.green() > 200 && C.blue() > 200;
}

// Whole turns in both directions must give back the exact bitmap, alpha included. The 7×5 picture
// is not square, so this also checks that its width and height are not swapped.
TEST(RotateWheelImageTest, WholeTurnsReproduceThePicturePixelForPixel)
{
    for (const float angle : {0.0F, 360.0F, -720.0F}) {
        TImage32 src;
        TImage32 dst;
        src.SetBitmap(Picture(7, 5));
        ASSERT_TRUE(RotateWheelImage(&src, &dst, angle));
        EXPECT_EQ(dst.Bitmap(), src.Bitmap()) << "angle " << angle;
    }
}

// The picture is 9×9 with red at x = 8. A turn of 90° (and 450°, which is 360° + 90°) moves that
// column to the row y = 0. A turn of -90° or 270° moves it to the row y = 8, and 180° moves it to
// the column x = 0.
TEST(RotateWheelImageTest, APositiveAngleTurnsCounterClockwise)
{
    constexpr int size = 9;
    struct Case
    {
        float Angle;
        // Where the red right column lands: a row (y) or a column (x).
        bool Row;
        int Index;
    };
    const Case cases[] = {
        {90.0F, true, 0},                             // counter-clockwise: the right edge comes to the top
        {-90.0F, true, size - 1},                     // clockwise: to the bottom
        {270.0F, true, size - 1}, {180.0F, false, 0}, // to the left edge
        {450.0F, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Angle);
        TImage32 src;
        TImage32 dst;
        src.SetBitmap(RedRightColumn(size));
        ASSERT_TRUE(RotateWheelImage(&src, &dst, c.Angle));
        const QImage &out = dst.Bitmap();
        ASSERT_EQ(out.size(), QSize(size, size));
        for (int i = 0; i < size; ++i) {
            // Row decides how Index is read: as a y, with i running along x, or as an x, with i
            // running down y.
            const QColor onLine = c.Row ? out.pixelColor(i, c.Index) : out.pixelColor(c.Index, i);
            EXPECT_TRUE(IsRed(onLine))
                << "pixel " << i << " of the line: " << onLine.name(QColor::HexArgb).toStdString();
        }
        // The centre and the old right column (away from the new red line) stay white.
        EXPECT_TRUE(IsWhite(out.pixelColor(size / 2, size / 2)));
        // Before the turn, the point (8, 4) lay on the red column. Finding it white shows that the
        // column was moved, not copied.
        EXPECT_TRUE(IsWhite(out.pixelColor(size - 1, size / 2)));
    }
}

// At 45° the white 40×40 square no longer reaches the corner (0, 0), which must be left fully
// transparent. The destination keeps the source size and is not grown to the turned square's
// bounding box.
TEST(RotateWheelImageTest, AnOddAngleKeepsTheDestinationSizeAndLeavesUncoveredCornersClear)
{
    TImage32 src;
    TImage32 dst;
    QImage square(40, 40, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::white);
    src.SetBitmap(square);
    ASSERT_TRUE(RotateWheelImage(&src, &dst, 45.0F));
    ASSERT_EQ(dst.Bitmap().size(), QSize(40, 40));
    EXPECT_EQ(dst.Bitmap().pixelColor(0, 0).alpha(), 0) << "a corner the turned square does not reach";
    EXPECT_TRUE(IsWhite(dst.Bitmap().pixelColor(20, 20)));

    // Turning again from the upright source does not accumulate the previous frame's corners.
    ASSERT_TRUE(RotateWheelImage(&src, &dst, 0.0F));
    // An exact match at 0° shows that each call overwrites the whole destination.
    EXPECT_EQ(dst.Bitmap(), src.Bitmap());
}

// Each of the four failures returns false: no source bitmap, a null source, a null destination,
// and a NaN angle. The destination's bitmap must come out of every one unchanged. The NaN case
// runs once the source has a picture, so only the angle is at fault.
TEST(RotateWheelImageTest, MissingControlsOrPictureChangeNothing)
{
    TImage32 src;
    TImage32 dst;
    dst.SetBitmap(Picture(3, 3));
    const QImage before = dst.Bitmap();
    EXPECT_FALSE(RotateWheelImage(&src, &dst, 90.0F)) << "no source picture";
    EXPECT_EQ(dst.Bitmap(), before);
    src.SetBitmap(Picture(3, 3));
    EXPECT_FALSE(RotateWheelImage(nullptr, &dst, 90.0F));
    EXPECT_FALSE(RotateWheelImage(&src, nullptr, 90.0F));
    EXPECT_FALSE(RotateWheelImage(&src, &dst, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(dst.Bitmap(), before);
}

// Whether the control clears its background or lets what lies under it show through, seen by
// rendering only the control's own painting over a red canvas.
TEST(Image32Test, TransparentLetsTheBackgroundThroughOnlyWithAParentAndAnUncoveringPicture)
{
    // The picture is fully transparent, so it covers nothing wherever it is placed. Whatever the
    // pixel (10, 10) shows comes from the background painting alone.
    QImage clear(4, 4, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    struct Case
    {
        const char *Name;
        bool Transparent;
        bool WithParent;
        TBitmapAlign Align;
        TScaleMode Scale;
        bool Cleared;
    };
    // Cleared means the control painted its blue Window colour at the centre; otherwise the red
    // canvas shows through. Transparency lets it through only when all three hold: there is a
    // parent, the picture is neither tiled nor stretched, and the picture does not cover the
    // control.
    const Case cases[] = {
        {"opaque", false, true, TBitmapAlign::baTopLeft, TScaleMode::smNormal, true},
        {"transparent in a parent", true, true, TBitmapAlign::baTopLeft, TScaleMode::smNormal, false},
        {"transparent, centred picture", true, true, TBitmapAlign::baCenter, TScaleMode::smNormal, false},
        {"transparent without parent", true, false, TBitmapAlign::baTopLeft, TScaleMode::smNormal, true},
        {"transparent, tiled picture", true, true, TBitmapAlign::baTile, TScaleMode::smNormal, true},
        {"transparent, stretched picture", true, true, TBitmapAlign::baTopLeft, TScaleMode::smStretch, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget parent;
        TImage32 image(c.WithParent ? &parent : nullptr);
        image.resize(20, 20);
        QPalette palette = image.palette();
        palette.setColor(QPalette::Window, Qt::blue);
        image.setPalette(palette);
        image.SetBitmap(clear);
        image.SetBitmapAlign(c.Align);
        image.SetScaleMode(c.Scale);
        image.SetTransparent(c.Transparent);

        QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::red);
        // Empty render flags leave out QWidget's own background fill, so only what the control's
        // paint code draws reaches the canvas.
        image.render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_EQ(canvas.pixelColor(10, 10), c.Cleared ? QColor(Qt::blue) : QColor(Qt::red));
    }
}

// The parent is 40×40 and green, and the image sits at (10, 10) with a size of 20×20. Its 2×2 red
// picture lands on the parent's (10, 10). The point (20, 20) lies inside the image but outside the
// picture, so it is blue when the image is opaque and the parent's green when it is transparent.
TEST(Image32Test, ATransparentImageShowsItsParentsBackgroundAroundItsPicture)
{
    QWidget parent;
    parent.resize(40, 40);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::green);
    parent.setPalette(palette);
    // The parent owns this child and deletes it with itself.
    auto *image = new TImage32(&parent);
    image->setGeometry(10, 10, 20, 20);
    palette.setColor(QPalette::Window, Qt::blue);
    image->setPalette(palette);
    QImage dot(2, 2, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::red);
    image->SetBitmap(dot);

    for (const bool transparent : {false, true}) {
        image->SetTransparent(transparent);
        const QImage shot = parent.grab().toImage();
        EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::red)) << "the picture at the image's top-left";
        EXPECT_EQ(shot.pixelColor(20, 20), transparent ? QColor(Qt::green) : QColor(Qt::blue));
    }
}

} // namespace
