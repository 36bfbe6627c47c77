#pragma once
// Real-time scheduling for the few threads whose lateness the user feels: the telemetry clock, the
// devices' read and write threads, and the simulated devices' clock, which stands in for the
// kernel's USB side. Each only wakes, hands something over and sleeps again, so above every
// ordinary thread they cost the system nothing but time when they run late.
//
// Granted only with privilege (CAP_SYS_NICE, or an rtprio limit as desktop distributions give
// audio users); without it the thread stays at normal priority, which holds the pace well enough
// on an idle desktop, so a refusal is not worth a log line.

// The calling thread's real-time priorities, highest first.
enum class TRealTimePriority : int
{
    TelemetryClock = 10,
    SimulatedDevice = 9,
    DeviceIo = 8,
};

// Puts the calling thread under SCHED_FIFO at Priority. False when refused.
bool RaiseThreadPriority(TRealTimePriority Priority);
