/*
 * Checks the built-in response curves against fixed tables. Each named curve must give 21 points
 * that, truncated toward zero to unsigned integers, equal its table row, and its name must sit at
 * its own index in the name list. Linear must keep its fractional values. The preset entry,
 * indices outside the list and an extra second argument must give an empty curve.
 */
#include "accessories/CurveShapes.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using TPoints = std::array<std::uint32_t, 21>;

// What the devices receive of each built-in curve (its values truncated toward zero).
struct TShape
{
    // Position of the curve in both BuiltInCurveNames and BuiltInCurve, so the name check and the
    // points check use the same index.
    int Index;
    const char *Name;
    TPoints Points;
};

// One row per curve that has points; the preset entry has none and is checked in the next test.
// Each number is the double truncated, e.g. Linear point 1 is 3276.75, listed as 3276.
const TShape kShapes[] = {
    {bcLinear, "Linear", {0,     3276,  6553,  9830,  13107, 16383, 19660, 22937, 26214, 29490, 32767,
                          36044, 39321, 42597, 45874, 49151, 52428, 55704, 58981, 62258, 65535}},
    {bcSine1, "Sine 1", {0,     973,   3571,  8037,  13507, 20492, 27641, 35053, 42893, 49644, 55937,
                         60555, 63931, 65410, 65131, 63148, 59276, 54264, 47643, 40694, 32767}},
    {bcExponential1, "Exponential 1", {0,     553,   1196,  1943,  2812,  3821,  4994,
                                       6358,  7942,  9784,  11924, 14411, 17302, 20662,
                                       24567, 29105, 34379, 40509, 47633, 55912, 65535}},
    {bcExponential2, "Exponential 2", {0,     5570,  11059, 16451, 21730, 26880, 31876,
                                       36696, 41309, 45681, 49772, 53537, 56922, 59862,
                                       62287, 64109, 65230, 65535, 64887, 63131, 60084}},
    {bcSine2, "Sine 2", {0,     10251, 20251, 29752, 38520, 46340, 53018, 58392, 62327, 64728, 65534,
                         64728, 62327, 58392, 53018, 46340, 38520, 29752, 20251, 10251, 0}},
};

TEST(CurveShapes, EachBuiltInCurveGivesTheDevicesItsTable)
{
    const QStringList names = BuiltInCurveNames();
    // Asserted first so that names[shape.Index] below cannot go past the end of the list.
    ASSERT_EQ(names.size(), BuiltInCurveCount);
    for (const TShape &shape : kShapes) {
        SCOPED_TRACE(shape.Name);
        EXPECT_EQ(names[shape.Index], QString::fromLatin1(shape.Name));
        const std::vector<double> curve = BuiltInCurve(shape.Index);
        // Asserted rather than expected, because the loop indexes the fixed 21-entry Points array
        // with the curve's own size.
        ASSERT_EQ(curve.size(), 21u);
        for (std::size_t i = 0; i < curve.size(); ++i)
            EXPECT_EQ(static_cast<std::uint32_t>(std::trunc(curve[i])), shape.Points[i]) << "point " << i;
    }
}

TEST(CurveShapes, LinearKeepsItsFractionsAndOtherEntriesGiveNoCurve)
{
    const std::vector<double> linear = BuiltInCurve(bcLinear);
    // Linear steps by 65535 / 20 = 3276.75. Steps that are multiples of 0.25 are exact in binary,
    // so plain equality holds; point 19 is 19 × 3276.75 = 62258.25.
    EXPECT_EQ(linear[1], 3276.75);
    EXPECT_EQ(linear[19], 62258.25);
    EXPECT_EQ(linear[20], 65535.0);
    EXPECT_EQ(BuiltInCurveNames()[bcSelectPreset], QStringLiteral("Select Preset"));
    // Covers the preset entry, one index below the list, one just past its end (BuiltInCurveCount)
    // and one far past it.
    for (const int index : {static_cast<int>(bcSelectPreset), -1, BuiltInCurveCount, 100})
        EXPECT_TRUE(BuiltInCurve(index).empty()) << index;
    // A valid index with a second argument of 1 also gives no points.
    EXPECT_TRUE(BuiltInCurve(bcLinear, 1).empty());
}

} // namespace
