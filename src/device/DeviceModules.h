#pragma once
// The registered device modules, one per device kind (TDeviceType). The main window registers
// the five kinds' modules, one line each; the device link and the shell look them up by kind or
// by page. A kind without a module is served by nobody: its reports go nowhere.
//
// The registry does not own the modules; they must outlive their registration.

#include "device/DeviceTypes.h"

#include <array>
#include <vector>

class IDeviceModule;

class TDeviceModules
{
public:
    // Registers Module for its kind and returns the module it replaces (null when none), so that a
    // wrapper can stand in for a module and pass on to it.
    IDeviceModule *Register(IDeviceModule &Module);
    // Removes the kind's module (when it is Module: a wrapper that went keeps its successor out).
    void Unregister(const IDeviceModule &Module);

    // The kind's module; null when none is registered (and for typUnknown).
    IDeviceModule *Find(TDeviceType Kind) const;
    // The module one of whose pages carries Number; null for pages of no module (pgNone).
    IDeviceModule *ForPage(int Number) const;
    // Every registered module in the order of their kinds.
    std::vector<IDeviceModule *> All() const;

private:
    std::array<IDeviceModule *, typUnknown> FModules{};
};
