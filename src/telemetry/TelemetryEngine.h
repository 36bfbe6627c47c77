#pragma once
// The telemetry engine: once a millisecond, on the GUI thread, it runs the plugin manager's tick
// script (which fills the global report TmReport) and sends the report, wrapped in a 64-byte
// command report, to the wheel base while the Base page is shown or to the adapter board while the
// Adapter page is shown. On every other page the script runs and nothing is sent.
//
// The millisecond comes from a clock thread (TTelemetryClock) through TTelemetryTicker, so ticks
// never overlap each other or any other GUI handler, a slow tick delays the next, and no tick runs
// after Stop. The report goes to the device's writer as a telemetry write: the newest report
// replaces one the device has not taken yet, so a slow device never holds up the GUI thread.
//
// Per tick there is no packet dump, no status text and no log line.

#include "device/Command.h"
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
    // runs, not even one already on its way to the GUI thread.
    void Start();
    void Stop();
    bool Running() const;

    // One tick: the test block's random fill (when on and the block exists), the tick script, and
    // the report to the device of the shown page.
    void TimerTick();
    // Sends the telemetry command report around Report to HidDev through SendReport, silently and
    // as a telemetry write. Nothing at all when HidDev is null or cannot be read and written.
    void SendTmData(THidDevice *HidDev, const TmHidReport &Report);

    // The game the engine was started for (the game selector's index); nothing reads it.
    GAME_ID GameID() const { return FGameID; }
    void SetGameID(int ItemIndex) { FGameID = static_cast<GAME_ID>(static_cast<std::uint8_t>(ItemIndex)); }

    // The GUI side of the clock, with its counters.
    const TTelemetryTicker &Ticker() const { return *FTicker; }
    TTelemetryTicker &Ticker() { return *FTicker; }
    ITelemetryClock &Clock() { return *FClock; }

signals:
    // The tick script failed and stopped the engine (not for the end of the program); Message is
    // the last line of its error.
    void ScriptFailed(const QString &Message);

private:
    ITelemetryHost &FHost;
    TBrixConfig &FSettings;
    GAME_ID FGameID = GAME_ID::NONE;
    TTelemetryTicker *FTicker;
    std::unique_ptr<ITelemetryClock> FClock;
    std::mt19937 FRandom;
};
