// The memory figures: the kernel's status text read by hand-written samples, and the allocator's
// and the process's figures following a large allocation of this process.
#include "core/MemoryUsage.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The sample figures are in kB, and the parser reports them in bytes, multiplied by 1024.
const std::string kStatus = "Name:\txqz-config\n"
                            "Umask:\t0022\n"
                            "State:\tS (sleeping)\n"
                            "VmPeak:\t  912340 kB\n"
                            "VmSize:\t  901232 kB\n"
                            "VmLck:\t       0 kB\n"
                            "VmHWM:\t  154320 kB\n"
                            "VmRSS:\t  150016 kB\n"
                            "RssAnon:\t   80000 kB\n"
                            "Threads:\t12\n";

TEST(MemoryUsage, ProcessFiguresComeFromTheStatusTextInBytes)
{
    TMemoryUsage usage;
    ASSERT_TRUE(ParseProcStatus(kStatus, usage));
    EXPECT_TRUE(usage.ProcessKnown);
    // 150016 kB is 153,616,384 bytes.
    EXPECT_EQ(usage.Resident, 150016ull * 1024);
    EXPECT_EQ(usage.PeakResident, 154320ull * 1024);
    EXPECT_EQ(usage.Virtual, 901232ull * 1024);
    EXPECT_EQ(usage.PeakVirtual, 912340ull * 1024);
}

// Any bad sample must make the parse fail and leave every field as it was: Resident is preset to 7
// to show that nothing is half written.
TEST(MemoryUsage, AStatusTextLackingAFigureOrMisspellingOneChangesNothing)
{
    struct Case
    {
        const char *Name;
        std::string Text;
    };
    // Assumes that from occurs in text, which holds for each sample below.
    const auto replace = [](std::string text, const std::string &from, const std::string &to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    for (const Case &c :
         {Case{"no VmHWM", replace(kStatus, "VmHWM:\t  154320 kB\n", "")},
          Case{"other unit", replace(kStatus, "150016 kB", "150016 MB")},
          Case{"no number", replace(kStatus, "150016 kB", "lots kB")},
          Case{"only inside another key", replace(kStatus, "VmRSS:", "XVmRSS:")},
          Case{"beyond 64 bits", replace(kStatus, "150016 kB", "18446744073709551615 kB")},
          Case{"cut short", kStatus.substr(0, kStatus.find("VmRSS:") + 8)}, Case{"empty", std::string()}}) {
        SCOPED_TRACE(c.Name);
        TMemoryUsage usage;
        usage.Resident = 7;
        EXPECT_FALSE(ParseProcStatus(c.Text, usage));
        EXPECT_FALSE(usage.ProcessKnown);
        EXPECT_EQ(usage.Resident, 7u);
    }
}

TEST(MemoryUsage, ALargeAllocationShowsInTheAllocatorsAndTheProcesssFigures)
{
    // Skipped under AddressSanitizer because glibc's allocator figures would not reflect this
    // block.
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
    // 64 MiB, large enough that glibc serves it with a mapping of its own, which is why the mapped
    // block count rises by exactly one.
    constexpr std::size_t kSize = 64u << 20;
    const TMemoryUsage before = ReadMemoryUsage();
    ASSERT_TRUE(before.ProcessKnown);
    EXPECT_GT(before.Resident, 0u);
    EXPECT_GE(before.Virtual, before.Resident);

    auto *block = static_cast<char *>(std::malloc(kSize));
    ASSERT_NE(block, nullptr);
    // Writing every byte makes the pages resident, so the process's resident figure grows too.
    std::memset(block, 1, kSize); // in RAM, not only reserved
    const TMemoryUsage during = ReadMemoryUsage();
    EXPECT_GE(during.Mapped, before.Mapped + kSize);
    EXPECT_EQ(during.MappedBlocks, before.MappedBlocks + 1);
    EXPECT_GE(during.InUse, before.InUse + kSize);
    EXPECT_GE(during.Virtual, before.Virtual + kSize);
    // Allows 4 MiB of slack for resident pages the process may release meanwhile.
    EXPECT_GE(during.Resident, before.Resident + kSize - (4u << 20));
    EXPECT_GE(during.PeakResident, during.Resident);

    std::free(block);
    const TMemoryUsage after = ReadMemoryUsage();
    // Freeing the block gives its mapping back, so the block count returns to where it was and the
    // virtual size shrinks.
    EXPECT_EQ(after.MappedBlocks, before.MappedBlocks);
    EXPECT_LT(after.Virtual, during.Virtual);
}

} // namespace
