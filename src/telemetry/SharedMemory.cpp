/*
 * Keeps one view per UDP slot, and one for the test block, in file-level tables; each view holds
 * the mapped address, its size and the open descriptor. CreateSharedBlock opens or creates the
 * named block, grows it to the asked size and installs a fresh view, dropping any earlier view of
 * the same slot. The write functions go through WriteBlock, which clamps the length to the view's
 * size, has EnsureSize restore a block shrunk by another process, and copies with pwrite. UdpSlot
 * and TestSharedReport hand out the mapped addresses, and UnmapSharedBlocks turns every view back
 * to absent.
 */
#include "telemetry/SharedMemory.h"

#include "core/Functions.h"
#include "core/Log.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A function-local static, built on first call; SetSharedMemoryPrefix changes it only for blocks
// opened afterwards, not for views already mapped.
QString &Prefix()
{
    static QString prefix = QStringLiteral("/");
    return prefix;
}

// An absent view has Address nullptr and Fd -1; the accessors hand out the null address and
// WriteBlock refuses the -1 descriptor.
struct TView
{
    void *Address = nullptr;
    std::size_t Size = 0;
    // Kept open: the program writes the block through it.
    int Fd = -1;
    QString Name;
    // What the log already told about this block.
    bool ToldShrunk = false;
    bool ToldWriteError = false;
};

// Slot Id indexes this table directly; both tables start as absent views.
std::array<TView, UdpSlotCount> Slots;
TView TestView;

// Assigning an empty view also clears Name and both Told flags, so a block mapped again logs its
// troubles afresh.
void Unmap(TView &View)
{
    if (View.Address != nullptr)
        ::munmap(View.Address, View.Size);
    if (View.Fd >= 0)
        ::close(View.Fd);
    View = {};
}

// Grows the block back when another process has shrunk it; false when it is shorter than Size
// and cannot be grown.
bool EnsureSize(TView &View, std::size_t Size)
{
    struct stat info
    {
    };
    if (::fstat(View.Fd, &info) != 0)
        return false;
    // Compared with the whole view, not with Size: a 2048-byte block cut to 100 bytes is grown
    // back even when only 50 bytes are to be written.
    if (static_cast<std::size_t>(info.st_size) >= View.Size)
        return true;
    const bool grown = ::ftruncate(View.Fd, static_cast<off_t>(View.Size)) == 0;
    if (!View.ToldShrunk) {
        View.ToldShrunk = true;
        LogMessage(etWarning, grown
                                  ? QStringLiteral("Shared memory %1 was cut to %2 bytes by another program; "
                                                   "it is grown back to %3")
                                        .arg(View.Name)
                                        .arg(info.st_size)
                                        .arg(View.Size)
                                  : QStringLiteral("Shared memory %1 was cut to %2 bytes by another program "
                                                   "and cannot be grown back: %3")
                                        .arg(View.Name)
                                        .arg(info.st_size)
                                        .arg(ErrnoText(errno)));
    }
    // pwrite extends a file by itself: a block that cannot be grown back to its whole size still
    // takes what is written at its start.
    return grown || Size > 0;
}

bool WriteBlock(TView &View, const void *Data, std::size_t Size)
{
    if (View.Fd < 0)
        return false;
    // Longer data is cut to the view: 3000 bytes written to a 2048-byte slot put its first 2048
    // bytes in the block.
    Size = std::min(Size, View.Size);
    if (!EnsureSize(View, Size))
        return false;
    const auto *bytes = static_cast<const std::uint8_t *>(Data);
    std::size_t done = 0;
    // pwrite may write less than asked; the loop goes on from the offset reached, each piece
    // landing at its own offset from the block's start.
    while (done < Size) {
        const ssize_t written = ::pwrite(View.Fd, bytes + done, Size - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin without progress; the
        // error is logged once per view.
        if (written <= 0) {
            if (!View.ToldWriteError) {
                View.ToldWriteError = true;
                LogMessage(etError, QStringLiteral("Shared memory %1 cannot be written: %2")
                                        .arg(View.Name, ErrnoText(errno)));
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

const QString &SharedMemoryPrefix()
{
    return Prefix();
}

void SetSharedMemoryPrefix(const QString &Prefix)
{
    ::Prefix() = Prefix;
}

TTmBytes *UdpSlot(int Id)
{
    // An Id outside the table gives nullptr, as an unmapped slot does.
    if (Id < 0 || Id >= UdpSlotCount)
        return nullptr;
    return static_cast<TTmBytes *>(Slots[static_cast<std::size_t>(Id)].Address);
}

TmHidReport *TestSharedReport()
{
    return static_cast<TmHidReport *>(TestView.Address);
}

bool WriteUdpSlot(int Id, const void *Data, std::size_t Size)
{
    if (Id < 0 || Id >= UdpSlotCount)
        return false;
    return WriteBlock(Slots[static_cast<std::size_t>(Id)], Data, Size);
}

bool ReadTestSharedReport(TmHidReport &Report)
{
    if (TestView.Fd < 0)
        return false;
    // Whatever the block holds; a block cut short reads as zeros past its end.
    Report = {};
    const ssize_t read = ::pread(TestView.Fd, &Report, sizeof Report, 0);
    return read >= 0;
}

bool WriteTestSharedReport(const TmHidReport &Report)
{
    return WriteBlock(TestView, &Report, sizeof Report);
}

void UnmapSharedBlocks()
{
    for (TView &view : Slots)
        Unmap(view);
    Unmap(TestView);
}

bool CreateSharedBlock(const QString &aName, int Id, std::size_t Asize, bool IsGeneric)
{
    // With the prefix "/", aName "$XQZUDP" and Id 3 give "/$XQZUDP3".
    const QString name = SharedMemoryPrefix() + aName + QString::number(Id);
    const QByteArray path = name.toLocal8Bit();
    const std::size_t needed = IsGeneric ? sizeof(TTmBytes) : sizeof(TmHidReport);
    // A generic block whose Id is outside the table, 10 for instance, is still created and grown,
    // but its descriptor is closed and nothing is mapped; only mapped blocks must have room for
    // their content.
    const bool mapped = !IsGeneric || (Id >= 0 && Id < UdpSlotCount);
    if (mapped && Asize < needed) {
        LogMessage(etError,
                   QStringLiteral("Shared memory %1: %2 bytes are too few for its content of %3 bytes")
                       .arg(name)
                       .arg(Asize)
                       .arg(needed));
        return false;
    }

    // O_CLOEXEC keeps the descriptor out of child processes; the mode gives read and write to the
    // owner only.
    const int fd = ::shm_open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        LogMessage(etError,
                   QStringLiteral("Shared memory %1 cannot be opened: %2").arg(name, ErrnoText(errno)));
        return false;
    }
    // A block left by an earlier run, or made by a reader first, may be smaller: grow it, so that
    // nothing is ever written past its end.
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        LogMessage(etError,
                   QStringLiteral("Shared memory %1 cannot be examined: %2").arg(name, ErrnoText(errno)));
        ::close(fd);
        return false;
    }
    // Only grown, never shrunk: a block already larger than Asize keeps its size.
    if (static_cast<std::size_t>(info.st_size) < Asize && ::ftruncate(fd, static_cast<off_t>(Asize)) != 0) {
        LogMessage(etError, QStringLiteral("Shared memory %1 holds %2 bytes and cannot be grown to %3: %4")
                                .arg(name)
                                .arg(info.st_size)
                                .arg(Asize)
                                .arg(ErrnoText(errno)));
        ::close(fd);
        return false;
    }
    if (!mapped) {
        ::close(fd);
        return true;
    }
    void *address = ::mmap(nullptr, Asize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved at once because Unmap's munmap and close may overwrite errno before the failure is
    // logged.
    const int mapError = errno;
    TView &view = IsGeneric ? Slots[static_cast<std::size_t>(Id)] : TestView;
    // The earlier view of this slot is dropped before the result is checked, so a failed mapping
    // leaves the slot absent rather than holding the old block.
    Unmap(view);
    if (address == MAP_FAILED) {
        ::close(fd);
        LogMessage(etError,
                   QStringLiteral("Shared memory %1 cannot be mapped: %2").arg(name, ErrnoText(mapError)));
        return false;
    }
    view.Address = address;
    view.Size = Asize;
    view.Fd = fd;
    view.Name = name;
    return true;
}
