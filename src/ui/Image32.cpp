#include "ui/Image32.h"

#include <QPainter>

TImage32::TImage32(QWidget *Parent) : QWidget(Parent) {}

void TImage32::SetBitmap(const QImage &Value)
{
    FBitmap = Value.isNull() ? QImage() : Value.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    update();
}

void TImage32::SetTransparent(bool Value)
{
    FTransparent = Value;
    update();
}

void TImage32::SetBitmapAlign(TBitmapAlign Value)
{
    FBitmapAlign = Value;
    update();
}

void TImage32::SetScaleMode(TScaleMode Value)
{
    FScaleMode = Value;
    update();
}

QSize TImage32::sizeHint() const
{
    return FBitmap.isNull() ? QSize(32, 32) : FBitmap.size();
}

bool TImage32::ClearsBackground() const
{
    if (!FTransparent || parentWidget() == nullptr)
        return true;
    // A tiled or stretched picture covers the whole control: nothing of the parent would show.
    return !FBitmap.isNull() && (FBitmapAlign == TBitmapAlign::baTile || FScaleMode == TScaleMode::smStretch);
}

void TImage32::paintEvent(QPaintEvent * /*Event*/)
{
    QPainter painter(this);
    // Without a fill the parent's own painting stays under us: Qt composes a child that is not
    // opaque over what its parent drew.
    if (ClearsBackground())
        painter.fillRect(rect(), palette().color(QPalette::Window));
    if (FBitmap.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (FScaleMode == TScaleMode::smStretch) {
        painter.drawImage(rect(), FBitmap);
    } else if (FBitmapAlign == TBitmapAlign::baTile) {
        painter.drawTiledPixmap(rect(), QPixmap::fromImage(FBitmap));
    } else if (FBitmapAlign == TBitmapAlign::baCenter) {
        painter.drawImage((width() - FBitmap.width()) / 2, (height() - FBitmap.height()) / 2, FBitmap);
    } else {
        painter.drawImage(0, 0, FBitmap);
    }
}
