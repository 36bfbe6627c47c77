#pragma once
// The self-updater and the plugin store as the main window hosts them: the updater component with
// the program's version and update address, the plugin store window with the program's download
// client, the update toast's link, the first activation's background check, and the menu entries
// "Check for Updates" and "Plugin Store", each disabled with a tooltip that says why while its
// address is missing. The main window attaches the entries' handlers (CheckForUpdatesExecute,
// PluginStoreExecute); the menu itself stays the main window's.

#include "telemetry/FormPlugins.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QWidget;
class TauAutoUpgrader;
class TBrixConfig;
class TTelemetry;

class TUpdateModule : public QObject
{
    Q_OBJECT
public:
    // Why the entries are disabled while their address is missing.
    static const QString NoUpdateAddressText;
    static const QString NoStoreAddressText;

    // Window: the main window (the store is centred on it). CheckForUpdatesEntry, PluginStoreEntry:
    // the menu entries whose state follows the addresses (either may be null). ProgramExit: the
    // orderly exit, run once the external updater has started. Telemetry: its plugin manager knows
    // the local plugins. The update address is the build setting; the store's is PluginStoreURL
    // (ReadStoreAddress). UpdateCheckSetting: see the member of that name.
    TUpdateModule(QWidget &Window, QAction *CheckForUpdatesEntry, QAction *PluginStoreEntry,
                  std::function<void()> ProgramExit, TTelemetry &Telemetry,
                  std::function<void(const QString &WhyNot)> UpdateCheckSetting = {});
    ~TUpdateModule() override;

    TauAutoUpgrader *Updater() const { return FUpdater; }
    TFormPlugins *PluginStore() const { return FStore; }
    // Another update address (tests, and builds that set none); the menu entry follows.
    void SetInfoFileURL(const QString &Url);

    // "Check for Updates": a check only that says when there is nothing new.
    void CheckForUpdatesExecute();
    // "Plugin Store": the window, without waiting for it.
    void PluginStoreExecute();
    // The first activation: the background check when General/Check4Updates is on.
    void FirstActivation(TBrixConfig &Settings);
    // Plugins/Store of Settings into PluginStoreURL. The start reads it before the module exists.
    static void ReadStoreAddress(TBrixConfig &Settings);
    // The settings file was reloaded: the store address is read again (the user may have set or
    // changed it, as the entry's tooltip suggests) and the entry follows.
    void SettingsReloaded(TBrixConfig &Settings);
    // Each entry enabled when its address is set, else disabled with the reason as tooltip; the
    // same for the Preferences' "Check for updates at startup" (UpdateCheckSetting).
    void UpdateEntries();
    // Told whether the update check can run: the reason it cannot, or empty.
    std::function<void(const QString &WhyNot)> UpdateCheckSetting;

private:
    QPointer<QAction> FCheckForUpdatesEntry;
    QPointer<QAction> FPluginStoreEntry;
    TTelemetry &FTelemetry;
    TauAutoUpgrader *FUpdater = nullptr;
    QPointer<TFormPlugins> FStore;
};
