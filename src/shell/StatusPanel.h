#pragma once
// One panel of the main window's status bar. A text panel paints its text as a label does, ending
// it in "…" where the panel is too narrow for it; an owner-drawn panel keeps its text (the state panels'
// "Connected"/"Disconnected", the device count) but leaves the painting to its owner, who reads the text when
// drawing.
//
// Also the status bar's state images: 0 "online", 1 "offline", 20 by 20.

#include "ui/ElidedLabel.h"

#include <QPixmap>
#include <QString>

#include <functional>

class QPainter;

class TStatusPanel : public TElidedLabel
{
    Q_OBJECT
public:
    // Painter, the panel's rectangle.
    using TDrawPanel = std::function<void(QPainter &, const QRect &)>;

    explicit TStatusPanel(const QString &Text, QWidget *Parent = nullptr);

    // A non-empty handler makes the panel owner-drawn.
    void SetOnDrawPanel(TDrawPanel Handler) { FOnDrawPanel = std::move(Handler); }
    bool OwnerDrawn() const { return static_cast<bool>(FOnDrawPanel); }

signals:
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    TDrawPanel FOnDrawPanel;
};

// What an owner-drawn panel shows: a state image and, over it, a number (empty: none).
struct TStatusPanelDrawing
{
    static constexpr int Online = 0;
    static constexpr int Offline = 1;
    // -1: the panel is not drawn by its owner.
    int Image = -1;
    QString Number;
    // The number is centred vertically as well (the device count), not only horizontally.
    bool CentreVertically = false;

    bool operator==(const TStatusPanelDrawing &) const = default;
};

inline constexpr int StateImageSize = 20;
// State image Index (Online or Offline); a null pixmap for any other index.
QPixmap StateImage(int Index);

// Draws Drawing into Rect: the image 2 pixels left of the centre, then the number centred in the
// rectangle widened by 3 pixels to the left and lowered by 1 pixel.
void DrawStatusPanel(QPainter &Painter, const QRect &Rect, const TStatusPanelDrawing &Drawing);
