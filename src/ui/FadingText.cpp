/*
 * Keeps the lines and a time into the fade. A timer adds StepMs per tick until every line is fully
 * in, and each paint turns that time into an alpha per line. Showing restarts the fade when the
 * text is active and hiding jumps to the end. SetLines and SetActive restart or finish the fade,
 * depending on whether the text is active and on screen.
 */
#include "ui/FadingText.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

TFadingText::TFadingText(QWidget *Parent) : QWidget(Parent), FTimer(TimerSource().CreateTimer())
{
    FTimer->SetInterval(StepMs);
    FTimer->SetOnTimer([this] { Tick(); });
    // Until a fade starts, every line shows.
    FElapsedMs = FadeLengthMs();
}

TFadingText::~TFadingText() = default;

void TFadingText::SetLines(std::vector<TLine> Lines)
{
    FLines = std::move(Lines);
    updateGeometry();
    if (FActive && isVisible())
        Restart();
    else
        FElapsedMs = FadeLengthMs();
    update();
}

TFadingText::TLine TFadingText::Line(int Index) const
{
    if (Index < 0 || Index >= LineCount())
        return {};
    return FLines[static_cast<std::size_t>(Index)];
}

void TFadingText::SetLineColor(int Index, const QColor &Color)
{
    if (Index < 0 || Index >= LineCount())
        return;
    FLines[static_cast<std::size_t>(Index)].Color = Color;
    update();
}

void TFadingText::SetActive(bool Value)
{
    if (FActive == Value)
        return;
    FActive = Value;
    // Turned on while hidden, the fade waits for the next showEvent.
    if (FActive && isVisible())
        Restart();
    else if (!FActive) {
        Stop();
        update();
    }
}

int TFadingText::FadeLengthMs() const
{
    // The time until the last line is fully in: with three lines, 2 * 400 + 800 = 1600 ms.
    return FLines.empty() ? 0 : (LineCount() - 1) * LineDelayMs + FadeMs;
}

int TFadingText::LineAlpha(int Index) const
{
    if (Index < 0 || Index >= LineCount())
        return 0;
    const int into = FElapsedMs - Index * LineDelayMs;
    return std::clamp(into * 255 / FadeMs, 0, 255);
}

bool TFadingText::Fading() const
{
    return FTimer->Enabled();
}

void TFadingText::Restart()
{
    FElapsedMs = 0;
    // With no lines there is nothing to fade, so the timer stays off.
    FTimer->SetEnabled(!FLines.empty());
    update();
}

void TFadingText::Stop()
{
    FTimer->SetEnabled(false);
    FElapsedMs = FadeLengthMs();
}

void TFadingText::Tick()
{
    // Clamped so the elapsed time never passes the end, where the timer stops itself.
    FElapsedMs = std::min(FElapsedMs + StepMs, FadeLengthMs());
    if (FElapsedMs >= FadeLengthMs())
        FTimer->SetEnabled(false);
    update();
}

void TFadingText::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    if (FActive)
        Restart();
}

void TFadingText::hideEvent(QHideEvent *Event)
{
    QWidget::hideEvent(Event);
    // Off screen nothing is to be seen fading: the next showing starts again.
    Stop();
}

QRect TFadingText::LineRect(int Index) const
{
    if (Index < 0 || Index >= LineCount())
        return {};
    int total = 0;
    for (const TLine &line : FLines)
        total += QFontMetrics(line.Font).height();
    total += LineGap * (LineCount() - 1);
    // The lines are centred vertically as one block. Two 16-pixel lines with a 4-pixel gap in a
    // 60-pixel widget start at (60 - 36) / 2 = 12, and the second line at 32.
    int top = (height() - total) / 2;
    for (int i = 0; i < Index; ++i)
        top += QFontMetrics(FLines[static_cast<std::size_t>(i)].Font).height() + LineGap;
    return QRect(0, top, width(), QFontMetrics(FLines[static_cast<std::size_t>(Index)].Font).height());
}

void TFadingText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int i = 0; i < LineCount(); ++i) {
        const int alpha = LineAlpha(i);
        if (alpha == 0)
            continue;
        const TLine &line = FLines[static_cast<std::size_t>(i)];
        QColor colour = line.Color;
        // The fade scales the line's own alpha, so a half-transparent colour is still half as
        // strong when fully faded in.
        colour.setAlpha(colour.alpha() * alpha / 255);
        painter.setFont(line.Font);
        painter.setPen(colour);
        const QRect rect = LineRect(i);
        const QString text = QFontMetrics(line.Font).elidedText(line.Text, Qt::ElideRight, rect.width());
        painter.drawText(rect, Qt::AlignCenter, text);
    }
}

QSize TFadingText::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const TLine &line : FLines) {
        const QFontMetrics metrics(line.Font);
        width = std::max(width, metrics.horizontalAdvance(line.Text));
        height += metrics.height();
    }
    if (!FLines.empty())
        height += LineGap * (LineCount() - 1);
    // Adds 8 pixels of slack in each direction.
    return {width + 8, height + 8};
}

QSize TFadingText::minimumSizeHint() const
{
    // Long lines are cut short rather than widening the page.
    return {40, sizeHint().height()};
}
