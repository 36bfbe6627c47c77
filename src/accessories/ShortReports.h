#pragma once
// Reports too short for what they carry: dropped and counted, never read past their end. The count
// goes to the debug log at most once a second, so a device that keeps sending broken reports does
// not fill it.

#include <QString>

#include <cstddef>
#include <cstdint>

class TShortReports
{
public:
    // Who drops them, for the log line ("Pedal").
    explicit TShortReports(QString Owner) : FOwner(std::move(Owner)) {}

    // True when Size holds Needed bytes; else the report is counted (and maybe logged) as What.
    bool Fits(std::size_t Size, std::size_t Needed, const QString &What);
    std::uint64_t Count() const { return FCount; }

private:
    QString FOwner;
    std::uint64_t FCount = 0;
    qint64 FLoggedAt = 0;
    bool FLogged = false;
};
