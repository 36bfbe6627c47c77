#include "telemetry/SharedMemory.h"

#include "core/Log.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString &Prefix()
{
    static QString prefix = QStringLiteral("/");
    return prefix;
}

struct TView
{
    void *Address = nullptr;
    std::size_t Size = 0;
};

std::array<TView, UdpSlotCount> Slots;
TView TestView;

QString ErrnoText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

void Unmap(TView &View)
{
    if (View.Address != nullptr)
        ::munmap(View.Address, View.Size);
    View = {};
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
    if (Id < 0 || Id >= UdpSlotCount)
        return nullptr;
    return static_cast<TTmBytes *>(Slots[static_cast<std::size_t>(Id)].Address);
}

TmHidReport *TestSharedReport()
{
    return static_cast<TmHidReport *>(TestView.Address);
}

void UnmapSharedBlocks()
{
    for (TView &view : Slots)
        Unmap(view);
    Unmap(TestView);
}

bool CreateSharedBlock(const QString &aName, int Id, std::size_t Asize, bool IsGeneric)
{
    const QString name = SharedMemoryPrefix() + aName + QString::number(Id);
    const QByteArray path = name.toLocal8Bit();
    const std::size_t needed = IsGeneric ? sizeof(TTmBytes) : sizeof(TmHidReport);
    const bool mapped = !IsGeneric || (Id >= 0 && Id < UdpSlotCount);
    if (mapped && Asize < needed) {
        LogMessage(etError,
                   QStringLiteral("Shared memory %1: %2 bytes are too few for its content of %3 bytes")
                       .arg(name)
                       .arg(Asize)
                       .arg(needed));
        return false;
    }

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
    const int mapError = errno;
    // The mapping keeps the block; the descriptor is not needed any more.
    ::close(fd);
    TView &view = IsGeneric ? Slots[static_cast<std::size_t>(Id)] : TestView;
    Unmap(view);
    if (address == MAP_FAILED) {
        LogMessage(etError,
                   QStringLiteral("Shared memory %1 cannot be mapped: %2").arg(name, ErrnoText(mapError)));
        return false;
    }
    view.Address = address;
    view.Size = Asize;
    return true;
}
