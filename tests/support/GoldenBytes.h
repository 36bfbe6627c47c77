#pragma once
// Helpers of the golden-byte tests, which hold the program's records and the simulated devices'
// own layouts against the same bytes, written out by hand from the record layouts.

#include "core/WireCodec.h"
#include "support/RecordTestKit.h"
#include "support/SimRecordAs.h"

#include <gtest/gtest.h>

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
