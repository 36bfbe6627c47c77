/*
 * Checks the shifter's command builders and helpers: the modulo-32 bit helpers, the LED effect
 * mask, the 12-byte action reports, the configuration write with its CRC, reply classification and
 * position decoding, the pixel-to-unit grid mapping, and building a configuration from page
 * values. Expected frames are assembled byte by byte with PutLE, and built commands are cut to
 * their used length by Bytes before they are compared.
 */
#include "accessories/ShifterCommands.h"
#include "accessories/Bits.h"
#include "device/sim/SimProtocolDevice.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Only the first Size bytes of the command buffer take part, so unused trailing bytes never affect
// a comparison.
std::vector<std::uint8_t> Bytes(const TCommand &Command)
{
    return {Command.Bytes.begin(), Command.Bytes.begin() + Command.Size};
}

// Appends Size bytes, low byte first. For example, 0x00123456 with Size 4 appends 56 34 12 00.
void PutLE(std::vector<std::uint8_t> &Out, std::uint32_t Value, int Size)
{
    for (int i = 0; i < Size; ++i)
        Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}

TEST(ShifterBits, BitNumbersAreTakenModulo32)
{
    struct TCase
    {
        std::uint32_t Value;
        int Bit;
        bool Set;
    } cases[] = {
        {0x00000001, 0, true},   {0x00000001, 32, true}, {0x80000000, 31, true}, {0x80000000, -1, true},
        {0x80000000, 30, false}, {0x00200000, 21, true}, {0x00200000, 53, true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(BitIsSet(c.Value, c.Bit), c.Set) << c.Value << " bit " << c.Bit;
    EXPECT_EQ(SetBit(0, 33), 0x2u);
    EXPECT_EQ(ClearBit(0xFFFFFFFF, 31), 0x7FFFFFFFu);
    EXPECT_EQ(SetBitTo(0x10, 4, false), 0u);
    EXPECT_EQ(SetBitTo(0, 4, true), 0x10u);
    // BitIsSetFromTop(v, n) tests bit 31 - n, so n = 10 reaches 0x00200000, which is bit 21, and n
    // = 9 (bit 22) does not.
    EXPECT_TRUE(BitIsSetFromTop(0x80000000, 0));
    EXPECT_TRUE(BitIsSetFromTop(0x00200000, 10));
    EXPECT_FALSE(BitIsSetFromTop(0x00200000, 9));
}

TEST(ShifterCommands, LedEffectMaskHoldsOneBitPerEffectFromBit31Down)
{
    // Effect k sits at bit 31 - k. Index 10 gives bit 21 (0x00200000), and the all case sets bits
    // 31 down to 21, which is 0xFFE00000.
    std::array<bool, ShifterEffectCount> none{};
    std::array<bool, ShifterEffectCount> staticOnly{};
    staticOnly[10] = true;
    std::array<bool, ShifterEffectCount> halloween{};
    halloween[0] = true;
    std::array<bool, ShifterEffectCount> all{};
    all.fill(true);
    EXPECT_EQ(LEDEffectMask(none), 0u);
    EXPECT_EQ(LEDEffectMask(staticOnly), 0x00200000u);
    EXPECT_EQ(LEDEffectMask(halloween), 0x80000000u);
    EXPECT_EQ(LEDEffectMask(all), 0xFFE00000u);
    // The low bits of a reply are not effects.
    EXPECT_EQ(LEDEffectsOf(0xFFFFFFFF), all);
    EXPECT_EQ(LEDEffectsOf(0x001FFFFF), none);
    EXPECT_EQ(LEDEffectsOf(0x00200000), staticOnly);
    EXPECT_STREQ(ShifterEffects[0].Caption, "Halloween Eyes");
    EXPECT_STREQ(ShifterEffects[10].Name, "chkStaticLED");
}

TEST(ShifterCommands, ActionsAreTwelveByteReportsToTargetSixWithChecksumZero)
{
    struct TCase
    {
        TShifterAction Action;
        const char *Caption;
        std::uint8_t Code;
    } cases[] = {
        {TShifterAction::ACalibrate, "ACalibrate", 6},
        {TShifterAction::ACalibrateFin, "ACalibrateFin", 7},
        {TShifterAction::AReload, "AReload", 8},
        {TShifterAction::AFactoryReset, "AFactoryReset", 4},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(ShifterActionCaption(c.Action), QString::fromLatin1(c.Caption));
        // Layout: 0x14, the length 12, a zero, the action code in byte 3, two zeros, target 6 in
        // byte 6, then zero padding. Only byte 3 differs between actions, with 6, 7, 8 and 4 for
        // the four actions.
        const std::vector<std::uint8_t> expected = {0x14, 0x0C, 0x00, c.Code, 0x00, 0x00,
                                                    0x06, 0x00, 0x00, 0x00,   0x00, 0x00};
        EXPECT_EQ(Bytes(BuildShifterAction(c.Action)), expected) << c.Caption;
    }
}

TEST(ShifterCommands, ConfigurationWriteCarriesTheRecordAndItsCrcButNeverTheShifterOwnFields)
{
    TShifterConfig config;
    config.Mode = 7; // any non-zero type is sequential
    config.X1 = 0x0102;
    config.X2 = 0x0304;
    config.X3 = 0x0506;
    config.Y1 = 0x0708;
    config.Y2 = 0x090A;
    config.EnableLED = true;
    config.LEDEffects = 0xFFE00000;
    config.AnalogMode = true;
    config.ASxmin = 11; // the shifter's own: sent as 0
    config.ASxmax = 12;
    config.ASymin = 13;
    config.ASymax = 14;
    config.InversionMode = 3;
    config.FilterFactor = 0x20;
    config.FadeColor = 0x00123456;
    config.ModeChanged = true; // sent as 0
    config.LEDBrightness = 0x80;
    config.LEDSpeed = 0x40;

    // Mode 7 goes out as the single byte 0x01, followed by X1..Y2 as little-endian u16 pairs and
    // then EnableLED as 0x01.
    std::vector<std::uint8_t> payload = {0x01, 0x02, 0x01, 0x04, 0x03, 0x06,
                                         0x05, 0x08, 0x07, 0x0A, 0x09, 0x01};
    PutLE(payload, 0xFFE00000, 4);
    payload.push_back(0x01);                     // AnalogMode
    payload.insert(payload.end(), 8, 0x00);      // the four sensor bounds
    payload.insert(payload.end(), {0x03, 0x20}); // inversion, filter
    PutLE(payload, 0x00123456, 4);
    payload.insert(payload.end(), {0x00, 0x80, 0x40});
    // Field sizes: 1 + 10 + 1 + 4 + 1 + 8 + 2 + 4 + 3 = 34 bytes, matching the TShifterConfig wire
    // size pinned in RecordsTest.
    ASSERT_EQ(payload.size(), 34u);

    // Header: 0x14, total length 46 (8 header bytes + 34 payload + 4 CRC), action 1 in byte 3,
    // target 6 in byte 6, and the payload length 34 in byte 7.
    std::vector<std::uint8_t> expected = {0x14, 46, 0x00, 0x01, 0x00, 0x00, 0x06, 34};
    expected.insert(expected.end(), payload.begin(), payload.end());
    // The device's own CRC of the payload.
    PutLE(expected, TSimProtocolDevice::Crc32(payload), 4);
    EXPECT_EQ(Bytes(BuildShifterConfigWrite(config)), expected);
}

TEST(ShifterCommands, ReplyKindsComeUnderTwoTypeCodesEach)
{
    struct TCase
    {
        std::uint8_t Type;
        TShifterReply Kind;
        std::size_t Payload;
    } cases[] = {
        {0, TShifterReply::Version, 4},  {25, TShifterReply::Version, 4},  {1, TShifterReply::Config, 34},
        {22, TShifterReply::Config, 34}, {2, TShifterReply::Position, 12}, {21, TShifterReply::Position, 12},
        {3, TShifterReply::None, 0},     {24, TShifterReply::None, 0},     {255, TShifterReply::None, 0},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(ShifterReplyKind(c.Type), c.Kind) << int(c.Type);
        EXPECT_EQ(ShifterReplyPayloadSize(c.Kind), c.Payload) << int(c.Type);
    }
    // Six little-endian u16 values: 0x0FFF = 4095, 0x0800 = 2048, 0x012C = 300, 0x0ED8 = 3800,
    // 0x00FA = 250, 0x0F0A = 3850.
    const std::uint8_t position[12] = {0xFF, 0x0F, 0x00, 0x08, 0x2C, 0x01,
                                       0xD8, 0x0E, 0xFA, 0x00, 0x0A, 0x0F};
    TShifterPosition p;
    // A buffer of 11 bytes is refused: decoding needs all 12.
    EXPECT_FALSE(DecodeShifterPosition(position, 11, p));
    ASSERT_TRUE(DecodeShifterPosition(position, 12, p));
    EXPECT_EQ(p.X, 4095);
    EXPECT_EQ(p.Y, 2048);
    EXPECT_EQ(p.ASxmin, 300);
    EXPECT_EQ(p.ASxmax, 3800);
    EXPECT_EQ(p.ASymin, 250);
    EXPECT_EQ(p.ASymax, 3850);
}

TEST(ShifterGridMapping, PixelsGoOutTruncatedAndComeBackWhereTheyWere)
{
    struct TCase
    {
        int Pixels;
        int Units;
    } cases[] = {{0, 0},     {59, 947},   {65, 1043},  {132, 2119}, {199, 3195},
                 {69, 1108}, {159, 2553}, {255, 4095}, {-5, 0},     {300, 4095}};
    for (const TCase &c : cases)
        EXPECT_EQ(GridToShifterUnits(c.Pixels, 255), c.Units) << c.Pixels;
    EXPECT_EQ(GridToShifterUnits(100, 0), 0);
    // A saved line read back stands where it was: every pixel of the grid survives the round trip.
    for (int pixels = 0; pixels <= 255; ++pixels)
        ASSERT_EQ(ShifterUnitsToGrid(GridToShifterUnits(pixels, 255), 255), pixels) << pixels;
    // 947 * 255 / 4095 is about 58.97, yet the result is 59, so the reverse mapping rounds up and
    // each truncated value returns to its pixel. 65535 clamps to 255.
    EXPECT_EQ(ShifterUnitsToGrid(947, 255), 59);
    EXPECT_EQ(ShifterUnitsToGrid(4095, 255), 255);
    EXPECT_EQ(ShifterUnitsToGrid(65535, 255), 255);
    EXPECT_EQ(ShifterUnitsToGrid(1000, 0), 0);
}

TEST(ShifterCommands, PageValuesBecomeTheRecordWithHiddenLinesZeroForTheSequentialType)
{
    TShifterPageValues values;
    values.XLines = {59, 112, 175};
    values.YLines = {82, 164};
    values.GridSize = 255;
    values.Effects[10] = true;
    values.FilterFactor = 32;
    values.LEDBrightness = 128;
    values.LEDSpeed = 300; // held within a byte
    values.InversionIndex = 2;
    // With TypeIndex 0, Mode is 0 and all lines convert. For example, 112 * 4095 / 255 = 1798.6
    // gives 1798. LEDSpeed 300 clamps to 255, and effect 10 gives 0x00200000.
    const TShifterConfig hPattern = ShifterConfigFromPage(values);
    EXPECT_EQ(hPattern.Mode, 0);
    EXPECT_EQ(hPattern.X1, 947);
    EXPECT_EQ(hPattern.X2, 1798);
    EXPECT_EQ(hPattern.X3, 2810);
    EXPECT_EQ(hPattern.Y1, 1316);
    EXPECT_EQ(hPattern.Y2, 2633);
    EXPECT_EQ(hPattern.LEDEffects, 0x00200000u);
    EXPECT_EQ(hPattern.InversionMode, 2);
    EXPECT_EQ(hPattern.LEDSpeed, 255);

    values.TypeIndex = 1;
    // TypeIndex 1 sets Mode 1 and zeroes the X lines, while the Y lines still convert as before.
    const TShifterConfig sequential = ShifterConfigFromPage(values);
    EXPECT_EQ(sequential.Mode, 1);
    EXPECT_EQ(sequential.X1, 0);
    EXPECT_EQ(sequential.X2, 0);
    EXPECT_EQ(sequential.X3, 0);
    EXPECT_EQ(sequential.Y1, 1316);
}

} // namespace
