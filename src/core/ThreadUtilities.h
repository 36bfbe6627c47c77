#pragma once
// A small fixed-size worker pool: a blocking FIFO of untyped pointers and the threads that take
// from it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// Raised by a push onto a queue that has been finalized.
class EThreadStackFinalized : public std::runtime_error
{
public:
    EThreadStackFinalized() : std::runtime_error("Stack is finalized") {}
};

// An unbounded, thread-safe FIFO on which any number of threads can block.
class TThreadQueue
{
public:
    TThreadQueue() = default;
    TThreadQueue(const TThreadQueue &) = delete;
    TThreadQueue &operator=(const TThreadQueue &) = delete;

    // Appends Data and wakes one waiting thread. Raises EThreadStackFinalized once finalized.
    void Push(void *Data);
    // Takes the oldest entry, blocking without time limit while the queue is empty. Entries pushed
    // before Finalize are still handed out; once the queue is finalized and empty every caller
    // (waiting or not) gets false and Data = nullptr.
    bool Pop(void *&Data);
    // Refuses further pushes and wakes every waiting thread.
    void Finalize();
    bool Finalized() const;

private:
    mutable std::mutex FLock;
    std::condition_variable FReady;
    std::deque<void *> FIOQueue;
    bool FFinalized = false;
};

class TSimpleThread;
using TThreadExecuteEvent = std::function<void(TSimpleThread *Thread)>;

// A thread that runs its execute event once, with itself as argument. Owned by its creator, which
// must WaitFor it (or let the destructor do so) before freeing it.
class TSimpleThread
{
public:
    explicit TSimpleThread(TThreadExecuteEvent ExecuteEvent, bool CreateSuspended = false);
    ~TSimpleThread();
    TSimpleThread(const TSimpleThread &) = delete;
    TSimpleThread &operator=(const TSimpleThread &) = delete;

    // Starts a thread created suspended; does nothing when it already runs.
    void Start();
    // Asks the event to stop; the event looks at Terminated.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    // Waits for the thread to end.
    void WaitFor();

private:
    TThreadExecuteEvent FExecuteEvent;
    std::atomic<bool> FTerminated{false};
    bool FStarted = false;
    std::thread FThread;
};

using TThreadPoolEvent = std::function<void(void *Data, TSimpleThread *Thread)>;

// A fixed number of workers calling the pool event for each added entry, in the order added (with
// one worker, strictly one after another). The event owns the entry.
class TThreadPool
{
public:
    // Starts MaxThreads workers (at least one: entries are handed to the event, which releases
    // them, so a pool without workers would lose every entry).
    TThreadPool(TThreadPoolEvent HandlePoolEvent, int MaxThreads);
    // Finalizes the queue (from then on Add raises), lets the workers handle what was added before,
    // tells them to end and waits for each, in list order.
    ~TThreadPool();
    TThreadPool(const TThreadPool &) = delete;
    TThreadPool &operator=(const TThreadPool &) = delete;

    // Queues Data for a worker. Raises EThreadStackFinalized once the destruction has begun.
    void Add(void *Data);
    bool Finalized() const { return FThreadQueue.Finalized(); }

private:
    void Worker(TSimpleThread *Thread);

    TThreadPoolEvent FHandlePoolEvent;
    TThreadQueue FThreadQueue;
    std::vector<std::unique_ptr<TSimpleThread>> FThreads;
};
