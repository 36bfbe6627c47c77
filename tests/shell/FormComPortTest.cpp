// The serial terminal against a real pseudo-terminal pair: the window opens the terminal side as
// its port, the test plays the device at the other end. Timers (lamps, the write timeout) run on
// the virtual clock; the bytes cross the kernel, so the test waits for them with a guard.
#include "shell/FormComPort.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kGuardMs = 5000;

// The device end of a pseudo-terminal (raw, non-blocking) and the path of its terminal end.
class PtyPair
{
public:
    PtyPair()
    {
        int terminal = -1;
        char name[256] = {};
        if (::openpty(&FMaster, &terminal, name, nullptr, nullptr) != 0)
            return;
        // The window opens the terminal end by its path; this handle only keeps it alive until then.
        FTerminal = terminal;
        FPath = QString::fromLocal8Bit(name);
        termios raw{};
        ::tcgetattr(FMaster, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(FMaster, TCSANOW, &raw);
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair()
    {
        CloseDeviceEnd();
        if (FTerminal >= 0)
            ::close(FTerminal);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool Valid() const { return FMaster >= 0; }
    QString Path() const { return FPath; }
    // The test's own handle on the terminal end is let go once the window holds it.
    void ReleaseTerminalHandle()
    {
        if (FTerminal >= 0)
            ::close(FTerminal);
        FTerminal = -1;
    }

    void Send(const std::string &Bytes)
    {
        ASSERT_EQ(::write(FMaster, Bytes.data(), Bytes.size()), ssize_t(Bytes.size()));
    }
    // Sends Bytes as fast as the window takes them, turning the event loop while the terminal is
    // full.
    bool SendAll(const std::string &Bytes, int GuardMs)
    {
        QElapsedTimer guard;
        guard.start();
        for (std::size_t done = 0; done < Bytes.size();) {
            const ssize_t n = ::write(FMaster, Bytes.data() + done, Bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN)
                return false;
            else if (guard.elapsed() > GuardMs)
                return false;
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    // What arrived from the window so far.
    std::string Received()
    {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
            if (n <= 0)
                break;
            FReceived.append(buffer, static_cast<std::size_t>(n));
        }
        return FReceived;
    }
    void CloseDeviceEnd()
    {
        if (FMaster >= 0)
            ::close(FMaster);
        FMaster = -1;
    }

private:
    int FMaster = -1;
    int FTerminal = -1;
    QString FPath;
    std::string FReceived;
};

class FormComPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Pty.Valid());
        Form = std::make_unique<TFormComPort>(nullptr, [this] { return Ports; });
        Form->show();
        Form->RefreshPorts();
    }
    void TearDown() override { Form.reset(); }

    void Open()
    {
        QTest::mouseClick(Form->SpeedButtonOpenClose(), Qt::LeftButton);
        ASSERT_TRUE(Form->ComPort().isOpen()) << Form->Memo()->toPlainText().toStdString();
        Pty.ReleaseTerminalHandle();
    }
    QString MemoText() const { return Form->Memo()->toPlainText(); }

    VirtualClockHost Clock;
    VirtualTimerSource Timers{Clock};
    PtyPair Pty;
    QStringList Ports{QStringLiteral("/dev/ttyXQZ-missing"), Pty.Path()};
    std::unique_ptr<TFormComPort> Form;
};

TEST(FormComPort, WithoutPortsNothingCanBeUsedAndTheCountersReadZero)
{
    TFormComPort form(nullptr, [] { return QStringList(); });
    EXPECT_EQ(form.windowTitle(), QStringLiteral("XQZ Com Reader"));
    EXPECT_EQ(form.ComboBoxDeviceName()->count(), 0);
    EXPECT_FALSE(form.ComboBoxDeviceName()->isEnabled());
    EXPECT_FALSE(form.SpeedButtonOpenClose()->isEnabled());
    EXPECT_FALSE(form.SpeedButtonConfig()->isEnabled());
    EXPECT_FALSE(form.Memo()->isEnabled());
    EXPECT_EQ(form.ReadPanel()->text(), QStringLiteral("Read bytes: 0"));
    EXPECT_EQ(form.WritePanel()->text(), QStringLiteral("Write bytes: 0"));
}

TEST_F(FormComPortTest, TypingWritesReceivedBytesAreShownAndCountedAndTheLampsBlink)
{
    // Sorted: the pseudo-terminal's /dev/pts path comes first and is chosen.
    ASSERT_EQ(Form->ComboBoxDeviceName()->itemText(0), Pty.Path());
    EXPECT_TRUE(Form->ComboBoxDeviceName()->isEnabled());
    Open();
    EXPECT_EQ(Form->SpeedButtonOpenClose()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(Form->Memo()->isEnabled());
    EXPECT_FALSE(Form->ComboBoxDeviceName()->isEnabled());

    QTest::keyClick(Form->Memo(), Qt::Key_A);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pty.Received() == "a"; }, kGuardMs)) << Pty.Received();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->WriteCount() == 1; }, kGuardMs));
    EXPECT_EQ(Form->WritePanel()->text(), QStringLiteral("Write bytes: 1"));
    EXPECT_TRUE(Form->TxLit());
    Clock.Advance(TFormComPort::LedMs);
    EXPECT_FALSE(Form->TxLit());
    // The text box shows what was typed, as any text box does.
    EXPECT_EQ(MemoText(), QStringLiteral("a"));

    Pty.Send("\r\nOK \xB0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->ReadCount() == 6; }, kGuardMs));
    EXPECT_EQ(Form->ReadPanel()->text(), QStringLiteral("Read bytes: 6"));
    // CR LF makes one line break.
    EXPECT_EQ(MemoText(), QStringLiteral("a\nOK \u00B0"));
    EXPECT_TRUE(Form->RxLit());
    Clock.Advance(TFormComPort::LedMs);
    EXPECT_FALSE(Form->RxLit());

    // Enter goes out as a carriage return; a character beyond one byte as "?".
    QTest::keyClick(Form->Memo(), Qt::Key_Return);
    QKeyEvent euro(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u20AC"));
    QCoreApplication::sendEvent(Form->Memo(), &euro);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pty.Received() == "a\r?"; }, kGuardMs)) << Pty.Received();

    // Closing the window leaves the port open; the counters go on.
    Form->close();
    Pty.Send("xy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->ReadCount() == 8; }, kGuardMs));
    EXPECT_TRUE(Form->ComPort().isOpen());
}

TEST_F(FormComPortTest, TheFarEndClosingIsReportedOnceAndClosesThePort)
{
    Open();
    Pty.Send("bye");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->ReadCount() == 3; }, kGuardMs));
    Pty.CloseDeviceEnd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->ComPort().isOpen(); }, kGuardMs))
        << MemoText().toStdString();
    // A few more turns of the event loop: a port left open would report the failure again and again.
    QTest::qWait(50);
    const QString text = MemoText();
    // A failed read (5) or a lost resource (6), whichever the port noticed first.
    static const QRegularExpression told(QStringLiteral(
        "^bye\nError [56]: The port stopped answering \\(unplugged or hung up\\) and was closed\n$"));
    EXPECT_TRUE(told.match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Error ")), 1) << text.toStdString();
    EXPECT_EQ(Form->SpeedButtonOpenClose()->text(), QStringLiteral("Open"));
    EXPECT_FALSE(Form->Memo()->isEnabled());
    EXPECT_TRUE(Form->ComboBoxDeviceName()->isEnabled());
    EXPECT_EQ(Form->ReadCount(), 3);
}

TEST_F(FormComPortTest, AWriteThatCannotLeaveTimesOutWithoutHoldingUpTheWindow)
{
    TComPortSettings xonXoff;
    xonXoff.BaudRate = 57600;
    xonXoff.FlowControl = QSerialPort::SoftwareControl;
    std::optional<TComPortSettings> offered;
    Form->SetSettingsAsker([&](const TComPortSettings &Current) {
        offered = Current;
        return std::optional<TComPortSettings>(xonXoff);
    });
    Open();
    QTest::mouseClick(Form->SpeedButtonConfig(), Qt::LeftButton);
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(*offered, TComPortSettings());
    // Applied at once to the open port.
    EXPECT_EQ(Form->ComPort().flowControl(), QSerialPort::SoftwareControl);
    EXPECT_EQ(Form->ComPort().baudRate(), 57600);

    // The device says XOFF: nothing may leave any more.
    Pty.Send("\x13");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Form->ComPort().bytesAvailable() == 0 && Form->ReadCount() == 0; }, kGuardMs));
    QTest::qWait(20);
    QTest::keyClicks(Form->Memo(), QStringLiteral("st"));
    QTest::qWait(50);
    EXPECT_EQ(Form->ComPort().bytesToWrite(), 2);
    EXPECT_EQ(Form->WriteCount(), 0);

    // 3000 ms and 100 ms for the one byte waiting when the wait began.
    Clock.Advance(TFormComPort::WriteTimeoutConstantMs + TFormComPort::WriteTimeoutPerByteMs - 1);
    EXPECT_FALSE(MemoText().contains(QStringLiteral("Error"))) << MemoText().toStdString();
    Clock.Advance(1);
    EXPECT_EQ(Form->ComPort().bytesToWrite(), 0);
    EXPECT_EQ(MemoText(), QStringLiteral("st\nError 9: Write timeout; the waiting bytes were dropped\n"));
    EXPECT_TRUE(Form->ComPort().isOpen());

    // Typed again while stopped, then closed: the close does not wait for the stuck byte.
    QTest::keyClick(Form->Memo(), Qt::Key_X);
    QTest::qWait(20);
    QTest::mouseClick(Form->SpeedButtonOpenClose(), Qt::LeftButton);
    EXPECT_FALSE(Form->ComPort().isOpen());
    EXPECT_TRUE(Pty.Received().empty());
}

TEST_F(FormComPortTest, APortThatCannotBeOpenedSaysWhyAndStaysClosed)
{
    Form->ComboBoxDeviceName()->setCurrentIndex(1);
    Form->ComboBoxDeviceNameChange(1);
    ASSERT_EQ(Form->ComPort().portName(), QStringLiteral("ttyXQZ-missing"));
    QTest::mouseClick(Form->SpeedButtonOpenClose(), Qt::LeftButton);
    EXPECT_FALSE(Form->ComPort().isOpen());
    EXPECT_TRUE(MemoText().startsWith(QStringLiteral("Error 1: Port not found"))) << MemoText().toStdString();
    EXPECT_EQ(Form->SpeedButtonOpenClose()->text(), QStringLiteral("Open"));
}

TEST(FormComPort, LineErrorsAreNamedInBitOrderFromWhatTheDriverCounted)
{
    struct Case
    {
        std::uint32_t Mask;
        QStringList Texts;
    };
    for (const Case &c :
         {Case{0, {}}, Case{0x204, {QStringLiteral("Frame error"), QStringLiteral("Parity error")}},
          Case{0x7FF,
               {QStringLiteral("Break detected"), QStringLiteral("Device not selected"),
                QStringLiteral("Frame error"), QStringLiteral("IO error"), QStringLiteral("Mode error"),
                QStringLiteral("Out of paper"), QStringLiteral("Overrun error"),
                QStringLiteral("Device timeout"), QStringLiteral("Receiver overflow"),
                QStringLiteral("Parity error"), QStringLiteral("Transmitter full")}},
          Case{0x800, {}}})
        EXPECT_EQ(LineErrorTexts(c.Mask), c.Texts) << c.Mask;

    const TLineCounters before{1, 2, 3, 4, 5};
    EXPECT_EQ(LineErrorMask(before, before), 0u);
    EXPECT_EQ(LineErrorMask(before, TLineCounters{2, 2, 3, 4, 5}), std::uint32_t(leBreak));
    EXPECT_EQ(LineErrorMask(before, TLineCounters{1, 3, 3, 5, 5}), std::uint32_t(leFrame | leParity));
    EXPECT_EQ(LineErrorMask(before, TLineCounters{1, 2, 4, 4, 6}), std::uint32_t(leOverrun | leRxOver));

    // A pseudo-terminal's driver keeps no such counts.
    PtyPair pty;
    const int fd = ::open(pty.Path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(ReadLineCounters(fd).has_value());
    ::close(fd);
    EXPECT_FALSE(ReadLineCounters(-1).has_value());
}

TEST_F(FormComPortTest, TheLineErrorEventWritesItsTextsWhereTheCaretIs)
{
    Open();
    Pty.Send("ab");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->ReadCount() == 2; }, kGuardMs));
    Form->ComPortLineError(leFrame | leParity);
    EXPECT_EQ(MemoText(), QStringLiteral("abFrame errorParity error"));
}

} // namespace

// A port that sends without end, here half again as much as the text box keeps and without a single
// line break: every byte is counted, the newest are shown, and the text box holds no more than its
// scroll-back, in lines no longer than their limit (one line of megabytes would be laid out anew for
// every piece that arrives).
TEST_F(FormComPortTest, AFloodWithoutLineBreaksKeepsOnlyTheBoundedScrollBack)
{
    Open();
    const std::size_t total = TFormComPort::MaxMemoChars + TFormComPort::MaxMemoChars / 2;
    std::string flood;
    flood.reserve(total);
    for (std::size_t i = 0; flood.size() < total - 4; ++i)
        flood += static_cast<char>('a' + i % 26);
    flood += "<END";
    ASSERT_TRUE(Pty.SendAll(flood, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->ReadCount() == qint64(total); }, 60000))
        << Form->ReadCount();

    const QTextDocument *document = Form->Memo()->document();
    // At most the scroll-back, less at most the one line that went whole.
    EXPECT_LE(document->characterCount(), TFormComPort::MaxMemoChars);
    EXPECT_GE(document->characterCount(), TFormComPort::MaxMemoChars - TFormComPort::MaxMemoLineLength - 1);
    int longest = 0;
    QString shown;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        longest = std::max(longest, block.length() - 1);
        shown += block.text();
    }
    EXPECT_EQ(longest, TFormComPort::MaxMemoLineLength);
    // The lines, put back together, are the last bytes that came, in order.
    EXPECT_EQ(shown,
              QString::fromLatin1(flood.substr(flood.size() - static_cast<std::size_t>(shown.size()))));
    EXPECT_EQ(Form->ReadPanel()->text(), QStringLiteral("Read bytes: %1").arg(total));
}
