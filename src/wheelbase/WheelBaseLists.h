#pragma once
// The pick lists of the Hardware page and the maps between a list position and the value a
// wheel-base record carries. A list without a selection has position -1; the forward maps treat it
// like any other position outside their rows and give the list's fallback value.

#include <QStringList>

#include <cstdint>

// "None", "Signal +/-", "Signal & Dir", "Signal 0..50..100": positions 1..3 are modes 1..3, every
// other position is 0 ("None").
std::uint8_t IndexToPWMMode(int Index);
// Position -> PWM frequency in Hz (16800 .. 2800); 16800 outside the list.
std::uint16_t IndexToPWMFrequency(int Index);
// Hz -> position; 0 for any frequency the list does not hold (16800 among them).
int PWMFrequencyToIndex(int Frequency);
// Position -> FFB frequency in Hz (1000 .. 4000); 2500, the list's default, outside the list.
std::uint16_t IndexToFFBFrequency(int Index);
// Hz -> position; -1 (no selection) for a frequency the list does not hold.
int FFBFrequencyToIndex(int Frequency);
// Position -> PWM period (9999 .. 199); 0 outside the list.
std::uint16_t IndexToPWMPeriod(int Index);
// Period -> position; -1 (no selection) for a period the list does not hold.
int PWMPeriodToIndex(int Period);
// The motor controller list starts at controller 1: position 0 is "PWM" = 1. A position outside
// the list (-1) gives 0.
std::uint8_t IndexToController(int Index);
// Controller -> position; -1 (no selection) for 0 and for anything past "CANopen".
int ControllerToIndex(int Controller);

// The items of each list, in list order, and the position each list starts at.
QStringList PWMModeItems();
QStringList PWMFrequencyItems();
QStringList FFBFrequencyItems();
QStringList PWMPeriodItems();
QStringList MotorControllerItems();
QStringList PIDModeItems();
QStringList CtlDirectionItems();

inline constexpr int DefaultPWMModeIndex = 0;
inline constexpr int DefaultPWMFrequencyIndex = 0;
inline constexpr int DefaultFFBFrequencyIndex = 3;
inline constexpr int DefaultPWMPeriodIndex = 0;
inline constexpr int DefaultMotorControllerIndex = 0;
inline constexpr int DefaultPIDModeIndex = 0;
inline constexpr int DefaultCtlDirectionIndex = 1;
