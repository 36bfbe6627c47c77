/*
 * Counts every short report but logs one only when none was logged in the last 1000 ticks of the
 * host's millisecond clock.
 */
#include "accessories/ShortReports.h"

#include "core/AppHost.h"
#include "core/Log.h"

bool TShortReports::Fits(std::size_t Size, std::size_t Needed, const QString &What)
{
    if (Size >= Needed)
        return true;
    ++FCount;
    const qint64 now = AppHost().TickCount64();
    // FLogged makes the first drop always log, whatever the tick count.
    if (FLogged && now - FLoggedAt < 1000)
        return false;
    FLogged = true;
    FLoggedAt = now;
    DebugLogger().Warn(QStringLiteral("[%1] %2 of %3 bytes dropped: %4 needed (%5 short reports so far)")
                           .arg(FOwner, What)
                           .arg(Size)
                           .arg(Needed)
                           .arg(FCount));
    return false;
}
