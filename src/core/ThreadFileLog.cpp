#include "core/ThreadFileLog.h"

#include <QFile>
#include <QTime>

TThreadFileLog::TThreadFileLog()
    : FThreadPool(std::make_unique<TThreadPool>(&TThreadFileLog::HandleLogRequest, 1))
{
    // One worker: lines to the same file must keep their order.
}

TThreadFileLog::~TThreadFileLog() = default;

void TThreadFileLog::Log(const QString &FileName, const QString &Text)
{
    auto request = std::make_unique<TLogRequest>();
    request->LogText = QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) +
                       QStringLiteral("] ") + Text;
    request->FileName = FileName;
    FThreadPool->Add(request.get());
    // From here on the worker owns it.
    request.release();
}

void TThreadFileLog::HandleLogRequest(void *Data, TSimpleThread * /*Thread*/)
{
    const std::unique_ptr<TLogRequest> request(static_cast<TLogRequest *>(Data));
    if (!request)
        return;
    // Opened and closed per line, so another program may read the file between lines.
    QFile file(request->FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write((request->LogText + QStringLiteral("\r\n")).toLocal8Bit());
}
