#pragma once
// The self-updater and the plugin store as the main window hosts them: the updater component with
// the program's version and update address, the plugin store window with the program's download
// client, the update toast's link and the first activation's background check. The main window
// attaches the menu entries "Check for Updates" and "Plugin Store" to CheckForUpdatesExecute and
// PluginStoreExecute; the menu itself stays the main window's.

#include "telemetry/FormPlugins.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;
class TauAutoUpgrader;
class TBrixConfig;
class TTelemetry;

class TUpdateModule : public QObject
{
    Q_OBJECT
public:
    // Window: the main window (the store is centred on it). ProgramExit: the orderly exit, run once
    // the external updater has started. Telemetry: its plugin manager knows the local plugins. The
    // update address is the build setting; the store's is PluginStoreURL (ReadStoreAddress).
    TUpdateModule(QWidget &Window, std::function<void()> ProgramExit, TTelemetry &Telemetry);
    ~TUpdateModule() override;

    TauAutoUpgrader *Updater() const { return FUpdater; }
    TFormPlugins *PluginStore() const { return FStore; }
    // Another update address (tests).
    void SetInfoFileURL(const QString &Url);

    // "Check for Updates": a check only that says when there is nothing new, and why a check failed
    // (a build without an update address fails it as an address the download client refuses).
    void CheckForUpdatesExecute();
    // "Plugin Store": the window, without waiting for it.
    void PluginStoreExecute();
    // The first activation: the background check when General/Check4Updates is on.
    void FirstActivation(TBrixConfig &Settings);
    // Plugins/Store of Settings into PluginStoreURL. The start reads it before the module exists.
    static void ReadStoreAddress(TBrixConfig &Settings);
    // The settings file was reloaded: the store address is read again (the user may have set or
    // changed it); the store window's next list comes from there.
    void SettingsReloaded(TBrixConfig &Settings);

private:
    TTelemetry &FTelemetry;
    TauAutoUpgrader *FUpdater = nullptr;
    QPointer<TFormPlugins> FStore;
};
