#pragma once
// The self-updater and the plugin store as the main window hosts them: the updater component with
// the program's version and update address, the plugin store window with the program's download
// client, the update toast's link, the first activation's background check, and the two menu
// entries, each disabled with a tooltip that says why while its address is missing.

#include "telemetry/FormPlugins.h"
#include "telemetry/PluginInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QWidget;
class TauAutoUpgrader;

class TUpdateModule : public QObject
{
    Q_OBJECT
public:
    // Why the entries are disabled while their address is missing.
    static const QString NoUpdateAddressText;
    static const QString NoStoreAddressText;

    // Window: the main window (the store is centred on it). ProgramExit: the orderly exit, run once
    // the external updater has started. LocalPlugins: the plugins of the last local scan.
    // InfoFileURL: the update information file's address (the build setting unless a test says).
    TUpdateModule(QWidget &Window, std::function<void()> ProgramExit,
                  std::function<QList<TPluginInfo>()> LocalPlugins, const QString &InfoFileURL);
    ~TUpdateModule() override;

    TauAutoUpgrader *Updater() const { return FUpdater; }
    TFormPlugins *PluginStore() const { return FStore; }

    // "Check for Updates": a check only that says when there is nothing new.
    void CheckForUpdatesExecute();
    // "Plugin Store": the window, without waiting for it.
    void PluginStoreExecute();
    // The first activation: the background check when General/Check4Updates is on.
    void FirstActivation(bool Check4Updates);

    // Enables each entry when its address is set, else disables it with the reason as tooltip.
    // The store's address (Plugins/Store) is read at start into PluginStoreURL.
    void UpdateEntries(QAction *CheckForUpdates, QAction *PluginStore) const;

private:
    TauAutoUpgrader *FUpdater = nullptr;
    QPointer<TFormPlugins> FStore;
};
