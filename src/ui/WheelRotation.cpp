#include "ui/WheelRotation.h"

#include "ui/Image32.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

bool RotateWheelImage(TImage32 *Src, TImage32 *Dst, float Alpha)
{
    if (Src == nullptr || Dst == nullptr || Src->Bitmap().isNull() || !std::isfinite(Alpha))
        return false;
    const QImage &source = Src->Bitmap();
    const QSize size = Dst->Bitmap().isNull() ? source.size() : Dst->Bitmap().size();
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    {
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const double turn = std::fmod(static_cast<double>(Alpha), 360.0);
        if (turn != 0.0) {
            // Pixel centres lie half a pixel in, so (W - 1) / 2 from the first centre is W / 2 in
            // Qt's continuous coordinates. Qt turns clockwise for positive angles (y points down).
            const QPointF centre(source.width() / 2.0, source.height() / 2.0);
            QTransform transform;
            transform.translate(centre.x(), centre.y());
            transform.rotate(-turn);
            transform.translate(-centre.x(), -centre.y());
            painter.setTransform(transform);
            // Bilinear resampling, without edge antialiasing: the picture's own edges are
            // transparent, so antialiasing the turned square's border changes nothing visible, yet
            // it makes a turn about 2.5 times as expensive, and the wheel turns on the GUI thread
            // with the input reports, up to a few hundred times a second.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        painter.drawImage(0, 0, source);
    }
    Dst->SetBitmap(target);
    return true;
}
