#pragma once
// Message statistics of one device: messages per second over windows of at least one second.
// Time comes from the application host's tick count, so tests can run it on a virtual clock.

#include <QtGlobal>

#include <cstdint>

class TDeviceStats
{
public:
    // Adds one message to the current window and to the total.
    void IncCounter()
    {
        ++FCounter;
        ++FTotal;
    }
    // Restarts the stopwatch from 0 (running) and forgets the counts and the rate.
    void Reset();
    // When the stopwatch runs and at least 1000 ms have passed: the window's messages per second
    // become the rate, the count starts again from 0 and so does the stopwatch. Otherwise nothing.
    void CalcRate();

    // Messages per second in the last completed window (0 until one completed).
    std::int32_t MsgRate() const { return FMsgRate; }
    // True once a rate has been computed.
    bool Available() const { return FAvailable; }
    // Messages counted in the current window.
    std::int64_t Counter() const { return FCounter; }
    // Messages counted since the last Reset (or since creation).
    std::int64_t Total() const { return FTotal; }
    bool Running() const { return FRunning; }

private:
    bool FRunning = false;
    qint64 FStarted = 0;
    std::int64_t FCounter = 0;
    std::int64_t FTotal = 0;
    std::int32_t FMsgRate = 0;
    bool FAvailable = false;
};
