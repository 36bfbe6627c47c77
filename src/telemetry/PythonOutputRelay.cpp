#include "telemetry/PythonOutputRelay.h"

#include <QMetaObject>

#include <deque>
#include <mutex>
#include <utility>

// The part the writing threads reach. It outlives the relay while a writer still holds the sink;
// Owner is cleared, under the lock, before the relay goes, so nothing is posted to a deleted object.
struct TPythonOutputRelay::TShared
{
    std::mutex Lock;
    TPythonOutputRelay *Owner = nullptr;
    std::deque<QString> Pending;
    qsizetype PendingChars = 0;
    // Dropped since the last delivery, and in all.
    std::uint64_t Dropped = 0;
    std::uint64_t DroppedTotal = 0;
    bool Posted = false;

    // Under the lock.
    void Post()
    {
        if (Posted || Owner == nullptr)
            return;
        Posted = true;
        // Posting is thread-safe, and the relay cannot be deleted while the lock is held.
        QMetaObject::invokeMethod(Owner, &TPythonOutputRelay::Deliver, Qt::QueuedConnection);
    }
};

TPythonOutputRelay::TPythonOutputRelay(QObject *Owner, std::size_t MaxLines)
    : QObject(Owner), FShared(std::make_shared<TShared>()), FOutput(MaxLines)
{
    FShared->Owner = this;
    FOutput.SetSink([Shared = FShared](const std::string &Line) {
        QString text = QString::fromUtf8(Line.data(), static_cast<qsizetype>(Line.size()));
        std::lock_guard lock(Shared->Lock);
        if (Shared->Owner == nullptr)
            return;
        Shared->PendingChars += text.size();
        Shared->Pending.push_back(std::move(text));
        // The oldest waiting lines go first: the newest output is the one that tells what happened.
        while (Shared->Pending.size() > 1 &&
               (Shared->Pending.size() > static_cast<std::size_t>(MaxPendingLines) ||
                Shared->PendingChars > MaxPendingChars)) {
            Shared->PendingChars -= Shared->Pending.front().size();
            Shared->Pending.pop_front();
            ++Shared->Dropped;
            ++Shared->DroppedTotal;
        }
        Shared->Post();
    });
}

TPythonOutputRelay::~TPythonOutputRelay()
{
    FOutput.SetSink({});
    std::lock_guard lock(FShared->Lock);
    FShared->Owner = nullptr;
    FShared->Pending.clear();
    FShared->PendingChars = 0;
}

QString TPythonOutputRelay::LeftOutLine(std::uint64_t Count)
{
    return QStringLiteral("[%1 lines of output left out]").arg(Count);
}

int TPythonOutputRelay::PendingLines() const
{
    std::lock_guard lock(FShared->Lock);
    return static_cast<int>(FShared->Pending.size());
}

std::uint64_t TPythonOutputRelay::DroppedLines() const
{
    std::lock_guard lock(FShared->Lock);
    return FShared->DroppedTotal;
}

void TPythonOutputRelay::Deliver()
{
    QStringList lines;
    {
        std::lock_guard lock(FShared->Lock);
        FShared->Posted = false;
        if (FShared->Dropped > 0)
            lines << LeftOutLine(std::exchange(FShared->Dropped, 0));
        qsizetype chars = 0;
        // At least one line a turn, however long (TPythonOutput bounds a line's length).
        while (!FShared->Pending.empty() && lines.size() < BatchLines &&
               (lines.isEmpty() || chars < BatchChars)) {
            chars += FShared->Pending.front().size();
            FShared->PendingChars -= FShared->Pending.front().size();
            lines << std::move(FShared->Pending.front());
            FShared->Pending.pop_front();
        }
        // The rest waits behind what was posted meanwhile.
        if (!FShared->Pending.empty())
            FShared->Post();
    }
    if (!lines.isEmpty())
        emit LinesWritten(lines);
}
