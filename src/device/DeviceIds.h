#pragma once
// The vendor and product identifiers by which the program recognises its devices, and the kind
// names its texts use. A device belongs to a kind when its vendor identifier is one of ours and
// its product identifier is in the kind's list.

#include "device/DeviceTypes.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

inline constexpr std::array<std::uint16_t, 2> VendorIDs{0x6699, 0x0483};
inline constexpr std::array<std::uint16_t, 4> WheelBaseIDs{0x6000, 0x9876, 0xA3D5, 0xA3D6};
inline constexpr std::array<std::uint16_t, 4> ShifterIDs{0x7000, 0x7001, 0x7002, 0xA3D7};
inline constexpr std::array<std::uint16_t, 1> HandbrakeIDs{0xA3DE};
inline constexpr std::array<std::uint16_t, 2> PedalIDs{0x8000, 0xA3DF};
inline constexpr std::array<std::uint16_t, 2> AdapterIDs{0x9000, 0xA3DB};

template <std::size_t N> constexpr bool InIDList(const std::array<std::uint16_t, N> &List, std::uint16_t ID)
{
    return std::find(List.begin(), List.end(), ID) != List.end();
}

constexpr bool IsOurVendor(std::uint16_t VendorID) { return InIDList(VendorIDs, VendorID); }
constexpr bool IsWheelBaseID(std::uint16_t ProductID) { return InIDList(WheelBaseIDs, ProductID); }
constexpr bool IsShifterID(std::uint16_t ProductID) { return InIDList(ShifterIDs, ProductID); }
constexpr bool IsHandbrakeID(std::uint16_t ProductID) { return InIDList(HandbrakeIDs, ProductID); }
constexpr bool IsPedalID(std::uint16_t ProductID) { return InIDList(PedalIDs, ProductID); }
constexpr bool IsAdapterID(std::uint16_t ProductID) { return InIDList(AdapterIDs, ProductID); }

// The kind of one of our devices by its product identifier, tested in the order the arrival uses
// (wheel base, shifter, handbrake, pedals, adapter board); empty for a product we do not serve.
constexpr std::optional<TDeviceType> DeviceKindOf(std::uint16_t ProductID)
{
    if (IsWheelBaseID(ProductID))
        return typWheelBase;
    if (IsShifterID(ProductID))
        return typShifter;
    if (IsHandbrakeID(ProductID))
        return typHandbrake;
    if (IsPedalID(ProductID))
        return typPedal;
    if (IsAdapterID(ProductID))
        return typAdapter;
    return std::nullopt;
}

// The name of an accessory kind in texts: "Shifter", "Pedal", "Handbrake", "Adapter"; empty for
// the wheel base and an unknown kind.
QString DeviceKindName(TDeviceType Kind);

// A product identifier as four uppercase hexadecimal digits ("A3D5").
QString ProductIDText(std::uint16_t ProductID);
