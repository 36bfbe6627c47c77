#pragma once
// The serial terminal, "XQZ Com Reader" (Window > Serial Port): the user picks a serial port, opens
// it, sees everything it sends and types characters that are written to it at once, with read and
// write byte counters and receive and transmit lamps. It has nothing to do with the HID devices.
//
// The port never holds up the program: reads and writes are asynchronous; a write that does not
// drain within 3000 ms plus 100 ms per waiting byte is given up with its error shown; a port that
// fails to read (its device was unplugged, the far end hung up) is closed at once with its error
// shown, instead of reporting the same failure thousands of times a second; closing discards what
// is still waiting to go out, so the system's close never waits for a port that stopped answering.
// Line errors (break, framing, overrun, parity) are shown where the driver counts them.
//
// The text box keeps a bounded scroll-back (lines, characters, and the length of one line), so a
// port that sends without end, with or without line breaks, costs neither memory nor long stalls.
//
// Created once at program start; closing the window hides it and leaves the port as it is, so the
// counters keep growing across openings.

#include "shell/ComPortConfig.h"

#include <QSerialPort>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ITimer;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The line-error bits of the terminal's line-error event.
enum TComLineError : std::uint32_t
{
    leBreak = 0x001,
    leDeviceNotSelected = 0x002,
    leFrame = 0x004,
    leIO = 0x008,
    leMode = 0x010,
    leOutOfPaper = 0x020,
    leOverrun = 0x040,
    leDeviceTimeout = 0x080,
    leRxOver = 0x100,
    leParity = 0x200,
    leTxFull = 0x400,
};

// The texts of the bits set in Mask, lowest bit first.
QStringList LineErrorTexts(std::uint32_t Mask);

// The driver's running counts of line errors (Linux's TIOCGICOUNT).
struct TLineCounters
{
    int Break = 0;
    int Frame = 0;
    int Overrun = 0;
    int Parity = 0;
    int BufferOverrun = 0;
};
// The line-error bits of the counts that grew from Before to After.
std::uint32_t LineErrorMask(const TLineCounters &Before, const TLineCounters &After);
// The counts of the open serial device Fd; empty when its driver keeps none (a pseudo-terminal).
std::optional<TLineCounters> ReadLineCounters(int Fd);

class TFormComPort final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int LedMs = 100;
    static constexpr int WriteTimeoutConstantMs = 3000;
    static constexpr int WriteTimeoutPerByteMs = 100;
    static constexpr int LineErrorPollMs = 250;
    // The text box keeps this many lines of a port that never stops talking, and this many
    // characters (one a byte) in all: older lines go from the top.
    static constexpr int MaxMemoLines = 10000;
    static constexpr int MaxMemoChars = 1024 * 1024;
    // A line that never ends continues on the next one after this many characters: one line of
    // megabytes would be laid out anew for every piece that arrives.
    static constexpr int MaxMemoLineLength = 512;
    // Bytes the port holds for the window while the window is busy; beyond them the system's own
    // buffer and the line's flow control hold the sender back.
    static constexpr qint64 PortReadBufferSize = 64 * 1024;

    // The system's serial devices (their paths).
    using TPortLister = std::function<QStringList()>;
    // The "Config ..." button: the settings the user chose, or nothing when cancelled.
    using TSettingsAsker = std::function<std::optional<TComPortSettings>(const TComPortSettings &)>;

    // Lister null: the serial ports the system lists.
    explicit TFormComPort(QWidget *Parent = nullptr, TPortLister Lister = {});
    ~TFormComPort() override;

    QComboBox *ComboBoxDeviceName() const { return FDeviceName; }
    QPushButton *SpeedButtonOpenClose() const { return FOpenClose; }
    QPushButton *SpeedButtonConfig() const { return FConfig; }
    QPlainTextEdit *Memo() const { return FMemo; }
    QLabel *PanelRXLed() const { return FRxLed; }
    QLabel *PanelTXLed() const { return FTxLed; }
    QLabel *ReadPanel() const { return FReadPanel; }
    QLabel *WritePanel() const { return FWritePanel; }
    QSerialPort &ComPort() { return FPort; }
    qint64 ReadCount() const { return FReadCount; }
    qint64 WriteCount() const { return FWriteCount; }
    bool RxLit() const { return FRxLit; }
    bool TxLit() const { return FTxLit; }
    const TComPortSettings &PortSettings() const { return FSettings; }
    void SetSettingsAsker(TSettingsAsker Asker) { FAskSettings = std::move(Asker); }

    // Reads the list of ports again; the chosen one stays chosen while it is listed. Nothing
    // changes while the port is open.
    void RefreshPorts();

    void ComboBoxDeviceNameChange(int Index);
    void SpeedButtonOpenCloseClick();
    void SpeedButtonConfigClick();
    // A character typed into the text box, written to the port as one byte.
    void MemoKeyPress(QChar Key);

    // The port's events.
    void ComPortRxChar();
    void ComPortAfterWrite(qint64 Length);
    void ComPortError(QSerialPort::SerialPortError Error);
    void ComPortLineError(std::uint32_t LineErrors);

    void AddReadCount(qint64 N);
    void AddWriteCount(qint64 N);
    void UpdateControls();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    void OpenPort();
    void ClosePort();
    void Insert(const QString &Text);
    // Drops lines from the top until the text box holds at most MaxMemoChars characters.
    void TrimScrollBack();
    void ShowError(int Code, const QString &Message);
    void LightRx();
    void LightTx();
    void PaintLeds();
    void ArmWriteWatch();
    void WriteTimedOut();
    void PollLineErrors();

    TPortLister FLister;
    TSettingsAsker FAskSettings;
    QSerialPort FPort;
    TComPortSettings FSettings;

    QComboBox *FDeviceName;
    QPushButton *FOpenClose;
    QPushButton *FConfig;
    QPlainTextEdit *FMemo;
    QLabel *FRxLed;
    QLabel *FTxLed;
    QLabel *FReadPanel;
    QLabel *FWritePanel;

    qint64 FReadCount = 0;
    qint64 FWriteCount = 0;
    bool FRxLit = false;
    bool FTxLit = false;
    std::unique_ptr<ITimer> FRxTimer;
    std::unique_ptr<ITimer> FTxTimer;
    std::unique_ptr<ITimer> FWriteWatch;
    std::unique_ptr<ITimer> FLinePoll;
    std::optional<TLineCounters> FLineCounters;
    bool FPlaced = false;
    // The port's reads failed; it is being closed.
    bool FLost = false;
    bool FClosing = false;
};
