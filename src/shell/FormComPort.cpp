/*
 * Implements the serial terminal window and the free helpers that turn the driver's line-error
 * counts into texts. The constructor builds the widgets and connects QSerialPort's readyRead,
 * bytesWritten and errorOccurred signals to the ComPort handlers. It also sets up four timers: two
 * switch the RX and TX lamps off, one gives up output that does not drain, and one polls the
 * line-error counters. Typed keys reach MemoKeyPress through an event filter on the text box and
 * go out as single bytes. Received text and error lines both pass through Insert, which wraps long
 * lines and trims the scroll-back. OpenPort and ClosePort end with UpdateControls, so the controls
 * follow the open state.
 */
#include "shell/FormComPort.h"

#include "ui/TimerSource.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {

// Kept in ascending bit order: LineErrorTexts walks this table in order, and that is what puts its
// texts lowest bit first.
constexpr std::array<std::pair<std::uint32_t, const char *>, 11> LineErrorNames = {{
    {leBreak, "Break detected"},
    {leDeviceNotSelected, "Device not selected"},
    {leFrame, "Frame error"},
    {leIO, "IO error"},
    {leMode, "Mode error"},
    {leOutOfPaper, "Out of paper"},
    {leOverrun, "Overrun error"},
    {leDeviceTimeout, "Device timeout"},
    {leRxOver, "Receiver overflow"},
    {leParity, "Parity error"},
    {leTxFull, "Transmitter full"},
}};

// Lists each port's system location (its device path). RefreshPorts removes duplicates and sorts
// the list.
QStringList SystemPorts()
{
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    return ports;
}

// What went wrong, in plain words; the system's own text follows where it tells more.
QString ErrorText(QSerialPort::SerialPortError Error)
{
    switch (Error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("Port not found");
    case QSerialPort::PermissionError:
        return QStringLiteral("Access to the port denied");
    case QSerialPort::OpenError:
        return QStringLiteral("The port cannot be opened");
    case QSerialPort::WriteError:
        return QStringLiteral("Write failed");
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
        return QStringLiteral("The port stopped answering (unplugged or hung up) and was closed");
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("The port does not support this setting");
    case QSerialPort::TimeoutError:
        return QStringLiteral("Write timeout; the waiting bytes were dropped");
    case QSerialPort::NotOpenError:
        return QStringLiteral("The port is not open");
    default:
        return QStringLiteral("Unknown error");
    }
}

// Builds a sunken 36 by 22 lamp whose object name wraps the text: "RX" gives "PanelRXLed".
// PaintLeds sets its colours.
QLabel *Led(const QString &Text, QWidget *Parent)
{
    auto *led = new QLabel(Text, Parent);
    led->setObjectName(QStringLiteral("Panel") + Text + QStringLiteral("Led"));
    led->setAlignment(Qt::AlignCenter);
    led->setFixedSize(36, 22);
    led->setFrameShape(QFrame::Panel);
    led->setFrameShadow(QFrame::Sunken);
    return led;
}

} // namespace

// Example: Mask 0x204 (leFrame | leParity) gives "Frame error", then "Parity error". Bits outside
// the table are ignored.
QStringList LineErrorTexts(std::uint32_t Mask)
{
    QStringList texts;
    for (const auto &[bit, text] : LineErrorNames) {
        if ((Mask & bit) != 0)
            texts << QString::fromLatin1(text);
    }
    return texts;
}

// Only five bits can come from the driver's counts, and any change counts. Example: Before.Frame 3
// and After.Frame 5 give leFrame (0x004); a changed BufferOverrun gives leRxOver.
std::uint32_t LineErrorMask(const TLineCounters &Before, const TLineCounters &After)
{
    std::uint32_t mask = 0;
    if (After.Break != Before.Break)
        mask |= leBreak;
    if (After.Frame != Before.Frame)
        mask |= leFrame;
    if (After.Overrun != Before.Overrun)
        mask |= leOverrun;
    if (After.BufferOverrun != Before.BufferOverrun)
        mask |= leRxOver;
    if (After.Parity != Before.Parity)
        mask |= leParity;
    return mask;
}

// A negative Fd and a failing TIOCGICOUNT both give an empty result. OpenPort then leaves
// line-error polling off for this opening.
std::optional<TLineCounters> ReadLineCounters(int Fd)
{
    serial_icounter_struct counts{};
    if (Fd < 0 || ::ioctl(Fd, TIOCGICOUNT, &counts) != 0)
        return std::nullopt;
    TLineCounters result;
    result.Break = counts.brk;
    result.Frame = counts.frame;
    result.Overrun = counts.overrun;
    result.Parity = counts.parity;
    result.BufferOverrun = counts.buf_overrun;
    return result;
}

// A null Lister falls back to SystemPorts, so RefreshPorts can always call FLister.
TFormComPort::TFormComPort(QWidget *Parent, TPortLister Lister)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FLister(Lister ? std::move(Lister) : TPortLister(SystemPorts)), FDeviceName(new QComboBox(this)),
      FOpenClose(new QPushButton(QStringLiteral("Open"), this)),
      FConfig(new QPushButton(QStringLiteral("Config ..."), this)), FMemo(new QPlainTextEdit(this)),
      FRxLed(Led(QStringLiteral("RX"), this)), FTxLed(Led(QStringLiteral("TX"), this)),
      FReadPanel(new QLabel(this)), FWritePanel(new QLabel(this)), FRxTimer(TimerSource().CreateTimer()),
      FTxTimer(TimerSource().CreateTimer()), FWriteWatch(TimerSource().CreateTimer()),
      FLinePoll(TimerSource().CreateTimer())
{
    setObjectName(QStringLiteral("FormComPort"));
    setWindowTitle(QStringLiteral("XQZ Com Reader"));
    setFixedSize(585, 420);

    FDeviceName->setObjectName(QStringLiteral("ComboBoxDeviceName"));
    FDeviceName->setMaxVisibleItems(8);
    FDeviceName->setMinimumWidth(220);
    FOpenClose->setObjectName(QStringLiteral("SpeedButtonOpenClose"));
    FConfig->setObjectName(QStringLiteral("SpeedButtonConfig"));
    // Enter and Space belong to the text box, never to a button.
    for (QPushButton *button : {FOpenClose, FConfig}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
    }
    FMemo->setObjectName(QStringLiteral("Memo"));
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The block limit drops the oldest lines past MaxMemoLines. TrimScrollBack enforces the
    // character limit on top of it.
    FMemo->setMaximumBlockCount(MaxMemoLines);
    // Bounds how much QSerialPort buffers before the window reads it with readAll.
    FPort.setReadBufferSize(PortReadBufferSize);
    QFont font(QStringLiteral("Arial Narrow"));
    font.setPixelSize(13);
    FMemo->setFont(font);
    FMemo->setStyleSheet(QStringLiteral("QPlainTextEdit { color: #C0C0C0; background: #1E1E1E; }"
                                        "QPlainTextEdit:disabled { color: #808080; background: #2A2A2A; }"));
    // The filter does not consume keys: after MemoKeyPress has written a key to the port, the text
    // box still handles it.
    FMemo->installEventFilter(this);
    FReadPanel->setObjectName(QStringLiteral("ReadBytes"));
    FWritePanel->setObjectName(QStringLiteral("WriteBytes"));
    FReadPanel->setMinimumWidth(300);
    FWritePanel->setMinimumWidth(150);

    auto *top = new QHBoxLayout;
    top->addWidget(FDeviceName, 1);
    top->addWidget(FOpenClose);
    top->addWidget(FConfig);
    top->addSpacing(12);
    top->addWidget(FRxLed);
    top->addWidget(FTxLed);
    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    status->addWidget(FReadPanel);
    status->addWidget(FWritePanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->addLayout(top);
    layout->addWidget(FMemo, 1);
    layout->addWidget(status);

    // The default asker shows a modal configuration dialog. SetSettingsAsker can replace it with
    // any function of the same shape.
    FAskSettings = [this](const TComPortSettings &Current) -> std::optional<TComPortSettings> {
        TComPortConfigDialog dialog(Current, this);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.Settings();
    };

    connect(FDeviceName, &QComboBox::activated, this, &TFormComPort::ComboBoxDeviceNameChange);
    connect(FOpenClose, &QPushButton::clicked, this, &TFormComPort::SpeedButtonOpenCloseClick);
    connect(FConfig, &QPushButton::clicked, this, &TFormComPort::SpeedButtonConfigClick);
    connect(&FPort, &QSerialPort::readyRead, this, &TFormComPort::ComPortRxChar);
    connect(&FPort, &QSerialPort::bytesWritten, this, &TFormComPort::ComPortAfterWrite);
    connect(&FPort, &QSerialPort::errorOccurred, this, &TFormComPort::ComPortError);

    // Both lamps stay lit for LedMs (100 ms). Each handler disables its own timer, so it fires
    // once per lighting.
    for (ITimer *timer : {FRxTimer.get(), FTxTimer.get()})
        timer->SetInterval(LedMs);
    FRxTimer->SetOnTimer([this] {
        FRxTimer->SetEnabled(false);
        FRxLit = false;
        PaintLeds();
    });
    FTxTimer->SetOnTimer([this] {
        FTxTimer->SetEnabled(false);
        FTxLit = false;
        PaintLeds();
    });
    // No interval is set here: ArmWriteWatch sets one each time it arms the watch.
    FWriteWatch->SetOnTimer([this] { WriteTimedOut(); });
    FLinePoll->SetInterval(LineErrorPollMs);
    FLinePoll->SetOnTimer([this] { PollLineErrors(); });

    // Start-up state: the port list filled, both counters at zero, both lamps dark and the
    // controls matching a closed port.
    RefreshPorts();
    AddReadCount(0);
    AddWriteCount(0);
    PaintLeds();
    UpdateControls();
}

TFormComPort::~TFormComPort()
{
    // Nothing the port still holds is worth waiting for at the end.
    if (FPort.isOpen()) {
        // clear drops buffered input and output, so close has nothing left to send.
        FPort.clear();
        FPort.close();
    }
}

// Remembers the chosen text before clearing and selects it again by text. If it is gone, the first
// port is chosen, or index -1 when the list is empty. Example: the chosen port disappears and the
// list becomes [/dev/ttyS0, /dev/ttyUSB0]; index 0 is picked.
void TFormComPort::RefreshPorts()
{
    if (FPort.isOpen())
        return;
    const QString chosen = FDeviceName->currentText();
    QStringList ports = FLister();
    ports.removeDuplicates();
    ports.sort();
    FDeviceName->clear();
    FDeviceName->addItems(ports);
    for (int i = 0; i < FDeviceName->count(); ++i)
        FDeviceName->setItemData(i, QSize(0, 22), Qt::SizeHintRole);
    const int index = FDeviceName->findText(chosen);
    FDeviceName->setCurrentIndex(index >= 0 ? index : (ports.isEmpty() ? -1 : 0));
    if (!ports.isEmpty())
        ComboBoxDeviceNameChange(FDeviceName->currentIndex());
    UpdateControls();
}

// Ignores -1 (empty list) and any change while the port is open, so an open port keeps the name it
// was opened with.
void TFormComPort::ComboBoxDeviceNameChange(int Index)
{
    if (Index >= 0 && !FPort.isOpen())
        FPort.setPortName(FDeviceName->itemText(Index));
}

void TFormComPort::SpeedButtonOpenCloseClick()
{
    if (FPort.isOpen())
        ClosePort();
    else
        OpenPort();
}

// Does nothing while no port name was ever set. The settings are applied before the port opens, so
// it opens with them. The counter baseline is read right after opening; when the driver keeps no
// counts, both the poll timer and the polling in ComPortRxChar stay off.
void TFormComPort::OpenPort()
{
    if (FPort.portName().isEmpty())
        return;
    FSettings.ApplyTo(FPort);
    if (FPort.open(QIODevice::ReadWrite)) {
        FLineCounters = ReadLineCounters(static_cast<int>(FPort.handle()));
        FLinePoll->SetEnabled(FLineCounters.has_value());
    }
    UpdateControls();
}

// Stops the write watch and the poll, and forgets the baseline first, so neither timer acts on a
// closed port.
void TFormComPort::ClosePort()
{
    FWriteWatch->SetEnabled(false);
    FLinePoll->SetEnabled(false);
    FLineCounters.reset();
    if (FPort.isOpen()) {
        // Bytes still waiting to go out would make the system's close wait for them, up to half a
        // minute on a port that stopped answering. On a lost port the flush fails too: that
        // failure was told already.
        FClosing = true;
        FPort.clear();
        FPort.close();
        FClosing = false;
    }
    // Clearing FLost lets a port opened later report its own loss.
    FLost = false;
    UpdateControls();
}

// Cancelling, or having no asker, leaves the settings unchanged. While the port is closed, the new
// settings take effect at the next OpenPort.
void TFormComPort::SpeedButtonConfigClick()
{
    const std::optional<TComPortSettings> chosen = FAskSettings ? FAskSettings(FSettings) : std::nullopt;
    if (!chosen)
        return;
    FSettings = *chosen;
    if (FPort.isOpen() && !FSettings.ApplyTo(FPort))
        ShowError(FPort.error(), FPort.errorString());
}

// Characters above 0xFF are sent as '?'. Example: 'é' (U+00E9) goes out as byte 0xE9, while '€'
// (U+20AC) goes out as '?'.
void TFormComPort::MemoKeyPress(QChar Key)
{
    if (!FPort.isOpen())
        return;
    const char byte = Key.unicode() <= 0xFF ? static_cast<char>(Key.unicode()) : '?';
    // The wait runs from the first byte that did not leave; typing on does not extend it.
    if (FPort.write(&byte, 1) == 1 && !FWriteWatch->Enabled())
        ArmWriteWatch();
}

// Each byte becomes one Latin-1 character, so the text length equals the byte count. Polling here,
// besides the 250 ms timer, shows line errors next to the data they came with.
void TFormComPort::ComPortRxChar()
{
    const QByteArray data = FPort.readAll();
    if (data.isEmpty())
        return;
    Insert(QString::fromLatin1(data));
    AddReadCount(data.size());
    LightRx();
    if (FLineCounters)
        PollLineErrors();
}

// Length is the number of bytes the system accepted. While output remains, the watch is armed
// again for what is left; once output has drained, the watch stops.
void TFormComPort::ComPortAfterWrite(qint64 Length)
{
    AddWriteCount(Length);
    LightTx();
    if (FPort.bytesToWrite() == 0)
        FWriteWatch->SetEnabled(false);
    else
        ArmWriteWatch();
}

void TFormComPort::ComPortError(QSerialPort::SerialPortError Error)
{
    // Errors raised by ClosePort's own clear and close are ignored.
    if (Error == QSerialPort::NoError || FClosing)
        return;
    const QString detail = FPort.errorString();
    QString message = ErrorText(Error);
    // The system's text of a failed read is whatever the last call left behind: not shown.
    if (Error != QSerialPort::ReadError && Error != QSerialPort::ResourceError && !detail.isEmpty() &&
        detail != QStringLiteral("Unknown error"))
        message += QStringLiteral(" (") + detail + QLatin1Char(')');
    const bool lost = Error == QSerialPort::ReadError || Error == QSerialPort::ResourceError;
    if (lost) {
        // A port whose reads fail goes on failing until it is closed: said once. The port cannot
        // be closed inside its own notification; the close follows at once.
        if (FLost || !FPort.isOpen())
            return;
        FLost = true;
        QMetaObject::invokeMethod(this, &TFormComPort::ClosePort, Qt::QueuedConnection);
    }
    ShowError(Error, message);
    // Resets the port's error to NoError once it has been reported.
    FPort.clearError();
}

void TFormComPort::ComPortLineError(std::uint32_t LineErrors)
{
    for (const QString &text : LineErrorTexts(LineErrors))
        Insert(text);
}

// The counts are never reset, so they keep growing across openings. Passing 0 only repaints the
// label.
void TFormComPort::AddReadCount(qint64 N)
{
    FReadCount += N;
    FReadPanel->setText(QStringLiteral("Read bytes: ") + QString::number(FReadCount));
}

void TFormComPort::AddWriteCount(qint64 N)
{
    FWriteCount += N;
    FWritePanel->setText(QStringLiteral("Write bytes: ") + QString::number(FWriteCount));
}

// Open and Config stay usable while there is a port to pick or the port is open. The drop-down
// list is locked while the port is open, so the name cannot change under it.
void TFormComPort::UpdateControls()
{
    const bool open = FPort.isOpen();
    const bool havePorts = FDeviceName->count() > 0;
    FOpenClose->setText(open ? QStringLiteral("Close") : QStringLiteral("Open"));
    FOpenClose->setEnabled(havePorts || open);
    FConfig->setEnabled(havePorts || open);
    FDeviceName->setEnabled(havePorts && !open);
    FMemo->setEnabled(open);
    if (open && isVisible())
        FMemo->setFocus();
}

// Only the first character of the key's text is sent. Keys without text, such as arrows, send
// nothing.
bool TFormComPort::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FMemo && Event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(Event)->text();
        if (!text.isEmpty())
            MemoKeyPress(text.front());
    }
    return QWidget::eventFilter(Watched, Event);
}

void TFormComPort::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    if (Event->spontaneous())
        return;
    // A serial adapter plugged in since the last look is offered too.
    RefreshPorts();
    // The window is centred on its first shown only; after that, the place the user moved it to is
    // kept.
    if (!FPlaced) {
        FPlaced = true;
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    UpdateControls();
}

// Keeps only the last MaxMemoChars characters of Text. It then breaks any run longer than
// MaxMemoLineLength, counting from the cursor's current column, so a line that continues across
// calls is wrapped too. CR and LF reset the count and stay in the text. Example: with the cursor
// at column 500, 20 characters without a break give 12 characters, a '\n', then 8 characters.
void TFormComPort::Insert(const QString &Text)
{
    // Only what the scroll-back can hold is worth laying out.
    const QStringView text = QStringView(Text).last(std::min<qsizetype>(Text.size(), MaxMemoChars));
    QTextCursor cursor = FMemo->textCursor();
    QString lines;
    // Room for one extra line break per possible wrap.
    lines.reserve(text.size() + text.size() / MaxMemoLineLength + 1);
    int column = cursor.positionInBlock();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            column = 0;
            continue;
        }
        if (column >= MaxMemoLineLength) {
            lines += text.sliced(start, i - start);
            lines += QLatin1Char('\n');
            start = i;
            column = 0;
        }
        ++column;
    }
    lines += text.sliced(start);
    cursor.insertText(lines);
    FMemo->setTextCursor(cursor);
    TrimScrollBack();
    FMemo->ensureCursorVisible();
}

void TFormComPort::TrimScrollBack()
{
    QTextDocument *document = FMemo->document();
    // excess is how many characters the document holds above the limit.
    const int excess = document->characterCount() - MaxMemoChars;
    if (excess <= 0)
        return;
    // Whole lines, as the line limit takes them; within the last line only what is too much.
    const QTextBlock block = document->findBlock(excess);
    // findBlock gives the line that holds position excess, and the cut runs to the start of the
    // next line, so whole lines go. The cut stops exactly at excess when that is already a line
    // start, or when the line is the last one.
    const int end = block.position() == excess || !block.next().isValid() ? excess : block.next().position();
    QTextCursor cut(document);
    // A new cursor stands at position 0, so the selection runs from the top of the document to
    // end.
    cut.setPosition(end, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
}

void TFormComPort::ShowError(int Code, const QString &Message)
{
    QString text = QStringLiteral("Error ") + QString::number(Code) + QStringLiteral(": ") + Message;
    // On a line of its own, between whatever the port sent.
    if (!FMemo->textCursor().atBlockStart())
        text.prepend(QLatin1Char('\n'));
    Insert(text + QLatin1Char('\n'));
}

// Restarting the timer keeps the lamp lit for LedMs after the latest byte, not the first.
void TFormComPort::LightRx()
{
    FRxLit = true;
    FRxTimer->SetEnabled(false);
    FRxTimer->SetEnabled(true);
    PaintLeds();
}

void TFormComPort::LightTx()
{
    FTxLit = true;
    FTxTimer->SetEnabled(false);
    FTxTimer->SetEnabled(true);
    PaintLeds();
}

// A lit lamp is bright; an unlit one is a dim shade of the same colour.
void TFormComPort::PaintLeds()
{
    FRxLed->setStyleSheet(FRxLit ? QStringLiteral("background: #FF0000; color: white;")
                                 : QStringLiteral("background: #800000; color: #C0C0C0;"));
    FTxLed->setStyleSheet(FTxLit ? QStringLiteral("background: #00FF00; color: black;")
                                 : QStringLiteral("background: #008000; color: #C0C0C0;"));
}

// Example: with 20 bytes waiting, the wait is 3000 + 100 × 20 = 5000 ms. Capping the count at
// 100000 keeps the product within int, with at most 10,003,000 ms.
void TFormComPort::ArmWriteWatch()
{
    // The time the waiting bytes are given from now (a new wait on every byte that left).
    FWriteWatch->SetInterval(WriteTimeoutConstantMs +
                             WriteTimeoutPerByteMs *
                                 static_cast<int>(std::min<qint64>(FPort.bytesToWrite(), 100000)));
    FWriteWatch->SetEnabled(true);
}

void TFormComPort::WriteTimedOut()
{
    FWriteWatch->SetEnabled(false);
    // The bytes may have drained by the time the watch fires; then nothing is dropped.
    if (!FPort.isOpen() || FPort.bytesToWrite() == 0)
        return;
    // Only the output buffer is cleared; reading goes on.
    FPort.clear(QSerialPort::Output);
    ShowError(QSerialPort::TimeoutError, ErrorText(QSerialPort::TimeoutError));
}

void TFormComPort::PollLineErrors()
{
    if (!FLineCounters || !FPort.isOpen())
        return;
    const std::optional<TLineCounters> now = ReadLineCounters(static_cast<int>(FPort.handle()));
    if (!now)
        return;
    const std::uint32_t mask = LineErrorMask(*FLineCounters, *now);
    // Stores the new counts, so each increase is reported once, whether this was called by the
    // timer or by ComPortRxChar.
    FLineCounters = now;
    if (mask != 0)
        ComPortLineError(mask);
}
