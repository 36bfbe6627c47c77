/*
 * A fixed-size widget that paints one of two pre-drawn wheel images, dark or light, turned about
 * its centre by the current angle. The constructor draws both images once with DrawWheel into
 * hidden TImage32 children. SetAngle and SetDarkTheme only store the new value and request a
 * repaint, so the turning happens in paintEvent. Double-click, enter and leave are passed to
 * QWidget first and then re-emitted as signals.
 */
#include "wheelbase/WheelPicture.h"

#include "ui/Image32.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

TWheelPicture::TWheelPicture(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("DstImg"));
    setFixedSize(PictureSize, PictureSize);
    // The image's corners are transparent and a turned image leaves pixels uncovered, so Qt must
    // not assume the widget paints every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    FDark = new TImage32(this);
    FDark->setObjectName(QStringLiteral("SrcImgDark"));
    FDark->SetBitmap(DrawWheel(true));
    FDark->hide();
    FLight = new TImage32(this);
    FLight->setObjectName(QStringLiteral("SrcImgLight"));
    FLight->SetBitmap(DrawWheel(false));
    FLight->hide();
}

void TWheelPicture::SetDarkTheme(bool Dark)
{
    if (Dark == FDarkTheme)
        return;
    FDarkTheme = Dark;
    update();
}

void TWheelPicture::SetAngle(int Angle)
{
    if (Angle == FAngle)
        return;
    FAngle = Angle;
    // Qt merges every update before the next paint into one.
    update();
}

void TWheelPicture::paintEvent(QPaintEvent * /*Event*/)
{
    // The counter goes up before the null check, so a paint that draws nothing is still counted.
    ++FPaintCount;
    const QImage &source = (FDarkTheme ? FDark : FLight)->Bitmap();
    if (source.isNull())
        return;
    QPainter painter(this);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The angle is reduced to the range (-360, 360): 370 turns by 10 and -725 turns by -5. A whole
    // number of turns skips the transform and smoothing and draws the image as it is.
    const double turn = std::fmod(static_cast<double>(FAngle), 360.0);
    if (turn != 0.0) {
        // Qt turns clockwise for positive angles (y points down); the wheel turns the other way.
        painter.translate(centre);
        painter.rotate(-turn);
        painter.translate(-centre);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    // The image is centred, so a 200-pixel source in the 200-pixel widget lands at (0, 0).
    painter.drawImage(QPointF(centre.x() - source.width() / 2.0, centre.y() - source.height() / 2.0), source);
}

void TWheelPicture::mouseDoubleClickEvent(QMouseEvent *Event)
{
    QWidget::mouseDoubleClickEvent(Event);
    emit DoubleClicked();
}

void TWheelPicture::enterEvent(QEnterEvent *Event)
{
    QWidget::enterEvent(Event);
    emit Entered();
}

void TWheelPicture::leaveEvent(QEvent *Event)
{
    QWidget::leaveEvent(Event);
    emit Left();
}

QImage TWheelPicture::DrawWheel(bool Dark, int Size)
{
    QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor rim = Dark ? QColor(0xD8, 0xD8, 0xD8) : QColor(0x30, 0x30, 0x30);
    const QColor spoke = Dark ? QColor(0xA0, 0xA0, 0xA0) : QColor(0x60, 0x60, 0x60);
    const QColor mark(0xE0, 0x30, 0x30);
    // The wheel is designed on a 200-unit square and scaled, so Size 100 gives s = 0.5 and a rim
    // radius of 44.
    const double s = Size / 200.0;
    const QPointF c(Size / 2.0, Size / 2.0);

    // Spokes: left, right and down, joining the hub to the rim.
    painter.setPen(Qt::NoPen);
    painter.setBrush(spoke);
    QPainterPath spokes;
    spokes.addRect(QRectF(c.x() - 84 * s, c.y() - 9 * s, 168 * s, 18 * s));
    spokes.addRect(QRectF(c.x() - 10 * s, c.y(), 20 * s, 84 * s));
    // With the path's default odd-even fill, the area where the two rectangles overlap would be
    // left unpainted; simplified() merges them into one outline.
    painter.drawPath(spokes.simplified());
    // Hub.
    painter.setBrush(rim);
    painter.drawEllipse(c, 26 * s, 26 * s);
    painter.setBrush(spoke);
    painter.drawEllipse(c, 14 * s, 14 * s);
    // Rim.
    QPen pen(rim, 16 * s);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 16-unit pen is centred on radius 88, so the rim spans 80 to 96 and stays inside the
    // 100-unit half-width.
    painter.drawEllipse(c, 88 * s, 88 * s);
    // Centre mark at the top of the rim.
    painter.setPen(QPen(mark, 16 * s, Qt::SolidLine, Qt::FlatCap));
    // Angles are in sixteenths of a degree, measured counter-clockwise from 3 o'clock: 84° to 96°
    // centres the mark on 90°, the top. The flat cap makes the mark end exactly at those angles.
    painter.drawArc(QRectF(c.x() - 88 * s, c.y() - 88 * s, 176 * s, 176 * s), 84 * 16, 12 * 16);
    return image;
}
