// The memory usage window: a new window on every call, freed when closed; its figures against the
// kernel's own (/proc/self/status) and the allocator's, refreshed on the virtual clock while shown.
#include "ui/FormMemoryUsage.h"
#include "support/Sanitizers.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <cstring>

namespace {

// A figure of /proc/self/status in kB, read here without the program's parser.
qint64 ProcKilobytes(const char *Key)
{
    // The figures are read straight from the kernel's text so the window's own parser is never
    // used to check itself; -1 on a failed open makes every comparison below fail.
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    // MultilineOption lets ^ and $ match at each line of the file, so a line such as "VmRSS:
    // 12345 kB" matches for Key "VmRSS" and captures 12345.
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QLatin1String(Key)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(text);
    // A key missing from the file also gives -1.
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// "12,345 kB" as 12345.
qint64 Shown(const TFormMemoryUsage &Window, TFormMemoryUsage::TFigure Figure)
{
    // Cuts at the first " kB", so "12,345 kB in 3 blocks" becomes "12,345" and then 12345 once the
    // commas are removed.
    QString text = Window.FigureText(Figure);
    text.truncate(text.indexOf(QStringLiteral(" kB")));
    return text.remove(QLatin1Char(',')).toLongLong();
}

class FormMemoryUsageTest : public ::testing::Test
{
protected:
    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    // Parent of the windows opened by ShowNew in these tests.
    QWidget Owner;
};

TEST_F(FormMemoryUsageTest, EachCallOpensANewWindowThatIsFreedWhenClosed)
{
    Owner.show();
    TFormMemoryUsage *one = TFormMemoryUsage::ShowNew(&Owner);
    TFormMemoryUsage *two = TFormMemoryUsage::ShowNew(&Owner);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // QPointer turns null once its window is deleted, which is how the freeing is observed.
    const QPointer<TFormMemoryUsage> first(one);
    const QPointer<TFormMemoryUsage> second(two);
    EXPECT_NE(one, two);
    EXPECT_TRUE(one->isVisible());
    EXPECT_TRUE(two->isVisible());
    EXPECT_EQ(one->windowTitle(), QStringLiteral("Memory Usage"));
    EXPECT_NE(one->pos(), two->pos());

    one->close();
    // Closing only posts a deferred delete; delivering the posted DeferredDelete events here is
    // what frees the first window before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(second.isNull());
}

TEST_F(FormMemoryUsageTest, FiguresMatchTheKernelsAndFollowALargeAllocationWhileShown)
{
    // Under the address sanitizer, malloc is served by the sanitizer's allocator, so the allocator
    // figures would not follow the block below.
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
    TFormMemoryUsage *window = TFormMemoryUsage::ShowNew(&Owner);
    EXPECT_TRUE(window->Refreshing());
    // Reads the figures now instead of waiting for the first timer tick, so they are close in time
    // to the kernel's.
    window->Refresh();
    // Read a moment apart: a small tolerance for what the test itself allocates meanwhile.
    EXPECT_NEAR(Shown(*window, TFormMemoryUsage::figVirtual), ProcKilobytes("VmSize"), 1024);
    EXPECT_NEAR(Shown(*window, TFormMemoryUsage::figResident), ProcKilobytes("VmRSS"), 1024);
    EXPECT_NEAR(Shown(*window, TFormMemoryUsage::figPeakVirtual), ProcKilobytes("VmPeak"), 1024);
    EXPECT_NEAR(Shown(*window, TFormMemoryUsage::figPeakResident), ProcKilobytes("VmHWM"), 1024);
    EXPECT_TRUE(window->FigureText(TFormMemoryUsage::figMapped)
                    .contains(QRegularExpression(QStringLiteral("^[0-9,]+ kB in [0-9]+ blocks?$"))))
        << window->FigureText(TFormMemoryUsage::figMapped).toStdString();

    const qint64 mapped = Shown(*window, TFormMemoryUsage::figMapped);
    const qint64 virtualBefore = Shown(*window, TFormMemoryUsage::figVirtual);
    // 32 << 20 bytes is 32 MiB, that is 32 * 1024 kB, far above glibc's default mmap threshold, so
    // the block is expected to show in the mapped figure.
    constexpr std::size_t kSize = 32u << 20;
    auto *block = static_cast<char *>(std::malloc(kSize));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kSize);
    // One refresh interval on the virtual clock is enough for exactly one refresh to pick up the
    // block.
    Clock.Advance(TFormMemoryUsage::RefreshIntervalMs);
    EXPECT_GE(Shown(*window, TFormMemoryUsage::figMapped), mapped + 32 * 1024);
    EXPECT_GE(Shown(*window, TFormMemoryUsage::figVirtual), virtualBefore + 32 * 1024);

    // Hidden: no refresh.
    window->hide();
    EXPECT_FALSE(window->Refreshing());
    std::free(block);
    // With the refresh stopped, freeing the block leaves the last shown figure in place, even
    // after five intervals.
    Clock.Advance(5 * TFormMemoryUsage::RefreshIntervalMs);
    EXPECT_GE(Shown(*window, TFormMemoryUsage::figMapped), mapped + 32 * 1024);
    delete window;
}

TEST(FormMemoryUsage, KilobytesAreRoundedAndGrouped)
{
    EXPECT_EQ(TFormMemoryUsage::Kilobytes(0), QStringLiteral("0 kB"));
    // Rounding is to the nearest kB with half rounded up: 511 bytes give 0 kB and 512 give 1 kB.
    EXPECT_EQ(TFormMemoryUsage::Kilobytes(511), QStringLiteral("0 kB"));
    EXPECT_EQ(TFormMemoryUsage::Kilobytes(512), QStringLiteral("1 kB"));
    EXPECT_EQ(TFormMemoryUsage::Kilobytes(1234567ull * 1024), QStringLiteral("1,234,567 kB"));
}

} // namespace
