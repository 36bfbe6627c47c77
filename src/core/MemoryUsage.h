#pragma once
// What the process's memory looks like: the C allocator's own figures (glibc's malloc statistics)
// and the process's resident and virtual size as the kernel reports them (/proc/self/status).
// For the memory usage window that scripts open with utils.ShowMemTracker().

#include <cstdint>
#include <string_view>

struct TMemoryUsage
{
    // The allocator (bytes).
    std::uint64_t Arena = 0;  // taken from the system for its heaps (brk and mapped arenas)
    std::uint64_t Mapped = 0; // in blocks mapped one by one (large allocations)
    std::uint64_t MappedBlocks = 0;
    std::uint64_t InUse = 0; // handed out and not yet freed (heaps and mapped blocks)
    std::uint64_t Free = 0;  // free inside the heaps
    std::uint64_t FreeChunks = 0;
    std::uint64_t Releasable = 0; // free at the top of the main heap, could go back to the system

    // The process (bytes); 0 when the kernel's figures could not be read.
    std::uint64_t Resident = 0;     // VmRSS
    std::uint64_t PeakResident = 0; // VmHWM
    std::uint64_t Virtual = 0;      // VmSize
    std::uint64_t PeakVirtual = 0;  // VmPeak
    bool ProcessKnown = false;
};

// The figures now.
TMemoryUsage ReadMemoryUsage();

// Takes VmRSS, VmHWM, VmSize and VmPeak (given in kB) from the text of /proc/<pid>/status into
// Usage. False, with Usage's process figures untouched, unless all four are there and well formed.
bool ParseProcStatus(std::string_view Text, TMemoryUsage &Usage);
