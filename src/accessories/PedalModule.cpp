#include "accessories/PedalModule.h"

#include "device/Sampler.h"

TPedalModule::TPedalModule(IDeviceModuleHost &Host, QWidget *PageParent)
    : TAccessoryModule(Host, {typPedal, pgPedal, "TabPedal", "Pedal", "cPedalSelector", "Select Pedal"},
                       PageParent)
{
}

void TPedalModule::InitRecord(std::uint16_t SamplingWindow)
{
    TAccessoryModule::InitRecord(SamplingWindow);
    for (TBarContainer *bar : {&PedalRXBar, &PedalRYBar, &PedalRZBar, &PedalZBar})
        InitSampler(bar->Sampler, SamplingWindow);
}
