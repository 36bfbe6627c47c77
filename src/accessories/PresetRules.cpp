/*
 * Two index tests the UI-state timer applies to preset controls.
 */
#include "accessories/PresetRules.h"

bool PresetEditEnabled(int PresetIndex)
{
    return PresetIndex >= BuiltInPresetCount;
}

bool PedalPresetListEnabled(int AxisIndex)
{
    return AxisIndex > 0;
}
