/*
 * Tests two report queues. The first is a bounded mailbox of received reports that keeps arrival
 * order, refuses new reports when full and counts them. The second is a writer that sends ordinary
 * reports in order while keeping only the newest telemetry report in one slot outside the queue's
 * capacity. The writer tests also cover closing: a plain close discards what waits, and a draining
 * close hands out waiting ordinary reports up to DrainLimit but no telemetry. Idle stays false
 * between WaitNext and Done.
 */
#include "device/HidReportMailbox.h"
#include "device/HidReportWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using Bytes = std::vector<std::uint8_t>;
}

TEST(HidReportMailbox, KeepsOrderDropsAndCountsWhenFull)
{
    // Capacity 3: a, b and c fill it, so d is refused and Dropped rises to 1; Push's false return
    // is the caller's only sign of the loss.
    THidReportMailbox mailbox(3);
    const Bytes a{0x01, 0xAA}, b{0x01, 0xBB, 0xBC}, c{0x41}, d{0x01, 0xDD};
    EXPECT_TRUE(mailbox.Push(a));
    EXPECT_TRUE(mailbox.Push(b));
    EXPECT_TRUE(mailbox.Push(c));
    EXPECT_FALSE(mailbox.Push(d)); // full: the new report is dropped
    EXPECT_EQ(mailbox.Count(), 3u);
    EXPECT_EQ(mailbox.Dropped(), 1u);

    // out starts with four bytes, longer than a, so the equality check shows Pop replaces out's
    // whole contents rather than writing over its front.
    Bytes out{0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(mailbox.Pop(out));
    EXPECT_EQ(out, a);
    // Room again; the ring wraps and keeps order.
    EXPECT_TRUE(mailbox.Push(d));
    for (const Bytes &expected : {b, c, d}) {
        ASSERT_TRUE(mailbox.Pop(out));
        EXPECT_EQ(out, expected);
    }
    // An empty ring fails Pop without counting a drop, so Dropped stays 1.
    EXPECT_FALSE(mailbox.Pop(out));
    EXPECT_EQ(mailbox.Dropped(), 1u);

    mailbox.Push(a);
    mailbox.Clear();
    EXPECT_EQ(mailbox.Count(), 0u);
    EXPECT_FALSE(mailbox.Pop(out));
}

TEST(HidReportWriter, OrdinaryReportsInOrderThenOnlyTheNewestTelemetry)
{
    THidReportWriter writer(8);
    const Bytes request{0x14, 0x0C, 0x0B, 0x00, 0x00, 0xE0, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes ack{0x14, 0x0C, 0x00, 0x90, 0x90, 0xE3, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes telemetry1{0x14, 0x40, 0x00, 0x01, 0x04, 0x00, 0x00, 0x34, 0x01};
    const Bytes telemetry2{0x14, 0x40, 0x00, 0x01, 0x04, 0x00, 0x00, 0x34, 0x02};
    const Bytes telemetry3{0x14, 0x40, 0x00, 0x01, 0x04, 0x00, 0x00, 0x34, 0x03};

    ASSERT_TRUE(writer.Enqueue(request, THidWriteKind::Normal));
    ASSERT_TRUE(writer.Enqueue(telemetry1, THidWriteKind::Telemetry));
    ASSERT_TRUE(writer.Enqueue(telemetry2, THidWriteKind::Telemetry));
    ASSERT_TRUE(writer.Enqueue(ack, THidWriteKind::Normal));
    ASSERT_TRUE(writer.Enqueue(telemetry3, THidWriteKind::Telemetry));
    // Traced: request and ack queue in order, telemetry2 replaces telemetry1 and telemetry3
    // replaces telemetry2, so Replaced is 2. Pending is 3: two ordinary reports plus the slot. The
    // slot is written after both ordinary reports, though telemetry1 was queued before ack.
    EXPECT_EQ(writer.Pending(), 3u);
    EXPECT_EQ(writer.Replaced(), 2u);

    std::vector<Bytes> written;
    Bytes out;
    while (writer.TryNext(out))
        written.push_back(out);
    EXPECT_EQ(written, (std::vector<Bytes>{request, ack, telemetry3}));

    // A telemetry report queued after the slot was written is written too.
    ASSERT_TRUE(writer.Enqueue(telemetry1, THidWriteKind::Telemetry));
    ASSERT_TRUE(writer.TryNext(out));
    EXPECT_EQ(out, telemetry1);
}

TEST(HidReportWriter, RefusesWhenFullOrClosed)
{
    THidReportWriter writer(2);
    const Bytes report{0x14, 0x0C};
    EXPECT_TRUE(writer.Enqueue(report, THidWriteKind::Normal));
    EXPECT_TRUE(writer.Enqueue(report, THidWriteKind::Normal));
    // The ordinary queue holds two, so a third ordinary report is refused.
    EXPECT_FALSE(writer.Enqueue(report, THidWriteKind::Normal));
    // The telemetry slot is not part of the ordinary queue's capacity.
    EXPECT_TRUE(writer.Enqueue(report, THidWriteKind::Telemetry));

    writer.Close();
    Bytes out;
    EXPECT_FALSE(writer.WaitNext(out)); // closed: waiting reports are discarded, no wait
    EXPECT_FALSE(writer.Enqueue(report, THidWriteKind::Normal));
    EXPECT_FALSE(writer.Enqueue(report, THidWriteKind::Telemetry));
    EXPECT_EQ(writer.Pending(), 0u);
}

TEST(HidReportWriter, ADrainingCloseHandsOutWhatWaitedUpToItsLimitButNoTelemetryAndTakesNothingNew)
{
    THidReportWriter writer;
    const Bytes ack{0x14, 0x0C, 0x00, 0x02};
    const Bytes telemetry{0x14, 0x40, 0x00, 0x03};
    ASSERT_TRUE(writer.Enqueue(ack, THidWriteKind::Normal));
    ASSERT_TRUE(writer.Enqueue(telemetry, THidWriteKind::Telemetry));
    // With ack, this makes DrainLimit + 4 ordinary reports waiting, more than a drain hands out.
    for (std::size_t i = 0; i < THidReportWriter::DrainLimit + 3; ++i)
        ASSERT_TRUE(writer.Enqueue(Bytes{0x14, static_cast<std::uint8_t>(i)}, THidWriteKind::Normal));

    writer.Close(true);
    EXPECT_FALSE(writer.Enqueue(ack, THidWriteKind::Normal));
    std::vector<Bytes> drained;
    Bytes out;
    while (writer.WaitNext(out)) // never waits once closed
        drained.push_back(out);
    ASSERT_EQ(drained.size(), THidReportWriter::DrainLimit);
    EXPECT_EQ(drained.front(), ack);
    // Drained: ack, then reports 0 up to DrainLimit - 2, DrainLimit in all. The rest and the
    // telemetry slot are discarded, so Pending ends at 0.
    EXPECT_EQ(drained.back(), (Bytes{0x14, static_cast<std::uint8_t>(THidReportWriter::DrainLimit - 2)}));
    EXPECT_EQ(writer.Pending(), 0u);
}

TEST(HidReportWriter, IdleOnlyOnceWhatWasTakenIsDone)
{
    THidReportWriter writer;
    EXPECT_TRUE(writer.Idle());
    ASSERT_TRUE(writer.Enqueue(Bytes{0x14, 0x0C}, THidWriteKind::Telemetry));
    EXPECT_FALSE(writer.Idle());
    Bytes out;
    // Taking the report empties Pending, but Idle waits for Done, so a caller must call Done after
    // each written report.
    ASSERT_TRUE(writer.WaitNext(out));
    EXPECT_EQ(writer.Pending(), 0u);
    EXPECT_FALSE(writer.Idle()) << "taken but not yet written";
    writer.Done();
    EXPECT_TRUE(writer.Idle());
}
