#include "telemetry/TelemetryEngine.h"

#include "core/BrixConfig.h"
#include "core/WireCodec.h"
#include "device/Device.h"
#include "device/HidDevice.h"
#include "telemetry/PluginManager.h"
#include "telemetry/SharedMemory.h"
#include "telemetry/TelemetryClock.h"
#include "telemetry/TelemetryTicker.h"

#include <algorithm>
#include <array>

namespace {

const QString ExperimentalSection = QStringLiteral("Experimental");
const QString TestSharedMemKey = QStringLiteral("EnableTestSharedMem");
const QString RawTelemetryKey = QStringLiteral("EnableSendingRawTelemetryData");

} // namespace

TCommand BuildTmCommand(const TmHidReport &Report)
{
    std::array<std::uint8_t, WireSize<TmHidReport>()> payload{};
    EncodeWire(Report, std::span<std::uint8_t>(payload));
    // 52 bytes always fit a report.
    return *BuildCommand({0, actWrite, TelemetryRequestType, 0, objWheelBase}, payload, TChecksumKind::Zero);
}

bool SendRawTelemetry(THidDevice *HidDev, std::span<const std::uint8_t> Packet)
{
    // The packet is whatever text a script gave: it may be empty or a single byte, so only the
    // bytes it has are written; the device's writer fills the report up with zero bytes.
    if (HidDev == nullptr || Packet.empty())
        return false;
    // An ordinary write, not a telemetry one: in the telemetry slot it would replace the report
    // sent just before it. But a thousand ordinary writes a second would fill the device's queue
    // when it takes them slower than that, and its requests and configuration writes would then
    // be refused: while more than this tick's report waits, the packet is left out.
    if (HidDev->PendingWrites() > 1)
        return false;
    return HidDev->WriteFile(Packet.first(std::min(Packet.size(), MaxReportSize)), THidWriteKind::Normal);
}

void FillRandomReport(TmHidReport &Report, std::mt19937 &Random)
{
    std::uniform_int_distribution<int> byteValue(0, 254);
    std::uniform_int_distribution<std::int32_t> floatValue(0, 2147483646);
    const auto byte = [&] { return static_cast<std::uint8_t>(byteValue(Random)); };
    const auto real = [&] { return static_cast<float>(floatValue(Random)); };
    // One statement per field: the order of the draws is the order of the fields.
    Report.ReportID = byte();
    Report.GameID = byte();
    Report.FinalFFB = real();
    Report.Fuel = real();
    Report.MaxFuel = real();
    Report.Gear = byte();
    Report.Clutch = real();
    Report.RPM = real();
    Report.MaxRPM = real();
    Report.SpeedKmh = real();
    Report.TC = real();
    Report.abs = real();
    Report.BrakeBias = real();
    Report.PitLimiterOn = byte();
    Report.IsInPitLane = byte();
}

TTelemetryEngine::TTelemetryEngine(ITelemetryHost &Host, TBrixConfig &Settings,
                                   std::unique_ptr<ITelemetryClock> Clock, QObject *AOwner)
    : QObject(AOwner), FHost(Host), FSettings(Settings), FTicker(new TTelemetryTicker(this)),
      FClock(Clock ? std::move(Clock) : std::make_unique<TTelemetryClock>()), FRandom(std::random_device{}())
{
    FTicker->OnTick = [this] { TimerTick(); };
    FClock->SetOnFire([this] { ClockFired(); });
}

TTelemetryEngine::~TTelemetryEngine()
{
    // The clock thread sends from the outbox and posts to the ticker: it ends before they go.
    FClock.reset();
}

void TTelemetryEngine::Start()
{
    FTicker->Start();
    FOutbox.Open();
    FClock->Start();
}

void TTelemetryEngine::Stop()
{
    FTicker->Stop();
    FOutbox.Close();
    FClock->Stop();
}

bool TTelemetryEngine::Running() const
{
    return FTicker->Running();
}

void TTelemetryEngine::ClockFired()
{
    // The report first: it is due now, and the tick's wake-up of the GUI thread takes a while.
    FOutbox.SendLatest();
    FTicker->Fire();
}

TvDevice *TTelemetryEngine::ShownPageRecord()
{
    switch (FHost.ShownPage()) {
    case TelemetryBasePage:
        return &FHost.WheelBaseRecord();
    case TelemetryAdapterPage:
        return &FHost.AdapterRecord();
    default:
        return nullptr;
    }
}

void TTelemetryEngine::TimerTick()
{
    if (FSettings.ReadBool(ExperimentalSection, TestSharedMemKey, false)) {
        // Through the block's descriptor, never its view (see SharedMemory.h); the gaps keep what
        // the block holds.
        TmHidReport block;
        if (ReadTestSharedReport(block)) {
            FillRandomReport(block, FRandom);
            WriteTestSharedReport(block);
        }
    }
    // A failing script stops this engine and clears the switch in there; the report still goes
    // out on this tick.
    if (TPluginManager *manager = FHost.PluginManager())
        manager->Exec();

    TvDevice *record = ShownPageRecord();
    THidDevice *device = record != nullptr ? record->HidDev : nullptr;
    // Other pages publish "nothing": the clock thread stops sending the last page's report.
    SendTmData(device, TmReport);
    if (device != nullptr && FSettings.ReadBool(ExperimentalSection, RawTelemetryKey, false))
        SendRawTelemetry(device, TmRawPacket);
}

void TTelemetryEngine::ShownPageChanged()
{
    // The page's show handler may take a while before the next tick comes; the page before must not
    // go on receiving reports meanwhile.
    if (FOutbox.IsOpen())
        FOutbox.Withdraw();
}

void TTelemetryEngine::SendTmData(THidDevice *HidDev, const TmHidReport &Report)
{
    // No device on the shown page, or one that cannot take the report, is no failed send: there is
    // nothing to send to. Silent: no dump, no status note, no log line a thousand times a second.
    std::shared_ptr<THidReportWriter> writer;
    if (HidDev != nullptr && HidDev->OutputReportByteLength() >= static_cast<int>(MaxReportSize))
        writer = HidDev->SharedWriter();
    const TCommand report = BuildTmCommand(Report);
    if (FOutbox.IsOpen()) {
        FOutbox.Publish(report.View(), std::move(writer));
        return;
    }
    // The result is not looked at: this is the last report before the engine stopped.
    if (writer)
        writer->Enqueue(report.View(), THidWriteKind::Telemetry);
}
