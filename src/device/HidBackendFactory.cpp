// The choice between the real and the simulated HID layer.
#include "device/HidBackend.h"
#include "device/HidapiBackend.h"
#include "device/sim/SimHidBackend.h"

#include <QtGlobal>

std::unique_ptr<IHidBackend> CreateHidBackendFromEnvironment()
{
    if (qEnvironmentVariable("XQZ_HID_BACKEND").compare(QLatin1String("sim"), Qt::CaseInsensitive) == 0)
        return std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
    return std::make_unique<THidapiBackend>();
}
