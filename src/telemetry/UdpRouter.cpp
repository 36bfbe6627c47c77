#include "telemetry/UdpRouter.h"

#include "core/BrixConfig.h"
#include "core/Log.h"
#include "telemetry/SharedMemory.h"
#include "telemetry/UdpPattern.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <cstring>

TUdpRouter::TUdpRouter(QObject *Owner) : QObject(Owner), FSocket(new QUdpSocket(this))
{
    connect(FSocket, &QUdpSocket::readyRead, this, &TUdpRouter::ReadPendingDatagrams);
}

bool TUdpRouter::Listen(quint16 Port)
{
    FSocket->abort();
    // Not shared: two programs on one port would each see only some of the datagrams.
    if (!FSocket->bind(QHostAddress::AnyIPv4, Port, QAbstractSocket::DontShareAddress)) {
        LogMessage(
            etError,
            QStringLiteral("Unable to listen on UDP port %1: %2").arg(Port).arg(FSocket->errorString()));
        return false;
    }
    return true;
}

bool TUdpRouter::IsListening() const
{
    return FSocket->state() == QAbstractSocket::BoundState;
}

quint16 TUdpRouter::LocalPort() const
{
    return FSocket->localPort();
}

void TUdpRouter::ReadPendingDatagrams()
{
    while (FSocket->hasPendingDatagrams()) {
        // Sized by the pending datagram, so a datagram of any length arrives whole.
        const QNetworkDatagram datagram = FSocket->receiveDatagram();
        if (!datagram.isValid())
            break;
        HandleDatagram(datagram.data());
    }
}

void TUdpRouter::HandleDatagram(const QByteArray &AData)
{
    const int index = MatchUdpPattern(AData);
    if (Config != nullptr &&
        Config->ReadBool(QStringLiteral("Plugins"), QStringLiteral("CaptureUDPPkts"), false)) {
        static constexpr char Digits[] = "0123456789ABCDEF";
        QByteArray dump;
        dump.reserve(AData.size() * 3);
        for (const char byte : AData) {
            const auto value = static_cast<unsigned char>(byte);
            dump.append(Digits[value >> 4]).append(Digits[value & 0x0F]).append(' ');
        }
        DebugLogger().Debug(QStringLiteral("[UDP][%1] %2").arg(index).arg(QString::fromLatin1(dump)));
    }
    // At most the slot's size; a missing slot drops the datagram.
    WriteUdpSlot(index, AData.constData(), static_cast<std::size_t>(AData.size()));
}

TUdpRouter *StartUdpRouting(int UDPPort, QObject *Owner)
{
    const auto port = static_cast<quint16>(static_cast<unsigned>(UDPPort) & 0xFFFFu);
    if (port == 0)
        return nullptr;
    auto *router = new TUdpRouter(Owner);
    router->Listen(port);
    for (int id = 0; id < UdpSlotCount; ++id)
        if (!TTelemetry<TTmBytes>::CreateSharedData(QStringLiteral("$XQZUDP"), id, UdpSlotSize, true))
            LogMessage(etError, QStringLiteral("Unable to create test shared memory"));
    return router;
}

bool CreateTestSharedMemory()
{
    const bool created =
        TTelemetry<TmHidReport>::CreateSharedData(QStringLiteral("$XQZ"), 0, TestSharedMemSize, false);
    if (!created)
        LogMessage(etError, QStringLiteral("Unable to create test shared memory"));
    return created;
}
