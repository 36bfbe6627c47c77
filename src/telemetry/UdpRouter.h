#pragma once
// The UDP listener: every datagram that arrives on the port of Plugins/UDPPort (on all local IPv4
// addresses) is copied into the shared-memory slot its pattern picks (UdpPattern.h), and dumped to
// the debug log while Plugins/CaptureUDPPkts is on. Runs on the GUI thread's event loop, so
// datagrams are handled between telemetry ticks, never during one.
//
// A flood must not hold the GUI thread nor fill the disk: a turn of the event loop handles at most
// MaxDatagramsPerTurn datagrams (the rest wait for the next turn, after the timers and events due), and the
// capture writes at most CaptureBytesPerSecond bytes of dump in a second. What the capture left out of a
// second is said in the debug log when that second is over.

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <memory>

class ITimer;
class QUdpSocket;

class TUdpRouter : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxDatagramsPerTurn = 64;
    static constexpr qint64 CaptureBytesPerSecond = 1024 * 1024;
    static constexpr qint64 CaptureWindowMs = 1000;

    explicit TUdpRouter(QObject *Owner = nullptr);
    ~TUdpRouter() override;

    // Binds Port on all IPv4 addresses (0: a free port). False, logged and posted to the log
    // window, when it cannot be bound.
    bool Listen(quint16 Port);
    bool IsListening() const;
    quint16 LocalPort() const;

    // One datagram: slot by pattern, capture dump, copy of at most 2048 bytes into the slot (the
    // rest of the slot keeps what earlier datagrams left). A missing slot drops the datagram.
    void HandleDatagram(const QByteArray &AData);

    // Datagrams handled since the start.
    std::uint64_t Handled() const { return FHandled; }

private:
    void ReadPendingDatagrams();
    // Plugins/CaptureUDPPkts.
    static bool CaptureOn();
    // HandleDatagram with the setting already read.
    void Route(const QByteArray &AData, bool CaptureIt);
    void Capture(int Index, const QByteArray &AData);
    // Ends the capture's second: what it left out is said.
    void EndCaptureWindow();

    QUdpSocket *FSocket;
    std::uint64_t FHandled = 0;
    // The capture's second: when it began, bytes written, and what it left out.
    qint64 FWindowStart = 0;
    bool FWindowOpen = false;
    qint64 FWindowBytes = 0;
    std::uint64_t FWindowDatagrams = 0;
    std::uint64_t FSkippedDatagrams = 0;
    qint64 FSkippedBytes = 0;
    std::unique_ptr<ITimer> FWindowEnd;
};

// The program's start: when the low 16 bits of UDPPort (Plugins/UDPPort) are not 0, a listener on
// that port (a port that cannot be bound is logged and the start goes on) and the ten slots
// ("Unable to create test shared memory" for each that fails). Both failures are posted to the log
// window as well. Returns the listener, owned by Owner, or nullptr for port 0.
TUdpRouter *StartUdpRouting(int UDPPort, QObject *Owner);
// The main window's first show, when Experimental/EnableTestSharedMem is on: the test block (a
// failure is logged and posted as the slots' are).
bool CreateTestSharedMemory();
