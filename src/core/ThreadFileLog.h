#pragma once
// A file logger that appends time-stamped lines to text files on a worker thread, so the caller
// never waits for the disk.

#include "core/ThreadUtilities.h"

#include <QString>

#include <memory>

class TThreadFileLog
{
public:
    TThreadFileLog();
    // Writes every line logged so far, then ends the worker.
    ~TThreadFileLog();
    TThreadFileLog(const TThreadFileLog &) = delete;
    TThreadFileLog &operator=(const TThreadFileLog &) = delete;

    // Returns at once. The worker later appends "[hh:mm:ss] " + Text + CR LF to FileName (created
    // when missing; a relative name is taken from the current folder). The time is the time of this
    // call. Lines reach their files in the order of the calls. A line that cannot be written is lost
    // without a report.
    void Log(const QString &FileName, const QString &Text);

private:
    struct TLogRequest
    {
        QString LogText; // already time-stamped
        QString FileName;
    };

    static void HandleLogRequest(void *Data, TSimpleThread *Thread);

    std::unique_ptr<TThreadPool> FThreadPool;
};
