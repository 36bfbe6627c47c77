#include "ui/ThemeCursor.h"

#include "core/Consts.h"
#include "core/Log.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QTimer>

#include <algorithm>

namespace {
// A frame shorter than this would only load the event loop: nobody sees a cursor for less.
constexpr int MinStepMs = 10;

const char *const CursorResources[TThemeCursor::SlotCount] = {nullptr, "HELLYEAH", "METAL"};

bool SameCursor(const QCursor &A, const QCursor &B)
{
    if (A.shape() != B.shape())
        return false;
    if (A.shape() != Qt::BitmapCursor)
        return true;
    return A.pixmap().cacheKey() == B.pixmap().cacheKey() && A.hotSpot() == B.hotSpot();
}
} // namespace

TThemeCursor::TThemeCursor(QObject *parent) : QObject(parent), FTimer(new QTimer(this))
{
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TThemeCursor::Step);
}

TThemeCursor::~TThemeCursor()
{
    FTimer->stop();
    // Only our own cursor is taken off: one that somebody put on top of it stays theirs to remove.
    if (FInstalled && OverrideIsOurs())
        QGuiApplication::restoreOverrideCursor();
}

bool TThemeCursor::LoadCursors()
{
    bool all = true;
    for (int index = 1; index < SlotCount; ++index) {
        const QString name = QString::fromLatin1(CursorResources[index]);
        const TAnimatedCursor cursor = LoadAnimatedCursor(name);
        if (cursor.IsEmpty()) {
            LogMessage(
                etWarning,
                QStringLiteral("Unable to load the theme cursor %1: the arrow is shown instead").arg(name));
            all = false;
        }
        SetSlot(index, cursor);
    }
    return all;
}

void TThemeCursor::SetSlot(int Index, const TAnimatedCursor &Cursor)
{
    if (Index < 1 || Index >= SlotCount)
        return;
    TSlot slot;
    slot.Cursors.reserve(Cursor.Frames.size());
    slot.DurationsMs.reserve(Cursor.Frames.size());
    for (const TCursorFrame &frame : Cursor.Frames) {
        // One QCursor per step, made once: the platform caches its native cursor by the pixmap, so
        // stepping through the animation creates nothing new after the first round.
        slot.Cursors.push_back(frame.Cursor());
        slot.DurationsMs.push_back(std::max(frame.DurationMs, MinStepMs));
    }
    FSlots[static_cast<std::size_t>(Index)] = std::move(slot);
    if (FInstalled && Index == FShownSlot) {
        // The frames in use went away: show the new ones from the start.
        FShownSlot = -1;
        Refresh();
    }
}

int TThemeCursor::SlotFrameCount(int Index) const
{
    if (Index < 0 || Index >= SlotCount)
        return 0;
    return static_cast<int>(FSlots[static_cast<std::size_t>(Index)].Cursors.size());
}

void TThemeCursor::Install()
{
    if (FInstalled)
        return;
    FInstalled = true;
    FShown = QCursor(Qt::ArrowCursor);
    QGuiApplication::setOverrideCursor(FShown);
    FShownSlot = -1;
    Refresh();
}

int TThemeCursor::WantedSlot() const
{
    const int index = CursorIndex.load();
    if (index < 1 || index >= SlotCount || SlotFrameCount(index) == 0)
        return 0;
    return index;
}

void TThemeCursor::Refresh()
{
    if (!FInstalled)
        return;
    const int wanted = WantedSlot();
    if (wanted == FShownSlot)
        return;
    FShownSlot = wanted;
    FFrame = 0;
    FTimer->stop();
    if (wanted == 0) {
        Show(QCursor(Qt::ArrowCursor));
        return;
    }
    Show(FSlots[static_cast<std::size_t>(wanted)].Cursors.front());
    ScheduleNext();
}

void TThemeCursor::Step()
{
    if (!FInstalled)
        return;
    if (WantedSlot() != FShownSlot) {
        Refresh();
        return;
    }
    const TSlot &slot = FSlots[static_cast<std::size_t>(FShownSlot)];
    if (FShownSlot == 0 || slot.Cursors.size() < 2)
        return;
    FFrame = (FFrame + 1) % static_cast<int>(slot.Cursors.size());
    Show(slot.Cursors[static_cast<std::size_t>(FFrame)]);
    ScheduleNext();
}

void TThemeCursor::ScheduleNext()
{
    const TSlot &slot = FSlots[static_cast<std::size_t>(FShownSlot)];
    // A cursor of one frame stands still; the next theme change comes through Refresh.
    if (slot.Cursors.size() < 2)
        return;
    FTimer->start(slot.DurationsMs[static_cast<std::size_t>(FFrame)]);
}

int TThemeCursor::NextStepMs() const
{
    return FTimer->isActive() ? FTimer->interval() : 0;
}

QCursor TThemeCursor::CurrentCursor() const
{
    return FShown;
}

bool TThemeCursor::OverrideIsOurs() const
{
    const QCursor *top = QGuiApplication::overrideCursor();
    return top && SameCursor(*top, FShown);
}

void TThemeCursor::Show(const QCursor &Cursor)
{
    const QCursor *top = QGuiApplication::overrideCursor();
    if (!top) {
        // Somebody took ours off with their own restore: put it back.
        QGuiApplication::setOverrideCursor(Cursor);
    } else if (SameCursor(*top, FShown)) {
        QGuiApplication::changeOverrideCursor(Cursor);
    }
    // Otherwise another part of the program shows its own override cursor (a wait cursor, say) on
    // top of ours: it stays until it is restored, and ours then goes on from where it is.
    else {
        return;
    }
    FShown = Cursor;
}
