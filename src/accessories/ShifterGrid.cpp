/*
 * Draws the shifter's grid panel and lets the user drag its five lines: three vertical (X1..X3)
 * and two horizontal (Y1, Y2). Each line is a child strip whose x or y is the line's position. The
 * strips forward mouse presses, moves and releases to the grid, which keeps each line between its
 * neighbours and the panel's edges. Gear labels sit between the lines, crosshair markers sit on
 * top, and marks from DrawMark collect in a trails pixmap painted under the lines.
 */
#include "accessories/ShifterGrid.h"

#include "core/Consts.h"
#include "core/Functions.h"
#include "ui/Themes.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

// One grid line: a strip LineGrabSize wide that the mouse grabs, with the line drawn along its
// leading edge (the strip's left or top is the line's position). A line-shaped frame, so that the
// click log tells its place as it does for every line control.
class TGridLine : public QFrame
{
public:
    TGridLine(TShifterGrid &Grid, TShifterGrid::TLine Line, bool Vertical, const QString &Name)
        : QFrame(&Grid), FGrid(Grid), FLine(Line), FVertical(Vertical)
    {
        setObjectName(Name);
        setFrameShape(Vertical ? QFrame::VLine : QFrame::HLine);
        setToolTip(Name);
        setCursor(Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        if (Vertical)
            resize(TShifterGrid::LineGrabSize, 600);
        else
            resize(600, TShifterGrid::LineGrabSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor colour = FGrid.LineColor(FLine);
        const int w = TShifterGrid::LinePenWidth;
        // Only a LinePenWidth band at the leading edge is filled; the rest of the strip only
        // widens the grab area. QFrame's own paintEvent is not called, so the frame shape is not
        // drawn.
        if (FVertical)
            painter.fillRect(0, 0, w, height(), colour);
        else
            painter.fillRect(0, 0, width(), w, colour);
    }
    void mousePressEvent(QMouseEvent *Event) override
    {
        if (Event->button() == Qt::LeftButton)
            FGrid.StartLineDrag(FLine, Event->globalPosition().toPoint());
    }
    void mouseMoveEvent(QMouseEvent *Event) override
    {
        FGrid.LineMouseMove(FLine, Event->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent *) override { FGrid.EndLineDrag(); }

private:
    TShifterGrid &FGrid;
    TShifterGrid::TLine FLine;
    bool FVertical;
};

// The crosshair marker: green-ringed while a shifter is bound, grey without one.
QPixmap CrosshairPixmap(bool Bound)
{
    const int size = TShifterGrid::MarkerSize;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = Bound ? QColor(0x20, 0xD0, 0x40) : QColor(0x90, 0x90, 0x90);
    painter.setPen(QPen(colour, 2));
    // The ring is inset 2 px so that the 2-px pen stays inside the pixmap; the two full-size lines
    // cross at the centre.
    painter.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    painter.drawLine(QPointF(size / 2.0, 0), QPointF(size / 2.0, size));
    painter.drawLine(QPointF(0, size / 2.0), QPointF(size, size / 2.0));
    return pixmap;
}

QLabel *CreateMarker(const QString &Name, bool Bound, QWidget *Parent)
{
    auto *marker = new QLabel(Parent);
    marker->setObjectName(Name);
    marker->setPixmap(CrosshairPixmap(Bound));
    marker->resize(TShifterGrid::MarkerSize, TShifterGrid::MarkerSize);
    // Lets clicks and moves through to the lines and the grid beneath.
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    return marker;
}

} // namespace

TShifterGrid::TShifterGrid(QWidget *Parent) : QFrame(Parent)
{
    // Every line gets the info background colour except X1, which takes the theme's grid-line
    // colour; SetLineColor changes them later.
    FLineColors.fill(InfoBackgroundColor());
    FLineColors[lnX1] = ThemeInfo(Theme).GridLineColor;
    setObjectName(QStringLiteral("ShifterGrid"));
    setFrameShape(QFrame::Box);
    setMouseTracking(true);
    setFixedSize(DesignGridSize, DesignGridSize);
    // A dark panel in both themes, so that the pale lines and the gear numbers read on it.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(0x2B, 0x2F, 0x36));
    colours.setColor(QPalette::Mid, QColor(0x4A, 0x50, 0x5A));
    colours.setColor(QPalette::WindowText, QColor(0xD8, 0xDA, 0xDE));
    setPalette(colours);

    // Made in the order they stack: the labels under the lines, the markers on top.
    for (int i = 0; i < 8; ++i) {
        auto *label = new QLabel(QString::number(i + 1), this);
        label->setObjectName(QStringLiteral("lblGear%1").arg(i + 1));
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setBold(true);
        font.setPointSize(font.pointSize() + 3);
        label->setFont(font);
        label->resize(24, 22);
        // Lets moves and clicks over a label reach the grid.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        FGears[static_cast<std::size_t>(i)] = label;
    }
    static const int designLeft[] = {59, 112, 175};
    static const int designTop[] = {82, 164};
    static const char *const names[] = {"X1", "X2", "X3", "Y1", "Y2"};
    for (int i = 0; i < LineCount; ++i) {
        // Relies on the enum order X1, X2, X3, Y1, Y2: indexes below lnY1 are vertical and match
        // the first three names and design lefts.
        const bool vertical = i < lnY1;
        auto *line = new TGridLine(*this, static_cast<TLine>(i), vertical, QString::fromLatin1(names[i]));
        FLines[static_cast<std::size_t>(i)] = line;
        if (vertical)
            line->move(designLeft[i], 0);
        else
            line->move(0, designTop[i - lnY1]);
    }
    FOnline = CreateMarker(QStringLiteral("ShifterOnline"), true, this);
    // Starts with the grey offline marker shown and the bound one hidden.
    FOnline->hide();
    FOffline = CreateMarker(QStringLiteral("ShifterOffline"), false, this);
}

// ---- lines -----------------------------------------------------------------------------------

int TShifterGrid::LineLeft(TLine Which) const
{
    const QWidget *line = FLines[static_cast<std::size_t>(Which)];
    return Which < lnY1 ? line->x() : line->y();
}

void TShifterGrid::SetLinePos(TLine Which, int Pos)
{
    QWidget *line = FLines[static_cast<std::size_t>(Which)];
    if (Which < lnY1)
        line->move(Pos, line->y());
    else
        line->move(line->x(), Pos);
}

void TShifterGrid::SetLineColor(TLine Which, const QColor &Color)
{
    FLineColors[static_cast<std::size_t>(Which)] = Color;
    FLines[static_cast<std::size_t>(Which)]->update();
}

void TShifterGrid::StartLineDrag(TLine Line, const QPoint &ScreenPos)
{
    FDragging = true;
    FMouseDownLocation = ScreenPos;
    const QWidget *line = FLines[static_cast<std::size_t>(Line)];
    FLineStartingLocation = QPoint(line->x(), line->y());
}

void TShifterGrid::LineMouseMove(TLine Line, const QPoint &ScreenPos)
{
    if (!FDragging)
        return;
    const QPoint d = ScreenPos - FMouseDownLocation;
    const QPoint start = FLineStartingLocation;
    switch (Line) {
    case lnX1:
        // Each line stays 10 px from its neighbours and from the panel's near edge, and 20 px from
        // the far edge. For example, X2 dragged from 112 by +80 with X3 at 175 stops at 165.
        SetLinePos(lnX1, ClampInt(start.x() + d.x(), 10, LineLeft(lnX2) - 10));
        break;
    case lnX2:
        SetLinePos(lnX2, ClampInt(start.x() + d.x(), LineLeft(lnX1) + 10, LineLeft(lnX3) - 10));
        break;
    case lnX3:
        SetLinePos(lnX3, ClampInt(start.x() + d.x(), LineLeft(lnX2) + 10, width() - 20));
        break;
    case lnY1:
        SetLinePos(lnY1, ClampInt(start.y() + d.y(), 10, LineLeft(lnY2) - 10));
        break;
    case lnY2:
        SetLinePos(lnY2, ClampInt(start.y() + d.y(), LineLeft(lnY1) + 10, height() - 20));
        break;
    case LineCount:
        break;
    }
}

void TShifterGrid::EndLineDrag()
{
    FDragging = false;
}

// ---- gear labels -----------------------------------------------------------------------------

void TShifterGrid::PlaceGearLabels(bool Sequential)
{
    // Gears 1 and 2 show for both types; gears 3 to 8 show only for the H-pattern.
    FGears[0]->setVisible(true);
    FGears[1]->setVisible(true);
    for (std::size_t i = 2; i < FGears.size(); ++i)
        FGears[i]->setVisible(!Sequential);
    // Labels sit midway above Y1 and midway below Y2, less 15 px; Y1 at 82 gives a top of 26.
    const int oddTop = LineLeft(lnY1) / 2 - 15;
    const int evenTop = (height() - LineLeft(lnY2)) / 2 + LineLeft(lnY2) - 15;
    if (Sequential) {
        for (int i = 0; i < 2; ++i)
            FGears[static_cast<std::size_t>(i)]->move((width() - FGears[0]->width()) / 2,
                                                      i == 0 ? oddTop : evenTop);
        return;
    }
    const int x1 = LineLeft(lnX1), x2 = LineLeft(lnX2), x3 = LineLeft(lnX3);
    // Column lefts are the midpoints of the four spans the X lines make: lines at 59, 112 and 175
    // give 29, 85 and 143 for the first three. gear / 2 picks the column, and even indexes (odd
    // gears) take the top row.
    const int lefts[] = {x1 / 2, (x2 - x1) / 2 + x1, (x3 - x2) / 2 + x2, (width() - x3) / 2 + x3};
    for (int gear = 0; gear < 8; ++gear)
        FGears[static_cast<std::size_t>(gear)]->move(lefts[gear / 2], gear % 2 == 0 ? oddTop : evenTop);
}

// ---- trails ----------------------------------------------------------------------------------

void TShifterGrid::DrawMark(const QPoint &At, bool Bound)
{
    // Built once, on the first call, and indexed by Bound.
    static const QPixmap marks[] = {CrosshairPixmap(false), CrosshairPixmap(true)};
    // The first mark, or one after ClearTrails or a size change, starts a fresh transparent pixmap
    // and drops the earlier marks.
    if (FTrails.size() != size()) {
        FTrails = QPixmap(size());
        FTrails.fill(Qt::transparent);
    }
    QPainter painter(&FTrails);
    painter.drawPixmap(At, marks[Bound ? 1 : 0]);
    update();
}

void TShifterGrid::ClearTrails()
{
    // A null pixmap is skipped by paintEvent and recreated by the next DrawMark.
    FTrails = QPixmap();
    update();
}

void TShifterGrid::paintEvent(QPaintEvent *Event)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // Faint guides of the sensor's quarters under the lines.
    QPen guide(palette().color(QPalette::Mid));
    guide.setStyle(Qt::DotLine);
    painter.setPen(guide);
    for (int i = 1; i < 4; ++i) {
        // Quarter guides: on a 200-px panel they fall at 50, 100 and 150 in each direction.
        painter.drawLine(width() * i / 4, 0, width() * i / 4, height());
        painter.drawLine(0, height() * i / 4, width(), height() * i / 4);
    }
    if (!FTrails.isNull())
        painter.drawPixmap(0, 0, FTrails);
    // Ended before QFrame::paintEvent opens its own painter on the widget, which then draws the
    // box frame over everything.
    painter.end();
    QFrame::paintEvent(Event);
}

void TShifterGrid::mouseMoveEvent(QMouseEvent *Event)
{
    // Mouse tracking is on, so this reports positions in grid coordinates even with no button
    // pressed.
    if (OnMouseMove)
        OnMouseMove(Event->position().toPoint());
    QFrame::mouseMoveEvent(Event);
}
