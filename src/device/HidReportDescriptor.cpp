#include "device/HidReportDescriptor.h"

#include <algorithm>
#include <array>

namespace {

// Item types of the short item prefix (bits 2-3).
constexpr int kTypeMain = 0;
constexpr int kTypeGlobal = 1;

// Main item tags that declare report fields, and the collection brackets.
constexpr int kMainInput = 0x8;
constexpr int kMainOutput = 0x9;
constexpr int kMainCollection = 0xA;
constexpr int kMainFeature = 0xB;
constexpr int kMainEndCollection = 0xC;

// Global item tags that matter for report sizes.
constexpr int kGlobalReportSize = 0x7;
constexpr int kGlobalReportID = 0x8;
constexpr int kGlobalReportCount = 0x9;
constexpr int kGlobalPush = 0xA;
constexpr int kGlobalPop = 0xB;

// The prefix of a long item; its data is skipped.
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// The limits Linux applies when it parses a descriptor: a field of at most 256 bits, at most 12288
// fields per item, a global stack four deep, and a report that fits hidraw's 16384-byte buffer
// together with its identifier byte.
constexpr std::uint32_t kMaxReportSize = 256;
constexpr std::uint32_t kMaxReportCount = 12288;
constexpr std::size_t kMaxGlobalStack = 4;
constexpr std::uint64_t kMaxReportBits = (16384 - 1) * 8;

struct TGlobalState
{
    std::uint32_t ReportSize = 0;
    std::uint32_t ReportCount = 0;
    std::uint8_t ReportID = 0;
};

bool Fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

std::optional<THidReportDescriptor> THidReportDescriptor::Parse(std::span<const std::uint8_t> bytes,
                                                                QString *error)
{
    // Bits per report identifier and type (input, output, feature).
    std::array<std::array<std::uint64_t, 3>, 256> bits{};
    std::array<bool, 256> declared{};
    bool usesIds = false;

    TGlobalState global;
    std::vector<TGlobalState> stack;
    int collectionDepth = 0;

    auto fail = [error](const QString &reason) {
        Fail(error, reason);
        return std::optional<THidReportDescriptor>{};
    };

    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t itemStart = pos;
        const std::uint8_t prefix = bytes[pos++];

        if (prefix == kLongItemPrefix) {
            // Long item: data size, tag, then the data. No long item tags are defined, so the data
            // is only stepped over.
            if (bytes.size() - pos < 2)
                return fail(QStringLiteral("long item at offset %1 is truncated").arg(itemStart));
            const std::size_t dataSize = bytes[pos];
            pos += 2;
            if (bytes.size() - pos < dataSize)
                return fail(QStringLiteral("long item at offset %1 is truncated").arg(itemStart));
            pos += dataSize;
            continue;
        }

        const std::size_t sizeCode = prefix & 0x03;
        const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        const int type = (prefix >> 2) & 0x03;
        const int tag = prefix >> 4;
        if (bytes.size() - pos < dataSize)
            return fail(QStringLiteral("item at offset %1 is truncated").arg(itemStart));
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < dataSize; ++i)
            value |= static_cast<std::uint32_t>(bytes[pos + i]) << (8 * i);
        pos += dataSize;

        if (type == kTypeMain) {
            switch (tag) {
            case kMainInput:
            case kMainOutput:
            case kMainFeature: {
                const int kind = tag == kMainInput ? 0 : (tag == kMainOutput ? 1 : 2);
                std::uint64_t &total = bits[global.ReportID][kind];
                total += static_cast<std::uint64_t>(global.ReportSize) * global.ReportCount;
                if (total > kMaxReportBits)
                    return fail(QStringLiteral("report %1 is too long").arg(global.ReportID));
                declared[global.ReportID] = true;
                break;
            }
            case kMainCollection:
                ++collectionDepth;
                break;
            case kMainEndCollection:
                if (collectionDepth == 0)
                    return fail(
                        QStringLiteral("End Collection without Collection at offset %1").arg(itemStart));
                --collectionDepth;
                break;
            default:
                break; // reserved main items carry no fields
            }
        } else if (type == kTypeGlobal) {
            switch (tag) {
            case kGlobalReportSize:
                if (value > kMaxReportSize)
                    return fail(
                        QStringLiteral("Report Size %1 at offset %2 is invalid").arg(value).arg(itemStart));
                global.ReportSize = value;
                break;
            case kGlobalReportCount:
                if (value > kMaxReportCount)
                    return fail(
                        QStringLiteral("Report Count %1 at offset %2 is invalid").arg(value).arg(itemStart));
                global.ReportCount = value;
                break;
            case kGlobalReportID:
                if (value == 0 || value > 255)
                    return fail(
                        QStringLiteral("Report ID %1 at offset %2 is invalid").arg(value).arg(itemStart));
                global.ReportID = static_cast<std::uint8_t>(value);
                usesIds = true;
                break;
            case kGlobalPush:
                if (stack.size() >= kMaxGlobalStack)
                    return fail(
                        QStringLiteral("Push at offset %1 overflows the global stack").arg(itemStart));
                stack.push_back(global);
                break;
            case kGlobalPop:
                if (stack.empty())
                    return fail(QStringLiteral("Pop without Push at offset %1").arg(itemStart));
                global = stack.back();
                stack.pop_back();
                break;
            default:
                break; // usage page, logical and physical ranges, units: no bearing on sizes
            }
        }
        // Local items (usages, strings, designators) and reserved types have no bearing on sizes.
    }

    if (collectionDepth != 0)
        return fail(QStringLiteral("%1 collection(s) not closed").arg(collectionDepth));

    THidReportDescriptor result;
    result.FUsesReportIDs = usesIds;
    for (int id = 0; id < 256; ++id) {
        if (!declared[id])
            continue;
        THidReportBits entry;
        entry.ReportID = static_cast<std::uint8_t>(id);
        entry.InputBits = static_cast<std::uint32_t>(bits[id][0]);
        entry.OutputBits = static_cast<std::uint32_t>(bits[id][1]);
        entry.FeatureBits = static_cast<std::uint32_t>(bits[id][2]);
        result.FReports.push_back(entry);
    }
    return result;
}

int THidReportDescriptor::ReportByteLength(THidReportType type) const
{
    std::uint32_t longest = 0;
    bool any = false;
    for (const THidReportBits &report : FReports) {
        const std::uint32_t reportBits =
            type == THidReportType::Input
                ? report.InputBits
                : (type == THidReportType::Output ? report.OutputBits : report.FeatureBits);
        if (reportBits == 0)
            continue;
        any = true;
        longest = std::max(longest, (reportBits + 7) / 8);
    }
    return any ? static_cast<int>(longest) + 1 : 0;
}
