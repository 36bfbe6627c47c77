#pragma once
// The UI-state timer's rules for the curve presets of the pedal and handbrake pages: the first
// entries of a preset list are the built-in shapes, which can be neither renamed nor deleted, and
// the pedals' preset list is used only once an axis is chosen.

// The built-in shapes at the top of every preset list.
inline constexpr int BuiltInPresetCount = 6;

// Delete and Rename of a preset list with PresetIndex selected (-1: none).
bool PresetEditEnabled(int PresetIndex);
// The pedals' preset list with AxisIndex chosen in the axis list (0: "Select Axis").
bool PedalPresetListEnabled(int AxisIndex);
