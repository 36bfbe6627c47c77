#pragma once
// The named shared-memory blocks through which plugins read game telemetry: ten UDP slots
// ("$XQZUDP0" to "$XQZUDP9", 2048 bytes each, the latest datagram routed to each from byte 0) and
// the test block ("$XQZ0", 1024 bytes, a TmHidReport at byte 0).
//
// POSIX shared memory: the block "$XQZUDP0" is shm_open("/$XQZUDP0"), i.e. /dev/shm/$XQZUDP0, so
// any process of the same user opens it by name. A block that already exists is reused (blocks
// outlive the program on purpose: readers may keep them open across its restarts); one that is
// smaller than needed is grown, never written past its end. Views stay mapped until the process
// ends. No lock and no sequence marker: a reader can see a datagram half copied.
//
// The program writes a block through its descriptor (pwrite), never through the view: any process
// of the same user may shrink a block (ftruncate), and a store into a mapped page past the new end
// would end the program with SIGBUS. Before each write the block's size is checked, and a shrunk
// block is grown back to its size (and the event logged once per block).

#include "telemetry/TelemetryReport.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int UdpSlotCount = 10;
inline constexpr std::size_t UdpSlotSize = 2048;
inline constexpr std::size_t TestSharedMemSize = 1024;

using TSharedArray = std::array<std::uint8_t, UdpSlotSize>;
// The shape of one UDP slot.
struct TTmBytes
{
    TSharedArray Data;
};

// What goes before every block name when it is opened: "/" in the program. Tests put a prefix of
// their own in front of the names ("/xqztest1234_") so that they never touch the program's blocks.
const QString &SharedMemoryPrefix();
void SetSharedMemoryPrefix(const QString &Prefix);

// The slot table: the view of UDP slot Id, nullptr while it is absent. For reading: a read past the
// end of a block that another process shrank faults; the program itself only writes.
TTmBytes *UdpSlot(int Id);
// The view of the test block, nullptr while it is absent. For reading, as UdpSlot.
TmHidReport *TestSharedReport();

// Writes Size bytes of Data at the start of UDP slot Id (at most the slot's size; the rest of the
// slot keeps what it held). False, writing nothing, when the slot is absent or the write failed.
bool WriteUdpSlot(int Id, const void *Data, std::size_t Size);
// Reads the test block's report; false when the block is absent or cannot be read.
bool ReadTestSharedReport(TmHidReport &Report);
// Writes Report over the test block's report; false when the block is absent or the write failed.
bool WriteTestSharedReport(const TmHidReport &Report);

// Unmaps every view and closes its descriptor (the blocks stay). The program never calls it, its
// views live until it ends; tests use it to start from no views.
void UnmapSharedBlocks();

// Creates (or opens) the block aName followed by the decimal Id, of Asize bytes, and maps it.
// IsGeneric: the view becomes UDP slot Id (Id 10 and above: the block is made but not mapped);
// otherwise it becomes the test view. False, logged with the reason, when the block cannot be
// created, opened, grown to Asize or mapped, or when Asize is too small for the view; the view is
// then absent.
bool CreateSharedBlock(const QString &aName, int Id, std::size_t Asize, bool IsGeneric);

// The program's name for the operation, by the view's type: TTelemetry<TTmBytes> for the slots,
// TTelemetry<TmHidReport> for the test block.
template <typename T> class TTelemetry
{
public:
    static bool CreateSharedData(const QString &aName, int Id, std::size_t Asize, bool IsGeneric)
    {
        return CreateSharedBlock(aName, Id, Asize, IsGeneric);
    }
};
