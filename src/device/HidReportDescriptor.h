#pragma once
// A small parser of HID report descriptors: just enough to know which reports an interface has and
// how long they are. Linux offers no call for the report lengths, so they are worked out from the
// descriptor that sysfs exposes.

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class THidReportType
{
    Input,
    Output,
    Feature
};

// The size of the reports with one identifier (identifier 0: the interface numbers no reports).
struct THidReportBits
{
    std::uint8_t ReportID = 0;
    std::uint32_t InputBits = 0;
    std::uint32_t OutputBits = 0;
    std::uint32_t FeatureBits = 0;
};

class THidReportDescriptor
{
public:
    // Parses a whole descriptor. Returns nothing, with the reason in *error when given, for
    // truncated or malformed input (an item running past the end, Pop without Push, unbalanced
    // collections, a Report ID of 0, sizes beyond what a HID report can hold).
    static std::optional<THidReportDescriptor> Parse(std::span<const std::uint8_t> bytes,
                                                     QString *error = nullptr);

    // The descriptor declares Report ID items: every report then starts with its identifier.
    bool UsesReportIDs() const { return FUsesReportIDs; }
    // One entry per report identifier that has fields, ordered by identifier.
    const std::vector<THidReportBits> &Reports() const { return FReports; }

    // The longest report of a type in bytes, counted the way the program addresses reports: the
    // data bits of each identifier rounded up to whole bytes, plus one byte for the report
    // identifier, which leads every report buffer (0 there when the interface numbers no reports,
    // as hidraw's write and the devices' 64-byte output reports both count it). 0 when the
    // interface has no report of that type.
    int ReportByteLength(THidReportType type) const;
    int InputReportByteLength() const { return ReportByteLength(THidReportType::Input); }
    int OutputReportByteLength() const { return ReportByteLength(THidReportType::Output); }
    int FeatureReportByteLength() const { return ReportByteLength(THidReportType::Feature); }

private:
    bool FUsesReportIDs = false;
    std::vector<THidReportBits> FReports;
};
