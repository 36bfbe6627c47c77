#include "telemetry/UdpRouter.h"

#include "core/AppHost.h"
#include "core/BrixConfig.h"
#include "core/Log.h"
#include "telemetry/SharedMemory.h"
#include "telemetry/UdpPattern.h"
#include "ui/TimerSource.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <cstring>

namespace {

// The length of "[UDP][<Index>] ".
qint64 DumpHeadLength(int Index)
{
    qint64 digits = Index < 0 ? 2 : 1;
    for (int rest = Index / 10; rest != 0; rest /= 10)
        ++digits;
    return 8 + digits;
}

} // namespace

TUdpRouter::TUdpRouter(QObject *Owner)
    : QObject(Owner), FSocket(new QUdpSocket(this)), FWindowEnd(TimerSource().CreateTimer())
{
    connect(FSocket, &QUdpSocket::readyRead, this, &TUdpRouter::ReadPendingDatagrams);
    FWindowEnd->SetOnTimer([this] { EndCaptureWindow(); });
}

TUdpRouter::~TUdpRouter() = default;

bool TUdpRouter::Listen(quint16 Port)
{
    FSocket->abort();
    // Not shared: two programs on one port would each see only some of the datagrams.
    if (!FSocket->bind(QHostAddress::AnyIPv4, Port, QAbstractSocket::DontShareAddress)) {
        // Posted: plugins that read datagrams get none, and the user should see why.
        LogMessage(
            etError,
            QStringLiteral("Unable to listen on UDP port %1: %2").arg(Port).arg(FSocket->errorString()),
            true);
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
    // Read once a turn: a settings read costs more than the rest of a datagram's handling, and the
    // setting cannot change within a turn (its reload runs on this thread).
    const bool capture = CaptureOn();
    // The socket's notifier fires again while datagrams wait: those beyond this turn's share come
    // after the timers and events that are due (device reports, the telemetry tick).
    for (int n = 0; n < MaxDatagramsPerTurn && FSocket->hasPendingDatagrams(); ++n) {
        // Sized by the pending datagram, so a datagram of any length arrives whole.
        const QNetworkDatagram datagram = FSocket->receiveDatagram();
        if (!datagram.isValid())
            return;
        Route(datagram.data(), capture);
    }
}

bool TUdpRouter::CaptureOn()
{
    return Config != nullptr &&
           Config->ReadBool(QStringLiteral("Plugins"), QStringLiteral("CaptureUDPPkts"), false);
}

void TUdpRouter::HandleDatagram(const QByteArray &AData)
{
    Route(AData, CaptureOn());
}

void TUdpRouter::Route(const QByteArray &AData, bool CaptureIt)
{
    ++FHandled;
    const int index = MatchUdpPattern(AData);
    if (CaptureIt)
        Capture(index, AData);
    // At most the slot's size; a missing slot drops the datagram.
    WriteUdpSlot(index, AData.constData(), static_cast<std::size_t>(AData.size()));
}

void TUdpRouter::Capture(int Index, const QByteArray &AData)
{
    const qint64 now = AppHost().TickCount64();
    if (FWindowOpen && now - FWindowStart >= CaptureWindowMs)
        EndCaptureWindow();
    if (!FWindowOpen) {
        FWindowOpen = true;
        FWindowStart = now;
        FWindowBytes = 0;
        FWindowDatagrams = 0;
    }
    ++FWindowDatagrams;
    // The line is "[UDP][<Index>] " and three characters a byte: counted before anything is
    // formatted, since most datagrams of a flood are left out.
    const qint64 bytes = DumpHeadLength(Index) + qint64{3} * AData.size();
    if (FWindowBytes + bytes > CaptureBytesPerSecond) {
        ++FSkippedDatagrams;
        FSkippedBytes += AData.size();
        // Said when the second is over, also when no datagram follows.
        if (!FWindowEnd->Enabled()) {
            FWindowEnd->SetInterval(
                static_cast<int>(std::max<qint64>(1, FWindowStart + CaptureWindowMs - now)));
            FWindowEnd->SetEnabled(true);
        }
        return;
    }
    FWindowBytes += bytes;
    static constexpr char Digits[] = "0123456789ABCDEF";
    QString line = QStringLiteral("[UDP][%1] ").arg(Index);
    line.reserve(bytes);
    for (const char byte : AData) {
        const auto value = static_cast<unsigned char>(byte);
        line.append(QLatin1Char(Digits[value >> 4])).append(QLatin1Char(Digits[value & 0x0F])).append(u' ');
    }
    DebugLogger().Debug(line);
}

void TUdpRouter::EndCaptureWindow()
{
    FWindowEnd->SetEnabled(false);
    FWindowOpen = false;
    if (FSkippedDatagrams == 0)
        return;
    DebugLogger().Warn(
        QStringLiteral("[UDP] Capture left out %1 of %2 datagrams (%3 bytes) in one second: it "
                       "writes at most %4 bytes a second")
            .arg(FSkippedDatagrams)
            .arg(FWindowDatagrams)
            .arg(FSkippedBytes)
            .arg(CaptureBytesPerSecond));
    FSkippedDatagrams = 0;
    FSkippedBytes = 0;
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
            LogMessage(etError, QStringLiteral("Unable to create test shared memory"), true);
    return router;
}

bool CreateTestSharedMemory()
{
    const bool created =
        TTelemetry<TmHidReport>::CreateSharedData(QStringLiteral("$XQZ"), 0, TestSharedMemSize, false);
    if (!created)
        LogMessage(etError, QStringLiteral("Unable to create test shared memory"), true);
    return created;
}
