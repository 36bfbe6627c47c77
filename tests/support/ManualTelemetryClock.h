#pragma once
// The telemetry clock thread's stand-in: a deadline comes when the test says so. Header only:
// included by the suites that link the telemetry library.

#include "telemetry/TelemetryClock.h"

#include <functional>
#include <utility>

class TManualClock : public ITelemetryClock
{
public:
    void SetOnFire(std::function<void()> Fire) override { FFire = std::move(Fire); }
    void Start() override { FRunning = true; }
    void Stop() override { FRunning = false; }
    bool Running() const override { return FRunning; }

    // One deadline; like the real clock, only while running.
    void Deadline()
    {
        if (FRunning && FFire)
            FFire();
    }
    // What the clock would do if it kept firing while stopped: the ticker must not care.
    void FireRegardless() { FFire(); }

private:
    std::function<void()> FFire;
    bool FRunning = false;
};
