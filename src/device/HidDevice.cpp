/*
 * Wraps one interface's description and, while checked out, a shared session that does the reads
 * and writes. Writes and queue queries go to the session after the checks; with no session they
 * report nothing pending or idle. DetachSession stops the session and adds its drop and
 * write-error counts to totals that the getters add to the live session's counts.
 */
#include "device/HidDevice.h"

#include "device/HidDeviceSession.h"

THidDevice::THidDevice(const THidDeviceInfo &info) : FInfo(info) {}

THidDevice::~THidDevice() = default;

QString THidDevice::LogName() const
{
    return QStringLiteral("%1 [%2]").arg(FInfo.ProductName, FInfo.DevicePath);
}

bool THidDevice::CanQueue(std::span<const std::uint8_t> report) const
{
    // The size limit counts the identifier byte, as OutputReportByteLength does.
    return FPluggedIn && FSession && FSession->CanWrite() && !report.empty() &&
           report.size() <= static_cast<std::size_t>(FInfo.OutputReportByteLength);
}

bool THidDevice::WriteFile(std::span<const std::uint8_t> report, THidWriteKind kind)
{
    if (!CanQueue(report))
        return false;
    // A write may bring an answer, so input is made prompt before the report is queued.
    FSession->SetPromptInput(true);
    return FSession->Write(report, kind);
}

void THidDevice::SetPromptInput(bool Prompt)
{
    if (FSession)
        FSession->SetPromptInput(Prompt);
}

bool THidDevice::PromptInput() const
{
    // Without a session the default, prompt, is reported.
    return !FSession || FSession->PromptInput();
}

bool THidDevice::WriteFileSync(std::span<const std::uint8_t> report, QString *error)
{
    if (!CanQueue(report)) {
        if (error)
            *error = QStringLiteral("report refused");
        return false;
    }
    return FSession->WriteSync(report, error);
}

std::uint64_t THidDevice::DroppedReports() const
{
    return FDroppedBefore + (FSession ? FSession->Mailbox().Dropped() : 0);
}

std::size_t THidDevice::PendingReports() const
{
    return FSession ? FSession->Mailbox().Count() : 0;
}

bool THidDevice::WritesIdle() const
{
    return !FSession || FSession->WritesIdle();
}

std::size_t THidDevice::PendingWrites() const
{
    return FSession ? FSession->PendingWrites() : 0;
}

std::shared_ptr<THidReportWriter> THidDevice::SharedWriter() const
{
    if (!FPluggedIn || !FSession || !FInfo.HasReadWriteAccess)
        return nullptr;
    return FSession->SharedWriter();
}

std::uint64_t THidDevice::WriteErrors() const
{
    return FWriteErrorsBefore + (FSession ? FSession->WriteErrors() : 0);
}

std::shared_ptr<THidDeviceSession> THidDevice::DetachSession()
{
    std::shared_ptr<THidDeviceSession> session = std::move(FSession);
    FSession.reset();
    if (session) {
        session->Stop();
        // Folding the session's final counts into the totals keeps DroppedReports and WriteErrors
        // from falling back when the session goes.
        FDroppedBefore += session->Mailbox().Dropped();
        FWriteErrorsBefore += session->WriteErrors();
    }
    return session;
}
