#pragma once
// The telemetry engine: once a millisecond it runs the plugin manager's tick script (which fills the
// global report TmReport) and sends the report, wrapped in a 64-byte command report, to the wheel
// base while the Base page is shown or to the adapter board while the Adapter page is shown. On
// every other page the script runs and nothing is sent.
//
// Two threads share the work. The clock thread (TTelemetryClock) keeps the pace: at every deadline
// it hands the latest complete report to the device's writer (TTelemetryOutbox), then asks the GUI
// thread for a tick (TTelemetryTicker). The tick runs the script on the GUI thread, as scripts and
// the global report belong there, and publishes the new report with the device the shown page
// sends to; it goes out at the next deadline. So the device gets a report at every deadline of the
// clock even while the GUI thread is busy: a late tick costs freshness, not reports. Ticks never
// overlap each other or any other GUI handler, a slow tick delays the next, and neither a tick nor
// a send happens after Stop. The writer keeps only the newest report the device has not taken, so
// a slow device holds up neither thread.
//
// Per tick there is no packet dump, no status text and no log line.

#include "device/Command.h"
#include "telemetry/TelemetryOutbox.h"
#include "telemetry/TelemetryReport.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <random>
#include <span>

class ITelemetryClock;
class TBrixConfig;
class THidDevice;
class TPluginManager;
class TTelemetryTicker;
struct TvDevice;

// What the engine and the telemetry panel need of the main window. The main window implements it;
// tests use a fake.
class ITelemetryHost
{
public:
    virtual ~ITelemetryHost() = default;
    // The number (tag) of the page on screen: 1 the Base page, 7 the Adapter page; 0 for a page
    // without number.
    virtual int ShownPage() const = 0;
    // The device records of the wheel base and of the adapter board (WheelBaseDev, AdapterDev).
    virtual TvDevice &WheelBaseRecord() = 0;
    virtual TvDevice &AdapterRecord() = 0;
    // The plugin manager; null until the main window's first show has created it.
    virtual TPluginManager *PluginManager() = 0;
    // Shows the telemetry test window.
    virtual void ShowTelemetryTestWindow() = 0;
};

// Page numbers the engine sends on.
inline constexpr int TelemetryBasePage = 1;
inline constexpr int TelemetryAdapterPage = 7;

// The caption of the telemetry command report.
inline constexpr const char *TmDataCaption = "WTmData";
// The record kind of the telemetry report (RequestType).
inline constexpr std::uint8_t TelemetryRequestType = 4;

// The telemetry command report around Report: 0x14, 64, ProfileID 0, Action 1 (write),
// RequestType 4, RequestID 0, Obj 0 (for the wheel base and the adapter board alike), Size 52, the
// report's 52-byte wire image (gaps 0), checksum 0 (this report carries no CRC).
TCommand BuildTmCommand(const TmHidReport &Report);

// The experimental raw send: the first 64 bytes of Packet written as one output report, zero bytes
// after a shorter packet. An empty packet sends nothing, and neither does a device that has more
// than one report still waiting to be written (the packets must not pile up in its queue). Bypasses
// the send routine (no caption, no status, no dump); false when nothing was handed to the device.
bool SendRawTelemetry(THidDevice *HidDev, std::span<const std::uint8_t> Packet);

// Fills Report with new random values, field by field in declaration order: byte fields 0..254,
// float fields an integer 0..2147483646 as a float. The gaps are not written.
void FillRandomReport(TmHidReport &Report, std::mt19937 &Random);

class TTelemetryEngine : public QObject
{
    Q_OBJECT
public:
    // Settings is read on every tick (Experimental/EnableTestSharedMem,
    // Experimental/EnableSendingRawTelemetryData). Clock null: the real millisecond clock. Host and
    // Settings must outlive the engine.
    TTelemetryEngine(ITelemetryHost &Host, TBrixConfig &Settings, std::unique_ptr<ITelemetryClock> Clock = {},
                     QObject *AOwner = nullptr);
    ~TTelemetryEngine() override;

    // Starting a running engine or stopping a stopped one changes nothing. After Stop no tick
    // runs, not even one already on its way to the GUI thread, and no report goes out, not even
    // one the clock thread was sending.
    void Start();
    void Stop();
    bool Running() const;

    // One tick: the test block's random fill (when on and the block exists), the tick script, and
    // the report for the device of the shown page.
    void TimerTick();
    // The telemetry command report around Report for HidDev, silently and as a telemetry write
    // (the newest replaces one the device has not taken yet). While the engine runs, the clock
    // thread sends it at every deadline from the next one on, until the next call; while it is
    // stopped (the tick whose failing script stopped it) it goes to the device's writer at once.
    // Nothing at all, and nothing from the clock thread either, when HidDev is null, cannot be read
    // and written, or takes shorter output reports.
    void SendTmData(THidDevice *HidDev, const TmHidReport &Report);
    // The main window shows another page: the report published for the page before is withdrawn
    // at once, before the next tick publishes one for the new page (which sends nowhere but on the
    // Base and the Adapter page).
    void ShownPageChanged();

    // The game the engine was started for (the game selector's index); nothing reads it.
    GAME_ID GameID() const { return FGameID; }
    void SetGameID(int ItemIndex) { FGameID = static_cast<GAME_ID>(static_cast<std::uint8_t>(ItemIndex)); }

    // The GUI side of the clock, with its counters, and the reports on their way to the device.
    const TTelemetryTicker &Ticker() const { return *FTicker; }
    TTelemetryTicker &Ticker() { return *FTicker; }
    ITelemetryClock &Clock() { return *FClock; }
    const TTelemetryOutbox &Outbox() const { return FOutbox; }

private:
    // The device record the shown page sends to, or null.
    TvDevice *ShownPageRecord();
    // At each deadline, on the clock's thread.
    void ClockFired();

    ITelemetryHost &FHost;
    TBrixConfig &FSettings;
    GAME_ID FGameID = GAME_ID::NONE;
    TTelemetryTicker *FTicker;
    TTelemetryOutbox FOutbox;
    std::unique_ptr<ITelemetryClock> FClock;
    std::mt19937 FRandom;
};
