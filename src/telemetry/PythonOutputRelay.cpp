#include "telemetry/PythonOutputRelay.h"

#include <QMetaObject>

#include <mutex>
#include <utility>

// The part the writing threads reach. It outlives the relay while a writer still holds the sink;
// Owner is cleared, under the lock, before the relay goes, so nothing is posted to a deleted object.
struct TPythonOutputRelay::TShared
{
    std::mutex Lock;
    TPythonOutputRelay *Owner = nullptr;
    QStringList Pending;
    bool Posted = false;
};

TPythonOutputRelay::TPythonOutputRelay(QObject *Owner, std::size_t MaxLines)
    : QObject(Owner), FShared(std::make_shared<TShared>()), FOutput(MaxLines)
{
    FShared->Owner = this;
    FOutput.SetSink([Shared = FShared](const std::string &Line) {
        std::lock_guard lock(Shared->Lock);
        if (Shared->Owner == nullptr)
            return;
        Shared->Pending.append(QString::fromUtf8(Line.data(), static_cast<qsizetype>(Line.size())));
        if (Shared->Posted)
            return;
        Shared->Posted = true;
        // Posting is thread-safe, and the relay cannot be deleted while the lock is held.
        QMetaObject::invokeMethod(Shared->Owner, &TPythonOutputRelay::Deliver, Qt::QueuedConnection);
    });
}

TPythonOutputRelay::~TPythonOutputRelay()
{
    FOutput.SetSink({});
    std::lock_guard lock(FShared->Lock);
    FShared->Owner = nullptr;
    FShared->Pending.clear();
}

void TPythonOutputRelay::Deliver()
{
    QStringList lines;
    {
        std::lock_guard lock(FShared->Lock);
        lines = std::exchange(FShared->Pending, {});
        FShared->Posted = false;
    }
    if (!lines.isEmpty())
        emit LinesWritten(lines);
}
