#include "device/Sampler.h"

#include <algorithm>
#include <limits>

namespace {
// The window length follows the message rate; a device that reports absurd rates must not make
// the window grow past what its 16-bit length can describe.
constexpr std::int64_t MaxWindow = std::numeric_limits<std::uint16_t>::max();
} // namespace

void InitSampler(TSampler &Sampler, std::uint16_t Length)
{
    if (Length == 0)
        Length = DefaultSamplerRate;
    Sampler.Rate = Length;
    Sampler.Samples.assign(Length, 0);
    Sampler.Index = 0;
}

void ResetSampler(TSampler &Sampler, std::int32_t MsgRate)
{
    if (Sampler.Rate == 0)
        Sampler.Rate = DefaultSamplerRate;
    std::int64_t length = Sampler.Rate;
    if (MsgRate > 0)
        length = std::min<std::int64_t>(MsgRate / 30 + 1, MaxWindow);
    Sampler.Samples.assign(static_cast<std::size_t>(length), 0);
    Sampler.Index = 0;
}

bool SamplerAdd(TSampler &Sampler, std::uint16_t Value)
{
    if (Sampler.Index < 0 || static_cast<std::size_t>(Sampler.Index) >= Sampler.Samples.size())
        return false;
    Sampler.Samples[static_cast<std::size_t>(Sampler.Index)] = Value;
    ++Sampler.Index;
    return true;
}

void ResetBarContainer(TBarContainer &Bar, std::int32_t MsgRate)
{
    Bar.Tmp = 0;
    Bar.Output = 0;
    ResetSampler(Bar.Sampler, MsgRate);
}
