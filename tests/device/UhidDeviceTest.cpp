// The parts of the uhid transport that need no kernel: the report descriptor it gives the kernel
// (checked byte by byte and read back by our own parser, which is what the hidapi backend will do
// with it) and its refusals. The kernel side is exercised in the virtual machine (tests/vm).
#include "device/uhid/UhidDevice.h"
#include "device/HidReportDescriptor.h"
#include "device/sim/SimEchoDevice.h"
#include "device/sim/SimHidBackend.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(UhidDescriptor, ConfigurationInterfaceHasTheDevicesShape)
{
    const Bytes expected = {
        0x06, 0x00, 0xFF,                               // Usage Page (Vendor 0xFF00)
        0x09, 0x01,                                     // Usage (1)
        0xA1, 0x01,                                     // Collection (Application)
        0x15, 0x00,                                     //   Logical Minimum (0)
        0x26, 0xFF, 0x00,                               //   Logical Maximum (255)
        0x75, 0x08,                                     //   Report Size (8)
        0x85, 0x01, 0x09, 0x02, 0x95, 0x3F, 0x81, 0x02, // Report 0x01: 63 bytes in
        0x85, 0x41, 0x09, 0x03, 0x95, 0x3F, 0x81, 0x02, // Report 0x41: 63 bytes in
        0x85, 0x14, 0x09, 0x04, 0x95, 0x3F, 0x91, 0x02, // Report 0x14: 63 bytes out
        0xC0,                                           // End Collection
    };
    EXPECT_EQ(TUhidDevice::ReportDescriptor(64, 64, true), std::optional<Bytes>(expected));
}

TEST(UhidDescriptor, UnnumberedReportsCarryNoIdentifier)
{
    const Bytes expected = {
        0x06, 0x00, 0xFF,                   // Usage Page (Vendor 0xFF00)
        0x09, 0x01,                         // Usage (1)
        0xA1, 0x01,                         // Collection (Application)
        0x15, 0x00,                         //   Logical Minimum (0)
        0x26, 0xFF, 0x00,                   //   Logical Maximum (255)
        0x75, 0x08,                         //   Report Size (8)
        0x09, 0x02, 0x95, 0x1F, 0x81, 0x02, //   31 bytes in
        0x09, 0x04, 0x95, 0x0F, 0x91, 0x02, //   15 bytes out
        0xC0,                               // End Collection
    };
    EXPECT_EQ(TUhidDevice::ReportDescriptor(16, 32, false), std::optional<Bytes>(expected));
}

// The backend reads the lengths back from the descriptor: they must come out as the model gave them.
TEST(UhidDescriptor, LengthsSurviveTheParser)
{
    struct TCase
    {
        int Output;
        int Input;
        bool Numbered;
    };
    const TCase cases[] = {
        {64, 64, true},    // configuration interface
        {32, 64, true},    // old firmware's second interface
        {64, 64, false},   // unnumbered reports: the length still counts the identifier byte
        {300, 2, true},    // a count above 255 needs the two-byte item
        {0, 64, true},     // input only
        {4096, 4096, true} // the longest uhid carries
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Output << "/" << c.Input << (c.Numbered ? " numbered" : ""));
        const auto bytes = TUhidDevice::ReportDescriptor(c.Output, c.Input, c.Numbered);
        ASSERT_TRUE(bytes);
        QString error;
        const auto parsed = THidReportDescriptor::Parse(*bytes, &error);
        ASSERT_TRUE(parsed) << error.toStdString();
        EXPECT_EQ(parsed->OutputReportByteLength(), c.Output);
        EXPECT_EQ(parsed->InputReportByteLength(), c.Input);
        EXPECT_EQ(parsed->UsesReportIDs(), c.Numbered);
    }
}

TEST(UhidDescriptor, CountAboveByteUsesTwoByteItem)
{
    const auto bytes = TUhidDevice::ReportDescriptor(0, 301, false);
    ASSERT_TRUE(bytes);
    const Bytes countItem = {0x96, 0x2C, 0x01}; // Report Count (300)
    EXPECT_NE(std::search(bytes->begin(), bytes->end(), countItem.begin(), countItem.end()), bytes->end());
}

TEST(UhidDescriptor, IndescribableLengthsAreRefused)
{
    for (const auto &[output, input] : {std::pair{1, 64}, {64, 1}, {4097, 64}, {64, 4097}, {-1, 64}}) {
        SCOPED_TRACE(testing::Message() << output << "/" << input);
        EXPECT_FALSE(TUhidDevice::ReportDescriptor(output, input, true));
    }
}

TEST(UhidDevice, CreateFailsWithReasonAndLeavesTheModelFree)
{
    auto model = std::make_shared<TSimEchoDevice>(0x6699, 0xA3D5, QStringLiteral("Sim Wheel Base"));
    TUhidDevice device(model);
    QString error;
    EXPECT_FALSE(device.Create(error, "/nonexistent/uhid"));
    EXPECT_TRUE(error.contains(QStringLiteral("/nonexistent/uhid"))) << error.toStdString();
    EXPECT_FALSE(device.IsCreated());
    device.Destroy(); // nothing to destroy: no effect

    // The failed attempt did not claim the model: the simulated backend can still host it.
    TSimHidBackend backend;
    EXPECT_FALSE(backend.AddDevice(model).isEmpty());
}

TEST(UhidDevice, RefusesModelHostedElsewhereOrIndescribable)
{
    TSimHidBackend backend;
    auto hosted = std::make_shared<TSimEchoDevice>(0x6699, 0xA3DF, QStringLiteral("Sim Pedals"));
    ASSERT_FALSE(backend.AddDevice(hosted).isEmpty());
    QString error;
    EXPECT_FALSE(TUhidDevice(hosted).Create(error, "/nonexistent/uhid"));
    EXPECT_EQ(error, QStringLiteral("the model is hosted already"));

    auto tooLong = std::make_shared<TSimEchoDevice>(0x6699, 0xA3DF, QStringLiteral("Sim Pedals"), 5000);
    error.clear();
    EXPECT_FALSE(TUhidDevice(tooLong).Create(error, "/nonexistent/uhid"));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be described"))) << error.toStdString();
}

} // namespace
