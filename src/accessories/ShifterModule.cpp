#include "accessories/ShifterModule.h"

TShifterModule::TShifterModule(IDeviceModuleHost &Host, QWidget *PageParent)
    : TAccessoryModule(Host,
                       {typShifter, pgShifter, "TabShifter", "Shifter", "cShifterSelector", "Select Shifter"},
                       PageParent)
{
}
