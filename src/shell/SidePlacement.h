#pragma once
// Where a window that stands beside its owner (the log window beside the main window) goes on a
// screen, so that it covers none of the owner's controls. All rectangles are outer frames (title
// bar and borders included) in screen coordinates; Area is the available area of the owner's
// screen.

#include <QPoint>
#include <QRect>
#include <QSize>

struct TSidePlace
{
    // Where the window's frame goes: its width may be less than wanted.
    QRect Frame;
    // False: there is no room beside the owner at all (a maximised owner, one as wide as the
    // screen); the window then stands at the screen's edge over the owner, below its title bar.
    bool Beside = false;
};

// The place of a window of Wanted size beside Owner, Gap pixels from it, level with its top and
// held within Area: to the right when there is room for the whole width, else to the left when
// there is room there, else on the roomier side with the width that is left there, as long as it
// is at least MinWidth. OwnerClientTop is where the owner's title bar ends.
TSidePlace PlaceBeside(const QRect &Owner, int OwnerClientTop, const QSize &Wanted, int MinWidth, int Gap,
                       const QRect &Area);

// Where the owner goes so that a window WantedWidth wide fits beside it: where it is when it fits
// already; moved just far enough to the left (or right) when the two fit side by side on Area;
// else to Area's left edge, which leaves the most room to its right, when that room is at least
// MinWidth. Held within Area vertically.
QPoint MakeRoomBeside(const QRect &Owner, int WantedWidth, int MinWidth, int Gap, const QRect &Area);
