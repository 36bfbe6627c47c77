// The fault switches of the simulated devices: each does what it says, for as many replies as it
// is told, and the device behaves normally afterwards. Time is the device clock, set by the test.
#include "SimTestLink.h"

#include "device/sim/SimPedals.h"
#include "device/sim/SimShifter.h"

#include <gtest/gtest.h>

namespace {

// The version request and its reply both carry 0xF1, and the axes pair 0xF7; the faults keyed by
// request ID match on these values.
const Bytes VersionRequest = Hex("14 0C 00 00 00 F1 08 00 FF FF FF FF");
const Bytes AxesRequest = Hex("14 0C 00 00 C0 F7 08 00 FF FF FF FF");
// Replies come back padded to 64 bytes, so a comparison checks the zero tail as well as the
// payload.
const Bytes VersionReply = Padded(Hex("41 00 F1 01 00 03 02"));
const Bytes AxesReply = Padded(Hex("41 C0 F7 01 01 01 00"));

// Each test gets a fresh pedals model on its own backend, so faults set in one test never reach
// another.
class SimFaults : public ::testing::Test
{
protected:
    // With the input rate at zero, nothing but the replies reaches the reader, so Received() stays
    // empty unless a reply was sent.
    void SetUp() override
    {
        Model->SetInputRate(0);
        // The clock reads the fixture's Now on every call, so a test moves device time by
        // assigning Now before Sim.Tick().
        Model->SetClock([this] { return Now; });
    }

    std::int64_t Now = 1000;
    // The members are declared in this order because Link is built from Sim and Model, and members
    // are initialised in declaration order.
    std::shared_ptr<TSimPedals> Model = std::make_shared<TSimPedals>();
    TSimHidBackend Sim;
    TSimLink Link{Sim, Model};
};

} // namespace

TEST_F(SimFaults, DropLosesTheNextRepliesThenAnswersAgain)
{
    // Both dropped replies are used up by the next two requests, whatever their request IDs.
    Model->DropNextReplies(2);
    EXPECT_TRUE(Link.Ask(VersionRequest).empty());
    EXPECT_TRUE(Link.Ask(AxesRequest).empty());
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
    EXPECT_EQ(Model->DroppedReplyCount(), 2u);
    // The requests themselves were taken.
    EXPECT_EQ(Model->StatusCount(TSimRequestStatus::Handled), 3u);
}

TEST_F(SimFaults, SkipLetsMatchingRepliesThroughBeforeTheFaultStarts)
{
    // Only version replies (0xF1) match. Skip 1 lets the first matching reply through and drops
    // the one after it.
    TSimReplyFault fault;
    fault.Kind = TSimReplyFault::TKind::Drop;
    fault.RequestID = 0xF1;
    fault.Skip = 1;
    Model->AddReplyFault(fault);
    // The axes reply does not match the request ID, so it does not use up the skip.
    EXPECT_EQ(Link.Ask(AxesRequest), std::vector<Bytes>{AxesReply}) << "does not match: not counted";
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
    EXPECT_TRUE(Link.Ask(VersionRequest).empty());
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
}

TEST_F(SimFaults, DropByRequestIDLosesOnlyThoseReplies)
{
    // Unlike the counted faults, this one has no count and stays until ClearFaults().
    Model->DropRepliesTo(0xF1);
    EXPECT_TRUE(Link.Ask(VersionRequest).empty());
    EXPECT_EQ(Link.Ask(AxesRequest), std::vector<Bytes>{AxesReply});
    EXPECT_TRUE(Link.Ask(VersionRequest).empty()) << "every matching reply until cleared";
    Model->ClearFaults();
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
}

TEST_F(SimFaults, DropByRequestIDAlsoHitsStreamedReplies)
{
    // The shifter gets its own link on the fixture's backend, next to the pedals, with its input
    // rate also at zero.
    auto shifter = std::make_shared<TSimShifter>();
    shifter->SetInputRate(0);
    TSimLink link(Sim, shifter);
    shifter->DropRepliesTo(0xF3);
    EXPECT_TRUE(link.Ask(Hex("14 0C 00 00 02 F3 06 00 FF FF FF FF")).empty());
    // A tick lets the started stream send. Its reports carry the dropped request ID, so they are
    // lost too, while Streaming() shows the stream itself runs.
    Sim.Tick();
    EXPECT_TRUE(link.Replies().empty());
    EXPECT_TRUE(shifter->Streaming());
    // Other request IDs are still answered, with exactly one reply.
    EXPECT_EQ(link.Ask(Hex("14 0C 00 00 00 F1 06 00 FF FF FF FF")).size(), 1u);
}

TEST_F(SimFaults, DelayHoldsTheReplyUntilItsTimeOnTheDeviceClock)
{
    // The reply is due at 1000 + 100 = 1100, so a tick at 1099 sends nothing and a tick at 1100
    // sends it.
    Model->DelayReplies(100, 1);
    EXPECT_TRUE(Link.Ask(VersionRequest).empty());
    Now = 1099;
    Sim.Tick();
    EXPECT_TRUE(Link.Replies().empty());
    Now = 1100;
    Sim.Tick();
    EXPECT_EQ(Link.Replies(), std::vector<Bytes>{VersionReply});
    // Only one reply was to be delayed.
    EXPECT_EQ(Link.Ask(AxesRequest), std::vector<Bytes>{AxesReply});
}

TEST_F(SimFaults, DelayedRepliesLeaveInTheirDueOrder)
{
    // From Now = 1000 the version reply is held 50 and the axes reply 20, so they are due at 1050
    // and 1020.
    Model->AddReplyFault({TSimReplyFault::TKind::Delay, 0xF1, 1, 50, {}, 0});
    Model->AddReplyFault({TSimReplyFault::TKind::Delay, 0xF7, 1, 20, {}, 0});
    Link.Write(VersionRequest);
    Link.Write(AxesRequest);
    Now = 1060;
    Sim.Tick();
    // Both are due by 1060 and leave earliest-due first, so the axes reply comes before the
    // version reply although it was requested second.
    EXPECT_EQ(Link.Replies(), (std::vector<Bytes>{AxesReply, VersionReply}));
}

TEST_F(SimFaults, DuplicateSendsTheReplyTwice)
{
    Model->DuplicateNextReplies(1);
    EXPECT_EQ(Link.Ask(VersionRequest), (std::vector<Bytes>{VersionReply, VersionReply}));
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
}

TEST_F(SimFaults, CorruptInvertsTheGivenBytes)
{
    // Offset 1 is the reply type, 3 the first payload byte.
    Model->CorruptNextReplies({1, 3});
    // Inverting flips each bit: 0x00 at offset 1 becomes 0xFF, and 0x01 at offset 3 becomes 0xFE.
    Bytes expected = VersionReply;
    expected[1] = 0xFF;
    expected[3] = 0xFE;
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{expected});
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
}

TEST_F(SimFaults, TruncateCutsTheReplyShort)
{
    // The cut reply keeps its first 5 bytes and is not padded back to 64.
    Model->TruncateNextReplies(5);
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{Hex("41 00 F1 01 00")});
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
}

TEST_F(SimFaults, FaultsCombineOnOneReply)
{
    // All three faults apply to the same single reply: it is cut to 3 bytes, sent twice, and both
    // copies wait 10 on the device clock.
    Model->DuplicateNextReplies(1);
    Model->TruncateNextReplies(3);
    Model->DelayReplies(10, 1);
    EXPECT_TRUE(Link.Ask(VersionRequest).empty());
    Now += 10;
    Sim.Tick();
    EXPECT_EQ(Link.Replies(), (std::vector<Bytes>{Hex("41 00 F1"), Hex("41 00 F1")}));
}

TEST_F(SimFaults, RefusedWritesFailAtTheHostAndReachNothing)
{
    // The write fails with -1 and the device never counts it as an output report.
    Model->SetRefuseWrites(true);
    EXPECT_EQ(Link.Write(VersionRequest), -1);
    EXPECT_EQ(Model->OutputReportCount(), 0u);
    EXPECT_TRUE(Link.Replies().empty());
    Model->SetRefuseWrites(false);
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
}

TEST_F(SimFaults, WithoutAccessTheDeviceIsListedButCannotBeOpened)
{
    // The entry still appears in enumeration, with the access flag cleared.
    Model->SetHasReadWriteAccess(false);
    const THidDeviceInfo info = Link.Info();
    EXPECT_EQ(info.DevicePath, Link.Path());
    EXPECT_FALSE(info.HasReadWriteAccess);
    EXPECT_FALSE(Link.Open());
    Model->SetHasReadWriteAccess(true);
    EXPECT_TRUE(Link.Info().HasReadWriteAccess);
    EXPECT_TRUE(Link.Open());
}

TEST_F(SimFaults, ProductNameCanBeUnreadable)
{
    EXPECT_EQ(Link.Info().ProductName, QStringLiteral("XQZ Simulated Pedals"));
    Model->SetProductNameReadable(false);
    const THidDeviceInfo info = Link.Info();
    EXPECT_TRUE(info.ProductName.isEmpty());
    // Only the name is lost; the product ID is still reported.
    EXPECT_EQ(info.ProductID, 0xA3DF);
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply}) << "the device itself still works";
}

TEST_F(SimFaults, VanishesRightAfterTheGivenWrite)
{
    // The second write is taken, and then the device leaves the backend at once.
    Model->VanishAfterWrites(2);
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
    // A taken write returns the padded length of 64.
    EXPECT_EQ(Link.Write(AxesRequest), 64);
    // Gone before its reply could be read.
    EXPECT_TRUE(Link.Received().empty());
    EXPECT_TRUE(Sim.Enumerate().empty());
    EXPECT_EQ(Link.Write(VersionRequest), -1);
    // The count stays at 2, because the write after the device vanished never arrived.
    EXPECT_EQ(Model->OutputReportCount(), 2u);
}

TEST_F(SimFaults, ManualDeliveryGivesTheSameResultOnEveryRun)
{
    // Each run builds its own clock, model and backend, so two runs share no state and can be
    // compared.
    const auto run = [] {
        std::int64_t now = 0;
        auto model = std::make_shared<TSimPedals>();
        // The input rate is left at its default here, so live input reports are mixed in with the
        // replies.
        model->SetClock([&now] { return now; });
        TSimHidBackend sim;
        TSimLink link(sim, model);
        model->DelayReplies(5, 2);
        model->DuplicateNextReplies(1);
        model->SetAxisValues(1, 2, 3, 4);
        std::vector<Bytes> seen;
        // Each step moves the clock by 2, so the two replies delayed by 5 come out on a later tick
        // than the one that prompted them.
        for (int step = 0; step < 8; ++step) {
            link.Write(step % 2 == 0 ? VersionRequest : AxesRequest);
            now += 2;
            sim.Tick();
            for (Bytes &report : link.Received())
                seen.push_back(std::move(report));
        }
        return seen;
    };
    const std::vector<Bytes> first = run();
    // 8 input reports, 8 replies and one duplicate.
    EXPECT_EQ(first.size(), 17u);
    // The whole sequence of received reports must match the first run, byte for byte and in order.
    EXPECT_EQ(run(), first);
}

TEST_F(SimFaults, CommandWriteFaultsCountOnlyCommandReports)
{
    // Something that is not a command report (report 0x7E) neither counts nor fails.
    const Bytes other = Hex("7E 01 02 03");
    // The Ask below is command write 1 and the axes write is number 2, which fails; the
    // non-command report in between is not counted.
    Model->FailCommandWrite(2);
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
    EXPECT_EQ(Link.Write(other), 64);
    // The second command report fails at the host and reaches nothing.
    EXPECT_EQ(Link.Write(AxesRequest), -1);
    EXPECT_TRUE(Link.Replies().empty());
    EXPECT_EQ(Link.Ask(AxesRequest), std::vector<Bytes>{AxesReply}) << "only that one";
    // Three command writes are counted, the failed one included.
    EXPECT_EQ(Model->CommandWriteCount(), 3u);
    // Output reports are version, other and the second axes write; the failed write reached
    // nothing, so it is not counted.
    EXPECT_EQ(Model->OutputReportCount(), 3u);

    // Counted from when the switch is set; the device takes the nth, then it is gone.
    Model->VanishAfterCommandWrite(2);
    // This is the first command write after the switch was set.
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
    EXPECT_EQ(Link.Write(other), 64);
    EXPECT_FALSE(Sim.Enumerate().empty());
    // This is the second one: the device takes it, returning 64, and then vanishes before its
    // reply can be read.
    EXPECT_EQ(Link.Write(AxesRequest), 64);
    EXPECT_TRUE(Link.Received().empty());
    EXPECT_TRUE(Sim.Enumerate().empty());
    EXPECT_EQ(Link.Write(VersionRequest), -1);
    // The write refused after the device vanished is not counted, so the total stays at 5.
    EXPECT_EQ(Model->CommandWriteCount(), 5u);

    // Cleared switches do nothing once the device is back.
    Model->FailCommandWrite(1);
    // A count of zero clears the switch that was set just before it.
    Model->FailCommandWrite(0);
    // The same model comes back under a new path, and the link reopens its handles there.
    Link.Follow(Sim.AddDevice(Model));
    EXPECT_EQ(Link.Ask(VersionRequest), std::vector<Bytes>{VersionReply});
}
