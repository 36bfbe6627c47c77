#pragma once
// The built-in response curves of the pedal axes and the handbrake: the first six entries of every
// curve preset list. Index 0 ("Select Preset") is no curve at all; 1 to 5 are shapes computed over
// the points 0..PointCount - 1 with values 0..MaxValue.
//
// The values must come out the same on every compiler and machine, since they end up in devices
// and preset files: this code is built without floating-point contraction (-ffp-contract=off) and
// computes in double precision only, in an order whose result does not depend on wider
// intermediates (the normalisation divides first, so a shape's largest value maps onto MaxValue
// exactly).

#include "accessories/PresetRules.h"

#include <QString>
#include <QStringList>

#include <vector>

// Points of every response curve and the largest value a point takes.
inline constexpr int CurvePointCount = 21;
inline constexpr double CurveMaximum = 65535.0;

enum TBuiltInCurve : int
{
    bcSelectPreset = 0,
    bcLinear = 1,
    bcSine1 = 2,
    bcExponential1 = 3,
    bcExponential2 = 4,
    bcSine2 = 5,
};
// Entries 0..5 of a preset list; user presets follow from this index.
inline constexpr int BuiltInCurveCount = BuiltInPresetCount;

// "Select Preset", "Linear", "Sine 1", "Exponential 1", "Exponential 2", "Sine 2".
QStringList BuiltInCurveNames();

// The Y values of built-in curve Index (unrounded: the devices get them truncated toward zero).
// Empty for "Select Preset", an index outside 0..5 or fewer than two points.
std::vector<double> BuiltInCurve(int Index, int PointCount = CurvePointCount, double MaxValue = CurveMaximum);
