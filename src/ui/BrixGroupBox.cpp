#include "ui/BrixGroupBox.h"

#include <QMouseEvent>
#include <QRegion>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

TBrixGroupBox::TBrixGroupBox(QWidget *Parent) : QGroupBox(Parent) {}

TBrixGroupBox::TBrixGroupBox(const QString &Title, QWidget *Parent) : QGroupBox(Title, Parent) {}

void TBrixGroupBox::SetCaptionOffset(int Value)
{
    FCaptionOffset = Value;
    update();
}

void TBrixGroupBox::SetTag(int Value)
{
    FTag = Value;
    update();
}

void TBrixGroupBox::SetCaptionGlyph(const QPixmap &Value)
{
    FCaptionGlyph = Value;
    updateGeometry();
    update();
}

QString TBrixGroupBox::PaintedTitle() const
{
    QString text = title();
    if (FCaptionGlyph.isNull())
        return text;
    const QFontMetrics metrics = fontMetrics();
    const int room = GlyphSize + 3;
    int blanks = 0;
    while (blanks < text.size() && text.at(blanks) == QLatin1Char(' '))
        ++blanks;
    QString lead = text.left(blanks);
    while (metrics.horizontalAdvance(lead) < room)
        lead += QLatin1Char(' ');
    return lead + text.mid(blanks);
}

QRect TBrixGroupBox::CaptionGlyphRect() const
{
    if (FCaptionGlyph.isNull())
        return {};
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    option.text = PaintedTitle();
    const QRect label = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    return {label.left(), label.center().y() - GlyphSize / 2 + 1, GlyphSize, GlyphSize};
}

void TBrixGroupBox::mouseReleaseEvent(QMouseEvent *Event)
{
    QGroupBox::mouseReleaseEvent(Event);
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        emit Clicked(Event->position().toPoint());
}

void TBrixGroupBox::paintEvent(QPaintEvent * /*Event*/)
{
    // A box tagged above 1000 keeps its caption strip but shows no text in it.
    const bool hiddenCaption = FTag > HiddenCaptionTag;
    if (hiddenCaption && !title().isEmpty())
        setTitle(QString());

    QStyleOptionGroupBox option;
    initStyleOption(&option);
    option.text = PaintedTitle();

    // The style's frame is costly to draw (a stretched border picture under a clip that leaves the
    // caption out), and a box is repainted under every child that is not opaque: the Base page's
    // wheel picture asks for that hundreds of times a second. The box is drawn once into a picture
    // of its own and copied from there until anything it is drawn from changes.
    const qreal ratio = devicePixelRatioF();
    const TPaintKey key{size(),
                        ratio,
                        static_cast<int>(option.state),
                        static_cast<int>(option.subControls),
                        static_cast<int>(option.activeSubControls),
                        option.text,
                        static_cast<int>(option.textAlignment),
                        option.textColor.rgba(),
                        static_cast<int>(option.features),
                        option.lineWidth,
                        option.midLineWidth,
                        palette().cacheKey(),
                        font().key(),
                        style(),
                        FCaptionOffset,
                        hiddenCaption,
                        FCaptionGlyph.cacheKey()};
    if (FCache.isNull() || !(key == FCacheKey)) {
        FCache = QPixmap((QSizeF(size()) * ratio).toSize());
        FCache.setDevicePixelRatio(ratio);
        FCache.fill(Qt::transparent);
        QStylePainter painter(&FCache, this);
        PaintBox(painter, option, hiddenCaption);
        painter.end();
        FCacheKey = key;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, FCache);
}

void TBrixGroupBox::PaintBox(QStylePainter &Painter, QStyleOptionGroupBox &Option, bool HiddenCaption)
{
    // The style's group-box painting, with the frame drawn here so that its top can be raised.
    if (Option.subControls & QStyle::SC_GroupBoxFrame) {
        // Styles lay the frame out from the caption (Fusion asks the widget for its title): for a
        // hidden caption they are shown a caption and no widget, so that the strip stays.
        QStyleOptionGroupBox layout = Option;
        const QWidget *widget = this;
        if (HiddenCaption && layout.text.isEmpty()) {
            layout.text = QStringLiteral(" ");
            widget = nullptr;
        }
        QStyleOptionFrame frame;
        frame.QStyleOption::operator=(layout);
        frame.features = layout.features;
        frame.lineWidth = layout.lineWidth;
        frame.midLineWidth = layout.midLineWidth;
        frame.rect = style()->subControlRect(QStyle::CC_GroupBox, &layout, QStyle::SC_GroupBoxFrame, widget);
        frame.rect.setTop(frame.rect.top() - FCaptionOffset);
        Painter.save();
        if (!Option.text.isEmpty()) {
            // A raised frame must not run through the caption.
            const QRect label =
                style()->subControlRect(QStyle::CC_GroupBox, &Option, QStyle::SC_GroupBoxLabel, this);
            Painter.setClipRegion(QRegion(rect()).subtracted(QRegion(label)));
        }
        style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &Painter, widget);
        Painter.restore();
        Option.subControls &= ~QStyle::SC_GroupBoxFrame;
    }
    Painter.drawComplexControl(QStyle::CC_GroupBox, Option);
    if (!FCaptionGlyph.isNull())
        Painter.drawPixmap(CaptionGlyphRect(), FCaptionGlyph);
}
