/*
 * Exercises the threading helpers. TThreadQueue is a first-in first-out queue of void pointers
 * that refuses pushes once finalized and still drains what it holds. TSimpleThread runs its event
 * once, and TThreadPool workers take entries from a queue until the pool's destruction finalizes
 * and drains it. TGate holds a worker inside an event so a test can act while destruction waits,
 * and ExpectStackFinalized checks both the exception type and its message.
 */
#include "core/ThreadUtilities.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Holds callers until the test opens it.
class TGate
{
public:
    // The predicate form of wait loops over spurious wakeups and returns at once if the gate is
    // already open.
    void Wait()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FOpen; });
    }
    void Open()
    {
        {
            // The flag is set under the lock, so a waiter between its check and its wait cannot
            // miss it; all waiters are notified after the lock is released.
            const std::lock_guard lock(FLock);
            FOpen = true;
        }
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

void ExpectStackFinalized(const std::function<void()> &call)
{
    try {
        call();
        // Reached only when the call returned normally instead of throwing.
        ADD_FAILURE() << "no EThreadStackFinalized";
    } catch (const EThreadStackFinalized &e) {
        EXPECT_STREQ(e.what(), "Stack is finalized");
    }
}

TEST(ThreadQueue, HandsOutInOrderAndDrainsAfterFinalize)
{
    TThreadQueue queue;
    int a = 1, b = 2, c = 3;
    queue.Push(&a);
    queue.Push(&b);
    queue.Push(&c);
    queue.Finalize();
    EXPECT_TRUE(queue.Finalized());
    // The push after Finalize throws, yet the three entries already queued stay and come out first
    // in, first out.
    ExpectStackFinalized([&] { queue.Push(&a); });

    void *data = nullptr;
    for (int *expected : {&a, &b, &c}) {
        ASSERT_TRUE(queue.Pop(data));
        EXPECT_EQ(data, expected);
    }
    // data is set non-null first so the check can see Pop clearing it on failure.
    data = &a;
    EXPECT_FALSE(queue.Pop(data));
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(queue.Pop(data)) << "stays closed";
}

TEST(ThreadQueue, WaitingThreadsGetEntriesAndAllLeaveOnFinalize)
{
    TThreadQueue queue;
    constexpr int Waiters = 4;
    std::array<bool, Waiters> popped{};
    std::array<void *, Waiters> got{};
    std::vector<std::thread> threads;
    for (int i = 0; i < Waiters; ++i)
        threads.emplace_back([&, i] { popped[i] = queue.Pop(got[i]); });

    int value = 42;
    queue.Push(&value); // exactly one waiter takes it
    queue.Finalize();   // the others leave empty-handed
    for (auto &thread : threads)
        thread.join();

    int withValue = 0;
    for (int i = 0; i < Waiters; ++i) {
        if (popped[i]) {
            ++withValue;
            EXPECT_EQ(got[i], &value);
        } else {
            EXPECT_EQ(got[i], nullptr);
        }
    }
    // Exactly one waiter got the single entry; the other three returned false with a null pointer.
    EXPECT_EQ(withValue, 1);
}

TEST(SimpleThread, RunsItsEventOnceWithItself)
{
    std::atomic<int> runs{0};
    std::atomic<TSimpleThread *> seen{nullptr};
    TSimpleThread thread(
        [&](TSimpleThread *self) {
            seen = self;
            ++runs;
        },
        /*CreateSuspended=*/true);
    // Start is called twice, then again after the run ended, yet runs stays 1. The event also
    // receives the thread object itself.
    thread.Start();
    thread.Start();
    thread.WaitFor();
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, &thread);
}

TEST(ThreadPool, OneWorkerHandlesEntriesInOrderAndSurvivesThrowingEvents)
{
    std::vector<int> handled; // only the single worker touches it until the pool is gone
    {
        TThreadPool pool(
            [&](void *data, TSimpleThread *thread) {
                // A failing ASSERT only returns from this lambda.
                ASSERT_NE(thread, nullptr);
                const int value = *static_cast<int *>(data);
                // One standard exception and one thrown int: the single worker must survive both
                // and go on in order, so 3 and 5 are missing and 4, 6, 7, 8 follow.
                if (value == 3)
                    throw std::runtime_error("bad entry");
                if (value == 5)
                    throw 5; // not even an exception class
                handled.push_back(value);
            },
            1);
        // Static storage keeps the addresses handed to the pool valid for the whole program.
        static std::array<int, 8> values{1, 2, 3, 4, 5, 6, 7, 8};
        for (int &value : values)
            pool.Add(&value);
    }
    // Read only after the pool's destructor returned, once every queued entry had been handled.
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 4, 6, 7, 8}));
}

TEST(ThreadPool, SeveralWorkersHandleEveryEntryOnce)
{
    constexpr int Entries = 2000;
    std::vector<int> values(Entries);
    std::vector<std::atomic<int>> counts(Entries);
    std::mutex threadsLock;
    std::set<TSimpleThread *> threads;
    {
        TThreadPool pool(
            [&](void *data, TSimpleThread *thread) {
                // The entry's index comes from the pointer difference, e.g. &values[7] -
                // values.data() = 7. The counts are atomic because four workers add to them at
                // once.
                ++counts[static_cast<int *>(data) - values.data()];
                const std::lock_guard lock(threadsLock);
                threads.insert(thread);
            },
            4);
        for (int &value : values)
            pool.Add(&value);
    }
    for (int i = 0; i < Entries; ++i)
        ASSERT_EQ(counts[i].load(), 1) << "entry " << i;
    // At most four distinct thread objects took part, and each event got a non-null one.
    EXPECT_LE(threads.size(), 4u);
    EXPECT_EQ(threads.count(nullptr), 0u);
}

TEST(ThreadPool, AddAfterDestructionBeganRaisesAndEarlierEntriesAreStillHandled)
{
    TGate gate;
    std::vector<int> handled;
    // Made on the heap so another thread can delete it while this thread still calls Add.
    auto *pool = new TThreadPool(
        [&](void *data, TSimpleThread *) {
            gate.Wait();
            handled.push_back(*static_cast<int *>(data));
        },
        1);
    static std::array<int, 5> values{10, 20, 30, 40, 50};
    for (int &value : values)
        pool->Add(&value);

    // The worker is held in the first entry, so the destruction stops at waiting for it, with the
    // queue already finalized.
    std::thread destroyer([pool] { delete pool; });
    // Spins until the destruction has finalized the queue; the worker is still held by the gate
    // inside entry 10.
    while (!pool->Finalized())
        std::this_thread::yield();
    int late = 60;
    // Add now throws even though the pool object still exists.
    ExpectStackFinalized([&] { pool->Add(&late); });

    gate.Open();
    destroyer.join();
    // All five entries queued before the destruction are handled in order; the late one is not.
    EXPECT_EQ(handled, (std::vector<int>{10, 20, 30, 40, 50}));
}

TEST(ThreadPool, AskingForNoWorkersStillGetsOne)
{
    std::atomic<int> handled{0};
    {
        // A worker count of 0 still handles both entries.
        TThreadPool pool([&](void *, TSimpleThread *) { ++handled; }, 0);
        int value = 0;
        pool.Add(&value);
        pool.Add(&value);
    }
    EXPECT_EQ(handled, 2);
}

} // namespace
