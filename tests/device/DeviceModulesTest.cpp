// The registry of device modules: one module per kind, a registration replaces the kind's module
// (and says which), a removal only takes out the module named, and pages lead to their module.
#include "device/DeviceModules.h"

#include "support/RecordingModule.h"

#include <gtest/gtest.h>

#include <QWidget>

TEST(DeviceModules, OneModulePerKindFoundByKindAndByItsPages)
{
    QWidget base;
    QWidget hardware;
    QWidget pedal;
    RecordingModule wheel(typWheelBase, {{pgBase, &base, QStringLiteral("Base")},
                                         {pgHardware, &hardware, QStringLiteral("Hardware")}});
    RecordingModule pedals(typPedal, {{pgPedal, &pedal, QStringLiteral("Pedal")}});
    RecordingModule shifter(typShifter);
    TDeviceModules modules;

    // Registered in any order, listed in the order of their kinds.
    EXPECT_EQ(modules.Register(pedals), nullptr);
    EXPECT_EQ(modules.Register(wheel), nullptr);
    EXPECT_EQ(modules.Register(shifter), nullptr);
    EXPECT_EQ(modules.All(), (std::vector<IDeviceModule *>{&wheel, &shifter, &pedals}));
    EXPECT_EQ(modules.Find(typPedal), &pedals);
    EXPECT_EQ(modules.Find(typHandbrake), nullptr);
    EXPECT_EQ(modules.Find(typUnknown), nullptr);

    struct Case
    {
        int Page;
        IDeviceModule *Expected;
    };
    for (const Case &c : {Case{pgBase, &wheel}, Case{pgHardware, &wheel}, Case{pgPedal, &pedals},
                          Case{pgDebug, nullptr}, Case{pgNone, nullptr}, Case{99, nullptr}})
        EXPECT_EQ(modules.ForPage(c.Page), c.Expected) << c.Page;

    // A second pedal module takes the kind's place; the first one's removal then changes nothing.
    RecordingModule wrapper(typPedal, {{pgPedal, &pedal, QStringLiteral("Pedal")}});
    EXPECT_EQ(modules.Register(wrapper), &pedals);
    EXPECT_EQ(modules.Find(typPedal), &wrapper);
    EXPECT_EQ(modules.ForPage(pgPedal), &wrapper);
    modules.Unregister(pedals);
    EXPECT_EQ(modules.Find(typPedal), &wrapper);
    modules.Unregister(wrapper);
    EXPECT_EQ(modules.Find(typPedal), nullptr);
    EXPECT_EQ(modules.ForPage(pgPedal), nullptr);
    EXPECT_EQ(modules.All().size(), 2u);
}
