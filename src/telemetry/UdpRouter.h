#pragma once
// The UDP listener: every datagram that arrives on the port of Plugins/UDPPort (on all local IPv4
// addresses) is copied into the shared-memory slot its pattern picks (UdpPattern.h), and dumped to
// the debug log while Plugins/CaptureUDPPkts is on. Runs on the GUI thread's event loop, so
// datagrams are handled between telemetry ticks, never during one.

#include <QByteArray>
#include <QObject>

class QUdpSocket;

class TUdpRouter : public QObject
{
    Q_OBJECT
public:
    explicit TUdpRouter(QObject *Owner = nullptr);

    // Binds Port on all IPv4 addresses (0: a free port). False, logged, when it cannot be bound.
    bool Listen(quint16 Port);
    bool IsListening() const;
    quint16 LocalPort() const;

    // One datagram: slot by pattern, capture dump, copy of at most 2048 bytes into the slot (the
    // rest of the slot keeps what earlier datagrams left). A missing slot drops the datagram.
    void HandleDatagram(const QByteArray &AData);

private:
    void ReadPendingDatagrams();

    QUdpSocket *FSocket;
};

// The program's start: when the low 16 bits of UDPPort (Plugins/UDPPort) are not 0, a listener on
// that port (a port that cannot be bound is logged and the start goes on) and the ten slots
// ("Unable to create test shared memory" for each that fails). Returns the listener, owned by
// Owner, or nullptr for port 0.
TUdpRouter *StartUdpRouting(int UDPPort, QObject *Owner);
// The main window's first show, when Experimental/EnableTestSharedMem is on: the test block.
bool CreateTestSharedMemory();
