#pragma once
// Helpers of the golden-byte tests, which hold the program's records and the simulated devices'
// own layouts against the same bytes, written out by hand from the record layouts.

#include "core/WireCodec.h"
#include "device/SimTestLink.h"
#include "device/sim/SimProtocolDevice.h"
#include "support/RecordTestKit.h"
#include "support/SimRecordAs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// The program's codec writes the record as exactly these bytes and reads them back as the record.
template <WireRecord T> void ExpectWireImage(const T &record, const std::vector<std::uint8_t> &golden)
{
    EXPECT_EQ(EncodeWire(record), golden);
    T decoded{};
    ASSERT_TRUE(DecodeWire(golden, decoded));
    EXPECT_TRUE(RecordTestKit::Same(decoded, record));
}

// A field the simulated device names holds what the same field of the program's record holds.
#define EXPECT_SAME_FIELD(Kept, Record, Field)                                                               \
    EXPECT_EQ((Kept).Get(std::remove_cvref_t<decltype(Kept)>::Field), (Record).Field) << #Field

// A configuration write carrying the payload, sent to the model behind link; the device must take it.
inline void WriteTaken(TSimLink &link, const TSimProtocolDevice &model, std::uint8_t profile,
                       std::uint8_t requestType, std::uint8_t obj, const Bytes &payload)
{
    const Bytes report = WriteReport(profile, requestType, obj, payload);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(link.Write(report), 64);
    ASSERT_FALSE(model.Transcript().empty());
    EXPECT_EQ(model.Transcript().back().Status, TSimRequestStatus::Handled);
}

// The payload of the device's answer to a read request: what follows the reply type and the echoed
// identifier.
inline Bytes ReadBack(TSimLink &link, const char *request, std::size_t size)
{
    const std::vector<Bytes> replies = link.Ask(Hex(request));
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? Bytes{} : Slice(replies[0], 3, size);
}
