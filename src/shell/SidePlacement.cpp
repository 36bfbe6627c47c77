#include "shell/SidePlacement.h"

#include <algorithm>

namespace {

// Room right and left of the owner, Gap included.
int RoomRight(const QRect &Owner, int Gap, const QRect &Area)
{
    return Area.right() - (Owner.right() + Gap);
}

int RoomLeft(const QRect &Owner, int Gap, const QRect &Area)
{
    return (Owner.left() - Gap) - Area.left();
}

int HeldWithin(int Value, int Low, int High)
{
    return std::clamp(Value, Low, std::max(Low, High));
}

} // namespace

TSidePlace PlaceBeside(const QRect &Owner, int OwnerClientTop, const QSize &Wanted, int MinWidth, int Gap,
                       const QRect &Area)
{
    const int top = HeldWithin(Owner.top(), Area.top(), Area.bottom() + 1 - Wanted.height());
    const int right = RoomRight(Owner, Gap, Area);
    const int left = RoomLeft(Owner, Gap, Area);
    const auto onTheRight = [&](int Width) {
        return TSidePlace{QRect(Owner.right() + 1 + Gap, top, Width, Wanted.height()), true};
    };
    const auto onTheLeft = [&](int Width) {
        return TSidePlace{QRect(Owner.left() - Gap - Width, top, Width, Wanted.height()), true};
    };
    if (right >= Wanted.width())
        return onTheRight(Wanted.width());
    if (left >= Wanted.width())
        return onTheLeft(Wanted.width());
    if (std::max(right, left) >= MinWidth)
        return right >= left ? onTheRight(right) : onTheLeft(left);

    // No room: at the screen's edge beside which the owner ends, over the owner, but below its
    // title bar so that its own buttons (restore, close) stay within reach while the screen leaves
    // room for that.
    QRect frame(QPoint(Owner.right() + 1 + Gap, top), Wanted);
    frame.moveLeft(HeldWithin(frame.left(), Area.left(), Area.right() + 1 - Wanted.width()));
    if (frame.intersects(Owner))
        frame.moveTop(std::min(std::max(frame.top(), OwnerClientTop),
                               std::max(Area.top(), Area.bottom() + 1 - Wanted.height())));
    return {frame, false};
}

QPoint MakeRoomBeside(const QRect &Owner, int WantedWidth, int MinWidth, int Gap, const QRect &Area)
{
    QPoint at = Owner.topLeft();
    at.setY(HeldWithin(at.y(), Area.top(), Area.bottom() + 1 - Owner.height()));
    if (RoomRight(Owner, Gap, Area) >= WantedWidth || RoomLeft(Owner, Gap, Area) >= WantedWidth)
        return at;
    const int both = Owner.width() + Gap + WantedWidth;
    if (both <= Area.width()) {
        // Just far enough: to the left when the window goes on the right, else to the right.
        at.setX(HeldWithin(Owner.left(), Area.left(), Area.right() + 1 - both));
        return at;
    }
    if (Area.width() - Owner.width() - Gap >= MinWidth)
        at.setX(Area.left());
    return at;
}
