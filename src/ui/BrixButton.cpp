#include "ui/BrixButton.h"

#include "ui/Colors.h"

#include <QFontMetrics>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {

// Where the corner of the caption's unturned text cell lies, from the button's top-left corner.
constexpr int CaptionLeft = 5;
constexpr int CaptionTop = 3;
constexpr int VerticalCaptionTop = 5;

QPalette::ColorRole SystemColorRole(unsigned Index, QPalette::ColorGroup &Group)
{
    Group = QPalette::Active;
    switch (Index) {
    case 4:  // menu
    case 15: // button face
        return QPalette::Button;
    case 5: // window
        return QPalette::Base;
    case 7: // menu text
    case 8: // window text
        return QPalette::Text;
    case 13: // highlight
        return QPalette::Highlight;
    case 14: // highlight text
        return QPalette::HighlightedText;
    case 16: // button shadow
        return QPalette::Dark;
    case 17: // grey text
        Group = QPalette::Disabled;
        return QPalette::Text;
    case 20: // button highlight
        return QPalette::Light;
    case 21: // dark shadow
        return QPalette::Shadow;
    case 22: // light
        return QPalette::Midlight;
    case 23: // info text
        return QPalette::ToolTipText;
    case 24: // info background
        return QPalette::ToolTipBase;
    case 26: // hot light
        return QPalette::Link;
    default: // button text and the rest
        return QPalette::ButtonText;
    }
}

} // namespace

QColor TColorToQColor(TColor Color, const QPalette &Palette)
{
    if (Color == TBrixButton::clNone || Color == TBrixButton::clDefault)
        return {};
    if ((Color & 0xFF000000U) == 0xFF000000U) {
        QPalette::ColorGroup group = QPalette::Active;
        const QPalette::ColorRole role = SystemColorRole(Color & 0xFFU, group);
        return Palette.color(group, role);
    }
    return QColorFromTColor(Color);
}

TBrixButton::TBrixButton(QWidget *Parent) : QToolButton(Parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setToolButtonStyle(Qt::ToolButtonIconOnly); // the caption is ours to draw
}

void TBrixButton::SetTextAngle(int Value)
{
    FTextAngle = Value;
    update();
}

void TBrixButton::SetTextColor(TColor Value)
{
    FTextColor = Value;
    update();
}

void TBrixButton::SetVerticalCaption(bool Value)
{
    FVerticalCaption = Value;
    update();
}

QColor TBrixButton::CaptionColor() const
{
    const QColor own = TColorToQColor(FTextColor, palette());
    if (own.isValid())
        return own;
    // The theme's palette has one text colour for a button in every state but the disabled one.
    return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
}

QSize TBrixButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int along = metrics.horizontalAdvance(text()) + 2 * CaptionLeft;
    const int across = metrics.height() + 2 * CaptionTop;
    const QSize size = FVerticalCaption ? QSize(across + CaptionLeft, along) : QSize(along, across);
    return size.expandedTo(QToolButton::sizeHint());
}

void TBrixButton::paintEvent(QPaintEvent * /*Event*/)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    DrawCaption(painter);
}

void TBrixButton::DrawCaption(QPainter &Painter) const
{
    const QString caption = text();
    if (caption.isEmpty())
        return;
    const QFontMetrics metrics(font());
    const int x = FVerticalCaption ? metrics.height() : CaptionLeft;
    const int y = FVerticalCaption ? VerticalCaptionTop : CaptionTop;
    int angle = FTextAngle > 360 ? 0 : FTextAngle % 360;
    if (angle < 0)
        angle += 360;

    Painter.save();
    Painter.setFont(font());
    Painter.setPen(CaptionColor());
    Painter.setBrush(Qt::NoBrush);
    Painter.translate(x, y);
    if (angle != 0)
        Painter.rotate(-angle); // counter-clockwise on the screen
    // (x, y) is the top-left corner of the text cell, so the baseline lies one ascent below it.
    Painter.drawText(QPointF(0, metrics.ascent()), caption);
    Painter.restore();
}
