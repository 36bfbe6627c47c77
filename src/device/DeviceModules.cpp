/*
 * Keeps one module pointer per known kind in a fixed array indexed by the kind's value. Register
 * and Unregister write a slot; Find, ForPage and All read the slots and skip empty ones.
 */
#include "device/DeviceModules.h"

#include "device/DeviceModule.h"

namespace {

bool Known(TDeviceType Kind)
{
    // The array has typUnknown slots, so only kinds below it index it; typUnknown and anything
    // larger would fall outside.
    return Kind < typUnknown;
}

} // namespace

IDeviceModule *TDeviceModules::Register(IDeviceModule &Module)
{
    const TDeviceType kind = Module.Kind();
    if (!Known(kind))
        return nullptr;
    IDeviceModule *previous = FModules[kind];
    FModules[kind] = &Module;
    return previous;
}

void TDeviceModules::Unregister(const IDeviceModule &Module)
{
    const TDeviceType kind = Module.Kind();
    if (Known(kind) && FModules[kind] == &Module)
        FModules[kind] = nullptr;
}

IDeviceModule *TDeviceModules::Find(TDeviceType Kind) const
{
    return Known(Kind) ? FModules[Kind] : nullptr;
}

IDeviceModule *TDeviceModules::ForPage(int Number) const
{
    if (Number == pgNone)
        return nullptr;
    for (IDeviceModule *module : FModules) {
        if (module == nullptr)
            continue;
        // Pages() is returned by value on each call. The first module in kind order that lists
        // Number wins.
        for (const TDevicePage &page : module->Pages())
            if (page.Number == Number)
                return module;
    }
    return nullptr;
}

std::vector<IDeviceModule *> TDeviceModules::All() const
{
    std::vector<IDeviceModule *> modules;
    for (IDeviceModule *module : FModules)
        if (module != nullptr)
            modules.push_back(module);
    return modules;
}
