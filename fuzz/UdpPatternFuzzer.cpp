// UDP routing patterns as plugins set them and datagrams as the network delivers them. The input is
// up to ten pattern lines (slot 0 first), an empty line, then the datagram's bytes:
//     $52 $43 ? $0
//     $1F
//
//     RC...
// The matcher is checked against itself pattern by pattern: the slot it picks with all patterns set
// must be the first slot whose pattern, set alone, takes the datagram.

#include "FuzzSupport.h"

#include "telemetry/SharedMemory.h"
#include "telemetry/UdpPattern.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using TPatterns = std::array<QByteArray, UdpSlotCount>;

// Whether Pattern, set alone, takes Datagram. Slot 0 is also the answer for "no pattern takes it",
// so the pattern goes to a slot of its own and a pattern of one "any byte" token, which takes
// everything, sits behind it in the last slot.
bool TakesAlone(const QByteArray &Pattern, const QByteArray &Datagram)
{
    ClearUdpPatterns();
    constexpr int probe = UdpSlotCount - 2;
    constexpr int anything = UdpSlotCount - 1;
    SetUdpPattern(probe, Pattern);
    SetUdpPattern(anything, QByteArrayLiteral("?"));
    const int slot = MatchUdpPattern(Datagram);
    XQZ_FUZZ_CHECK(slot == probe || slot == anything, "a pattern of one any-byte token did not match");
    return slot == probe;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QByteArray input(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    const qsizetype split = input.indexOf("\n\n");
    const QByteArray head = split < 0 ? input : input.first(split);
    const QByteArray datagram = split < 0 ? QByteArray() : input.sliced(split + 2);
    TPatterns patterns;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i < lines.size() && i < UdpSlotCount; ++i)
        patterns[static_cast<std::size_t>(i)] = lines[i];

    XQZ_FUZZ_CHECK(!SetUdpPattern(-1, head) && !SetUdpPattern(UdpSlotCount, head), "a slot out of range was set");

    ClearUdpPatterns();
    for (int id = 0; id < UdpSlotCount; ++id) {
        XQZ_FUZZ_CHECK(SetUdpPattern(id, patterns[std::size_t(id)]), "a pattern was refused");
        XQZ_FUZZ_CHECK(UdpPattern(id) == patterns[std::size_t(id)], "a pattern reads back differently");
    }
    const int slot = MatchUdpPattern(datagram);
    XQZ_FUZZ_CHECK(slot >= 0 && slot < UdpSlotCount, "a slot out of range");

    int first = -1;
    for (int id = 0; id < UdpSlotCount && first < 0; ++id)
        if (TakesAlone(patterns[std::size_t(id)], datagram))
            first = id;
    // 0 also stands for "no pattern takes it".
    XQZ_FUZZ_CHECK(slot == std::max(first, 0), "the slot taken is not the first pattern that takes the datagram");

    if (first >= 0) {
        // Only as many bytes count as the pattern has tokens: a longer datagram matches too, and so
        // does a shorter one.
        const QByteArray &pattern = patterns[std::size_t(first)];
        const qsizetype tokens = pattern.count(' ') + 1;
        if (datagram.size() >= tokens)
            XQZ_FUZZ_CHECK(TakesAlone(pattern, datagram + QByteArray(3, '\xA5')),
                           "bytes past the pattern's end changed the match");
        XQZ_FUZZ_CHECK(TakesAlone(pattern, datagram.first(datagram.size() / 2)),
                       "a shorter datagram stopped matching");
    }
    return 0;
}
