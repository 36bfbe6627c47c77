#pragma once
// The serial terminal's port settings and the dialog behind its "Config ..." button: speed, data
// bits, parity, stop bits and flow control, applied to the port at once when it is open and at
// every opening.

#include <QDialog>
#include <QSerialPort>

class QComboBox;

struct TComPortSettings
{
    qint32 BaudRate = QSerialPort::Baud9600;
    QSerialPort::DataBits DataBits = QSerialPort::Data8;
    QSerialPort::Parity Parity = QSerialPort::NoParity;
    QSerialPort::StopBits StopBits = QSerialPort::OneStop;
    QSerialPort::FlowControl FlowControl = QSerialPort::NoFlowControl;

    bool operator==(const TComPortSettings &) const = default;
    // Sets every value on Port; false when the port refused one of them.
    bool ApplyTo(QSerialPort &Port) const;
};

class TComPortConfigDialog final : public QDialog
{
    Q_OBJECT
public:
    TComPortConfigDialog(const TComPortSettings &Settings, QWidget *Parent);

    // What the dialog shows now.
    TComPortSettings Settings() const;

    QComboBox *BaudRate() const { return FBaudRate; }
    QComboBox *DataBits() const { return FDataBits; }
    QComboBox *Parity() const { return FParity; }
    QComboBox *StopBits() const { return FStopBits; }
    QComboBox *FlowControl() const { return FFlowControl; }

private:
    QComboBox *FBaudRate;
    QComboBox *FDataBits;
    QComboBox *FParity;
    QComboBox *FStopBits;
    QComboBox *FFlowControl;
};
