#pragma once
// The program's reading of a record a simulated device keeps, for tests that follow a value from a
// page to the device and look at a field the device itself does not name. Both sides' layouts are
// pinned against bytes written out by hand in the golden-byte tests.

#include "core/WireCodec.h"
#include "device/sim/SimRecord.h"

#include <gtest/gtest.h>

#include <cstddef>

template <WireRecord T, class R, std::size_t N> T SimRecordAs(const TSimRecord<R, N> &kept)
{
    T record{};
    EXPECT_TRUE(DecodeWire(kept.Bytes(), record)) << "the device keeps " << N << " bytes";
    return record;
}
