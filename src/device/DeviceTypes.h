#pragma once
// Device kinds and the firmware-version record every device reports.

#include "core/RecordReflection.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// The kind of a device (stored as one byte; the values are used as numbers in texts and lists).
enum TDeviceType : std::uint8_t
{
    typWheelBase = 0,
    typShifter = 1,
    typPedal = 2,
    typHandbrake = 3,
    typAdapter = 4,
    typUnknown = 5, // never assigned by the program
};

// The version text shown while a device is absent.
inline const QString NoVersionText = QStringLiteral("-.-.-.-");

// The payload of every firmware-version reply: four numbers, shown joined by ".".
#pragma pack(push, 1)
struct TVersionReport
{
    std::uint8_t version = 0;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t release = 0;

    // "1.0.1.13": the four numbers in decimal.
    QString Text() const;
};
#pragma pack(pop)
static_assert(sizeof(TVersionReport) == 4, "TVersionReport is a 4-byte wire record");
XQZ_DESCRIBE_RECORD(TVersionReport, (version, major, minor, release));

// The version text of a device: the report's numbers, or "-.-.-.-" when there is none.
QString VersionText(const std::optional<TVersionReport> &Version);
