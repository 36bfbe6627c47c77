/*
 * Holds the adapter board's pin tables and reads pin function lists from the settings, with the
 * pin button's blink logic at the end. The value list is Adapter/PinValues with three fixed
 * entries appended, and a pin's stored value is its 1-based place in that list. So PinValueOf must
 * be given a list read under the same setting the values were written with. Each TPin owns one
 * timer, and its ticks flip the button's enabled state only while blinking is on.
 */
#include "accessories/Pin.h"

#include "core/BrixConfig.h"
#include "ui/TimerSource.h"

#include <algorithm>

namespace {

// Indexed by pin number minus one, so pin 1 is element 0; PinName does that shift.
constexpr const char *PinNames[PinCount] = {
    "VBAT", "PC13", "PC14", "PC15", "PH0", "PH1", "NRST", "VREF-", "VREF+", "PA0",  "PA1", "PA2",
    "PA3",  "PA4",  "PA5",  "PA6",  "PA7", "PB0", "PB1",  "PB2",   "PB10",  "VCAP", "VSS", "VDD",
    "PB12", "PB13", "PB14", "PB15", "PA8", "PA9", "PA10", "PA11",  "PA12",  "PA13", "VSS", "VDD",
    "PA14", "PA15", "PB3",  "PB4",  "PB5", "PB6", "PB7",  "BOOT0", "PB8",   "PB9",  "VSS", "VDD"};

// The settings section every pin key below is read from.
const QString Section = QStringLiteral("Adapter");

} // namespace

// Pin numbers, 1-based like PinName, looked up by a linear search in PinDisabled.
const std::array<int, 16> DisabledPins = {1, 5, 6, 7, 8, 9, 22, 23, 24, 32, 33, 35, 36, 44, 47, 48};

// Split at commas by ReadPinValueList, so each entry's position (counting from 1) becomes its
// stored value.
const QString DefaultPinValues = QStringLiteral(
    "GPIO:IN_PULLUP,GPIO:IN_PULLDOWN,GPIO:IN_NOPULL,GPIO:OUT_PULLUP,GPIO:OUT_PULLDOWN,GPIO:OUT_NOPULL,"
    "GPIO:EXTI,ENCODER:ENCODER_A,ENCODER:ENCODER_B,USART:USART1_TX,USART:USART1_RX,USART:USART1_CK,"
    "USART:USART2_TX,USART:USART2_RX,USART:USART2_CK,I2C:I2C1_SDA,I2C:I2C1_CLK,I2C:I2C1_SCL,I2C:I2C2_SDA,"
    "I2C:I2C2_CLK,I2C:I2C2_SCL,I2C:I2C3_SDA,I2C:I2C3_CLK,I2C:I2C3_SCL,SPI:SPI1_NSS,SPI:SPI1_CLK,"
    "SPI:SPI1_MISO,SPI:SPI1_MOSI,ADC_IN");
const QString PinListGeneral = QStringLiteral("GPIO:IN_PULLUP,GPIO:IN_PULLDOWN,GPIO:IN_NOPULL,GPIO:OUT_"
                                              "PULLUP,GPIO:OUT_PULLDOWN,GPIO:OUT_NOPULL,GPIO:EXTI");
// Built on the general list, so the general functions keep the same order and come first in every
// extended list.
const QString PinListEncoder = PinListGeneral + QStringLiteral(",ENCODER:ENCODER_A,ENCODER:ENCODER_B,ADC_IN");
const QString PinListSerial =
    PinListGeneral +
    QStringLiteral(
        ",USART:USART1_TX,USART:USART1_RX,USART:USART1_CK,USART:USART2_TX,USART:USART2_RX,USART:USART2_CK");

// Pin 0 or 49 gives an empty string rather than reading past the table.
QString PinName(int Pin)
{
    if (Pin < 1 || Pin > PinCount)
        return {};
    return QString::fromLatin1(PinNames[Pin - 1]);
}

bool PinDisabled(int Pin)
{
    return std::find(DisabledPins.begin(), DisabledPins.end(), Pin) != DisabledPins.end();
}

// Only pins 2 to 4, 10 to 17 have a default; every other pin gets an empty list unless its own
// setting names one.
QString PinDefaultValues(int Pin)
{
    switch (Pin) {
    case 2:
    case 3:
    case 4:
        return PinListGeneral;
    case 10:
    case 11:
    case 15:
    case 16:
    case 17:
        return PinListEncoder;
    case 12:
    case 13:
    case 14:
        return PinListSerial;
    default:
        return {};
    }
}

QStringList ReadPinValueList(TBrixConfig *Config)
{
    const QString values = Config != nullptr
                               ? Config->ReadString(Section, QStringLiteral("PinValues"), DefaultPinValues)
                               : DefaultPinValues;
    // The three entries go after whatever the setting holds, so their values shift with its
    // length: with the 29 default entries, Reset is 30, "-" is 31 and None is 32.
    return (values + QStringLiteral(",Reset,-,None")).split(QLatin1Char(','));
}

QStringList ReadPinAllowedList(TBrixConfig *Config, int Pin)
{
    // One key per pin, for example Pin10Values for pin 10.
    const QString key = QStringLiteral("Pin%1Values").arg(Pin);
    const QString values =
        Config != nullptr ? Config->ReadString(Section, key, PinDefaultValues(Pin)) : PinDefaultValues(Pin);
    // Splitting an empty QString yields one empty entry, so the empty case returns an empty list
    // instead.
    if (values.isEmpty())
        return {};
    return values.split(QLatin1Char(','));
}

// Example: "GPIO:IN_PULLUP", first in the default list, gives 1; an entry not in List gives 0, the
// same value as no function.
int PinValueOf(const QStringList &List, const QString &Entry)
{
    const qsizetype index = List.indexOf(Entry);
    return index < 0 ? 0 : static_cast<int>(index) + 1;
}

// The interval and callback are set once here; only SetBlink turns the timer on or off.
TPin::TPin(QWidget *Parent) : TBrixButton(Parent), FTimer(TimerSource().CreateTimer())
{
    FTimer->SetInterval(BlinkMs);
    FTimer->SetOnTimer([this] { TimerTick(); });
}

void TPin::SetBlink(bool Value)
{
    FBlink = Value;
    FTimer->SetEnabled(Value);
}

TPin::~TPin()
{
    // Stops the timer before FTimer is destroyed with the members, so no tick is asked to run on a
    // half-destroyed button.
    FTimer->SetEnabled(false);
}

void TPin::TimerTick()
{
    // Checked again because a tick may still be handled after blinking was switched off.
    if (FBlink)
        setEnabled(!isEnabled());
}
