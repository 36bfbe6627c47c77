#pragma once
// The shifter's knob position stream: a position read (request 243) makes the shifter send a
// position reply after another until the read is acknowledged. The Shifter page runs it while its
// report selector is on "Shifter Configuration" or a calibration runs; a configuration request
// reads the position once (the first reply stops the stream again); a configuration write and the
// selector's "Select Report" stop it.
//
// A stream nobody wants (its acknowledgement was lost on the way, or it was started before the
// shifter was plugged in again) is told to stop again, at most every StreamStopRepeatMs, or the
// shifter would stream for ever.

#include <QtGlobal>

#include <limits>

class TShifterPositionStream
{
public:
    static constexpr qint64 StreamStopRepeatMs = 200;

    // Starts the stream at once ("RShifterPos", not queued).
    void Start();
    // Stops it: acknowledges 243 when its read is pending.
    void Stop();
    // The read queued behind a configuration read: its first reply stops the stream again.
    void ReadOnce(bool Silent);
    // The page showed a position reply. Wanted: the page follows the stream (its report selector
    // or a calibration).
    void ReplyArrived(bool Wanted);

private:
    qint64 FStreamStopSent = std::numeric_limits<qint64>::min() / 2;
};
