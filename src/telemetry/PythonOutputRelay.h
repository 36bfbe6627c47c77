#pragma once
// The embedded engine's output for the user interface: a TPythonOutput whose finished lines are
// handed to the GUI thread as a Qt signal. Python prints from the GUI thread (the tick script, the
// plugins, the editor) and from threads that scripts start; whichever thread writes, LinesWritten is
// emitted on the thread this object lives on, in the order the lines were written. Lines that arrive
// while a delivery is pending join it, so a script that prints on every tick queues one event, not
// a thousand.
//
// A plugin that prints without pause must not hold the GUI thread's other work (device replies,
// the telemetry ticks, painting): each turn of the event loop gets at most BatchLines lines or
// BatchChars characters, and the rest waits behind whatever else was posted meanwhile. What waits is
// bounded too (MaxPendingLines, MaxPendingChars): beyond that the oldest waiting lines are dropped,
// and the next delivery starts with a line that says how many ("[12345 lines of output left out]"),
// so the newest output, where a traceback ends, is always shown.

#include "telemetry/PythonOutput.h"

#include <QObject>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

class TPythonOutputRelay : public QObject
{
    Q_OBJECT
public:
    static constexpr int BatchLines = 500;
    static constexpr qsizetype BatchChars = 64 * 1024;
    static constexpr int MaxPendingLines = 10000;
    static constexpr qsizetype MaxPendingChars = 1024 * 1024;

    explicit TPythonOutputRelay(QObject *Owner = nullptr,
                                std::size_t MaxLines = TPythonOutput::DefaultMaxLines);
    ~TPythonOutputRelay() override;

    // What the plugin manager hands to every engine it creates. Must outlive those engines.
    TPythonOutput &Output() { return FOutput; }

    // Lines waiting for delivery, and lines dropped since the program started.
    int PendingLines() const;
    std::uint64_t DroppedLines() const;

    // The text of the line that stands for Count dropped lines.
    static QString LeftOutLine(std::uint64_t Count);

signals:
    void LinesWritten(const QStringList &Lines);

private:
    struct TShared;
    void Deliver();

    std::shared_ptr<TShared> FShared;
    TPythonOutput FOutput;
};
