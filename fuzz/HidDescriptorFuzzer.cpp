// HID report descriptors as a device (or a broken firmware) hands them to us through sysfs. Whatever
// the parser accepts must describe reports that hidraw can carry: lengths within its buffer, one
// entry per identifier in increasing order, identifiers only when the descriptor declares them.

#include "FuzzSupport.h"

#include "device/HidReportDescriptor.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// hidraw's report buffer, identifier byte included.
constexpr int MaxReportBytes = 16384;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    QString error;
    const std::optional<THidReportDescriptor> parsed =
        THidReportDescriptor::Parse(std::span<const std::uint8_t>(Data, Size), &error);
    if (!parsed) {
        XQZ_FUZZ_CHECK(!error.isEmpty(), "a refused descriptor gave no reason");
        return 0;
    }
    XQZ_FUZZ_CHECK(error.isEmpty(), "an accepted descriptor came with a reason");

    int previous = -1;
    for (const THidReportBits &report : parsed->Reports()) {
        XQZ_FUZZ_CHECK(int(report.ReportID) > previous, "reports out of order or repeated");
        previous = report.ReportID;
        XQZ_FUZZ_CHECK(parsed->UsesReportIDs() || report.ReportID == 0,
                       "a report identifier without Report ID items");
        for (const std::uint32_t bits : {report.InputBits, report.OutputBits, report.FeatureBits})
            XQZ_FUZZ_CHECK((std::uint64_t(bits) + 7) / 8 + 1 <= MaxReportBytes, "a report beyond hidraw's buffer");
    }
    for (const THidReportType type : {THidReportType::Input, THidReportType::Output, THidReportType::Feature}) {
        const int length = parsed->ReportByteLength(type);
        XQZ_FUZZ_CHECK(length >= 0 && length <= MaxReportBytes, "a report length beyond hidraw's buffer");
        XQZ_FUZZ_CHECK(length != 1, "a report of the identifier byte alone");
    }
    return 0;
}
