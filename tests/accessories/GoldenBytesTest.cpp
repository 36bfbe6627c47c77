// The accessories' records against bytes written out by hand from their layouts. The program's
// codec must write each record value as exactly these bytes and read them back; the simulated
// pedals, handbrake, shifter and adapter board, which have layouts of their own, must read the same
// values from them and answer with them, and must build their own replies (calibration, position,
// live buttons) as exactly these bytes. A layout slip on either side fails here instead of agreeing
// with itself.
#include "device/SimTestLink.h"

#include "accessories/PedalRecords.h"
#include "accessories/PinRecords.h"
#include "accessories/ShapingRecords.h"
#include "accessories/ShifterCommands.h"
#include "accessories/ShifterRecords.h"
#include "device/sim/SimAdapter.h"
#include "device/sim/SimHandbrake.h"
#include "device/sim/SimPedals.h"
#include "device/sim/SimShifter.h"
#include "support/GoldenBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

const TTravelRange LinearCurve = {0,     3276,  6553,  9830,  13107, 16383, 19660, 22937, 26214, 29490, 32767,
                                  36044, 39321, 42597, 45874, 49151, 52428, 55704, 58981, 62258, 65535};
const char *const LinearCurveBytes = "00 00 CC 0C 99 19 66 26 33 33 FF 3F CC 4C 99 59 66 66 32 73 FF 7F "
                                     "CC 8C 99 99 65 A6 32 B3 FF BF CC CC 98 D9 65 E6 32 F3 FF FF ";

// The shaping record travels whole from the device; towards it, the curve write takes its points,
// the settings write its read-buffer size and initial range, and the minimum-and-maximum write sets
// its calibrated range.
TEST(AccessoryGoldenBytes, ShapingRecord)
{
    TShapingConfig value;
    value.CalRpt = {0x0102, 0xFFFE};
    value.TravelRanges = LinearCurve;
    value.RBuf_Count = 0x0A0B;
    value.InitAxisMin = 0x0C0D;
    value.InitAxisMax = 0x0E0F;
    const Bytes golden = Hex(std::string("02 01 FE FF ") // CalRpt: AxisMin, AxisMax
                             + LinearCurveBytes          // TravelRanges
                             + "0B 0A "                  // RBuf_Count
                               "0D 0C 0F 0E");           // InitAxisMin, InitAxisMax
    ExpectWireImage(value, golden);
    const TPedalCalibrationValue range{0x0102, 0xFFFE};
    const Bytes rangeGolden = Hex("02 01 FE FF");
    ExpectWireImage(range, rangeGolden);

    auto pedals = std::make_shared<TSimPedals>();
    TSimHidBackend sim;
    TSimLink link(sim, pedals);
    WriteTaken(link, *pedals, 2, 0, 8, golden);   // the brake's curve
    WriteTaken(link, *pedals, 0, 249, 8, golden); // the settings of every axis
    WriteTaken(link, *pedals, 2, 194, 8, rangeGolden);
    const TSimShapingConfig kept = *pedals->Shaping(2);
    EXPECT_EQ(kept.Get(TSimShapingConfig::AxisMin), range.Min);
    EXPECT_EQ(kept.Get(TSimShapingConfig::AxisMax), range.Max);
    EXPECT_SAME_FIELD(kept, value, TravelRanges);
    EXPECT_SAME_FIELD(kept, value, RBuf_Count);
    EXPECT_SAME_FIELD(kept, value, InitAxisMin);
    EXPECT_SAME_FIELD(kept, value, InitAxisMax);
    EXPECT_EQ(ReadBack(link, "14 0C 02 00 01 F4 08 00 FF FF FF FF", 52), golden);

    // The handbrake keeps its own calibrated range, 800..62000.
    auto handbrake = std::make_shared<TSimHandbrake>();
    TSimLink handbrakeLink(sim, handbrake);
    WriteTaken(handbrakeLink, *handbrake, 4, 0, 7, golden);
    WriteTaken(handbrakeLink, *handbrake, 0, 249, 7, golden);
    Bytes handbrakeGolden = golden;
    const Bytes ownRange = Hex("20 03 30 F2");
    std::copy(ownRange.begin(), ownRange.end(), handbrakeGolden.begin());
    EXPECT_EQ(ReadBack(handbrakeLink, "14 0C 00 00 01 F2 07 00 FF FF FF FF", 52), handbrakeGolden);
}

TEST(AccessoryGoldenBytes, CalibrationReply)
{
    const TCalibrationReport value{5000, 60000};
    const Bytes golden = Hex("88 13 60 EA");
    ExpectWireImage(value, golden);

    auto pedals = std::make_shared<TSimPedals>();
    TSimHidBackend sim;
    TSimLink link(sim, pedals);
    pedals->SetInputRate(0);
    pedals->SetAxisValues(0, 0, 0, 5000);
    // The clutch's calibration, as the pedal page starts it.
    EXPECT_EQ(link.Write(Hex("14 0C 03 06 2E FC 08 00 00 00 00 00")), 64);
    pedals->SetAxisValues(0, 0, 0, 60000);
    sim.Tick();
    const std::vector<Bytes> replies = link.Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Slice(replies[0], 0, 3), Hex("41 2E FC"));
    EXPECT_EQ(Slice(replies[0], 3, 4), golden);
}

TEST(AccessoryGoldenBytes, PedalAxesAndDeadZones)
{
    TAxesState axes;
    axes.RX = false;
    axes.RY = true;
    axes.RZ = true;
    axes.Z = false;
    const Bytes axesGolden = Hex("00 01 01 00");
    ExpectWireImage(axes, axesGolden);

    const TDeadZone deadZone{655, 65535, 32767, 65534, 60000, 1, 65533, 2, 65532};
    const Bytes deadZoneGolden = Hex("8F 02 FF FF "  // RXMin, RXMax
                                     "FF 7F FE FF "  // RYMin, RYMax
                                     "60 EA "        // RYLimit
                                     "01 00 FD FF "  // RZMin, RZMax
                                     "02 00 FC FF"); // ZMin, ZMax
    ExpectWireImage(deadZone, deadZoneGolden);

    auto pedals = std::make_shared<TSimPedals>();
    TSimHidBackend sim;
    TSimLink link(sim, pedals);
    WriteTaken(link, *pedals, 0, 192, 8, axesGolden);
    WriteTaken(link, *pedals, 0, 193, 8, deadZoneGolden);

    const TSimAxesState keptAxes = pedals->Axes();
    EXPECT_SAME_FIELD(keptAxes, axes, RX);
    EXPECT_SAME_FIELD(keptAxes, axes, RY);
    EXPECT_SAME_FIELD(keptAxes, axes, RZ);
    EXPECT_SAME_FIELD(keptAxes, axes, Z);
    const TSimDeadZone keptDeadZone = pedals->DeadZone();
    EXPECT_SAME_FIELD(keptDeadZone, deadZone, RXMin);
    EXPECT_SAME_FIELD(keptDeadZone, deadZone, RXMax);
    EXPECT_SAME_FIELD(keptDeadZone, deadZone, RYMin);
    EXPECT_SAME_FIELD(keptDeadZone, deadZone, RYMax);
    EXPECT_SAME_FIELD(keptDeadZone, deadZone, RYLimit);
    EXPECT_SAME_FIELD(keptDeadZone, deadZone, RZMin);
    EXPECT_SAME_FIELD(keptDeadZone, deadZone, RZMax);
    EXPECT_SAME_FIELD(keptDeadZone, deadZone, ZMin);
    EXPECT_SAME_FIELD(keptDeadZone, deadZone, ZMax);

    EXPECT_EQ(ReadBack(link, "14 0C 00 00 C0 F7 08 00 FF FF FF FF", 4), axesGolden);
    EXPECT_EQ(ReadBack(link, "14 0C 00 00 C1 F8 08 00 FF FF FF FF", 18), deadZoneGolden);
}

// A written configuration is taken whole but for the sensor bounds and the mode-changed flag, which
// the shifter keeps as its own and sends back in their place.
TEST(AccessoryGoldenBytes, ShifterConfiguration)
{
    TShifterConfig value;
    value.Mode = 1;
    value.X1 = 4095;
    value.X2 = 947;
    value.X3 = 0;
    value.Y1 = 0x0800;
    value.Y2 = 0x0400;
    value.EnableLED = true;
    value.LEDEffects = 0x80200000; // "Halloween Eyes" and "Static Color"
    value.AnalogMode = false;
    value.ASxmin = 0x0102;
    value.ASxmax = 0x0F0E;
    value.ASymin = 0x0011;
    value.ASymax = 0x0EEE;
    value.InversionMode = 3;
    value.FilterFactor = 255;
    value.FadeColor = 0x00FF8040;
    value.ModeChanged = true;
    value.LEDBrightness = 0x80;
    value.LEDSpeed = 0x20;
    const Bytes golden = Hex("01 "          // Mode
                             "FF 0F "       // X1
                             "B3 03 "       // X2 947
                             "00 00 "       // X3
                             "00 08 "       // Y1
                             "00 04 "       // Y2
                             "01 "          // EnableLED
                             "00 00 20 80 " // LEDEffects
                             "00 "          // AnalogMode
                             "02 01 "       // ASxmin
                             "0E 0F "       // ASxmax
                             "11 00 "       // ASymin
                             "EE 0E "       // ASymax
                             "03 "          // InversionMode
                             "FF "          // FilterFactor
                             "40 80 FF 00 " // FadeColor
                             "01 "          // ModeChanged
                             "80 "          // LEDBrightness
                             "20");         // LEDSpeed
    ExpectWireImage(value, golden);

    auto shifter = std::make_shared<TSimShifter>();
    TSimHidBackend sim;
    TSimLink link(sim, shifter);
    WriteTaken(link, *shifter, 0, 0, 6, golden);
    const TSimShifterConfig kept = shifter->Config();
    EXPECT_SAME_FIELD(kept, value, Mode);
    EXPECT_SAME_FIELD(kept, value, X1);
    EXPECT_SAME_FIELD(kept, value, X2);
    EXPECT_SAME_FIELD(kept, value, X3);
    EXPECT_SAME_FIELD(kept, value, Y1);
    EXPECT_SAME_FIELD(kept, value, Y2);
    EXPECT_SAME_FIELD(kept, value, EnableLED);
    EXPECT_SAME_FIELD(kept, value, LEDEffects);
    EXPECT_SAME_FIELD(kept, value, AnalogMode);
    EXPECT_SAME_FIELD(kept, value, InversionMode);
    EXPECT_SAME_FIELD(kept, value, FilterFactor);
    EXPECT_SAME_FIELD(kept, value, FadeColor);
    EXPECT_SAME_FIELD(kept, value, LEDBrightness);
    EXPECT_SAME_FIELD(kept, value, LEDSpeed);

    // Its own bounds 300..3800 and 250..3850, and no mode change.
    TShifterConfig answered = value;
    answered.ASxmin = 300;
    answered.ASxmax = 3800;
    answered.ASymin = 250;
    answered.ASymax = 3850;
    answered.ModeChanged = false;
    Bytes answeredGolden = golden;
    const Bytes ownBounds = Hex("2C 01 D8 0E FA 00 0A 0F");
    std::copy(ownBounds.begin(), ownBounds.end(), answeredGolden.begin() + 17);
    answeredGolden[31] = 0x00;
    ExpectWireImage(answered, answeredGolden);
    EXPECT_EQ(ReadBack(link, "14 0C 00 00 01 F2 06 00 FF FF FF FF", 34), answeredGolden);
}

TEST(AccessoryGoldenBytes, ShifterPositionAndButtons)
{
    auto shifter = std::make_shared<TSimShifter>();
    TSimHidBackend sim;
    TSimLink link(sim, shifter);
    shifter->SetInputRate(0);
    shifter->SetKnob(1446, 1928);

    // Knob, then the sensor bounds 300..3800 and 250..3850.
    const Bytes positionGolden = Hex("A6 05 88 07 2C 01 D8 0E FA 00 0A 0F");
    EXPECT_EQ(ReadBack(link, "14 0C 00 00 02 F3 06 00 FF FF FF FF", 12), positionGolden);
    TShifterPosition position;
    ASSERT_TRUE(DecodeShifterPosition(positionGolden.data(), positionGolden.size(), position));
    EXPECT_EQ(position.X, 1446);
    EXPECT_EQ(position.Y, 1928);
    EXPECT_EQ(position.ASxmin, 300);
    EXPECT_EQ(position.ASxmax, 3800);
    EXPECT_EQ(position.ASymin, 250);
    EXPECT_EQ(position.ASymax, 3850);

    // Third column, bottom row of the default grid: gear 6, button 6.
    shifter->SetKnob(2500, 3500);
    shifter->SetInputRate(500);
    sim.Tick();
    const std::vector<Bytes> inputs = link.Received(0x01);
    ASSERT_EQ(inputs.size(), 1u);
    const Bytes buttonsGolden = Hex("20 00");
    EXPECT_EQ(Slice(inputs[0], 1, 2), buttonsGolden);
    ExpectWireImage(TShifterReport{0x0020}, buttonsGolden);
}

TEST(AccessoryGoldenBytes, AdapterPins)
{
    TPinData value;
    value.Pins[1] = 1;                                                           // pin 2: input with pull-up
    value.Pins[9] = 8;                                                           // pin 10: encoder A
    value.Pins[10] = 9;                                                          // pin 11: encoder B
    value.Pins[11] = 10;                                                         // pin 12: USART1 TX
    value.Pins[16] = 29;                                                         // pin 17: analog input
    value.Pins[45] = 7;                                                          // pin 46: external interrupt
    const Bytes golden = Hex("00 01 00 00 00 00 00 00 00 08 09 0A 00 00 00 00 "  // pins 1..16
                             "1D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "  // pins 17..32
                             "00 00 00 00 00 00 00 00 00 00 00 00 00 07 00 00"); // pins 33..48
    ExpectWireImage(value, golden);

    auto adapter = std::make_shared<TSimAdapter>();
    TSimHidBackend sim;
    TSimLink link(sim, adapter);
    WriteTaken(link, *adapter, 0, 0, 9, golden);
    EXPECT_SAME_FIELD(adapter->Pins(), value, Pins);
    EXPECT_EQ(ReadBack(link, "14 0C 00 00 01 92 09 00 FF FF FF FF", 48), golden);
}

} // namespace
