#pragma once
// A small cool-down: a stopwatch that its user starts when it acts, and that a 200 ms timer stops
// again once more than Duration milliseconds have passed. While it runs the cool-down is on; the
// timer runs only then.
//
// The registry paces arrival toasts with one (2000 ms) and debounces the side panel's show/hide
// command with another (3000 ms). Time is the application host's tick count and the timer comes
// from the timer source in charge, so tests run it on a virtual clock.

#include <QObject>

#include <cstdint>
#include <memory>

class ITimer;

class TDelayer : public QObject
{
    Q_OBJECT
public:
    static constexpr int TickIntervalMs = 200;
    static constexpr std::int32_t DefaultDurationMs = 3000;

    explicit TDelayer(QObject *Owner = nullptr);
    ~TDelayer() override;

    // Starts the stopwatch from 0 (also when it runs already).
    void Start();
    // Stops the stopwatch and resets it to 0.
    void Stop();
    // The cool-down is on.
    bool Running() const { return FRunning; }
    // Milliseconds since Start while running, 0 otherwise.
    std::int64_t ElapsedMs() const;

    std::int32_t Duration() const { return FDuration; }
    void SetDuration(std::int32_t Ms) { FDuration = Ms; }

    // The timer's tick: ends the cool-down once more than Duration has passed.
    void Tick();

private:
    std::unique_ptr<ITimer> FTimer;
    bool FRunning = false;
    std::int64_t FStarted = 0;
    std::int64_t FCreated = 0;
    std::int32_t FDuration = DefaultDurationMs;
};
