#include "telemetry/TelemetryTicker.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

QEvent::Type TickEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class TTickEvent : public QEvent
{
public:
    explicit TTickEvent(std::uint64_t Generation) : QEvent(TickEventType()), Generation(Generation) {}
    const std::uint64_t Generation;
};

} // namespace

TTelemetryTicker::TTelemetryTicker(QObject *Parent) : QObject(Parent) {}

// Qt removes the events still posted to an object that is destroyed.
TTelemetryTicker::~TTelemetryTicker() = default;

void TTelemetryTicker::Fire()
{
    // The generation is read before the running flag: a tick that sees the flag of a later Start
    // still carries the generation of before it and is dropped on arrival.
    const std::uint64_t generation = FGeneration.load();
    if (!FRunning.load())
        return;
    if (FPending.exchange(true)) {
        FCoalesced.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    FPosted.fetch_add(1, std::memory_order_relaxed);
    // Ahead of other posted events (the devices' report deliveries), so a burst of input reports
    // does not push the tick back.
    QCoreApplication::postEvent(this, new TTickEvent(generation), Qt::HighEventPriority);
}

void TTelemetryTicker::Start()
{
    if (FRunning.load())
        return;
    FGeneration.fetch_add(1);
    FRunning.store(true);
}

void TTelemetryTicker::Stop()
{
    if (!FRunning.load())
        return;
    FRunning.store(false);
    FGeneration.fetch_add(1);
}

void TTelemetryTicker::customEvent(QEvent *Event)
{
    if (Event->type() != TickEventType()) {
        QObject::customEvent(Event);
        return;
    }
    // Taken off the queue: the clock may post the next one from now on, and when this tick runs
    // long that one runs right after it.
    FPending.store(false);
    const auto *tick = static_cast<const TTickEvent *>(Event);
    if (tick->Generation != FGeneration.load() || !FRunning.load()) {
        ++FDropped;
        return;
    }
    if (FInTick) {
        FCoalesced.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    FInTick = true;
    ++FRan;
    if (OnTick)
        OnTick();
    FInTick = false;
}
