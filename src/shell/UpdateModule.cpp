/*
 * Connects the auto-upgrader and the plugin-store window to the main window, and keeps their menu
 * entries in step with whether their addresses are set. The module is a child of the window, and
 * the updater a child of the module. The store is a child of the window, held through a QPointer.
 * The static toast handler is set in the constructor and cleared in the destructor.
 */
#include "shell/UpdateModule.h"

#include "core/Consts.h"
#include "core/Version.h"
#include "shell/StoreDownloadClient.h"
#include "shell/auAutoUpgrader.h"
#include "telemetry/FormPlugins.h"
#include "ui/BrixNotificationWindow.h"

#include <QAction>
#include <QWidget>

#include <memory>

const QString TUpdateModule::NoUpdateAddressText =
    QStringLiteral("This build of the program has no address to look for updates at.");
const QString TUpdateModule::NoStoreAddressText =
    QStringLiteral("No plugin store address is set: Plugins/Store in the settings file is empty.");

TUpdateModule::TUpdateModule(QWidget &Window, std::function<void()> ProgramExit,
                             std::function<QList<TPluginInfo>()> LocalPlugins, const QString &InfoFileURL)
    : QObject(&Window)
{
    FUpdater = new TauAutoUpgrader(this);
    FUpdater->VersionNumber = GetOwnFileVersion();
    FUpdater->SetInfoFileURL(InfoFileURL);
    FUpdater->OnDoOwnCloseAppMethod = std::move(ProgramExit);
    // The update toast's link: the full check, which goes on to the update.
    TBrixNotificationWindow::SetUpdateCheckHandler([updater = QPointer<TauAutoUpgrader>(FUpdater)] {
        if (updater)
            updater->CheckUpdate(false, false);
    });
    FStore = new TFormPlugins(std::make_unique<TStoreDownloadClient>(), std::move(LocalPlugins), &Window);
}

TUpdateModule::~TUpdateModule()
{
    // Clears the static handler so that the toast cannot reach this module after it is gone.
    TBrixNotificationWindow::SetUpdateCheckHandler({});
}

void TUpdateModule::CheckForUpdatesExecute()
{
    FUpdater->CheckUpdate(true, true);
}

void TUpdateModule::PluginStoreExecute()
{
    // The store belongs to the window and may already be destroyed; the entry then does nothing.
    if (!FStore)
        return;
    FStore->show();
    FStore->raise();
    FStore->activateWindow();
}

void TUpdateModule::FirstActivation(bool Check4Updates)
{
    if (Check4Updates)
        FUpdater->CheckInBackground();
}

void TUpdateModule::UpdateEntries(QAction *CheckForUpdates, QAction *PluginStore) const
{
    if (CheckForUpdates != nullptr) {
        // A null action is skipped; when the address exists the tooltip is set to empty, so an
        // earlier reason does not stay behind.
        const bool set = !FUpdater->InfoFileURL().isEmpty();
        CheckForUpdates->setEnabled(set);
        CheckForUpdates->setToolTip(set ? QString() : NoUpdateAddressText);
    }
    if (PluginStore != nullptr) {
        const bool set = !PluginStoreURL.isEmpty();
        PluginStore->setEnabled(set);
        PluginStore->setToolTip(set ? QString() : NoStoreAddressText);
    }
}
