#pragma once
// The embedded engine's output for the user interface: a TPythonOutput whose finished lines are
// handed to the GUI thread as a Qt signal. Python prints from the GUI thread (the tick script, the
// plugins, the editor) and from threads that scripts start; whichever thread writes, LinesWritten is
// emitted on the thread this object lives on, in the order the lines were written. Lines that arrive
// while a delivery is pending join it, so a script that prints on every tick queues one event, not
// a thousand.

#include "telemetry/PythonOutput.h"

#include <QObject>
#include <QStringList>

#include <cstddef>
#include <memory>

class TPythonOutputRelay : public QObject
{
    Q_OBJECT
public:
    explicit TPythonOutputRelay(QObject *Owner = nullptr,
                                std::size_t MaxLines = TPythonOutput::DefaultMaxLines);
    ~TPythonOutputRelay() override;

    // What the plugin manager hands to every engine it creates. Must outlive those engines.
    TPythonOutput &Output() { return FOutput; }

signals:
    void LinesWritten(const QStringList &Lines);

private:
    struct TShared;
    void Deliver();

    std::shared_ptr<TShared> FShared;
    TPythonOutput FOutput;
};
