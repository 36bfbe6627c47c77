/*
 * Converts between Hardware page pick-list positions and the values wheel-base records carry, and
 * supplies each list's item texts. Forward maps check the position with InList and give a fixed
 * fallback when it is outside the table. Reverse maps search with PositionOf and give -1, or 0 for
 * PWM frequency, when the value is absent. The item texts follow the tables' order, so one
 * position names the same entry in both.
 */
#include "wheelbase/WheelBaseLists.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::array<std::uint16_t, 6> PWMFrequencies = {16800, 8400, 5600, 4200, 3360, 2800};
constexpr std::array<std::uint16_t, 7> FFBFrequencies = {1000, 1500, 2000, 2500, 3000, 3500, 4000};
constexpr std::array<std::uint16_t, 11> PWMPeriods = {9999, 4999, 2499, 1999, 1249, 999,
                                                      624,  499,  399,  249,  199};
constexpr int ControllerCount = 5;

// The sign test comes before the cast to size_t, so -1 (no selection) fails instead of wrapping to
// a huge index.
template <std::size_t N> bool InList(int Index)
{
    return Index >= 0 && static_cast<std::size_t>(Index) < N;
}

// Linear search giving the first matching position, or -1 when none matches.
template <std::size_t N> int PositionOf(const std::array<std::uint16_t, N> &Values, int Value)
{
    for (std::size_t i = 0; i < N; ++i)
        if (Values[i] == Value)
            return static_cast<int>(i);
    return -1;
}

} // namespace

std::uint8_t IndexToPWMMode(int Index)
{
    // Positions 1..3 map to themselves; -1, 0 and 4 or more all give mode 0.
    return Index >= 1 && Index <= 3 ? static_cast<std::uint8_t>(Index) : 0;
}

std::uint16_t IndexToPWMFrequency(int Index)
{
    return InList<PWMFrequencies.size()>(Index) ? PWMFrequencies[static_cast<std::size_t>(Index)]
                                                : PWMFrequencies[0];
}

int PWMFrequencyToIndex(int Frequency)
{
    const int position = PositionOf(PWMFrequencies, Frequency);
    // An unknown frequency selects position 0, the same as 16800, unlike the FFB and period maps,
    // which give -1.
    return position < 0 ? 0 : position;
}

std::uint16_t IndexToFFBFrequency(int Index)
{
    return InList<FFBFrequencies.size()>(Index) ? FFBFrequencies[static_cast<std::size_t>(Index)]
                                                : FFBFrequencies[DefaultFFBFrequencyIndex];
}

int FFBFrequencyToIndex(int Frequency)
{
    return PositionOf(FFBFrequencies, Frequency);
}

std::uint16_t IndexToPWMPeriod(int Index)
{
    return InList<PWMPeriods.size()>(Index) ? PWMPeriods[static_cast<std::size_t>(Index)] : 0;
}

int PWMPeriodToIndex(int Period)
{
    return PositionOf(PWMPeriods, Period);
}

std::uint8_t IndexToController(int Index)
{
    // Shifted by one: position 4 ("CANopen") gives controller 5.
    return InList<ControllerCount>(Index) ? static_cast<std::uint8_t>(Index + 1) : 0;
}

int ControllerToIndex(int Controller)
{
    return Controller >= 1 && Controller <= ControllerCount ? Controller - 1 : -1;
}

QStringList PWMModeItems()
{
    return {QStringLiteral("None"), QStringLiteral("Signal +/-"), QStringLiteral("Signal & Dir"),
            QStringLiteral("Signal 0..50..100")};
}

QStringList PWMFrequencyItems()
{
    return {QStringLiteral("16.8 kHz"), QStringLiteral("8.4 kHz"),  QStringLiteral("5.6 kHz"),
            QStringLiteral("4.2 kHz"),  QStringLiteral("3.36 kHz"), QStringLiteral("2.8 kHz")};
}

QStringList FFBFrequencyItems()
{
    return {QStringLiteral("1 kHz"),   QStringLiteral("1.5 kHz"), QStringLiteral("2 kHz"),
            QStringLiteral("2.5 kHz"), QStringLiteral("3 kHz"),   QStringLiteral("3.5 kHz"),
            QStringLiteral("4 kHz")};
}

QStringList PWMPeriodItems()
{
    QStringList items;
    // The period items are the table's own numbers, so a period's text always matches its value.
    for (const std::uint16_t period : PWMPeriods)
        items.append(QString::number(period));
    return items;
}

QStringList MotorControllerItems()
{
    return {QStringLiteral("PWM"), QStringLiteral("Internal DAC"), QStringLiteral("External DAC"),
            QStringLiteral("CAN"), QStringLiteral("CANopen")};
}

QStringList PIDModeItems()
{
    return {QStringLiteral("Automatic"), QStringLiteral("Manual")};
}

QStringList CtlDirectionItems()
{
    return {QStringLiteral("Direct"), QStringLiteral("Reverse")};
}
