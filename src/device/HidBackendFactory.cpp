// The choice between the real and the simulated HID layer.
#include "device/HidBackend.h"
#include "device/HidapiBackend.h"
#include "device/sim/SimDeviceSet.h"
#include "device/sim/SimHidBackend.h"

#include <QtGlobal>

std::unique_ptr<IHidBackend> CreateHidBackendFromEnvironment()
{
    // An unset variable reads as empty and selects hidapi. The comparison ignores case, so "SIM"
    // works too.
    if (qEnvironmentVariable("XQZ_HID_BACKEND").compare(QLatin1String("sim"), Qt::CaseInsensitive) == 0) {
        auto backend = std::make_unique<TSimHidBackend>(TSimDelivery::Threaded);
        // The devices go in before the backend is handed out.
        PlugSimDevices(*backend, qEnvironmentVariable("XQZ_SIM_DEVICES"));
        return backend;
    }
    return std::make_unique<THidapiBackend>();
}
