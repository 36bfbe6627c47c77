#pragma once
// The group box of the device side panel: its body (frame) can start higher than the bottom of the
// caption strip, and boxes tagged above 1000 show no caption text.

#include <QGroupBox>
#include <QPixmap>
#include <QSize>
#include <QString>

class QStyle;
class QStyleOptionGroupBox;
class QStylePainter;

class TBrixGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit TBrixGroupBox(QWidget *Parent = nullptr);
    explicit TBrixGroupBox(const QString &Title, QWidget *Parent = nullptr);

    // Pixels by which the body starts above the bottom of the caption strip. 0 paints the box as a
    // plain group box.
    int CaptionOffset() const { return FCaptionOffset; }
    void SetCaptionOffset(int Value);

    // A number for the owner's use. Above 1000 (not 1000 itself) the box drops its caption text
    // when it is first painted: the side panel tags its entries 1000 + index and only the first
    // entry keeps its caption.
    int Tag() const { return FTag; }
    void SetTag(int Value);

    static constexpr int HiddenCaptionTag = 1000;

    // A small picture at the start of the caption (the Base page's groups show an information
    // sign there that explains the group when clicked). The caption text moves right to make room
    // unless it already starts with enough blanks.
    const QPixmap &CaptionGlyph() const { return FCaptionGlyph; }
    void SetCaptionGlyph(const QPixmap &Value);
    static constexpr int GlyphSize = 16;
    // Where the glyph is drawn, in the box's client coordinates (a GlyphSize square at the left of
    // the caption); empty without a glyph.
    QRect CaptionGlyphRect() const;

signals:
    // A left-button release over the box, at the mouse position in the box's client coordinates.
    void Clicked(const QPoint &Pos);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    // The caption as painted: the title behind enough blanks to clear the glyph.
    QString PaintedTitle() const;
    // The frame, the caption and the glyph, as the style draws them for Option.
    void PaintBox(QStylePainter &Painter, QStyleOptionGroupBox &Option, bool HiddenCaption);

    // Everything the painted box depends on; the box is drawn again when any of it changes.
    struct TPaintKey
    {
        QSize Size;
        qreal Ratio = 0;
        int State = 0;
        int SubControls = 0;
        int ActiveSubControls = 0;
        QString Text;
        int TextAlignment = 0;
        unsigned TextColor = 0;
        int Features = 0;
        int LineWidth = 0;
        int MidLineWidth = 0;
        qint64 Palette = 0;
        QString Font;
        const QStyle *Style = nullptr;
        int CaptionOffset = 0;
        bool HiddenCaption = false;
        qint64 Glyph = 0;
        bool operator==(const TPaintKey &) const = default;
    };
    QPixmap FCache;
    TPaintKey FCacheKey;

    int FCaptionOffset = 0;
    QPixmap FCaptionGlyph;
    int FTag = 0;
};
