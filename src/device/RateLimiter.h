#pragma once
// Throttling of devices that flood the program with replies: messages are counted per key in
// windows of 1000 ms, and a key that has used up its allowance in the current window is limited.
// Time is the application host's tick count.

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <cstdint>

class TBrixConfig;

struct TLimit
{
    // Allowance left in the window.
    std::int32_t Remaining = 0;
    // Tick of the message that opened the window, and of the latest one.
    std::int64_t FirstReceived = 0;
    std::int64_t LastReceived = 0;
};

class TRateLimiter : public QObject
{
    Q_OBJECT
public:
    explicit TRateLimiter(QObject *Owner = nullptr);

    // Start or stop the purge of expired windows (every 20 ms while there are windows to purge: a
    // limiter that counts nothing, as when limiting is off, wakes nobody).
    void Start();
    void Stop();
    bool Started() const { return FStarted; }

    // "A3D5_120": product and packet identifier, each as at least two uppercase hex digits.
    static QString GenID(std::uint32_t ProductID, std::uint32_t PacketID);
    // "A3D5_41_02_E3": product, report identifier, reply type and request identifier.
    static QString GenID(std::uint16_t ProductID, std::uint8_t ReportID, std::uint8_t ReplyType,
                         std::uint8_t RequestID);

    // True when the key has used up its allowance in its current window; records the message too.
    bool Check(const QString &Key);
    bool Check(std::uint32_t ProductID, std::uint32_t PacketID) { return Check(GenID(ProductID, PacketID)); }
    // Records one message of the key.
    void Add(const QString &Key);
    void Add(std::uint32_t ProductID, std::uint32_t PacketID) { Add(GenID(ProductID, PacketID)); }
    // Forgets the keys whose window has passed; their next message opens a new window.
    void PurgeExpired();

    std::int32_t Limit() const { return FLimit; }
    void SetLimit(std::int32_t Limit) { FLimit = Limit; }
    std::int32_t Rate() const { return FRate; }
    int Count() const { return static_cast<int>(FQueueItems.size()); }
    // The entry of a key, if any (for the statistics and for tests).
    const TLimit *Find(const QString &Key) const;

private:
    // The purge timer runs while started and counting.
    void UpdateTimer();

    QHash<QString, TLimit> FQueueItems;
    std::int32_t FLimit = 100;
    std::int32_t FRate = 1000;
    QTimer FTimer;
    bool FStarted = false;
};

// The program's limiter, created and started by the main window; null before that.
inline TRateLimiter *RateLimiter = nullptr;

// The check of one reply report: true when it is to be dropped. Reads Packets/Limit (450) and
// Packets/Enabled (False) from Config (null: the defaults, so nothing is limited). Each kind of
// reply has its own allowance: the key is the product, the report identifier and the reply's first
// two data bytes (reply type and request identifier). A report with fewer than two data bytes, or
// no limiter, is never limited.
bool RateLimitChk(TBrixConfig *Config, std::uint16_t ProductID, std::uint8_t ReportID,
                  const std::uint8_t *Data, std::size_t Size);
