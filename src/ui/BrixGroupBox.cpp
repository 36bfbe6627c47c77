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

    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    option.text = PaintedTitle();

    // The style's group-box painting, with the frame drawn here so that its top can be raised.
    if (option.subControls & QStyle::SC_GroupBoxFrame) {
        // Styles lay the frame out from the caption (Fusion asks the widget for its title): for a
        // hidden caption they are shown a caption and no widget, so that the strip stays.
        QStyleOptionGroupBox layout = option;
        const QWidget *widget = this;
        if (hiddenCaption && layout.text.isEmpty()) {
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
        painter.save();
        if (!option.text.isEmpty()) {
            // A raised frame must not run through the caption.
            const QRect label =
                style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
            painter.setClipRegion(QRegion(rect()).subtracted(QRegion(label)));
        }
        style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, widget);
        painter.restore();
        option.subControls &= ~QStyle::SC_GroupBoxFrame;
    }
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
    if (!FCaptionGlyph.isNull())
        painter.drawPixmap(CaptionGlyphRect(), FCaptionGlyph);
}
