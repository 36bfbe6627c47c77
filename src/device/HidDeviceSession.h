#pragma once
// The input/output of one checked-out device: a read thread that moves input reports into a
// mailbox for the GUI thread, and a write thread that writes queued output reports. Each thread has
// a handle of its own. A session lives from a check-out to the check-in (or the removal) of its
// device; stopping it never waits for the threads, which finish on their own and are joined later.

#include "device/HidBackend.h"
#include "device/HidReportMailbox.h"
#include "device/HidReportWriter.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

// Called from the session's threads; they must be safe to call from any thread.
struct THidSessionHooks
{
    // A report entered the mailbox.
    std::function<void()> InputReady;
    // The read thread stopped on a read error (the device is most likely gone).
    std::function<void()> ReadFailed;
    // A queued write failed; not called again until AcknowledgeWriteErrors.
    std::function<void()> WriteFailed;
    // One of the threads ended.
    std::function<void()> ThreadExited;
};

class THidDeviceSession
{
public:
    // How long one read waits before it looks at the stop flag again (hidapi reads cannot be woken).
    static constexpr int ReadTimeoutMs = 50;
    // Large enough for any report hidraw hands out, plus the identifier byte.
    static constexpr std::size_t ReadBufferSize = 16384 + 1;
    // A device whose input is not prompt wakes the GUI thread once this many reports wait.
    static constexpr std::size_t QuietWakeCount = 32;

    // readHandle or writeHandle may be empty: that direction is not served. name identifies the
    // device in log lines.
    THidDeviceSession(QString name, std::unique_ptr<IHidHandle> readHandle,
                      std::unique_ptr<IHidHandle> writeHandle, int outputReportByteLength,
                      THidSessionHooks hooks,
                      std::size_t mailboxCapacity = THidReportMailbox::DefaultCapacity);
    ~THidDeviceSession();
    THidDeviceSession(const THidDeviceSession &) = delete;
    THidDeviceSession &operator=(const THidDeviceSession &) = delete;

    void Start();
    // Asks the threads to end and returns at once; queued writes are discarded.
    void Stop();
    // Both threads have ended (or never ran).
    bool Finished() const;
    void Join();

    // Prompt (the default): every report read wakes the GUI thread to take it (one wake-up covers
    // all that wait). Not prompt: the reports wait in the mailbox for the next delivery, which any
    // other wake-up brings, or until QuietWakeCount of them wait. For devices whose reports go
    // nowhere at the moment; nothing is dropped, and the order stays. Any thread.
    void SetPromptInput(bool Prompt) { FPromptInput.store(Prompt, std::memory_order_relaxed); }
    bool PromptInput() const { return FPromptInput.load(std::memory_order_relaxed); }

    bool CanRead() const { return FReadHandle != nullptr; }
    bool CanWrite() const { return FWriteHandle != nullptr; }
    THidReportMailbox &Mailbox() { return FMailbox; }
    const THidReportMailbox &Mailbox() const { return FMailbox; }

    // Queues one output report for the write thread; it is written padded with zero bytes to the
    // output-report length. False when the session does not write or the queue refuses it.
    bool Write(std::span<const std::uint8_t> report, THidWriteKind kind);
    // Writes one output report on the calling thread, serialised with the write thread.
    bool WriteSync(std::span<const std::uint8_t> report, QString *error = nullptr);
    std::size_t PendingWrites() const { return FWriter->Pending(); }
    bool WritesIdle() const { return FWriter->Idle(); }
    // The write thread's queue, for a thread that hands it reports itself (the telemetry clock): it
    // outlives the session in whoever holds it, and refuses reports once the session stopped. Null
    // when the session does not write.
    std::shared_ptr<THidReportWriter> SharedWriter() const { return FWriteHandle ? FWriter : nullptr; }

    std::uint64_t WriteErrors() const { return FWriteErrors.load(std::memory_order_relaxed); }
    // A queued write failed since the last AcknowledgeWriteErrors.
    bool WriteErrorNoticed() const { return FWriteErrorNoticed.load(); }
    // Re-arms the WriteFailed hook and returns the reason of the last failed write.
    QString AcknowledgeWriteErrors();
    bool ReadFailed() const { return FReadFailed.load(std::memory_order_acquire); }

private:
    void ReadLoop();
    void WriteLoop();
    // Writes one padded report under the handle lock; counts a failure.
    bool WritePadded(std::vector<std::uint8_t> &report, QString *error);

    const QString FName;
    std::unique_ptr<IHidHandle> FReadHandle;
    std::unique_ptr<IHidHandle> FWriteHandle;
    const int FOutputLength;
    THidSessionHooks FHooks;
    THidReportMailbox FMailbox;
    const std::shared_ptr<THidReportWriter> FWriter = std::make_shared<THidReportWriter>();

    std::mutex FWriteHandleLock;
    mutable std::mutex FErrorLock;
    QString FLastWriteError;
    std::atomic<std::uint64_t> FWriteErrors{0};
    std::atomic<bool> FWriteErrorNoticed{false};

    std::atomic<bool> FStop{false};
    std::atomic<bool> FReadFailed{false};
    std::atomic<bool> FPromptInput{true};
    std::atomic<int> FRunningThreads{0};
    std::thread FReadThread;
    std::thread FWriteThread;
};
