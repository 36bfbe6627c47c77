/*
 * Shows a dialog with five drop-down lists for a serial port's speed, data bits, parity, stop bits
 * and flow control. Each item stores its setting as a plain int in its item data. The constructor
 * fills the lists and then selects the items matching the given settings. Settings() reads the
 * selected items back into a TComPortSettings, and ApplyTo hands those values to a QSerialPort.
 */
#include "shell/ComPortConfig.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

#include <array>
#include <utility>

namespace {

// The speeds offered, in ascending order; the constructor appends any other speed the settings
// hold.
constexpr std::array<qint32, 15> BaudRates = {300,   600,   1200,   2400,   4800,   9600,   14400, 19200,
                                              38400, 57600, 115200, 230400, 460800, 500000, 921600};

// Storing every enum as an int lets findData in Select and toInt in Selected compare and read back
// the same plain value.
template <typename T> void AddItem(QComboBox *Combo, const QString &Text, T Value)
{
    Combo->addItem(Text, QVariant::fromValue(static_cast<int>(Value)));
}

// When no item holds Value, the selection stays where it was: after filling, that is the first
// item the list received.
void Select(QComboBox *Combo, int Value)
{
    const int index = Combo->findData(Value);
    if (index >= 0)
        Combo->setCurrentIndex(index);
}

// Converts the selected item's int back to the enum; with no item selected, currentData is invalid
// and toInt yields 0.
template <typename T> T Selected(const QComboBox *Combo)
{
    return static_cast<T>(Combo->currentData().toInt());
}

} // namespace

bool TComPortSettings::ApplyTo(QSerialPort &Port) const
{
    // Each setter is called before "&& ok" is checked, so every value is still tried after a
    // refusal; e.g. a refused parity still lets stop bits and flow control be set, and the result
    // is false.
    bool ok = Port.setBaudRate(BaudRate);
    ok = Port.setDataBits(DataBits) && ok;
    ok = Port.setParity(Parity) && ok;
    ok = Port.setStopBits(StopBits) && ok;
    ok = Port.setFlowControl(FlowControl) && ok;
    return ok;
}

TComPortConfigDialog::TComPortConfigDialog(const TComPortSettings &Settings, QWidget *Parent)
    : QDialog(Parent), FBaudRate(new QComboBox(this)), FDataBits(new QComboBox(this)),
      FParity(new QComboBox(this)), FStopBits(new QComboBox(this)), FFlowControl(new QComboBox(this))
{
    setObjectName(QStringLiteral("ComPortConfig"));
    setWindowTitle(QStringLiteral("Port settings"));

    for (const qint32 rate : BaudRates)
        AddItem(FBaudRate, QString::number(rate), rate);
    // A speed set elsewhere stays choosable.
    if (FBaudRate->findData(Settings.BaudRate) < 0)
        AddItem(FBaudRate, QString::number(Settings.BaudRate), Settings.BaudRate);
    for (const auto bits : {QSerialPort::Data5, QSerialPort::Data6, QSerialPort::Data7, QSerialPort::Data8})
        AddItem(FDataBits, QString::number(bits), bits);
    for (const auto &[text, parity] :
         {std::pair{"None", QSerialPort::NoParity}, std::pair{"Even", QSerialPort::EvenParity},
          std::pair{"Odd", QSerialPort::OddParity}, std::pair{"Mark", QSerialPort::MarkParity},
          std::pair{"Space", QSerialPort::SpaceParity}})
        AddItem(FParity, QString::fromLatin1(text), parity);
    for (const auto &[text, stop] :
         {std::pair{"1", QSerialPort::OneStop}, std::pair{"1.5", QSerialPort::OneAndHalfStop},
          std::pair{"2", QSerialPort::TwoStop}})
        AddItem(FStopBits, QString::fromLatin1(text), stop);
    for (const auto &[text, flow] : {std::pair{"None", QSerialPort::NoFlowControl},
                                     std::pair{"Hardware (RTS/CTS)", QSerialPort::HardwareControl},
                                     std::pair{"Software (XON/XOFF)", QSerialPort::SoftwareControl}})
        AddItem(FFlowControl, QString::fromLatin1(text), flow);

    // Selection runs only after all lists are filled, so a speed appended above can be found too.
    Select(FBaudRate, Settings.BaudRate);
    Select(FDataBits, Settings.DataBits);
    Select(FParity, Settings.Parity);
    Select(FStopBits, Settings.StopBits);
    Select(FFlowControl, Settings.FlowControl);

    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Baud rate"), FBaudRate);
    form->addRow(QStringLiteral("Data bits"), FDataBits);
    form->addRow(QStringLiteral("Parity"), FParity);
    form->addRow(QStringLiteral("Stop bits"), FStopBits);
    form->addRow(QStringLiteral("Flow control"), FFlowControl);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Enter in a drop-down list must not close the dialog by the other button.
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

TComPortSettings TComPortConfigDialog::Settings() const
{
    TComPortSettings settings;
    // The speed is a plain qint32, so it needs no cast like the enum settings below.
    settings.BaudRate = FBaudRate->currentData().toInt();
    settings.DataBits = Selected<QSerialPort::DataBits>(FDataBits);
    settings.Parity = Selected<QSerialPort::Parity>(FParity);
    settings.StopBits = Selected<QSerialPort::StopBits>(FStopBits);
    settings.FlowControl = Selected<QSerialPort::FlowControl>(FFlowControl);
    return settings;
}
