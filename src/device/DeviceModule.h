#pragma once
// One device kind's part of the program (the wheel base, pedals, handbrake, shifter, adapter
// board): its page(s), its reply handling, the selection of its device with the first reads, its
// calibration, the controls that need its device, its share of the UI state and its tab of the
// Preferences dialog. Each kind implements IDeviceModule in its own folder; the main window
// creates the modules and registers them by kind (TDeviceModules), the device link routes each
// report to the module of its kind, and the shell asks the module of a page or a kind for the
// rest. Nothing above the module reaches its controls.
//
// Every call comes on the GUI thread. Handlers may wait while pumping messages (the queue step,
// the toast pacing), so any call, this module's own included, can run inside another.

#include "core/Consts.h"
#include "device/DeviceTypes.h"
#include "device/Pages.h"

#include <QString>

#include <cstdint>
#include <vector>

class QWidget;
class TBrixConfig;
class TDeviceLink;
class THidDevice;

// One page of a module: its number (the page's tag), its widget and its tab's caption. The main
// window places every module's pages in the order of their numbers.
struct TDevicePage
{
    TPageNumber Number = pgNone;
    QWidget *Widget = nullptr;
    QString Caption;
};

// What a module needs of the main window.
class IDeviceModuleHost
{
public:
    virtual ~IDeviceModuleHost() = default;

    // The number of the page on screen (TPageNumber); pgNone for a page of no device.
    virtual int ShownPage() const = 0;
    // Brings a page on screen; its module's show handler has run when this returns.
    virtual void ShowPage(TPageNumber Number) = 0;
    // The status bar's free detail field (panel 2), written by the pages.
    virtual void SetDetailText(const QString &Text) = 0;
    // The device link: the accessories' queue step (SendQueue), the wheel base's connecting flag,
    // the Reconnect button. Exists before the first report or click reaches a module.
    virtual TDeviceLink &Link() = 0;
};

class IDeviceModule
{
public:
    virtual ~IDeviceModule() = default;

    // ---- the module and its pages
    virtual TDeviceType Kind() const = 0;
    virtual std::vector<TDevicePage> Pages() const = 0;
    // Binds its device record to its kind and selector (InitDevice) with the start-up sampling
    // window (Packets/GraphSamplingRate), with whatever else samples its live values.
    virtual void InitRecord(std::uint16_t SamplingWindow) = 0;
    // Reads its start-up settings into its controls (the main window's LoadConfigs).
    virtual void LoadSettings(TBrixConfig &Settings) = 0;
    // The settings file changed outside the program and was read again: what the module shows
    // from the settings follows (the adapter page's pin menus).
    virtual void SettingsReloaded() = 0;
    // One of its pages became the shown one: that page's show handler.
    virtual void PageShown(TPageNumber Page) = 0;

    // ---- the device link
    // One report of its device, routed by the link (which decides by the shown page and the
    // device bound on it). Data holds Size bytes after the report identifier and is valid during
    // the call. The wheel base gets its input report as 1 and every other report as reply 0x41;
    // the accessories get the identifier as it came.
    virtual void HandleReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                              std::uint16_t Size) = 0;
    // Replies are awaited whatever page is shown (the Preferences dialog's request for the wheel
    // base's general configuration): the link passes the module its reports meanwhile.
    virtual bool RepliesAwaited() const = 0;
    // Whether something on screen follows its live input with ShownPage shown (a value that moves,
    // a turning picture). Input that nothing follows is still handled, every report in order, but
    // the device need not wake the GUI thread for each one: it comes in batches.
    virtual bool LiveInputFollowed(int ShownPage) const
    {
        (void)ShownPage;
        return true;
    }
    // Binds the device chosen in its selector and starts its first reads; FirstWhenNone chooses the
    // first listed device while nothing is chosen.
    virtual void Select(bool FirstWhenNone) = 0;
    // The wheel base's arrival, in the link's order: Arrived once the device is bound and
    // announced (the stored active profile is selected), StartConnection once the link counts it
    // as connecting (the firmware version is asked for).
    virtual void Arrived() = 0;
    virtual void StartConnection() = 0;
    // A calibration runs on its page. The removal of the device cancels it: FinishCalibration ends
    // it through the page's own path (also when the page's button is disabled), without what only
    // a calibration the user finished sets off (the shifter's grid placement).
    virtual bool CalibrationRunning() const = 0;
    virtual void FinishCalibration() = 0;
    // The device monitor, every 200 ms: first MonitorTick with the shown page, then, for every
    // kind, the controls that need the device follow its presence; a device that went takes the
    // live values it showed with it.
    virtual void MonitorTick(int ShownPage) = 0;
    virtual void EnableControls(bool Connected) = 0;

    // ---- the shell
    // A click on the device's name in the side panel: its page comes up (show handler first) with
    // that device chosen.
    virtual void ShowDevice(const QString &Name) = 0;
    // The UI-state timer's tick (once a second): the module's own enable rules.
    virtual void UpdateUiState() = 0;
    // Its tab of the Preferences dialog, placed in the dialog's tab of its kind; null while it has
    // none. PreferencesShowing runs each time the dialog is shown, after the tabs' visibility.
    virtual QWidget *PreferencesTab() = 0;
    virtual void PreferencesShowing() = 0;
    // The program's theme was chosen (also at the first show): what its pages draw in the theme's
    // colours follows.
    virtual void ThemeChanged(TThemeTyp Theme) = 0;
};
