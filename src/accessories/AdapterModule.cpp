#include "accessories/AdapterModule.h"

TAdapterModule::TAdapterModule(IDeviceModuleHost &Host, QWidget *PageParent)
    : TAccessoryModule(Host,
                       {typAdapter, pgAdapter, "TabAdapter", "Adapter", "cAdapterSelector", "Select Adapter"},
                       PageParent)
{
}
