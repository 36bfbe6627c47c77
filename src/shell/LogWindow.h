#pragma once
// The system log window ("System Log"): every line posted to the log event bus, time-stamped and
// in its colour, one line per 10 ms tick. It stands beside the main window and follows it
// (TAQPStickyTools).
//
// Lines are posted from any thread. They wait in a queue of QueueCapacity events that the posting
// thread never waits on: when the window falls that far behind, further lines are dropped and
// counted, and the window says how many it lost at the place where they went missing.

#include "core/Consts.h"
#include "core/LogEvent.h"
#include "shell/SidePlacement.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTime>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QGroupBox;
class QTextEdit;
class QTimer;

// The queue between the posting threads and the window. Put never blocks.
class TLogEventQueue
{
public:
    explicit TLogEventQueue(std::size_t Capacity) : FCapacity(Capacity) {}

    // False when the queue is full: the event is dropped and counted.
    bool Put(const ILogEventPtr &Event);

    struct TTaken
    {
        ILogEventPtr Event;              // null when there was nothing to take
        std::uint64_t DroppedBefore = 0; // lines lost just before this one (or at the end)
    };
    // The oldest event with the number of lines dropped just before it was queued. When the queue
    // is empty but lines were dropped since the last event was queued, Event is null and
    // DroppedBefore says how many.
    TTaken Take();

    std::size_t Size() const;
    std::uint64_t DroppedTotal() const;

private:
    struct TEntry
    {
        ILogEventPtr Event;
        std::uint64_t DroppedBefore;
    };
    mutable std::mutex FLock;
    std::deque<TEntry> FEntries;
    std::size_t FCapacity;
    std::uint64_t FPendingDrops = 0;
    std::uint64_t FDroppedTotal = 0;
};

class TFormLog final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int QueueCapacity = 256;
    static constexpr int AppendIntervalMs = 10;
    // Text colour after each line, 0x00BBGGRR, on the box's black, whatever the theme.
    static constexpr TColor DefaultColor = clSilver;
    static constexpr TColor BoxColor = 0x00000000;
    // Colour of the note about dropped lines (yellow).
    static constexpr TColor DroppedNoteColor = 0x0000FFFF;
    // Gap between the main window's right edge and the log window.
    static constexpr int OwnerGap = 5;
    // Beside an owner that leaves less room than the window wants, it takes the room that is left,
    // down to this width (a small screen); below that it has no room beside the owner.
    static constexpr int MinBesideWidth = 200;

    // Owner: the main window; the log window is its own top-level window above it.
    explicit TFormLog(QWidget *Owner);
    ~TFormLog() override;

    // Subscriber of the log event bus, on the posting thread: queues the event.
    void OnEvent(const ILogEventPtr &Event);
    // The append timer's tick: appends the oldest queued event.
    void LogAppenderTimer();

    // Where the window goes beside its owner (SidePlacement.h), with the width it wants: the one
    // ShowLogWindow gave it or the user chose by dragging its border. Beside the owner's right edge
    // when there is room, else beside its left edge, else on the roomier side with what room is
    // left there; only with no room at all it stands over the owner's edge.
    TSidePlace Placement() const;
    // The top-left corner of Placement's frame.
    QPoint TargetPos() const;
    // Offset := 5 pixels right of the owner's right edge, level with its top.
    void UpdateRelOwnerPos();
    QPoint RelOwnerPos() const { return FRelOwnerPos; }
    // The width (of the client area) the window wants when there is room for it, and the limits of
    // the user's resizing.
    int WantedWidth() const { return FWantedWidth; }
    void SetWidthLimits(int Wanted, int Minimum, int Maximum);
    // What the window's frame adds to its size (its owner's frame until it is on screen).
    QSize FrameExtent() const;
    // Takes Placement's width at once (the position is the caller's: at once or animated).
    void TakePlacementWidth(const TSidePlace &Place);

    std::uint64_t DroppedCount() const;
    std::size_t QueuedCount() const;
    QTextEdit *Syslog() const { return FSyslog; }
    QTimer *Appender() const { return FAppender; }

    // The clock of the time stamps; tests set a fixed one. Null means the local time of day.
    void SetClock(std::function<QTime()> Clock) { FClock = std::move(Clock); }

signals:
    // The user closed the window (its close button, the window menu, Alt+F4): it is hidden now.
    void Closed();

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    void Append(const QString &Text, TColor Color, bool Continuous);
    QString Stamp() const;

    QWidget *FOwner;
    QGroupBox *FGroupLog = nullptr;
    QTextEdit *FSyslog = nullptr;
    QTimer *FAppender = nullptr;
    QPoint FRelOwnerPos;
    int FWantedWidth = 300;
    int FMinimumWidth = 300;
    // The width the placement gave last.
    int FPlacedWidth = 0;
    // The width is being set by the placement, not by the user.
    bool FPlacing = false;
    // The box keeps its newest line in view: cleared while the user has scrolled away from it.
    bool FFollowEnd = true;
    std::shared_ptr<TLogEventQueue> FQueue;
    std::function<QTime()> FClock;
};

// The program's log window, created by the first ShowLogWindow.
inline QPointer<TFormLog> FormLog;

// The main window's ShowLogWindow: creates FormLog on first use with Owner as its owner, sizes it
// to the owner's height, shows it and glues it beside the owner. While Startup is set the window is
// shown only when Window/RestoreLastWindowStates and WindowState/LogWindow (both on by default)
// say so, and Startup is cleared. An owner that is not on screen yet (the main window during its
// creation) comes first: the log window shows just after it. When the owner leaves no room beside
// it for the log window (a small screen), the owner moves over to make room (MakeRoomBeside), so
// that the log window covers none of its controls. Returns whether the window is shown or about to
// be (the Log menu item's check mark).
bool ShowLogWindow(QWidget *Owner, bool &Startup);

