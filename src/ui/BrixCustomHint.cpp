#include "ui/BrixCustomHint.h"

#include "core/AppHost.h"
#include "ui/BrixCustomHintWindow.h"
#include "ui/TimerSource.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <iterator>

namespace {

// The hint texts come with Windows line ends ("\r\n"); the text engine knows only "\n".
QString WithPlainLineBreaks(const QString &Text)
{
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The block a text takes, rounded up to whole pixels: a single line as it is, a text with line
// breaks line by line, and anything wider than MaxWidth (0: no limit) wrapped at word boundaries.
// A rectangle of this size holds the text drawn with the same flags without clipping it.
QSize TextBlockSize(const QFont &Font, const QString &Text, int MaxWidth)
{
    const QFontMetrics metrics(Font);
    const QString text = WithPlainLineBreaks(Text);
    if (!text.contains(QLatin1Char('\n'))) {
        const QSize line = metrics.size(Qt::TextSingleLine, text);
        if (MaxWidth <= 0 || line.width() <= MaxWidth)
            return line;
    }
    const int limit = MaxWidth > 0 ? MaxWidth : QWIDGETSIZE_MAX;
    return metrics
        .boundingRect(QRect(0, 0, limit, QWIDGETSIZE_MAX), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      text)
        .size();
}

// A rectangle of Size centred in Area (halves truncated).
QRect CentredIn(const QRect &Area, const QSize &Size)
{
    return {Area.x() + (Area.width() - Size.width()) / 2, Area.y() + (Area.height() - Size.height()) / 2,
            Size.width(), Size.height()};
}

} // namespace

TBrixCustomHint::TBrixCustomHint(QObject *AOwner) : QObject(AOwner) {}

TBrixCustomHint::~TBrixCustomHint()
{
    FShow = false;
    FWorkComplete = true;
    FTimer.reset();
    FCurrent = nullptr;
    // Windows go after the queue is empty, so that nothing their destruction runs finds it half gone.
    std::vector<std::unique_ptr<TBrixCustomHintWindow>> windows = std::move(FQueue);
    FQueue.clear();
    windows.clear();
}

TBrixCustomHintWindow *TBrixCustomHint::Hint() const
{
    return FHint.data();
}

void TBrixCustomHint::ShowHint(const QRect &Rect)
{
    if (FWorkComplete)
        return;
    FShow = true;
    auto window = std::make_unique<TBrixCustomHintWindow>(this);
    FHint = window.get();
    window->SetTexts(FTitle, FDescription);
    window->PositionAt(Rect);
    FQueue.push_back(std::move(window));
    if (!FTimer) {
        FTimer = TimerSource().CreateTimer();
        FTimer->SetOnTimer([this] { OnTick(); });
    }
    // While a hint runs, the running cycle picks the new window up at its next step.
    if (FPhase == TPhase::Idle)
        StartNext();
}

void TBrixCustomHint::ShowHint(const QPoint &Point)
{
    ShowHint(QRect(Point, QSize(0, 0)));
}

void TBrixCustomHint::ShowHint()
{
    ShowHint(QPoint(0, 0));
}

void TBrixCustomHint::ShowHint(QWidget *Control)
{
    if (Control == nullptr)
        return;
    QPoint point(Control->width() / 2, Control->height());
    if (Control->parentWidget() != nullptr)
        point = Control->mapToGlobal(point);
    ShowHint(point);
}

void TBrixCustomHint::HideHint()
{
    FShow = false;
}

void TBrixCustomHint::SetHintSize(TBrixCustomHintWindow *HintWindow)
{
    if (HintWindow == nullptr)
        return;
    int w = 0;
    int h = 0;
    if (!FTitle.isEmpty()) {
        QFont bold = HintWindow->font();
        bold.setBold(true);
        const QSize size = TextBlockSize(bold, FTitle, HintWindow->MaxTextWidth());
        w = size.width() + TextPadWidth;
        h += size.height() + TextPadHeight;
    }
    if (!FDescription.isEmpty()) {
        const QSize size = TextBlockSize(HintWindow->font(), FDescription, HintWindow->MaxTextWidth());
        w = std::max(w, size.width() + TextPadWidth);
        h += size.height() + TextPadHeight;
    }
    HintWindow->resize(w, h);
}

void TBrixCustomHint::PaintHint(TBrixCustomHintWindow *HintWindow, QPainter &Canvas)
{
    if (HintWindow == nullptr)
        return;
    const QRect r = HintWindow->rect();
    Canvas.fillRect(r, HintColor);
    Canvas.setPen(Qt::black);
    Canvas.setBrush(Qt::NoBrush);
    Canvas.drawRect(r.adjusted(0, 0, -1, -1));

    const QString &title = HintWindow->Title();
    const QString &description = HintWindow->Description();
    const QRect upper(r.x(), r.y(), r.width(), r.height() / 2);
    const QRect lower(r.x(), r.y() + r.height() / 2, r.width(), r.height() - r.height() / 2);
    const QRect titleArea = description.isEmpty() ? r : upper;
    const QRect descriptionArea = title.isEmpty() ? r : lower;
    constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const int maxWidth = HintWindow->MaxTextWidth();
    if (!title.isEmpty())
        Canvas.drawText(CentredIn(titleArea, TextBlockSize(Canvas.font(), title, maxWidth)), flags,
                        WithPlainLineBreaks(title));
    if (!description.isEmpty())
        Canvas.drawText(CentredIn(descriptionArea, TextBlockSize(Canvas.font(), description, maxWidth)),
                        flags, WithPlainLineBreaks(description));
}

void TBrixCustomHint::Schedule(int Ms)
{
    FTimer->SetInterval(std::max(Ms, 1));
    FTimer->SetEnabled(true);
}

void TBrixCustomHint::OnTick()
{
    switch (FPhase) {
    case TPhase::Delaying:
        if (FShow)
            BeginCycle(true);
        else
            FinishWindow();
        break;
    case TPhase::FadingIn:
        if (++FStep > FadeSteps)
            EnterHold();
        else
            FadeStep();
        break;
    case TPhase::Holding:
        HoldCheck();
        break;
    case TPhase::FadingOut:
        if (--FStep < 0) {
            // A window queued during the last step takes over at once; the old one is not shown
            // again for a moment first.
            if (QueuedCount() > 1)
                Switch();
            else
                FinishWindow();
        } else {
            FadeStep();
        }
        break;
    case TPhase::Idle:
    case TPhase::Finishing:
        FTimer->SetEnabled(false);
        break;
    }
}

std::vector<std::unique_ptr<TBrixCustomHintWindow>> TBrixCustomHint::TakeAllButNewest()
{
    std::vector<std::unique_ptr<TBrixCustomHintWindow>> older;
    if (FQueue.size() > 1) {
        older.reserve(FQueue.size() - 1);
        std::move(FQueue.begin(), FQueue.end() - 1, std::back_inserter(older));
        FQueue.erase(FQueue.begin(), FQueue.end() - 1);
    }
    return older;
}

void TBrixCustomHint::StartNext()
{
    std::vector<std::unique_ptr<TBrixCustomHintWindow>> older = TakeAllButNewest();
    FCurrent = FQueue.back().get();
    FCurrent->SetAlpha(0);
    FPhase = TPhase::Delaying;
    Schedule(static_cast<int>(std::min<unsigned>(FShowDelay, 0x7FFFFFFF)));
    older.clear();
}

void TBrixCustomHint::BeginCycle(bool FadeIn)
{
    FCurrent->show();
    FCurrent->update();
    if (FadeIn) {
        FPhase = TPhase::FadingIn;
        FStep = 1;
        FadeStep();
    } else {
        EnterHold();
    }
}

void TBrixCustomHint::FadeStep()
{
    // One step of either fade: the opacity follows FStep; a newer hint takes over at once.
    FCurrent->SetAlpha(FStep * 255 / FadeSteps);
    if (QueuedCount() > 1)
        Switch();
    else
        Schedule(FadeStepMs);
}

void TBrixCustomHint::EnterHold()
{
    FPhase = TPhase::Holding;
    FDisplayTime = AppHost().TickCount64();
    FCurrent->SetAlpha(255);
    if (FShow)
        Schedule(HoldCheckMs);
    else
        EnterFadeOut();
}

void TBrixCustomHint::HoldCheck()
{
    if (QueuedCount() > 1) {
        Switch();
        return;
    }
    if (FHideAfter >= 0 && AppHost().TickCount64() - FDisplayTime > FHideAfter)
        FShow = false;
    if (FShow)
        Schedule(HoldCheckMs);
    else
        EnterFadeOut();
}

void TBrixCustomHint::EnterFadeOut()
{
    FPhase = TPhase::FadingOut;
    FStep = FadeSteps;
    FadeStep();
}

void TBrixCustomHint::Switch()
{
    std::vector<std::unique_ptr<TBrixCustomHintWindow>> older = TakeAllButNewest();
    FCurrent = FQueue.back().get();
    FShow = true;
    FPhase = TPhase::Holding; // not idle: a hint shown while the old windows go is only queued
    older.clear();
    BeginCycle(false);
}

void TBrixCustomHint::FinishWindow()
{
    FPhase = TPhase::Finishing;
    FTimer->SetEnabled(false);
    std::unique_ptr<TBrixCustomHintWindow> done;
    const auto it = std::find_if(FQueue.begin(), FQueue.end(),
                                 [this](const auto &window) { return window.get() == FCurrent; });
    if (it != FQueue.end()) {
        done = std::move(*it);
        FQueue.erase(it);
    }
    FCurrent = nullptr;
    done.reset();
    // A hint queued while this one finished (even by code run as its window went) is shown now
    // rather than left waiting for the next one.
    if (!FQueue.empty())
        StartNext();
    else
        FPhase = TPhase::Idle;
}
