/*
 * Runs up to two threads for one opened HID interface. A read thread copies each report into a
 * bounded mailbox and wakes the owner through hooks. A write thread drains reports queued through
 * Write via FWriter. Stop sets FStop, closes the writer queue and cancels a pending read.
 * FRunningThreads counts live threads so Finished can be polled without blocking, while Join waits
 * for them. WriteSync writes on the caller's thread and shares FWriteHandleLock with the write
 * thread.
 */
#include "device/HidDeviceSession.h"

#include "core/Log.h"
#include "core/ThreadPriority.h"

#include <algorithm>
#include <vector>

#include <pthread.h>

THidDeviceSession::THidDeviceSession(QString name, std::unique_ptr<IHidHandle> readHandle,
                                     std::unique_ptr<IHidHandle> writeHandle, int outputReportByteLength,
                                     THidSessionHooks hooks, std::size_t mailboxCapacity)
    : FName(std::move(name)), FReadHandle(std::move(readHandle)), FWriteHandle(std::move(writeHandle)),
      FOutputLength(outputReportByteLength), FHooks(std::move(hooks)), FMailbox(mailboxCapacity)
{
}

THidDeviceSession::~THidDeviceSession()
{
    Stop();
    Join();
}

void THidDeviceSession::Start()
{
    // Each thread is counted before it is created, so Finished cannot read 0 before the thread
    // begins. The joinable check keeps a second Start from starting a second thread.
    if (FReadHandle && !FReadThread.joinable()) {
        FRunningThreads.fetch_add(1);
        FReadThread = std::thread([this] { ReadLoop(); });
    }
    if (FWriteHandle && !FWriteThread.joinable()) {
        FRunningThreads.fetch_add(1);
        FWriteThread = std::thread([this] { WriteLoop(); });
    }
}

void THidDeviceSession::Stop()
{
    FStop.store(true, std::memory_order_release);
    // What was handed over before the device was let go still goes out (a device that left
    // refuses it at once).
    FWriter->Close(true);
    // A pending read is cancelled so the read loop gets back to its FStop check.
    if (FReadHandle)
        FReadHandle->CancelRead();
}

bool THidDeviceSession::Finished() const
{
    return FRunningThreads.load(std::memory_order_acquire) == 0;
}

void THidDeviceSession::Join()
{
    if (FReadThread.joinable())
        FReadThread.join();
    if (FWriteThread.joinable())
        FWriteThread.join();
}

void THidDeviceSession::ReadLoop()
{
    pthread_setname_np(pthread_self(), "xqz-hidread");
    // A report read waits for nothing but the GUI thread from here on.
    RaiseThreadPriority(TRealTimePriority::DeviceIo);
    std::vector<std::uint8_t> buffer(ReadBufferSize);
    while (!FStop.load(std::memory_order_acquire)) {
        // A negative count is treated as failure and 0 as nothing read; the loop then checks FStop
        // again.
        const int count = FReadHandle->Read(buffer.data(), buffer.size(), ReadTimeoutMs);
        // This second check keeps a read cancelled by Stop from being reported as a failure.
        if (FStop.load(std::memory_order_acquire))
            break;
        if (count < 0) {
            LogMessage(etWarning,
                       QStringLiteral("HID read failed on %1: %2").arg(FName, FReadHandle->LastError()));
            FReadFailed.store(true, std::memory_order_release);
            if (FHooks.ReadFailed)
                FHooks.ReadFailed();
            break;
        }
        if (count == 0)
            continue;
        const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(count), buffer.size());
        // The owner is woken only when the push succeeded and either prompt input is on or
        // QuietWakeCount reports are waiting. Quiet devices therefore wake the GUI thread in
        // batches.
        if (FMailbox.Push({buffer.data(), size}) && FHooks.InputReady &&
            (PromptInput() || FMailbox.Count() >= QuietWakeCount))
            FHooks.InputReady();
    }
    // The hook runs last: once the count reaches 0 the session may be destroyed.
    FRunningThreads.fetch_sub(1, std::memory_order_acq_rel);
    if (FHooks.ThreadExited)
        FHooks.ThreadExited();
}

void THidDeviceSession::WriteLoop()
{
    pthread_setname_np(pthread_self(), "xqz-hidwrite");
    // The telemetry report is due at the deadline the clock thread handed it over.
    RaiseThreadPriority(TRealTimePriority::DeviceIo);
    std::vector<std::uint8_t> report;
    while (FWriter->WaitNext(report)) {
        // Failures of the writes drained after a stop are nobody's concern: the device is gone or
        // being let go.
        if (!WritePadded(report, nullptr) && !FStop.load(std::memory_order_acquire) &&
            !FWriteErrorNoticed.exchange(true) && FHooks.WriteFailed)
            FHooks.WriteFailed();
        FWriter->Done();
    }
    FRunningThreads.fetch_sub(1, std::memory_order_acq_rel);
    if (FHooks.ThreadExited)
        FHooks.ThreadExited();
}

bool THidDeviceSession::WritePadded(std::vector<std::uint8_t> &report, QString *error)
{
    // Short reports are zero-padded to the output length: 3 bytes with a length of 9 become 9, the
    // last six zero. Longer reports are written unchanged.
    if (report.size() < static_cast<std::size_t>(FOutputLength))
        report.resize(static_cast<std::size_t>(FOutputLength), 0);
    int written;
    QString reason;
    {
        // Serializes the write thread and WriteSync on the one write handle.
        std::lock_guard lock(FWriteHandleLock);
        written = FWriteHandle->Write(report.data(), report.size());
        if (written < 0)
            reason = FWriteHandle->LastError();
    }
    if (written >= 0)
        return true;
    FWriteErrors.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(FErrorLock);
        FLastWriteError = reason;
    }
    if (error)
        *error = reason;
    return false;
}

bool THidDeviceSession::Write(std::span<const std::uint8_t> report, THidWriteKind kind)
{
    // Refused once stopped, so nothing new is queued after Stop.
    if (!FWriteHandle || FStop.load(std::memory_order_acquire))
        return false;
    return FWriter->Enqueue(report, kind);
}

bool THidDeviceSession::WriteSync(std::span<const std::uint8_t> report, QString *error)
{
    if (!FWriteHandle || FStop.load(std::memory_order_acquire)) {
        if (error)
            *error = QStringLiteral("device not open for writing");
        return false;
    }
    // A copy is made because padding may resize the buffer.
    std::vector<std::uint8_t> buffer(report.begin(), report.end());
    return WritePadded(buffer, error);
}

QString THidDeviceSession::AcknowledgeWriteErrors()
{
    // The flag is cleared before the reason is read, so any failure after this point calls the
    // hook again.
    FWriteErrorNoticed.store(false);
    std::lock_guard lock(FErrorLock);
    return FLastWriteError;
}
