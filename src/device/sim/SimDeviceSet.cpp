/*
 * Turns the XQZ_SIM_DEVICES text into device models and plugs them into the backend. Names are
 * split on commas, trimmed, lowercased and matched one by one. A repeated name replaces the
 * earlier model of its kind, and wheelbase and legacywheelbase share one slot, so the later one
 * wins. Models are added in a fixed order (wheel base, pedals, handbrake, shifter, adapter)
 * whatever order the text gives, with the wheel base's second interface last.
 */
#include "device/sim/SimDeviceSet.h"

#include "core/Log.h"

#include <QStringList>

TSimDeviceSet PlugSimDevices(TSimHidBackend &backend, const QString &selection, bool animated)
{
    QStringList names;
    for (const QString &name : selection.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = name.trimmed().toLower();
        // Trimming after the split drops entries made only of spaces, such as the first one in "
        // ,pedals".
        if (!trimmed.isEmpty())
            names.append(trimmed);
    }
    // This applies only when no name remains. "none" counts as a name, so it yields an empty set
    // rather than these five.
    if (names.isEmpty())
        names = {QStringLiteral("wheelbase"), QStringLiteral("pedals"), QStringLiteral("handbrake"),
                 QStringLiteral("shifter"), QStringLiteral("adapter")};

    TSimDeviceSet set;
    for (const QString &name : names) {
        if (name == QLatin1String("wheelbase") || name == QLatin1String("legacywheelbase")) {
            TSimWheelBaseOptions options;
            if (name == QLatin1String("legacywheelbase")) {
                // The legacy base differs only in its version and in having the second interface.
                options.Identity.Version = {1, 0, 1, 12};
                options.SecondInterface = true;
            }
            set.WheelBase = std::make_shared<TSimWheelBase>(options);
        } else if (name == QLatin1String("pedals")) {
            set.Pedals = std::make_shared<TSimPedals>();
        } else if (name == QLatin1String("handbrake")) {
            set.Handbrake = std::make_shared<TSimHandbrake>();
        } else if (name == QLatin1String("shifter")) {
            set.Shifter = std::make_shared<TSimShifter>();
        } else if (name == QLatin1String("adapter")) {
            set.Adapter = std::make_shared<TSimAdapter>();
        } else if (name != QLatin1String("none")) {
            LogMessage(etWarning,
                       QStringLiteral("Unknown simulated device \"%1\" in XQZ_SIM_DEVICES").arg(name));
        }
    }

    const std::shared_ptr<TSimProtocolDevice> devices[] = {set.WheelBase, set.Pedals, set.Handbrake,
                                                           set.Shifter, set.Adapter};
    for (const std::shared_ptr<TSimProtocolDevice> &device : devices) {
        if (!device)
            continue;
        device->SetAnimated(animated);
        backend.AddDevice(device);
    }
    // The served accessories are not added to the backend here. Only their animation flag is set.
    if (set.WheelBase) {
        // The pedals and the shifter plugged into the wheel base move too.
        if (const auto pedals = set.WheelBase->ServedPedals())
            pedals->SetAnimated(animated);
        if (const auto shifter = set.WheelBase->ServedShifter())
            shifter->SetAnimated(animated);
    }
    // The second interface is added after the base itself.
    if (set.WheelBase && set.WheelBase->SecondInterface())
        backend.AddDevice(set.WheelBase->SecondInterface());
    return set;
}
