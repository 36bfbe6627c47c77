#pragma once
// The theme cursor: the animated cursor of the active theme, shown over every window of the
// program (forms, dialogs, menus, drop-down lists, list headers).
//
// Qt has no animated cursors and no per-message cursor hook, so the cursor is an application
// override cursor whose frames are stepped by a GUI-thread timer at their own durations. An
// override cursor wins over every widget's own cursor, which is what the theme wants: no window
// class or control cursor ever replaces it.
//
// Slot 0 is the standard arrow, slot 1 the dark theme's cursor, slot 2 the light theme's; the shown
// slot follows CursorIndex (core/Consts.h).

#include "core/AnimatedCursor.h"

#include <QCursor>
#include <QObject>
#include <QString>

#include <array>
#include <vector>

class QTimer;

class TThemeCursor final : public QObject
{
    Q_OBJECT
public:
    static constexpr int SlotCount = 3;

    explicit TThemeCursor(QObject *parent = nullptr);
    // Takes our override cursor off the application again.
    ~TThemeCursor() override;

    // Loads slot 1 from "HELLYEAH" and slot 2 from "METAL". A cursor that cannot be read leaves its
    // slot empty (that theme then shows the arrow) and is logged; nothing else stops. True when
    // both were read.
    bool LoadCursors();
    // Puts the frames of an animated cursor into slot Index (1 or 2); an empty cursor empties the
    // slot. Any other index is ignored. Takes effect at the next Refresh.
    void SetSlot(int Index, const TAnimatedCursor &Cursor);
    int SlotFrameCount(int Index) const;

    // Puts the cursor of slot CursorIndex on the whole application and keeps it animated.
    void Install();
    bool Installed() const { return FInstalled; }
    // Shows the slot CursorIndex names now (from its first frame) when that is not the one shown.
    // Called after a theme change; the animation tick also notices a change by itself.
    void Refresh();

    // The animation's tick: shows the next frame of the shown slot and waits for its duration.
    void Step();

    // The slot shown: 0 (the arrow) for CursorIndex 0, an index out of range or an empty slot.
    int ShownSlot() const { return FShownSlot; }
    int FrameIndex() const { return FFrame; }
    // How long the current frame stays before the next one, 0 while nothing is animated.
    int NextStepMs() const;
    // The cursor the application shows now (the arrow before Install).
    QCursor CurrentCursor() const;

private:
    struct TSlot
    {
        std::vector<QCursor> Cursors;
        std::vector<int> DurationsMs;
    };

    int WantedSlot() const;
    void Show(const QCursor &Cursor);
    bool OverrideIsOurs() const;
    void ScheduleNext();

    std::array<TSlot, SlotCount> FSlots;
    QTimer *FTimer = nullptr;
    bool FInstalled = false;
    int FShownSlot = 0;
    int FFrame = 0;
    QCursor FShown{Qt::ArrowCursor};
};
