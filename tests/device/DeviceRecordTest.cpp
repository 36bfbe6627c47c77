// Device records, samplers and the request queue.
#include "core/WireCodec.h"
#include "device/CmdQueue.h"
#include "device/Device.h"
#include "device/Sampler.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QComboBox>
#include <QStringList>

#include <algorithm>
#include <string>

namespace {
// InitialRate is the configured window, where 0 means InitSampler is skipped. MsgRate is passed to
// ResetSampler. Window and Rate are the expected sample count and Rate afterwards.
struct ResetCase
{
    const char *Name;
    std::uint16_t InitialRate; // 0: a sampler never initialised
    std::int32_t MsgRate;
    std::size_t Window;
    std::uint16_t Rate;
};

// Cases print as their names in test listings.
void PrintTo(const ResetCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class ResetSamplerCases : public ::testing::TestWithParam<ResetCase>
{
};

// One sample is added first, so the reset must be seen to zero the window and rewind Index to 0.
TEST_P(ResetSamplerCases, SizesTheWindowFromTheMessageRate)
{
    const ResetCase &c = GetParam();
    TSampler sampler;
    if (c.InitialRate != 0)
        InitSampler(sampler, c.InitialRate);
    SamplerAdd(sampler, 7);
    ResetSampler(sampler, c.MsgRate);
    EXPECT_EQ(sampler.Samples.size(), c.Window);
    EXPECT_EQ(sampler.Rate, c.Rate);
    EXPECT_EQ(sampler.Index, 0);
    EXPECT_TRUE(std::all_of(sampler.Samples.begin(), sampler.Samples.end(), [](auto v) { return v == 0; }));
}

// In the cases with a positive message rate and Rate 30, the window is MsgRate / 30 rounded up: 59
// gives 2 and 1000 gives 34. A zero or negative rate falls back to the configured window (50), or
// to 30 when the sampler was never initialised. 0x7FFFFFFF would give about 71.6 million, so it is
// clamped to 65535.
INSTANTIATE_TEST_SUITE_P(Table, ResetSamplerCases,
                         ::testing::Values(ResetCase{"no_rate_known", 0, 0, 30, 30},
                                           ResetCase{"rate_59", 0, 59, 2, 30},
                                           ResetCase{"rate_1000", 0, 1000, 34, 30},
                                           ResetCase{"configured_window", 50, 0, 50, 50},
                                           ResetCase{"negative_rate_uses_configured", 50, -3, 50, 50},
                                           // Absurd rates cannot grow the window past 16 bits.
                                           ResetCase{"huge_rate", 30, 0x7FFFFFFF, 65535, 30}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The window holds exactly three samples. A fourth add returns false and leaves Index and the size
// unchanged. A reset rewinds Index, so the next sample lands in slot 0.
TEST(Sampler, FillsItsWindowAndTakesNothingMoreUntilReset)
{
    TSampler sampler;
    InitSampler(sampler, 3);
    EXPECT_TRUE(SamplerAdd(sampler, 10));
    EXPECT_TRUE(SamplerAdd(sampler, 20));
    EXPECT_TRUE(SamplerAdd(sampler, 30));
    EXPECT_EQ(sampler.Samples, (std::vector<std::uint16_t>{10, 20, 30}));
    EXPECT_EQ(sampler.Index, 3);

    // A caller that forgets to reset must not write past the window.
    EXPECT_FALSE(SamplerAdd(sampler, 40));
    EXPECT_EQ(sampler.Index, 3);
    EXPECT_EQ(sampler.Samples.size(), 3U);

    ResetSampler(sampler, 0);
    EXPECT_TRUE(SamplerAdd(sampler, 5));
    EXPECT_EQ(sampler.Samples[0], 5);
}

// A requested window of 0 takes the same default of 30 as a sampler that was never initialised.
TEST(Sampler, ZeroLengthWindowIsNeverMade)
{
    TSampler sampler;
    InitSampler(sampler, 0);
    EXPECT_EQ(sampler.Samples.size(), 30U);
    EXPECT_EQ(sampler.Rate, 30);
}

// The global bars start with PrevPos at 0xFFFF. A reset clears Tmp and Output but keeps PrevPos,
// and it resizes the sampler from the message rate: 59 gives 2 slots.
TEST(BarContainer, StartsWithoutPositionAndResetClearsItsSums)
{
    for (const TBarContainer *bar : {&PedalRXBar, &PedalRYBar, &PedalRZBar, &PedalZBar, &HandbrakeBar})
        EXPECT_EQ(bar->PrevPos, 0xFFFF);

    TBarContainer bar;
    InitSampler(bar.Sampler, 30);
    bar.Tmp = 1234;
    bar.Output = 99;
    bar.PrevPos = 12;
    ResetBarContainer(bar, 59);
    EXPECT_EQ(bar.Tmp, 0U);
    EXPECT_EQ(bar.Output, 0);
    EXPECT_EQ(bar.PrevPos, 12);
    EXPECT_EQ(bar.Sampler.Samples.size(), 2U);
}

// Builds a 12-byte queued command keyed by PriorReqID. Size is not set here, yet the popped
// command reports 12, the length of Data.
TQueuedCommand Waiting(std::uint8_t PriorReqID, const QString &Caption = QStringLiteral("RPedalAxes"))
{
    TQueuedCommand command;
    command.Data = {0x14, 0x0C, 0x00, 0x00, 0x01, 0xE2, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    command.Identifier = Caption;
    command.PriorReqID = PriorReqID;
    return command;
}

// Push returns the new count. Exists matches PriorReqID only among commands still queued, so 224
// is gone once popped.
TEST(CmdQueue, ReleasesInOrderAndKnowsWhatIsAwaitedUntilPopped)
{
    TCmdQueue queue;
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.Pop().has_value());

    EXPECT_EQ(queue.Push(Waiting(224, QStringLiteral("RPedalAxes"))), 1);
    EXPECT_EQ(queue.Push(Waiting(226, QStringLiteral("RPedalDz"))), 2);
    EXPECT_TRUE(queue.Exists(224));
    EXPECT_TRUE(queue.Exists(226));
    EXPECT_FALSE(queue.Exists(225));

    const auto head = queue.Pop();
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->Identifier, QStringLiteral("RPedalAxes"));
    EXPECT_EQ(head->Size, 12);
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_FALSE(queue.Exists(224));

    // A command that is not released goes back to the tail: the queue rotates.
    queue.Push(*head);
    EXPECT_EQ(queue.Pop()->Identifier, QStringLiteral("RPedalDz"));
    EXPECT_EQ(queue.Pop()->Identifier, QStringLiteral("RPedalAxes"));
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.Pop().has_value());
}

// When the queue is at Capacity, Push returns −1 and drops the new command. None of the queued
// commands is lost, and they come out in their original order.
TEST(CmdQueue, FullQueueRefusesTheNewCommandAndKeepsItsOwn)
{
    TCmdQueue queue;
    for (int i = 0; i < TCmdQueue::Capacity; ++i)
        ASSERT_EQ(queue.Push(Waiting(static_cast<std::uint8_t>(i), QString::number(i))), i + 1);

    EXPECT_EQ(queue.Push(Waiting(200, QStringLiteral("late"))), -1);
    EXPECT_EQ(queue.Count(), TCmdQueue::Capacity);
    EXPECT_FALSE(queue.Exists(200));
    // Nothing was overwritten: all 32 come out in order.
    for (int i = 0; i < TCmdQueue::Capacity; ++i)
        ASSERT_EQ(queue.Pop()->Identifier, QString::number(i));
}

// InitDevice sets the kind and selector, and clears the selection index and both queues. It stops
// the stats timer and sizes the sampler to the given window. Calibration state and version data
// are kept.
TEST(DeviceRecord, InitDeviceBindsKindAndSelectorAndStartsEmptyLists)
{
    QComboBox selector;
    TvDevice device;
    device.Calibrating = true;
    device.VersionString = QStringLiteral("1.0.1.13");
    device.Version = {1, 0, 1, 13};
    device.RequestQ.SetValue(QStringLiteral("224"), QStringLiteral("1"));
    device.CmdQueue.Push(Waiting(224));
    device.PriorIndex = 3;

    InitDevice(device, typPedal, &selector, 25);
    EXPECT_EQ(device.DeviceType, typPedal);
    EXPECT_EQ(device.Selector, &selector);
    EXPECT_EQ(device.PriorIndex, -1);
    EXPECT_EQ(device.RequestQ.Count(), 0);
    EXPECT_EQ(device.CmdQueue.Count(), 0);
    EXPECT_FALSE(device.Stats.Running());
    EXPECT_EQ(device.Sampler.Samples.size(), 25U);
    // Left as they were.
    EXPECT_TRUE(device.Calibrating);
    EXPECT_EQ(device.VersionString, QStringLiteral("1.0.1.13"));
    EXPECT_EQ(device.Version.release, 13);
}

// An absent version prints as "-.-.-.-". TVersionReport is 4 bytes on the wire, and a 3-byte span
// fails to decode.
TEST(DeviceRecord, VersionTextOfAbsentAndPresentDevice)
{
    EXPECT_EQ(TvDevice().VersionString, QStringLiteral("-.-.-.-"));
    EXPECT_EQ(VersionText(std::nullopt), QStringLiteral("-.-.-.-"));
    // The reply payload decodes through the record's description.
    const std::uint8_t payload[] = {1, 0, 1, 13};
    TVersionReport version;
    static_assert(WireSize<TVersionReport>() == 4);
    ASSERT_TRUE(DecodeWire(std::span<const std::uint8_t>(payload), version));
    EXPECT_EQ(VersionText(version), QStringLiteral("1.0.1.13"));
    EXPECT_FALSE(DecodeWire(std::span<const std::uint8_t>(payload, 3), version));
}

// The selector holds a placeholder at index 0 and two device items, and it is bound to a pedal
// record.
class RemoveFromSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Selector.addItems({QStringLiteral("Select Pedal"), QStringLiteral("[0xA3DF] Pedals"),
                           QStringLiteral("[0x8000] Old pedals")});
        InitDevice(Device, typPedal, &Selector, 30);
    }
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < Selector.count(); ++i)
            items << Selector.itemText(i);
        return items;
    }

    QComboBox Selector;
    TvDevice Device;
};

TEST_F(RemoveFromSelectorTest, UnlistedNameChangesNothing)
{
    Selector.setCurrentIndex(2);
    RemoveFromSelector(Device, QStringLiteral("[0x1234] Other"));
    EXPECT_EQ(Selector.count(), 3);
    EXPECT_EQ(Selector.currentIndex(), 2);
}

// The record no longer names the selection it bound: the device now listed at the same index is
// another one, which the page's next selection binds and reads.
TEST_F(RemoveFromSelectorTest, SelectedItemFallsBackToPlaceholderAndGoesAndThePageBindsAnew)
{
    // Removing the selected item moves the selection to the placeholder and sets PriorIndex to −1,
    // so the record no longer claims index 1.
    Selector.setCurrentIndex(1);
    Device.PriorIndex = 1;
    RemoveFromSelector(Device, QStringLiteral("[0xA3DF] Pedals"));
    EXPECT_EQ(Items(), (QStringList{QStringLiteral("Select Pedal"), QStringLiteral("[0x8000] Old pedals")}));
    EXPECT_EQ(Selector.currentIndex(), 0);
    EXPECT_EQ(Device.PriorIndex, -1);
}

// Names match regardless of case. After the removal, the selection follows its item from index 2
// down to 1, so the current text is unchanged.
TEST_F(RemoveFromSelectorTest, OtherItemGoesAndSelectionStaysOnItsDevice)
{
    Selector.setCurrentIndex(2);
    RemoveFromSelector(Device, QStringLiteral("[0xa3df] pedals"));
    EXPECT_EQ(Items(), (QStringList{QStringLiteral("Select Pedal"), QStringLiteral("[0x8000] Old pedals")}));
    EXPECT_EQ(Selector.currentText(), QStringLiteral("[0x8000] Old pedals"));
}

// Index 0 is never removed, even when its text is named.
TEST_F(RemoveFromSelectorTest, PlaceholderIsNeverDeleted)
{
    Selector.setCurrentIndex(0);
    RemoveFromSelector(Device, QStringLiteral("Select Pedal"));
    EXPECT_EQ(Selector.count(), 3);
    EXPECT_EQ(Selector.currentIndex(), 0);
}

// A default record has no selector, and the call returns without touching anything.
TEST(RemoveFromSelector, RecordWithoutSelectorIsLeftAlone)
{
    TvDevice device;
    RemoveFromSelector(device, QStringLiteral("[0xA3DF] Pedals"));
    EXPECT_TRUE(device.Selector.isNull());
}
} // namespace
