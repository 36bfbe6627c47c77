#include "device/HidReportDescriptor.h"
#include "device/HidapiBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses from a heap block of exactly the descriptor's size, so a read past the end is caught by
// the address sanitizer.
std::optional<THidReportDescriptor> ParseExact(const Bytes &bytes, QString *error = nullptr)
{
    auto block = std::make_unique<std::uint8_t[]>(bytes.size() + (bytes.empty() ? 1 : 0));
    std::copy(bytes.begin(), bytes.end(), block.get());
    return THidReportDescriptor::Parse({block.get(), bytes.size()}, error);
}

// Vendor-defined configuration interface: 63-byte input reports 0x01 and 0x41, a 63-byte output
// report 0x14.
const Bytes kVendorInOut = {
    0x06, 0x00, 0xFF, // Usage Page (Vendor 0xFF00)
    0x09, 0x01,       // Usage (1)
    0xA1, 0x01,       // Collection (Application)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x85, 0x01,       //   Report ID (1)
    0x95, 0x3F,       //   Report Count (63)
    0x09, 0x02,       //   Usage (2)
    0x81, 0x02,       //   Input (Data, Var, Abs)
    0x85, 0x41,       //   Report ID (0x41)
    0x09, 0x03,       //   Usage (3)
    0x81, 0x02,       //   Input
    0x85, 0x14,       //   Report ID (0x14)
    0x09, 0x04,       //   Usage (4)
    0x91, 0x02,       //   Output (Data, Var, Abs)
    0xC0,             // End Collection
};

// The same interface without report identifiers and with 32-byte reports.
const Bytes kVendorUnnumbered = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, // Usage Page, Usage, Collection (Application)
    0x15, 0x00, 0x26, 0xFF, 0x00,             //   Logical 0..255
    0x75, 0x08, 0x95, 0x20,                   //   8 bits x 32
    0x09, 0x02, 0x81, 0x02,                   //   Input
    0x09, 0x03, 0x91, 0x02,                   //   Output
    0xC0,
};

// A gamepad: 16 buttons, four 8-bit axes, a 4-bit hat and 4 bits of padding; input only.
const Bytes kGamepad = {
    0x05, 0x01,                         // Usage Page (Generic Desktop)
    0x09, 0x05,                         // Usage (Game Pad)
    0xA1, 0x01,                         // Collection (Application)
    0x05, 0x09, 0x19, 0x01, 0x29, 0x10, // Usage Page (Button), Usage Min 1, Usage Max 16
    0x15, 0x00, 0x25, 0x01,             //   Logical 0..1
    0x75, 0x01, 0x95, 0x10,             //   1 bit x 16
    0x81, 0x02,                         //   Input
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x32, 0x09, 0x35, // X, Y, Z, Rz
    0x15, 0x00, 0x26, 0xFF, 0x00,                               //   Logical 0..255
    0x75, 0x08, 0x95, 0x04,                                     //   8 bits x 4
    0x81, 0x02,                                                 //   Input
    0x09, 0x39,                                                 //   Usage (Hat switch)
    0x15, 0x00, 0x25, 0x07,                                     //   Logical 0..7
    0x35, 0x00, 0x46, 0x3B, 0x01,                               //   Physical 0..315
    0x65, 0x14,                                                 //   Unit (degrees)
    0x75, 0x04, 0x95, 0x01,                                     //   4 bits x 1
    0x81, 0x42,                                                 //   Input (Data, Var, Abs, Null)
    0x65, 0x00,                                                 //   Unit (none)
    0x75, 0x04, 0x95, 0x01,                                     //   4 bits padding
    0x81, 0x03,                                                 //   Input (Constant)
    0xC0,
};

// Push/Pop: report 3 is declared between Push and Pop with its own size and count; after Pop the
// fields belong to report 2 again with 8 bits x 4.
const Bytes kPushPop = {
    0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, // Generic Desktop, Joystick, Collection
    0x85, 0x02, 0x75, 0x08, 0x95, 0x04, //   Report ID 2, 8 bits x 4
    0xA4,                               //   Push
    0x85, 0x03, 0x75, 0x10, 0x95, 0x05, //   Report ID 3, 16 bits x 5
    0x91, 0x02,                         //   Output (report 3: 80 bits)
    0xB4,                               //   Pop
    0x91, 0x02,                         //   Output (report 2: 32 bits)
    0xC0,
};

// A long item (tag 0x10, three data bytes) between ordinary items, and a feature report.
const Bytes kLongItemAndFeature = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, // Vendor page, Collection
    0xFE, 0x03, 0x10, 0xAA, 0xBB, 0xCC,       //   long item, skipped
    0x85, 0x05, 0x75, 0x08, 0x95, 0x07,       //   Report ID 5, 8 bits x 7
    0xB1, 0x02,                               //   Feature
    0x95, 0x02, 0x91, 0x02,                   //   Output (report 5: 2 bytes)
    0xC0,
};

struct TValidCase
{
    const char *Name;
    const Bytes *Descriptor;
    bool UsesIds;
    int InputLength;
    int OutputLength;
    int FeatureLength;
};

} // namespace

TEST(HidReportDescriptor, LengthsOfRealWorldShapedDescriptors)
{
    const Bytes empty;
    const TValidCase cases[] = {
        {"vendor 64-byte in/out with ids", &kVendorInOut, true, 64, 64, 0},
        {"vendor without ids counts the identifier byte", &kVendorUnnumbered, false, 33, 33, 0},
        {"gamepad: 56 input bits, no output", &kGamepad, false, 8, 0, 0},
        {"push/pop restores report 2's size", &kPushPop, true, 0, 11, 0},
        {"long item skipped, feature report", &kLongItemAndFeature, true, 0, 3, 8},
        {"empty descriptor has no reports", &empty, false, 0, 0, 0},
    };
    for (const TValidCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QString error;
        const auto parsed = ParseExact(*c.Descriptor, &error);
        ASSERT_TRUE(parsed.has_value()) << error.toStdString();
        EXPECT_EQ(parsed->UsesReportIDs(), c.UsesIds);
        EXPECT_EQ(parsed->InputReportByteLength(), c.InputLength);
        EXPECT_EQ(parsed->OutputReportByteLength(), c.OutputLength);
        EXPECT_EQ(parsed->FeatureReportByteLength(), c.FeatureLength);
    }
}

TEST(HidReportDescriptor, ReportsAreKeptPerIdentifier)
{
    const auto vendor = ParseExact(kVendorInOut);
    ASSERT_TRUE(vendor.has_value());
    ASSERT_EQ(vendor->Reports().size(), 3u);
    EXPECT_EQ(vendor->Reports()[0].ReportID, 0x01);
    EXPECT_EQ(vendor->Reports()[0].InputBits, 63u * 8);
    EXPECT_EQ(vendor->Reports()[0].OutputBits, 0u);
    EXPECT_EQ(vendor->Reports()[1].ReportID, 0x14);
    EXPECT_EQ(vendor->Reports()[1].InputBits, 0u);
    EXPECT_EQ(vendor->Reports()[1].OutputBits, 63u * 8);
    EXPECT_EQ(vendor->Reports()[2].ReportID, 0x41);
    EXPECT_EQ(vendor->Reports()[2].InputBits, 63u * 8);

    const auto pushPop = ParseExact(kPushPop);
    ASSERT_TRUE(pushPop.has_value());
    ASSERT_EQ(pushPop->Reports().size(), 2u);
    EXPECT_EQ(pushPop->Reports()[0].ReportID, 2);
    EXPECT_EQ(pushPop->Reports()[0].OutputBits, 32u);
    EXPECT_EQ(pushPop->Reports()[1].ReportID, 3);
    EXPECT_EQ(pushPop->Reports()[1].OutputBits, 80u);
}

TEST(HidReportDescriptor, MalformedInputIsAnError)
{
    const struct
    {
        const char *Name;
        Bytes Descriptor;
    } cases[] = {
        {"two-byte data cut after one byte", {0x26, 0xFF}},
        {"four-byte data cut after two bytes", {0x27, 0xFF, 0xFF}},
        {"long item prefix alone", {0xFE}},
        {"long item without its tag", {0xFE, 0x02}},
        {"long item data cut short", {0xFE, 0x05, 0x10, 0xAA}},
        {"Pop without Push", {0xB4}},
        {"Push five deep", {0xA4, 0xA4, 0xA4, 0xA4, 0xA4}},
        {"End Collection without Collection", {0xC0}},
        {"Collection never closed", {0xA1, 0x01, 0x75, 0x08}},
        {"Report ID 0", {0x85, 0x00}},
        {"Report ID 256", {0x86, 0x00, 0x01}},
        {"Report Size 257 bits", {0x76, 0x01, 0x01}},
        {"Report Count 12289", {0x96, 0x01, 0x30}},
        {"report longer than hidraw can carry", {0x76, 0x00, 0x01, 0x96, 0x00, 0x30, 0x81, 0x02}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QString error;
        EXPECT_FALSE(ParseExact(c.Descriptor, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(HidReportDescriptor, EveryTruncationOfARealDescriptorIsRejected)
{
    // From the Collection item on, every prefix short of the whole is incomplete: either an item
    // is cut or the collection is left open. None may be read past its end.
    for (const Bytes *descriptor : {&kVendorInOut, &kGamepad, &kPushPop, &kLongItemAndFeature}) {
        const auto open = static_cast<std::size_t>(std::find(descriptor->begin(), descriptor->end(), 0xA1) -
                                                   descriptor->begin());
        ASSERT_LT(open, descriptor->size());
        for (std::size_t length = open + 1; length < descriptor->size(); ++length) {
            SCOPED_TRACE(length);
            const Bytes prefix(descriptor->begin(),
                               descriptor->begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(ParseExact(prefix).has_value());
        }
    }
}

TEST(HidapiBackend, OnlyHidrawDevicePathsNameASysfsNode)
{
    EXPECT_EQ(THidapiBackend::HidrawNode(QStringLiteral("/dev/hidraw3")), QStringLiteral("hidraw3"));
    EXPECT_EQ(THidapiBackend::HidrawNode(QStringLiteral("/dev/hidraw12")), QStringLiteral("hidraw12"));
    for (const char *path : {"/dev/hidraw", "/dev/hidraw1a", "/dev/../hidraw1", "hidraw1", "/dev/hidraw1/..",
                             "/dev/usb/hiddev0", "/dev/hidraw1\n", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(THidapiBackend::HidrawNode(QString::fromLatin1(path)).has_value());
    }
}
