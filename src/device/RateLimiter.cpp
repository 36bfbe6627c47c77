/*
 * Counts messages per key in fixed windows of FRate milliseconds. The first message of a key opens
 * an entry with the whole allowance, and each later one takes one off. Check answers from the
 * entry before it records the message. A 20 ms timer erases entries whose window has passed; it
 * runs only while the limiter is started and holds entries. RateLimitChk builds the key of a reply
 * report and passes it to the program's limiter.
 */
#include "device/RateLimiter.h"

#include "core/AppHost.h"
#include "core/BrixConfig.h"

#include <limits>

namespace {
constexpr int PurgeIntervalMs = 20;
constexpr int DefaultLimit = 450;

QString Hex2(std::uint32_t Value)
{
    // rightJustified only pads, so a value above 0xFF keeps all its digits: 0x1A3 gives "1A3" and
    // 5 gives "05".
    return QString::number(Value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}
} // namespace

TRateLimiter::TRateLimiter(QObject *Owner) : QObject(Owner)
{
    FQueueItems.reserve(1024);
    FTimer.setInterval(PurgeIntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TRateLimiter::PurgeExpired);
}

void TRateLimiter::Start()
{
    FStarted = true;
    UpdateTimer();
}

void TRateLimiter::UpdateTimer()
{
    const bool wanted = FStarted && !FQueueItems.isEmpty();
    if (wanted && !FTimer.isActive())
        FTimer.start();
    else if (!wanted && FTimer.isActive())
        FTimer.stop();
}

void TRateLimiter::Stop()
{
    FStarted = false;
    UpdateTimer();
}

QString TRateLimiter::GenID(std::uint32_t ProductID, std::uint32_t PacketID)
{
    return Hex2(ProductID) + QLatin1Char('_') + Hex2(PacketID);
}

QString TRateLimiter::GenID(std::uint16_t ProductID, std::uint8_t ReportID, std::uint8_t ReplyType,
                            std::uint8_t RequestID)
{
    return Hex2(ProductID) + QLatin1Char('_') + Hex2(ReportID) + QLatin1Char('_') + Hex2(ReplyType) +
           QLatin1Char('_') + Hex2(RequestID);
}

bool TRateLimiter::Check(const QString &Key)
{
    bool limited = false;
    // The first message of a key always passes, because the test runs before Add counts it. With
    // limit 450, message 1 opens the entry at 450 and messages 2 to 451 bring it down to 0.
    // Message 452 finds 0 and is limited. Once the window has passed, the time test fails, so
    // messages pass until the next purge removes the entry.
    if (const auto it = FQueueItems.constFind(Key); it != FQueueItems.constEnd())
        limited = AppHost().TickCount64() - it->FirstReceived < FRate && it->Remaining <= 0;
    Add(Key);
    return limited;
}

void TRateLimiter::Add(const QString &Key)
{
    const qint64 now = AppHost().TickCount64();
    if (const auto it = FQueueItems.find(Key); it != FQueueItems.end()) {
        // A key that is never purged keeps counting down; stop before the count would wrap.
        if (it->Remaining > std::numeric_limits<std::int32_t>::min())
            --it->Remaining;
        it->LastReceived = now;
        return;
    }
    // Remaining starts at the limit in force now, and a later SetLimit leaves windows that are
    // already open as they are.
    FQueueItems.insert(Key, TLimit{FLimit, now, now});
    UpdateTimer();
}

void TRateLimiter::PurgeExpired()
{
    const qint64 now = AppHost().TickCount64();
    for (auto it = FQueueItems.begin(); it != FQueueItems.end();) {
        if (now - it->FirstReceived >= FRate)
            it = FQueueItems.erase(it);
        else
            ++it;
    }
    UpdateTimer();
}

const TLimit *TRateLimiter::Find(const QString &Key) const
{
    const auto it = FQueueItems.constFind(Key);
    return it == FQueueItems.constEnd() ? nullptr : &*it;
}

bool RateLimitChk(TBrixConfig *Config, std::uint16_t ProductID, std::uint8_t ReportID,
                  const std::uint8_t *Data, std::size_t Size)
{
    if (RateLimiter == nullptr)
        return false;
    const QString section = QStringLiteral("Packets");
    // The limit is read on every call and before the enable test, so a changed value reaches the
    // windows opened after it.
    RateLimiter->SetLimit(Config != nullptr
                              ? Config->ReadInteger(section, QStringLiteral("Limit"), DefaultLimit)
                              : DefaultLimit);
    if (Config == nullptr || !Config->ReadBool(section, QStringLiteral("Enabled"), false))
        return false;
    // Without its reply type and request identifier a report cannot be told apart from others.
    if (Data == nullptr || Size < 2)
        return false;
    return RateLimiter->Check(TRateLimiter::GenID(ProductID, ReportID, Data[0], Data[1]));
}
