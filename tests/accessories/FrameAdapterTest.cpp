// The adapter board's pin vocabulary and the Adapter page: the function list, the pin menus
// filtered by what each pin allows, their check marks, replies, Reset, the menus' rebuild when
// the settings change, and against the simulated adapter the read and the write of the pin record:
// once for each board bound to the page, and no write before the bound board's record was read.
#include "AccessoryRig.h"

#include "accessories/FrameAdapter.h"
#include "accessories/Pin.h"
#include "device/sim/SimAdapter.h"

#include "support/QtPrinters.h"
#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <memory>
#include <vector>

namespace {

TEST(PinVocabulary, ValuesArePositionsInTheFunctionList)
{
    const QStringList defaults = ReadPinValueList(nullptr);
    ASSERT_EQ(defaults.size(), 32);
    EXPECT_EQ(PinValueOf(defaults, QStringLiteral("GPIO:IN_PULLUP")), 1);
    EXPECT_EQ(PinValueOf(defaults, QStringLiteral("ENCODER:ENCODER_B")), 9);
    EXPECT_EQ(PinValueOf(defaults, QStringLiteral("ADC_IN")), 29);
    EXPECT_EQ(PinValueOf(defaults, QStringLiteral("Reset")), 30);
    EXPECT_EQ(PinValueOf(defaults, QStringLiteral("None")), 32);
    EXPECT_EQ(PinValueOf(defaults, QStringLiteral("ENCODER_B")), 0);

    EXPECT_EQ(PinName(1), QStringLiteral("VBAT"));
    EXPECT_EQ(PinName(29), QStringLiteral("PA8"));
    EXPECT_EQ(PinName(48), QStringLiteral("VDD"));
    EXPECT_TRUE(PinName(49).isEmpty());
    int disabled = 0;
    for (int pin = 1; pin <= PinCount; ++pin)
        disabled += PinDisabled(pin) ? 1 : 0;
    EXPECT_EQ(disabled, 16);
    EXPECT_TRUE(PinDisabled(44));
    EXPECT_FALSE(PinDisabled(2));
    EXPECT_EQ(PinDefaultValues(2), PinListGeneral);
    EXPECT_EQ(PinDefaultValues(17), PinListEncoder);
    EXPECT_EQ(PinDefaultValues(12), PinListSerial);
    EXPECT_TRUE(PinDefaultValues(18).isEmpty());
}

class FrameAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Rig.Start(pgAdapter);
        Host().Link = Rig.Link.get();
    }
    TFrameAdapter &Page() { return *Rig.Page; }
    AccessoryHost<TFrameAdapter> &Host() { return Rig.Host; }

    // The shown first-level entries: a group as "NAME(n shown functions)", separators as "-".
    std::vector<QString> Shown()
    {
        std::vector<QString> shown;
        for (QAction *item : Page().PopupMenu()->actions()) {
            if (!item->isVisible())
                continue;
            if (QMenu *group = item->menu()) {
                int functions = 0;
                for (QAction *function : group->actions())
                    functions += function->isVisible() ? 1 : 0;
                shown.push_back(QStringLiteral("%1(%2)").arg(group->title()).arg(functions));
            } else {
                shown.push_back(item->isSeparator() ? QStringLiteral("-") : item->text());
            }
        }
        return shown;
    }
    // Every checked entry, groups and functions.
    std::vector<QString> Checked()
    {
        std::vector<QString> checked;
        for (QAction *item : Page().PopupMenu()->actions()) {
            if (item->isChecked())
                checked.push_back(item->menu() != nullptr ? item->menu()->title() : item->text());
            if (QMenu *group = item->menu())
                for (QAction *function : group->actions())
                    if (function->isChecked())
                        checked.push_back(function->text());
        }
        return checked;
    }
    QAction *Function(const QString &Text)
    {
        for (QAction *item : Page().PopupMenu()->actions()) {
            if (QMenu *group = item->menu()) {
                for (QAction *function : group->actions())
                    if (function->text() == Text)
                        return function;
            } else if (item->text() == Text) {
                return item;
            }
        }
        return nullptr;
    }
    // What reached the board since the last look, as "action:request id" (reads are action 0,
    // acknowledgements 144, writes 1).
    std::vector<QString> Received()
    {
        std::vector<QString> received;
        for (const TSimRequest &request : Rig.Conv->Transcript())
            received.push_back(QStringLiteral("%1:%2").arg(request.Action).arg(request.RequestID));
        return received;
    }
    bool SaveRefused()
    {
        const auto &messages = Rig.Clock.StatusMessages();
        return !messages.empty() && messages.back().first == etWarning &&
               messages.back().second ==
                   QStringLiteral(
                       "The adapter's pins have not been read from the board yet: nothing was saved");
    }
    void ShowPageAgain()
    {
        Host().Page = pgBase;
        Host().Page = pgAdapter;
        Page().PageShown();
    }

    void Reply(std::uint8_t Type, const std::vector<std::uint8_t> &Payload)
    {
        std::vector<std::uint8_t> data = Payload;
        data.insert(data.begin(), {Type, std::uint8_t{0}});
        Page().HandleAdapterReport(nullptr, 0x41, data.data(), static_cast<std::uint16_t>(data.size()));
    }

    AccessoryRig<TFrameAdapter> Rig{AdapterDev};
};

TEST(PinButton, BlinksOnlyWhileToldAndWakesNobodyOtherwise)
{
    VirtualClockHost clock;
    VirtualTimerSource timers(clock);
    TPin pin;
    EXPECT_FALSE(pin.Timer()->Enabled());
    clock.Advance(10 * TPin::BlinkMs);
    EXPECT_TRUE(pin.isEnabled());

    pin.SetBlink(true);
    EXPECT_TRUE(pin.Timer()->Enabled());
    clock.Advance(TPin::BlinkMs);
    EXPECT_FALSE(pin.isEnabled());
    clock.Advance(TPin::BlinkMs);
    EXPECT_TRUE(pin.isEnabled());

    pin.SetBlink(false);
    EXPECT_FALSE(pin.Timer()->Enabled());
}

TEST_F(FrameAdapterTest, MenuFollowsTheFunctionListAndEachPinSeesOnlyWhatItAllows)
{
    // The whole menu, top to bottom.
    std::vector<QString> all;
    for (QAction *item : Page().PopupMenu()->actions())
        all.push_back(
            item->menu() != nullptr
                ? QStringLiteral("%1(%2)").arg(item->menu()->title()).arg(item->menu()->actions().size())
            : item->isSeparator() ? QStringLiteral("-")
                                  : item->text());
    EXPECT_EQ(all, (std::vector<QString>{"GPIO(7)", "ENCODER(2)", "USART(6)", "I2C(9)", "SPI(4)", "ADC_IN",
                                         "Reset", "-", "None"}));

    struct TCase
    {
        int Pin;
        std::vector<QString> Shown;
    } cases[] = {
        {2, {"GPIO(7)", "Reset", "-", "PC13"}},
        {10, {"GPIO(7)", "ENCODER(2)", "ADC_IN", "Reset", "-", "PA0"}},
        {12, {"GPIO(7)", "USART(6)", "Reset", "-", "PA2"}},
        {18, {}},
    };
    for (const TCase &c : cases) {
        ASSERT_TRUE(Page().PopupMenu1Popup(Page().Pin(c.Pin)));
        EXPECT_EQ(Shown(), c.Shown) << "pin " << c.Pin;
        EXPECT_FALSE(Page().TitleItem()->isEnabled());
    }
}

TEST_F(FrameAdapterTest, OnlyFunctionsCarryValuesAndTheCheckMarksShowThePinValue)
{
    Reply(1, [] {
        std::vector<std::uint8_t> pins(48, 0);
        pins[1] = 1;   // pin 2: IN_PULLUP
        pins[9] = 8;   // pin 10: ENCODER_A
        pins[14] = 29; // pin 15: ADC_IN
        return pins;
    }());
    struct TCase
    {
        int Pin;
        std::vector<QString> Checked;
        const char *Caption;
    } cases[] = {
        {2, {"GPIO", "IN_PULLUP"}, "IN_PULLUP"},
        {10, {"ENCODER", "ENCODER_A"}, "ENCODER_A"},
        {15, {"ADC_IN"}, "ADC_IN"},
        // Unassigned: nothing checked, "Reset" least of all.
        {11, {}, "PA1"},
    };
    for (const TCase &c : cases) {
        ASSERT_TRUE(Page().PopupMenu1Popup(Page().Pin(c.Pin)));
        EXPECT_EQ(Checked(), c.Checked) << "pin " << c.Pin;
        EXPECT_EQ(Page().Pin(c.Pin)->text(), QString::fromLatin1(c.Caption)) << "pin " << c.Pin;
        EXPECT_EQ(Page().Pin(c.Pin)->TextColor(),
                  c.Checked.empty() ? TBrixButton::clDefault : TBrixButton::clHighlight);
    }
    EXPECT_EQ(Page().FindMenuItemByTag(0), nullptr);
    EXPECT_EQ(Page().FindMenuItemByTag(30), nullptr); // Reset
    EXPECT_EQ(Page().FindMenuItemByTag(31), nullptr); // the separator
    EXPECT_EQ(Page().FindMenuItemByTag(32), nullptr); // the title
    ASSERT_NE(Page().FindMenuItemByTag(9), nullptr);
    EXPECT_EQ(Page().FindMenuItemByTag(9)->text(), QStringLiteral("ENCODER_B"));

    // A later reply with 0 for pin 10 shows it unassigned, not with its old function.
    Reply(1, std::vector<std::uint8_t>(48, 0));
    EXPECT_EQ(Page().Pin(10)->text(), QStringLiteral("PA0"));
    EXPECT_EQ(Page().Pin(10)->TextColor(), TBrixButton::clDefault);
    // A reply one byte short of the record changes nothing.
    Reply(1, std::vector<std::uint8_t>(47, 8));
    EXPECT_EQ(Page().PinData().Pins[9], 0);
    EXPECT_EQ(Page().Pin(10)->text(), QStringLiteral("PA0"));
    // A value the list does not name keeps its number.
    std::vector<std::uint8_t> unknown(48, 0);
    unknown[9] = 200;
    Reply(1, unknown);
    EXPECT_EQ(Page().PinData().Pins[9], 200);
    EXPECT_EQ(Page().Pin(10)->text(), QStringLiteral("#200"));
}

TEST_F(FrameAdapterTest, ChoosingResettingAndHoveringAPin)
{
    ASSERT_TRUE(Page().PopupMenu1Popup(Page().Pin(29)));
    Page().PinAssignClick(Function(QStringLiteral("OUT_NOPULL")));
    EXPECT_EQ(Page().PinData().Pins[28], 6);
    EXPECT_EQ(Page().Pin(29)->text(), QStringLiteral("OUT_NOPULL"));
    EXPECT_EQ(Page().Pin(29)->toolTip(), QStringLiteral("OUT_NOPULL"));
    EXPECT_EQ(Page().Pin(29)->TextColor(), TBrixButton::clHighlight);
    Page().PinMouseEnter(Page().Pin(29));
    EXPECT_EQ(Host().Detail, QStringLiteral("29:6"));

    // A long function name is cut to the caption's twelve characters.
    Page().PinAssignClick(Function(QStringLiteral("OUT_PULLDOWN")));
    EXPECT_EQ(Page().Pin(29)->text(), QStringLiteral("OUT_PULLDOWN"));
    Page().PinAssignClick(Function(QStringLiteral("IN_PULLDOWN")));
    EXPECT_EQ(Page().Pin(29)->text(), QStringLiteral("IN_PULLDOWN"));

    Page().R1Click();
    EXPECT_EQ(Page().PinData().Pins[28], 0);
    EXPECT_EQ(Page().Pin(29)->text(), QStringLiteral("PA8"));
    EXPECT_EQ(Page().Pin(29)->TextColor(), TBrixButton::clDefault);

    // Pin buttons never blink on their own, and the supply pins cannot be chosen.
    Rig.Clock.Advance(1000);
    EXPECT_TRUE(Page().Pin(29)->isEnabled());
    EXPECT_FALSE(Page().Pin(1)->isEnabled());
    EXPECT_FALSE(Page().Pin(48)->isEnabled());
}

TEST_F(FrameAdapterTest, ReloadedSettingsRebuildTheMenuAndKeepThePins)
{
    ASSERT_TRUE(Page().PopupMenu1Popup(Page().Pin(2)));
    Page().PinAssignClick(Function(QStringLiteral("IN_NOPULL")));
    ASSERT_EQ(Page().PinData().Pins[1], 3);

    // Another program edits the settings file: two entries, and pin 2 allows both.
    QFile file(Rig.Settings->FullFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Adapter]\r\nPinValues=A:X,B\r\nPin2Values=A:X,B\r\n");
    file.close();
    Rig.Settings->Reload();
    Page().CreateMenus();

    EXPECT_EQ(Page().PinValueList(), (QStringList{"A:X", "B", "Reset", "-", "None"}));
    ASSERT_TRUE(Page().PopupMenu1Popup(Page().Pin(2)));
    EXPECT_EQ(Shown(), (std::vector<QString>{"A(1)", "B", "Reset", "-", "PC13"}));
    // The caption and the value stay; value 3 now names "Reset", which is no function.
    EXPECT_EQ(Page().Pin(2)->text(), QStringLiteral("IN_NOPULL"));
    EXPECT_EQ(Page().PinData().Pins[1], 3);
    EXPECT_TRUE(Checked().empty());
    Page().PinAssignClick(Function(QStringLiteral("B")));
    EXPECT_EQ(Page().PinData().Pins[1], 2);
    Page().PinAssignClick(Function(QStringLiteral("X")));
    EXPECT_EQ(Page().PinData().Pins[1], 1);
}

// The simulated board's own assignment: inputs with pull-up on PC13 and PC14, an encoder on
// PA0/PA1, an analog input on PA5.
std::vector<std::uint8_t> BoardPins()
{
    std::vector<std::uint8_t> pins(48, 0);
    pins[1] = 1;
    pins[2] = 1;
    pins[9] = 8;
    pins[10] = 9;
    pins[14] = 29;
    return pins;
}

std::vector<std::uint8_t> PinsOf(const TSimAdapter &Model)
{
    const std::array<std::uint8_t, 48> pins = Model.Pins().Get(TSimPinData::Pins);
    return {pins.begin(), pins.end()};
}

TEST_F(FrameAdapterTest, BoardBoundWhileThePageWasHiddenIsReadOnceWhenItComesUpAndOnlyThenSaved)
{
    Host().Page = pgBase;
    auto model = std::make_shared<TSimAdapter>();
    Rig.Conv->Plug(model);
    ASSERT_TRUE(Rig.Conv->Settle(3000));
    ASSERT_NE(AdapterDev.HidDev, nullptr);
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(Page().Pin(10)->text(), QStringLiteral("PA0"));

    // The page shows every pin unassigned: saving that would wipe the board's assignment.
    Page().SendAdapterConfig();
    EXPECT_TRUE(SaveRefused());
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    EXPECT_TRUE(Received().empty());

    // The page comes up: the board is chosen and read. Save before its record came is refused
    // all the same.
    Host().Page = pgAdapter;
    Page().PageShown();
    Page().SendAdapterConfig();
    EXPECT_TRUE(SaveRefused());
    ASSERT_TRUE(Rig.Conv->Settle(3000));
    EXPECT_EQ(Received(), (std::vector<QString>{"0:145", "0:146", "144:146"}));
    EXPECT_EQ(Page().AdapterSelector()->currentIndex(), 1);
    EXPECT_EQ(Page().VidPid()->text(), QStringLiteral("0483/A3DB"));
    EXPECT_EQ(Page().Pin(2)->text(), QStringLiteral("IN_PULLUP"));
    EXPECT_EQ(Page().Pin(10)->text(), QStringLiteral("ENCODER_A"));
    EXPECT_EQ(Page().Pin(15)->text(), QStringLiteral("ADC_IN"));
    EXPECT_EQ(PinsOf(*model), BoardPins());

    // Read once: showing the page again asks nothing.
    ShowPageAgain();
    ASSERT_TRUE(Rig.Conv->Settle(3000));
    EXPECT_TRUE(Received().empty());

    // Save writes the board's assignment with the user's change: the 60-byte write of the record.
    ASSERT_TRUE(Page().PopupMenu1Popup(Page().Pin(12)));
    Page().PinAssignClick(Function(QStringLiteral("USART1_TX")));
    Page().SendAdapterConfig();
    EXPECT_FALSE(SaveRefused());
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    const std::vector<TSimRequest> written = Rig.Conv->Transcript();
    ASSERT_EQ(written.size(), 1u);
    std::vector<std::uint8_t> expected = BoardPins();
    expected[11] = 10;
    EXPECT_EQ(written[0].Status, TSimRequestStatus::Handled);
    EXPECT_EQ(written[0].Action, 1);
    EXPECT_EQ(written[0].RequestType, 0);
    EXPECT_EQ(written[0].Obj, 9);
    EXPECT_EQ(written[0].Payload, expected);
    EXPECT_EQ(PinsOf(*model), expected);
}

TEST_F(FrameAdapterTest, BoardPluggedInAgainIsReadAgainBeforeItsPinsCanBeSaved)
{
    Host().Page = pgAdapter;
    auto model = std::make_shared<TSimAdapter>();
    Rig.Conv->Plug(model);
    ASSERT_TRUE(Rig.Conv->Settle(3000));
    EXPECT_EQ(Received(), (std::vector<QString>{"0:145", "0:146", "144:146"}));

    // Unplugged and plugged in again while another page is shown: the page still holds the
    // record it read, but not from this binding.
    Host().Page = pgBase;
    Rig.Conv->Unplug();
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    ASSERT_EQ(AdapterDev.HidDev, nullptr);
    Rig.Conv->Plug(model);
    ASSERT_TRUE(Rig.Conv->Settle(3000));
    ASSERT_NE(AdapterDev.HidDev, nullptr);
    EXPECT_TRUE(Received().empty());
    Page().SendAdapterConfig();
    EXPECT_TRUE(SaveRefused());
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    EXPECT_TRUE(Received().empty());

    ShowPageAgain();
    ASSERT_TRUE(Rig.Conv->Settle(3000));
    EXPECT_EQ(Received(), (std::vector<QString>{"0:145", "0:146", "144:146"}));
    Page().SendAdapterConfig();
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    EXPECT_EQ(Received(), (std::vector<QString>{"1:0"}));
    EXPECT_EQ(PinsOf(*model), BoardPins());
}

TEST_F(FrameAdapterTest, SimulatedAdapterIsReadAndSavedWithItsCrc)
{
    // Save before anything came: the 60-byte write of 48 zero bytes, never reaching a device.
    Page().SendAdapterConfig();
    EXPECT_TRUE(
        Rig.Clock.StatusMessages().back().second.contains(QStringLiteral("Failed to send data to device")));

    auto model = std::make_shared<TSimAdapter>();
    Rig.Conv->Plug(model);
    ASSERT_TRUE(Rig.Conv->Settle(3000));
    ASSERT_NE(AdapterDev.HidDev, nullptr);
    EXPECT_EQ(Page().VidPid()->text(), QStringLiteral("0483/A3DB"));
    std::vector<int> reads;
    for (const TSimRequest &request : Rig.Conv->Transcript())
        if (request.Action == 0)
            reads.push_back(request.RequestID);
    EXPECT_EQ(reads, (std::vector<int>{0x91, 0x92}));
    EXPECT_EQ(AdapterDev.VersionString, QStringLiteral("1.0.0.4"));
    // The simulated board's encoder on PA0/PA1 and analog input on PA5.
    EXPECT_EQ(Page().Pin(10)->text(), QStringLiteral("ENCODER_A"));
    EXPECT_EQ(Page().Pin(11)->text(), QStringLiteral("ENCODER_B"));
    EXPECT_EQ(Page().Pin(15)->text(), QStringLiteral("ADC_IN"));
    EXPECT_EQ(Page().Pin(12)->text(), QStringLiteral("PA2"));

    ASSERT_TRUE(Page().PopupMenu1Popup(Page().Pin(12)));
    Page().PinAssignClick(Function(QStringLiteral("USART1_TX")));
    Page().PopupMenu1Popup(Page().Pin(15));
    Page().R1Click();
    Page().SendAdapterConfig();
    ASSERT_TRUE(Rig.Conv->Settle(1000));
    const std::vector<TSimRequest> written = Rig.Conv->Transcript();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].Status, TSimRequestStatus::Handled); // its CRC checked by the board
    EXPECT_EQ(written[0].Action, 1);
    EXPECT_EQ(written[0].Obj, 9);
    std::vector<std::uint8_t> expected(48, 0);
    expected[1] = 1;
    expected[2] = 1;
    expected[9] = 8;
    expected[10] = 9;
    expected[11] = 10;
    EXPECT_EQ(written[0].Payload, expected);
    EXPECT_EQ(written[0].Checksum, TSimProtocolDevice::Crc32(expected));
    EXPECT_EQ(PinsOf(*model)[11], 10);
    EXPECT_EQ(PinsOf(*model)[14], 0);
    EXPECT_EQ(model->BadChecksumCount(), 0u);
}

} // namespace
