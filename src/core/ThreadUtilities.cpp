#include "core/ThreadUtilities.h"

#include <algorithm>

void TThreadQueue::Push(void *Data)
{
    {
        const std::lock_guard lock(FLock);
        if (FFinalized)
            throw EThreadStackFinalized();
        FIOQueue.push_back(Data);
    }
    FReady.notify_one();
}

bool TThreadQueue::Pop(void *&Data)
{
    std::unique_lock lock(FLock);
    FReady.wait(lock, [this] { return !FIOQueue.empty() || FFinalized; });
    if (FIOQueue.empty()) {
        // Finalized and drained: every waiter was woken by Finalize and leaves the same way.
        Data = nullptr;
        return false;
    }
    Data = FIOQueue.front();
    FIOQueue.pop_front();
    return true;
}

void TThreadQueue::Finalize()
{
    {
        const std::lock_guard lock(FLock);
        FFinalized = true;
    }
    FReady.notify_all();
}

bool TThreadQueue::Finalized() const
{
    const std::lock_guard lock(FLock);
    return FFinalized;
}

TSimpleThread::TSimpleThread(TThreadExecuteEvent ExecuteEvent, bool CreateSuspended)
    : FExecuteEvent(std::move(ExecuteEvent))
{
    if (!CreateSuspended)
        Start();
}

TSimpleThread::~TSimpleThread()
{
    WaitFor();
}

void TSimpleThread::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    FThread = std::thread([this] {
        if (FExecuteEvent)
            FExecuteEvent(this);
    });
}

void TSimpleThread::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
}

TThreadPool::TThreadPool(TThreadPoolEvent HandlePoolEvent, int MaxThreads)
    : FHandlePoolEvent(std::move(HandlePoolEvent))
{
    const int count = std::max(MaxThreads, 1);
    FThreads.reserve(count);
    try {
        for (int i = 0; i < count; ++i)
            FThreads.push_back(
                std::make_unique<TSimpleThread>([this](TSimpleThread *Thread) { Worker(Thread); }));
    } catch (...) {
        // The workers already running wait on the queue; release them before they are joined.
        FThreadQueue.Finalize();
        throw;
    }
}

TThreadPool::~TThreadPool()
{
    FThreadQueue.Finalize();
    for (auto &thread : FThreads)
        thread->Terminate();
    for (auto &thread : FThreads) {
        thread->WaitFor();
        thread.reset();
    }
}

void TThreadPool::Add(void *Data)
{
    FThreadQueue.Push(Data);
}

void TThreadPool::Worker(TSimpleThread *Thread)
{
    // The loop ends when the queue is finalized and empty, not at the terminate request: entries
    // added before the destruction began own resources (and a line a caller expects in its file)
    // that only the event releases, so they are all handled first.
    void *data = nullptr;
    while (FThreadQueue.Pop(data)) {
        try {
            if (FHandlePoolEvent)
                FHandlePoolEvent(data, Thread);
        } catch (...) {
            // A failing entry must not take the worker down: go on with the next one.
        }
    }
}
