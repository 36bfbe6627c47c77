/*
 * Each label gets an entry keyed by its pointer holding its newest text, when it was last shown
 * and whether a text waits. SetText shows a text at once when the label is visible and a frame has
 * passed, and otherwise marks it waiting and starts the timer. Flush, run by the timer, shows
 * every waiting text. The event filter shows a label's waiting text on its Show event. An entry
 * goes when its label is destroyed, and FWaiting counts the waiting entries throughout.
 */
#include "ui/LiveLabels.h"

#include "core/AppHost.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <algorithm>
#include <cmath>

TLiveLabels::TLiveLabels(QObject *Parent) : QObject(Parent), FTimer(TimerSource().CreateTimer())
{
    FTimer->SetInterval(FrameIntervalMs());
    FTimer->SetOnTimer([this] { Flush(); });
}

TLiveLabels::~TLiveLabels() = default;

int TLiveLabels::FrameIntervalMs()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal rate = screen != nullptr ? screen->refreshRate() : 60.0;
    // Screens that report nothing sensible are taken for 60 Hz ones.
    const qreal hz = rate >= 20.0 && rate <= 500.0 ? rate : 60.0;
    // At 60 Hz, 1000 / 60 = 16.67 is floored to 16 ms; at 144 Hz it is 6 ms.
    return std::max(1, static_cast<int>(std::floor(1000.0 / hz)));
}

void TLiveLabels::SetText(QLabel *Label, const QString &Text)
{
    if (Label == nullptr)
        return;
    const qint64 now = AppHost().TickCount64();
    auto found = FEntries.find(Label);
    if (found == FEntries.end()) {
        // A label's first text shows at once; it is kept once its label goes.
        found = FEntries.insert(Label, TEntry{Label, Label->text(), now - FrameIntervalMs(), false});
        connect(Label, &QObject::destroyed, this, [this, Label] {
            // value() gives a default entry, not waiting, for a label already removed.
            if (FEntries.value(Label).Waiting)
                --FWaiting;
            FEntries.remove(Label);
        });
        Label->installEventFilter(this);
    }
    TEntry &entry = *found;
    // Already counted as waiting: only the newest text is kept, to be shown when the frame ends or
    // the label appears.
    if (entry.Waiting) {
        entry.Text = Text;
        return;
    }
    if (Text == Label->text())
        return;
    entry.Text = Text;
    const bool onScreen = Label->isVisible();
    // With a 16 ms frame and a text shown at 1000 ms, a change at 1010 waits and a change at 1016
    // shows at once.
    if (onScreen && now - entry.ShownAt >= FrameIntervalMs()) {
        entry.ShownAt = now;
        Label->setText(Text);
        return;
    }
    entry.Waiting = true;
    ++FWaiting;
    // Off screen it waits for its Show event.
    if (onScreen)
        FTimer->SetEnabled(true);
}

bool TLiveLabels::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::Show) {
        const auto found = FEntries.find(static_cast<QLabel *>(Watched));
        if (found != FEntries.end() && found->Waiting) {
            found->Waiting = false;
            --FWaiting;
            found->ShownAt = AppHost().TickCount64();
            found->Label->setText(found->Text);
        }
    }
    return QObject::eventFilter(Watched, Event);
}

QString TLiveLabels::Text(const QLabel *Label) const
{
    const auto found = FEntries.constFind(Label);
    if (found != FEntries.constEnd())
        return found->Text;
    return Label != nullptr ? Label->text() : QString();
}

void TLiveLabels::Flush()
{
    FTimer->SetEnabled(false);
    if (FWaiting == 0)
        return;
    const qint64 now = AppHost().TickCount64();
    // Shows all waiting entries, including those of labels off screen.
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
        if (!it->Waiting)
            continue;
        it->Waiting = false;
        it->ShownAt = now;
        it->Label->setText(it->Text);
    }
    FWaiting = 0;
}
