#pragma once
// The adapter board's pin record: one function value per pin of its 48-pin controller.

#include "core/RecordReflection.h"
#include "core/WireCodec.h"

#include <array>
#include <cstdint>

// Element i is the value of pin i + 1: the 1-based position of its function in the pin value
// list, 0 for no function.
using TPinArray = std::array<std::uint8_t, 48>;

struct TPinData
{
    TPinArray Pins{};
};
XQZ_DESCRIBE_RECORD(TPinData, (Pins));
static_assert(WireSize<TPinData>() == 48);
