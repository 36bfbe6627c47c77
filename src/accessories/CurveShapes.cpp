#include "accessories/CurveShapes.h"

#include "core/Functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Value mapped from InMin..InMax onto OutMin..OutMax and truncated toward zero; below InMin (or
// NaN) gives OutMin, above InMax gives OutMax. The fraction is formed first: (InMax - InMin) /
// (InMax - InMin) is exactly 1, so the largest value lands on OutMax exactly.
double Normalised(double Value, double InMin, double InMax, double OutMin, double OutMax)
{
    if (InMax - InMin == 0.0 || !(Value >= InMin))
        return OutMin;
    if (Value > InMax)
        return OutMax;
    const double fraction = (Value - InMin) / (InMax - InMin);
    return std::trunc(OutMin + fraction * (OutMax - OutMin));
}

// Base raised to a whole power by squaring and multiplying.
double WholePower(double Base, int Exponent)
{
    double result = 1.0;
    while (Exponent > 0) {
        if ((Exponent & 1) != 0)
            result *= Base;
        Base *= Base;
        Exponent >>= 1;
    }
    return result;
}

// The radians of a whole angle in degrees, rounded to single precision as the curves were first
// computed; the sines are then taken in double precision.
double Radians(int Degrees)
{
    const auto radians =
        static_cast<float>(static_cast<double>(static_cast<float>(Degrees)) * (std::numbers::pi / 180.0));
    return static_cast<double>(radians);
}

std::vector<double> NormalisedOver(const std::vector<double> &Raw, double MaxValue)
{
    const auto [low, high] = std::minmax_element(Raw.begin(), Raw.end());
    std::vector<double> curve;
    curve.reserve(Raw.size());
    for (const double value : Raw)
        curve.push_back(Normalised(value, *low, *high, 0.0, MaxValue));
    return curve;
}

} // namespace

QStringList BuiltInCurveNames()
{
    return {QStringLiteral("Select Preset"), QStringLiteral("Linear"),        QStringLiteral("Sine 1"),
            QStringLiteral("Exponential 1"), QStringLiteral("Exponential 2"), QStringLiteral("Sine 2")};
}

std::vector<double> BuiltInCurve(int Index, int PointCount, double MaxValue)
{
    if (PointCount < 2)
        return {};
    const int last = PointCount - 1;
    // The step between two points of the straight line, kept in single precision (3276.75 for 21
    // points up to 65535, which single precision holds exactly).
    const auto step = static_cast<double>(static_cast<float>(MaxValue / last));
    std::vector<double> curve;
    switch (Index) {
    case bcLinear:
        for (int i = 0; i < last; ++i)
            curve.push_back(i * step);
        curve.push_back(MaxValue);
        break;
    case bcSine1:
        // -90 to 180 degrees: the curve peaks two thirds of the way and ends half way up.
        for (int i = 0; i <= last; ++i)
            curve.push_back(
                Normalised(std::sin(Radians(MapRange(i, 0, last, -90, 180))), -1.0, 1.0, 0.0, MaxValue));
        break;
    case bcSine2:
        // 0 to 180 degrees: up to the middle and back down to 0.
        for (int i = 0; i <= last; ++i)
            curve.push_back(
                Normalised(std::sin(Radians(MapRange(i, 0, last, 0, 180))), 0.0, 1.0, 0.0, MaxValue));
        break;
    case bcExponential1: {
        std::vector<double> raw;
        for (int i = 0; i <= last; ++i)
            raw.push_back(WholePower(1.1622, i) * step);
        curve = NormalisedOver(raw, MaxValue);
        break;
    }
    case bcExponential2: {
        // A straight line of twice the slope less an exponential: it peaks before the end.
        std::vector<double> raw;
        for (int i = 0; i <= last; ++i)
            raw.push_back(2.0 * (i * step) - WholePower(1.165, i) * step);
        curve = NormalisedOver(raw, MaxValue);
        break;
    }
    default:
        break;
    }
    return curve;
}
