#include "accessories/HandbrakeModule.h"

#include "device/Sampler.h"

THandbrakeModule::THandbrakeModule(IDeviceModuleHost &Host, QWidget *PageParent)
    : TAccessoryModule(
          Host,
          {typHandbrake, pgHandbrake, "TabHandbrake", "Handbrake", "cHandbrakeSelector", "Select Handbrake"},
          PageParent)
{
}

void THandbrakeModule::InitRecord(std::uint16_t SamplingWindow)
{
    TAccessoryModule::InitRecord(SamplingWindow);
    InitSampler(HandbrakeBar.Sampler, SamplingWindow);
}
