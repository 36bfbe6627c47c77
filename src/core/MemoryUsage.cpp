/*
 * Fills a TMemoryUsage from glibc's mallinfo2 counters and from the kB fields of
 * /proc/self/status. ReadMemoryUsage reads the status file whole with raw read calls and hands the
 * text to ParseProcStatus, which takes the four fields only when all of them parse; otherwise the
 * process figures stay 0 and ProcessKnown stays false.
 */
#include "core/MemoryUsage.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

// The value of "Key:   1234 kB" in bytes.
std::optional<std::uint64_t> KilobyteField(std::string_view Text, std::string_view Key)
{
    std::size_t at = 0;
    for (;;) {
        // A hit counts only at the start of a line and directly before ':'; any other hit is
        // skipped and the search goes on after it.
        at = Text.find(Key, at);
        if (at == std::string_view::npos)
            return std::nullopt;
        // At the start of a line, followed by ':'.
        if ((at == 0 || Text[at - 1] == '\n') && at + Key.size() < Text.size() &&
            Text[at + Key.size()] == ':')
            break;
        at += Key.size();
    }
    std::string_view rest = Text.substr(at + Key.size() + 1);
    // The value is taken from the rest of its own line only.
    rest = rest.substr(0, rest.find('\n'));
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return std::nullopt;
    rest.remove_prefix(start);
    std::uint64_t kilobytes = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes);
    // The digits must be followed by exactly " kB" up to the line's end; anything else is
    // malformed.
    if (error != std::errc() ||
        std::string_view(end, static_cast<std::size_t>(rest.data() + rest.size() - end)) != " kB")
        return std::nullopt;
    // Rejects a kilobyte count whose product with 1024 would wrap around.
    if (kilobytes > UINT64_MAX / 1024)
        return std::nullopt;
    return kilobytes * 1024;
}

} // namespace

bool ParseProcStatus(std::string_view Text, TMemoryUsage &Usage)
{
    const std::optional<std::uint64_t> rss = KilobyteField(Text, "VmRSS");
    const std::optional<std::uint64_t> hwm = KilobyteField(Text, "VmHWM");
    const std::optional<std::uint64_t> size = KilobyteField(Text, "VmSize");
    const std::optional<std::uint64_t> peak = KilobyteField(Text, "VmPeak");
    if (!rss || !hwm || !size || !peak)
        return false;
    Usage.Resident = *rss;
    Usage.PeakResident = *hwm;
    Usage.Virtual = *size;
    Usage.PeakVirtual = *peak;
    Usage.ProcessKnown = true;
    return true;
}

TMemoryUsage ReadMemoryUsage()
{
    TMemoryUsage usage;
    const struct mallinfo2 info = ::mallinfo2();
    usage.Arena = info.arena;
    usage.Mapped = info.hblkhd;
    usage.MappedBlocks = info.hblks;
    // uordblks covers only the heaps, so the mapped blocks are added to give everything handed
    // out.
    usage.InUse = info.uordblks + info.hblkhd;
    usage.Free = info.fordblks;
    usage.FreeChunks = info.ordblks;
    usage.Releasable = info.keepcost;

    std::string text;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            // An interrupted read is retried; 0 (end of file) or any other error ends the reading.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
        ::close(fd);
    }
    // The result is not needed: on failure the process figures keep their zeros and ProcessKnown
    // stays false.
    ParseProcStatus(text, usage);
    return usage;
}
