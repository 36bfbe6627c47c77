#pragma once
// Averaging windows of live input values (pedal axes, handbrake force).
//
// Each input report adds one sample; once the window is full the caller sums it, shows the
// average and resets the window with the device's measured message rate, so the next window
// covers about one thirtieth of a second of messages.

#include <QPointer>
#include <QProgressBar>

#include <cstdint>
#include <vector>

// Window length used when no message rate is known and none was configured.
inline constexpr std::uint16_t DefaultSamplerRate = 30;

struct TSampler
{
    // The window; its length is the window length (never 0 once initialised).
    std::vector<std::uint16_t> Samples;
    // Window length to use when no message rate is known (0 stands for 30).
    std::uint16_t Rate = 0;
    // Samples written since the window was last cleared: the next write position.
    std::int32_t Index = 0;
};

// Rate and window length become Length (0 is taken as 30: a window is never empty); Index 0.
void InitSampler(TSampler &Sampler, std::uint16_t Length);
// Clears the window; its new length is MsgRate div 30 + 1 when MsgRate is above 0, else Rate.
void ResetSampler(TSampler &Sampler, std::int32_t MsgRate);
// Stores Value at Index and moves Index on. A full window takes nothing more (returns false)
// until it is reset.
bool SamplerAdd(TSampler &Sampler, std::uint16_t Value);

// One live-value bar of the pedal or handbrake page.
struct TBarContainer
{
    // The bar that shows the value; may be null (page not built, or gone).
    QPointer<QProgressBar> Bar;
    TSampler Sampler;
    // 0xFFFF until a position has been shown.
    std::uint16_t PrevPos = 0xFFFF;
    // Running sum of the current window's samples.
    std::uint32_t Tmp = 0;
    // The last averaged value.
    std::uint16_t Output = 0;
};

// Tmp and Output become 0, then the bar's window is reset with MsgRate.
void ResetBarContainer(TBarContainer &Bar, std::int32_t MsgRate);

// The live-value bars of the pedal axes and the handbrake.
inline TBarContainer PedalRXBar;
inline TBarContainer PedalRYBar;
inline TBarContainer PedalRZBar;
inline TBarContainer PedalZBar;
inline TBarContainer HandbrakeBar;
